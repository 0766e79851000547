#pragma once

// The desktop a road test runs on, inside scripts/with-test-session: a display of its own (Xvfb,
// so tests running side by side never see each other's keys), a session bus of its own, a private
// PulseAudio with the virtual microphone's null sink, the accessibility bus, openbox, the test
// window with its focused field, and the stand-in dictation tool listening to the virtual
// microphone's monitor. The test process itself moves to the new display (DISPLAY), and so does
// every helper it starts.
#include <QProcessEnvironment>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/shell/tests/road/RoadKeyboard.h"
#include "app/shell/tests/road/RoadProcesses.h"
#include "app/shell/tests/road/RoadSpeech.h"
#include "platform/core/ChildProcess.h"
#include "platform/testsupport/PulseTestServer.h"
#include "platform/testsupport/ScratchFolder.h"
#include "platform/testsupport/qt/QtTestSupport.h"

namespace farvox::road {

inline const std::string kVirtualSink = "Halvex2ch_UID";

// Why a road test cannot run here, or empty.
inline std::string missingRoadFacilities() {
    if (std::getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr) {
        return "outside the test session (no session bus)";
    }
    for (const char* tool :
         {"/usr/bin/Xvfb", "/usr/libexec/at-spi-bus-launcher", "/usr/bin/pocketsphinx_continuous",
          "/usr/bin/espeak-ng", "/usr/bin/sox", "/usr/bin/openbox", "/usr/bin/pulseaudio"}) {
        if (!std::filesystem::exists(tool)) {
            return std::string(tool) + " is not installed (scripts/install-deps)";
        }
    }
    return {};
}

class RoadDesktop {
  public:
    RoadDesktop() = default;
    RoadDesktop(const RoadDesktop&) = delete;
    RoadDesktop& operator=(const RoadDesktop&) = delete;

    // Starts openbox, the window (until its field has focus) and the dictation tool (until it
    // hears the monitor); what went wrong, or empty.
    std::string start() {
        if (!pulse.error().empty()) {
            return pulse.error();
        }
        // Xvfb picks a free display and names it on its standard output once it accepts clients.
        auto& xvfb = helpers.start(
            QStringLiteral("/usr/bin/Xvfb"),
            {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
             QStringLiteral("0"), QStringLiteral("1280x1024x24"), QStringLiteral("-nolisten"),
             QStringLiteral("tcp")});
        const std::string display = xvfb.waitForLine("");
        if (display.empty()) {
            return "Xvfb did not start: " + xvfb.standardError();
        }
        ::setenv("DISPLAY", (":" + display).c_str(), 1);
        // A session bus of its own: the accessibility bus and the program's single instance are
        // named there, so desktops side by side never meet.
        auto& sessionBus = helpers.start(QStringLiteral("dbus-daemon"),
                                         {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                          QStringLiteral("--print-address")});
        const std::string sessionAddress = sessionBus.waitForLine("unix:");
        if (sessionAddress.empty()) {
            return "dbus-daemon did not start: " + sessionBus.standardError();
        }
        ::setenv("DBUS_SESSION_BUS_ADDRESS", sessionAddress.c_str(), 1);
        // The accessibility bus, named on the display, so the program can read the focused field.
        // It is switched on, as the user's desktop setting (kept in memory, never in the
        // machine's settings).
        auto launcherEnvironment = QProcessEnvironment::systemEnvironment();
        launcherEnvironment.insert(QStringLiteral("GSETTINGS_BACKEND"), QStringLiteral("memory"));
        helpers.start(QStringLiteral("/usr/libexec/at-spi-bus-launcher"),
                      {QStringLiteral("--launch-immediately")}, launcherEnvironment,
                      true);  // with the bus and the registry it starts
        if (!testsupport::waitUntil([] {
                return accessibilityBus({"org.freedesktop.DBus", "/org/freedesktop/DBus",
                                         "org.freedesktop.DBus.NameHasOwner",
                                         "string:org.a11y.Bus"})
                           .find("boolean true") != std::string::npos;
            })) {
            return "at-spi-bus-launcher did not start";
        }
        if (accessibilityBus({"org.a11y.Bus", "/org/a11y/bus",
                              "org.freedesktop.DBus.Properties.Set", "string:org.a11y.Status",
                              "string:IsEnabled", "variant:boolean:true"})
                .empty()) {
            return "accessibility could not be switched on";
        }
        helpers.start(QStringLiteral("/usr/bin/openbox"), {QStringLiteral("--sm-disable")});
        if (!waitForWindowManager(std::chrono::seconds(20))) {
            return "openbox did not take the display";
        }
        auto windowEnvironment = QProcessEnvironment::systemEnvironment();
        windowEnvironment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        windowEnvironment.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"),
                                 QStringLiteral("1"));
        window = &helpers.start(QStringLiteral(FARVOX_ROAD_WINDOW), {}, windowEnvironment);
        if (window->waitForLine("focus: field").empty()) {
            return "the test window never had focus: " + window->standardError();
        }
        startDictation();
        if (dictation->waitForLine("ready").empty()) {
            return "the dictation tool never heard the monitor: " + dictation->standardError();
        }
        return {};
    }

    HelperProcess& startDictation() {
        const auto folder = scratch_ / "dictation";
        std::filesystem::create_directories(folder);
        dictation = &helpers.start(QStringLiteral(FARVOX_ROAD_DICTATION),
                                   {QString::fromStdString(kVirtualSink + ".monitor"),
                                    QString::fromStdString(folder.string())});
        return *dictation;
    }

    // Plays a 16 kHz mono WAV file into the virtual microphone's sink, to its end.
    bool playIntoSink(const std::filesystem::path& wav) {
        auto request = pulse.request("/usr/bin/paplay", {"--device=" + kVirtualSink, wav.string()});
        return core::runProcess(request).succeeded();
    }

    const std::filesystem::path& folder() const { return scratch_.path(); }

  private:
    // A method call on the session bus (destination, path, method, arguments); its reply, or
    // empty when it failed.
    static std::string accessibilityBus(const std::vector<std::string>& call) {
        core::ProcessRequest request;
        request.executable = "/usr/bin/dbus-send";
        request.arguments = {"--session", "--print-reply", "--dest=" + call[0]};
        request.arguments.insert(request.arguments.end(), call.begin() + 1, call.end());
        const auto result = core::runProcess(request);
        return result.succeeded() ? result.standardOutput + " " : std::string();
    }

    testsupport::ScratchFolder scratch_;  // declared first: removed after every helper ended

  public:
    testsupport::PulseTestServer pulse;
    HelperSet helpers;
    HelperProcess* window = nullptr;
    HelperProcess* dictation = nullptr;
};

}  // namespace farvox::road
