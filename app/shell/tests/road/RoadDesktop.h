#pragma once

// The desktop a road test runs on, inside scripts/with-test-session: a display of its own (Xvfb
// with openbox, or a headless sway for a Wayland session, so tests running side by side never
// see each other's keys), a session bus of its own, a private PulseAudio with the virtual
// microphone's null sink, the accessibility bus, the test window with its focused field, and the
// stand-in dictation tool listening to the virtual microphone's monitor. The test process itself
// moves to the new display (DISPLAY, or WAYLAND_DISPLAY with XDG_SESSION_TYPE=wayland and no
// DISPLAY), and so does every helper it starts.
#include <sys/stat.h>
#include <unistd.h>

#include <QProcessEnvironment>
#include <QRandomGenerator>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "app/shell/tests/road/RoadKeyboard.h"
#include "app/shell/tests/road/RoadProcesses.h"
#include "app/shell/tests/road/RoadSpeech.h"
#include "platform/core/ChildProcess.h"
#include "platform/linux/tests/WaylandTestDesktop.h"
#include "platform/linux/tests/X11WindowManagerReady.h"
#include "platform/testsupport/PulseTestServer.h"
#include "platform/testsupport/ScratchFolder.h"
#include "platform/testsupport/qt/QtTestSupport.h"

namespace farvox::road {

inline const std::string kVirtualSink = "Halvex2ch_UID";

// Why a road test cannot run here on a desktop of this kind, or empty.
inline std::string missingRoadFacilities(DesktopKind kind = DesktopKind::x11) {
    if (std::getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr) {
        return "outside the test session (no session bus)";
    }
    if (kind == DesktopKind::wayland && !testing::WaylandTestDesktop::available()) {
        return "sway is not installed (scripts/install-deps)";
    }
    for (const char* tool :
         {"/usr/bin/Xvfb", "/usr/libexec/at-spi-bus-launcher", "/usr/bin/pocketsphinx_continuous",
          "/usr/bin/espeak-ng", "/usr/bin/sox", "/usr/bin/openbox", "/usr/bin/pulseaudio"}) {
        const bool x11Only = std::string_view(tool) == "/usr/bin/Xvfb" ||
                             std::string_view(tool) == "/usr/bin/openbox";
        if ((kind == DesktopKind::x11 || !x11Only) && !std::filesystem::exists(tool)) {
            return std::string(tool) + " is not installed (scripts/install-deps)";
        }
    }
    return {};
}

class RoadDesktop {
  public:
    explicit RoadDesktop(DesktopKind kind = DesktopKind::x11) : kind_(kind) {}
    RoadDesktop(const RoadDesktop&) = delete;
    RoadDesktop& operator=(const RoadDesktop&) = delete;

    DesktopKind kind() const { return kind_; }

