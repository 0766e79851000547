#pragma once

// The road's Bluetooth: a private bus of its own (so tests side by side never share one org.bluez,
// and it leaves no socket behind) with
// python3-dbusmock serving BlueZ and the voice remote of voice_remote.py, and the test's handle
// on that remote: speak a phrase into it, press and release its voice key, read its journal.
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QProcessEnvironment>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/foundation/AppSettings.h"
#include "app/shell/tests/road/RoadKeyboard.h"
#include "app/shell/tests/road/RoadProcesses.h"
#include "platform/testsupport/ImaAdpcmEncoder.h"
#include "platform/testsupport/qt/PrivateBus.h"

namespace farvox::road {

inline const std::string kRemoteAddress = "AA:BB:CC:DD:EE:01";
inline const std::string kAdapterAddress = "00:01:02:03:04:05";  // BlueZ template's hci0

class RoadBluetooth {
  public:
    explicit RoadBluetooth(HelperSet& helpers) : helpers_(helpers) {}
    RoadBluetooth(const RoadBluetooth&) = delete;
    RoadBluetooth& operator=(const RoadBluetooth&) = delete;

    // Starts the bus and the remote; what went wrong, or empty.
    std::string start() {
        if (!privateBus_.start()) {
            return privateBus_.error().toStdString();
        }
        address_ = privateBus_.address();
        auto environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), address_);
        mock_ = &helpers_.start(QStringLiteral("/usr/bin/python3"),
                                {QStringLiteral("-m"), QStringLiteral("dbusmock"),
                                 QStringLiteral("--system"), QStringLiteral("--template"),
                                 QStringLiteral(FARVOX_ROAD_TOOLS_DIR "/voice_remote.py")},
                                environment);
        if (mock_->waitForLine("ready @").empty()) {
            return "the BlueZ stand-in did not come up: " + mock_->standardError();
        }
        bus_ = privateBus_.bus();
        return bus_.isConnected() ? std::string() : "cannot reach the road's bus";
    }

    // The bus that stands in for the system bus (DBUS_SYSTEM_BUS_ADDRESS of the application).
    const QString& address() const { return address_; }
    QDBusConnection& bus() { return bus_; }
    HelperProcess& remoteJournal() { return *mock_; }

    // The voice key goes down and the remote streams `samples` (16 kHz mono) as ADPCM frames,
    // as quiet as a remote's microphone hears them (the link's default gain brings them back to
    // their own level; sent as they are, speech would reach the tool clipped), then lets the key
    // go; with `vanishAfterFrames` it disappears after that many frames. With
    // the key on the desktop (pressKeyOnDesktop), returns once the key is up again: the stream's
    // end, or the remote gone.
    bool speak(const std::vector<std::int16_t>& samples, std::uint32_t vanishAfterFrames = 0) {
        const double quieter = std::pow(10.0, -foundation::kDefaultGainDB / 20.0);
        std::vector<std::int16_t> quiet;
        quiet.reserve(samples.size());
        for (const auto sample : samples) {
            quiet.push_back(static_cast<std::int16_t>(std::lround(sample * quieter)));
        }
        testsupport::ImaAdpcmEncoder encoder;
        const auto bytes = encoder.encode(quiet);
        QByteArray frames;
        for (const auto& frame : testsupport::adpcmFrames(bytes)) {
            frames.append(reinterpret_cast<const char*>(frame.data()),
                          static_cast<qsizetype>(frame.size()));
        }
        const auto from = mock_->lines().size();
        hidKey(true);
        if (!call(QStringLiteral("Speak"), {frames, QVariant::fromValue(vanishAfterFrames)})) {
            hidKey(false);
            return false;
        }
        if (!keyboard_) {
            return true;
        }
        const bool ended = waitForJournal({"control 00 ", "vanished "}, from);
        hidKey(false);
        return ended;
    }
    bool press() {
        hidKey(true);
        return call(QStringLiteral("Press"), {});
    }
    bool release() {
        const bool released = call(QStringLiteral("Release"), {});
        hidKey(false);
        return released;
    }

    // The remote's voice key as a key of the desktop: a real remote sends it as a HID report,
    // which the kernel's keymap turns into the dictation key (the program's remapping); here,
    // with no HID device, the voice key holds the dictation key down on the road's desktop (XTest,
    // or a virtual keyboard of the compositor) from then on.
    void pressKeyOnDesktop(DesktopKind kind) { keyboard_ = openRoadKeyboard(kind); }

  private:
    void hidKey(bool down) {
        if (keyboard_) {
            keyboard_->key(kDictationKeyEvdev, down);
        }
    }

    // Waits until the remote's journal has, from line `from` on, a line starting with one of
    // `prefixes`, without consuming it.
    bool waitForJournal(const std::vector<std::string>& prefixes, std::size_t from) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < deadline && mock_->running()) {
            const auto& lines = mock_->lines();
            for (std::size_t i = from; i < lines.size(); ++i) {
                for (const auto& prefix : prefixes) {
                    if (lines[i].starts_with(prefix)) {
                        return true;
                    }
                }
            }
            mock_->process().waitForReadyRead(100);
        }
        return false;
    }

    bool call(const QString& method, const QVariantList& arguments) {
        auto message =
            QDBusMessage::createMethodCall(QStringLiteral("org.bluez"), QStringLiteral("/"),
                                           QStringLiteral("org.farvox.RoadRemote"), method);
        message.setArguments(arguments);
        return bus_.call(message, QDBus::Block, 10000).type() == QDBusMessage::ReplyMessage;
    }

    HelperSet& helpers_;
    HelperProcess* mock_ = nullptr;
    std::unique_ptr<RoadKeyboard> keyboard_;  // on the road's desktop, once it runs
    testsupport::PrivateBus privateBus_;
    QString address_;
    QDBusConnection bus_{QString()};
};

}  // namespace farvox::road
