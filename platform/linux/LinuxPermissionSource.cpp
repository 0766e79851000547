#include "platform/linux/LinuxPermissionSource.h"

#include <unistd.h>

#include <cstdlib>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>

#include "platform/core/SerialQueue.h"
#include "platform/linux/DesktopTrust.h"

namespace farvox::linux_desktop {
namespace {

using desktop::PermissionState;

// None when BlueZ did not answer in time.
std::optional<PermissionState> readBluetooth(int timeoutMilliseconds) {
    auto bus = QDBusConnection::systemBus();
    if (!bus.isConnected() || !bus.interface() ||
        !bus.interface()->isServiceRegistered("org.bluez").value()) {
        return PermissionState::unavailable;
    }
    const auto call = QDBusMessage::createMethodCall(
        "org.bluez", "/", "org.freedesktop.DBus.ObjectManager", "GetManagedObjects");
    const auto reply = bus.call(call, QDBus::Block, timeoutMilliseconds);
    if (reply.type() == QDBusMessage::ErrorMessage &&
        (reply.errorName() == "org.freedesktop.DBus.Error.NoReply" ||
         reply.errorName() == "org.freedesktop.DBus.Error.Timeout")) {
        return std::nullopt;
    }
    if (reply.type() == QDBusMessage::ErrorMessage) {
        return reply.errorName() == "org.freedesktop.DBus.Error.AccessDenied"
                   ? PermissionState::denied
                   : PermissionState::unavailable;
    }
    // The reply is a{oa{sa{sv}}}; an adapter is an object with org.bluez.Adapter1.
    if (reply.arguments().isEmpty()) {
        return PermissionState::unavailable;
    }
    const auto argument = reply.arguments().first().value<QDBusArgument>();
    bool adapter = false;
    argument.beginMap();
    while (!argument.atEnd() && !adapter) {
        QDBusObjectPath path;
        argument.beginMapEntry();
        argument >> path;
        argument.beginMap();
        while (!argument.atEnd()) {
            QString interface;
            argument.beginMapEntry();
            argument >> interface;
            QVariantMap properties;
            argument >> properties;
            argument.endMapEntry();
            adapter = adapter || interface == "org.bluez.Adapter1";
        }
        argument.endMap();
        argument.endMapEntry();
    }
    return adapter ? PermissionState::granted : PermissionState::unavailable;
}

// Whether the node belongs to the voice remote (vendor 2717, product 32B8), as the udev rule
// picks it: its device lies under the remote's HID device.
bool isRemoteNode(const PermissionPlaces& places, const std::string& name) {
    const char* kind = name.rfind("hidraw", 0) == 0 ? "hidraw" : "input";
    std::error_code error;
    const auto device =
        std::filesystem::canonical(places.sysfsClasses / kind / name / "device", error);
    return !error && device.string().find(":2717:32B8.") != std::string::npos;
}

PermissionState readInputMonitoring(const PermissionPlaces& places) {
    for (const auto& folder : places.deviceFolders) {
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
            const auto name = entry.path().filename().string();
            if ((name.rfind("hidraw", 0) == 0 || name.rfind("event", 0) == 0) &&
                isRemoteNode(places, name) && ::access(entry.path().c_str(), R_OK) == 0) {
                return PermissionState::granted;
            }
        }
    }
    for (const auto& rule : places.udevRules) {
        std::error_code error;
        if (std::filesystem::is_regular_file(rule, error)) {
            return PermissionState::granted;
        }
    }
    return PermissionState::denied;
}

// Reads on a serial queue of its own; the queue stops before the source goes away.
class LinuxPermissionSource final : public desktop::PermissionSource {
  public:
    LinuxPermissionSource(core::Scheduler& mainQueue, PermissionPlaces places)
        : work_(std::make_unique<core::SerialQueue>("Farvox.permissions")),
          queued_(
              [places = std::move(places),
               last = std::optional<desktop::PermissionSnapshot>()]() mutable {
                  last = readLinuxPermissions(places, last);
                  return *last;
              },
              *work_, mainQueue) {
        subscription_ = queued_.changed.connect(
            [this](const desktop::PermissionSnapshot& snapshot) { changed.notify(snapshot); });
    }

    std::optional<desktop::PermissionSnapshot> latest() const override { return queued_.latest(); }
    void refresh() override { queued_.refresh(); }
    ~LinuxPermissionSource() override { work_.reset(); }

  private:
    std::unique_ptr<core::SerialQueue> work_;
    desktop::QueuedPermissionSource queued_;
    core::Subscription subscription_;
};

}  // namespace

desktop::PermissionSnapshot readLinuxPermissions(
    const PermissionPlaces& places, const std::optional<desktop::PermissionSnapshot>& previous) {
    desktop::PermissionSnapshot snapshot = previous.value_or(desktop::PermissionSnapshot{});
    if (const auto bluetooth = readBluetooth(places.busTimeoutMilliseconds)) {
        snapshot.bluetooth = *bluetooth;
    }
    snapshot.inputMonitoring = readInputMonitoring(places);
    snapshot.syntheticInput =
        places.syntheticInput
            ? places.syntheticInput()
            : desktop::PostingBackend{"xtest", hasSyntheticInput(places.display) ? "" : "no_xtest"};
    if (const auto enabled = readAccessibilityBusEnabled(places.busTimeoutMilliseconds)) {
        snapshot.accessibility = *enabled && snapshot.syntheticInput.canPost()
                                     ? PermissionState::granted
                                     : PermissionState::denied;
    }
    return snapshot;
}

std::unique_ptr<desktop::PermissionSource> makeLinuxPermissionSource(core::Scheduler& mainQueue,
                                                                     PermissionPlaces places) {
    return std::make_unique<LinuxPermissionSource>(mainQueue, std::move(places));
}

}  // namespace farvox::linux_desktop