    // Starts the display with its window manager, the window (until its field has focus) and
    // the dictation tool (until it hears the monitor); what went wrong, or empty.
    std::string start() {
        if (!pulse.error().empty()) {
            return pulse.error();
        }
        if (auto error = startDisplay(); !error.empty()) {
            return error;
        }
        // A session bus of its own: the accessibility bus and the program's single instance are
        // named there, so desktops side by side never meet. It is one of the helpers, which end
        // with the test, and listens on an abstract socket, which leaves no file behind.
        const QString busName = QStringLiteral("farvox-road-bus-%1-%2")
                                    .arg(::getpid())
                                    .arg(QRandomGenerator::global()->generate64(), 0, 16);
        auto& sessionBus = helpers.start(QStringLiteral("dbus-daemon"),
                                         {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                          QStringLiteral("--print-address"),
                                          QStringLiteral("--address=unix:abstract=") + busName});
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
        // On Wayland the program posts through the compositor's virtual keyboard only when no
        // desktop portal answers on its bus (there is no /dev/uinput here either).
        if (kind_ == DesktopKind::wayland) {
            for (const char* list : {"ListNames", "ListActivatableNames"}) {
                if (accessibilityBus({"org.freedesktop.DBus", "/org/freedesktop/DBus",
                                      std::string("org.freedesktop.DBus.") + list})
                        .find("\"org.freedesktop.portal.Desktop\"") != std::string::npos) {
                    return "a desktop portal answers on the road's bus";
                }
            }
        }
        if (kind_ == DesktopKind::x11) {
            helpers.start(QStringLiteral("/usr/bin/openbox"), {QStringLiteral("--sm-disable")});
            if (!testing::waitForWindowManager({}, std::chrono::seconds(20))) {
                return "openbox did not take the display";
            }
        }
        auto windowEnvironment = QProcessEnvironment::systemEnvironment();
        windowEnvironment.insert(QStringLiteral("QT_QPA_PLATFORM"), qtPlatform());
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

    // Makes the test window active again with its field focused, as a user's click does: on
    // X11 the window asks openbox, on Wayland the compositor is told (a client cannot take the
    // focus there).
    void activateWindow() {
        if (sway_) {
            sway_->command("[pid=" + std::to_string(window->pid()) + "] focus");
        }
        window->write("activate");
    }

    // Qt's platform for the desktop's clients.
    QString qtPlatform() const {
        return kind_ == DesktopKind::wayland ? QStringLiteral("wayland") : QStringLiteral("xcb");
    }

    // The stand-in dictation tool; with `openAtKeyDown` it opens the monitor only when the key
    // goes down, as most tools do.
    HelperProcess& startDictation(bool openAtKeyDown = false) {
        const auto folder = scratch_ / "dictation";
        std::filesystem::create_directories(folder);
        QStringList arguments{QString::fromStdString(kVirtualSink + ".monitor"),
                              QString::fromStdString(folder.string())};
        if (openAtKeyDown) {
            arguments.prepend(QStringLiteral("--open-at-key-down"));
        }
        dictation = &helpers.start(QStringLiteral(FARVOX_ROAD_DICTATION), arguments);
        return *dictation;
    }

    // Plays a 16 kHz mono WAV file into the virtual microphone's sink, to its end.
    bool playIntoSink(const std::filesystem::path& wav) {
        auto request = pulse.request("/usr/bin/paplay", {"--device=" + kVirtualSink, wav.string()});
        return core::runProcess(request).succeeded();
    }

    const std::filesystem::path& folder() const { return scratch_.path(); }

  private:
    // Xvfb, or sway for a Wayland session, with this process and its helpers moved onto it.
    // On Wayland the test window reports its keys into a FIFO, where the dictation tool hears
    // them (FARVOX_ROAD_KEYS names it for both); what went wrong, or empty.
    std::string startDisplay() {
        if (kind_ == DesktopKind::wayland) {
            sway_.emplace();
            if (!sway_->error().empty()) {
                return sway_->error();
            }
            const auto keys = scratch_ / "keys";
            if (::mkfifo(keys.c_str(), 0600) != 0) {
                return "no FIFO for the window's keys";
            }
            ::unsetenv("DISPLAY");
            ::setenv("WAYLAND_DISPLAY", sway_->display().c_str(), 1);
            ::setenv("XDG_SESSION_TYPE", "wayland", 1);
            ::setenv("FARVOX_ROAD_KEYS", keys.c_str(), 1);
            return {};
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
        // Nothing of a Wayland session around it (the developer's own, or an earlier road's).
        ::unsetenv("WAYLAND_DISPLAY");
        ::unsetenv("FARVOX_ROAD_KEYS");
        ::setenv("XDG_SESSION_TYPE", "x11", 1);
        return {};
    }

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

    DesktopKind kind_;
    testsupport::ScratchFolder scratch_;  // declared first: removed after every helper ended
    std::optional<testing::WaylandTestDesktop> sway_;  // the compositor outlives its clients

  public:
    testsupport::PulseTestServer pulse;
    HelperSet helpers;
    HelperProcess* window = nullptr;
    HelperProcess* dictation = nullptr;
};

}  // namespace farvox::road
