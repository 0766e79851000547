#pragma once

// A private Wayland session for one test process: a headless sway of its own, and test windows
// on Qt's Wayland platform that report the events they receive (tests/helper/TestWindow.cpp).
// sway refuses to run as root, so a root test process starts it as the user "nobody" in a
// runtime folder of that user's; root reaches its socket all the same.
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/tests/X11TestDesktop.h"

namespace farvox::testing {

class WaylandTestDesktop {
  public:
    // Tests run where sway is installed.
    static bool available() { return !QStandardPaths::findExecutable("sway").isEmpty(); }

    // `moreConfiguration`: lines added to sway's configuration (an output's size, a bar, key
    // bindings).
    explicit WaylandTestDesktop(const std::string& moreConfiguration = {}) {
        ensureQtApplication();
        if (!root_.isValid()) {
            error_ = "no temporary folder";
            return;
        }
        const QString runtime = root_.filePath("runtime");
        QDir().mkpath(runtime);
        // No bindings, so every key reaches the windows; no key repeats, so a key held down is
        // reported once; no X server.
        QFile config(root_.filePath("config"));
        config.open(QIODevice::WriteOnly);
        config.write(
            "xwayland disable\n"
            "input type:keyboard repeat_delay 100000\n"
            "input type:keyboard repeat_rate 1\n");
        config.write(moreConfiguration.c_str());
        config.close();

        QString program = "sway";
        QStringList arguments{"-c", config.fileName()};
        if (::geteuid() == 0) {
            const passwd* nobody = ::getpwnam("nobody");
            if (nobody == nullptr) {
                error_ = "no user nobody to run sway as";
                return;
            }
            const auto root = root_.path().toStdString();
            ::chmod(root.c_str(), 0711);
            ::chmod(config.fileName().toStdString().c_str(), 0644);
            if (::chown(runtime.toStdString().c_str(), nobody->pw_uid, nobody->pw_gid) != 0) {
                error_ = "the runtime folder cannot be given to nobody";
                return;
            }
            // The parent-death signal is set after the change of user, which clears it.
            arguments = QStringList{"--reuid=" + QString::number(nobody->pw_uid),
                                    "--regid=" + QString::number(nobody->pw_gid),
                                    "--clear-groups",
                                    "--pdeathsig",
                                    "KILL",
                                    "sway"} +
                        arguments;
            program = "setpriv";
        }
        ::chmod(runtime.toStdString().c_str(), 0700);

        auto environment = QProcessEnvironment::systemEnvironment();
        for (const auto* name : {"DISPLAY", "WAYLAND_DISPLAY", "SWAYSOCK",
                                 "DBUS_SESSION_BUS_ADDRESS", "DBUS_SYSTEM_BUS_ADDRESS"}) {
            environment.remove(name);
        }
        environment.insert("HOME", runtime);
        environment.insert("XDG_RUNTIME_DIR", runtime);
        environment.insert("WLR_BACKENDS", "headless");
        environment.insert("WLR_LIBINPUT_NO_DEVICES", "1");
        environment.insert("WLR_RENDERER", "pixman");
        startChild(sway_, program, arguments, environment, ChildOutput::discardAll);

        // sway names its socket in the runtime folder once it listens.
        if (!waitUntil(
                [&] {
                    const auto sockets = QDir(runtime).entryList({"wayland-*"}, QDir::System);
                    for (const auto& socket : sockets) {
                        if (!socket.endsWith(".lock")) {
                            display_ = QDir(runtime).filePath(socket).toStdString();
                            return true;
                        }
                    }
                    return sway_.state() == QProcess::NotRunning;
                },
                10s) ||
            display_.empty()) {
            error_ = "sway did not start";
        }
    }
    ~WaylandTestDesktop() {
        windows_.clear();
        stopChild(sway_);
    }

    // The compositor's socket, as a full path (the value of WAYLAND_DISPLAY for its clients).
    const std::string& display() const { return display_; }
    // Empty when the compositor runs.
    const std::string& error() const { return error_; }

    // Runs a sway command (as a user's key binding would, "[pid=42] focus"); whether sway took it.
    bool command(const std::string& text) { return !ipc({QString::fromStdString(text)}).empty(); }

    // What sway answers to swaymsg with `arguments` ("-t", "get_workspaces"); empty when it
    // failed.
    std::string ipc(const QStringList& arguments) {
        const auto sockets =
            QDir(root_.filePath("runtime")).entryList({"sway-ipc.*.sock"}, QDir::System);
        if (sockets.isEmpty()) {
            return {};
        }
        QProcess swaymsg;
        swaymsg.start("swaymsg",
                      QStringList{"-s", root_.filePath("runtime/" + sockets.front())} + arguments);
        if (!swaymsg.waitForFinished(10000) || swaymsg.exitStatus() != QProcess::NormalExit ||
            swaymsg.exitCode() != 0) {
            return {};
        }
        const auto answer = swaymsg.readAllStandardOutput().toStdString();
        return answer.empty() ? std::string(" ") : answer;
    }

    // Opens a test window on Qt's Wayland platform (or `program`, which writes the same "ready"
    // line); it comes up with the focus. `arguments` and `variables` go to the window's process.
    TestWindow& openWindow(const QStringList& arguments = {},
                           std::vector<std::pair<QString, QString>> variables = {},
                           const QString& program = QStringLiteral(FARVOX_TEST_WINDOW)) {
        variables.insert(variables.begin(), {{"QT_QPA_PLATFORM", "wayland"},
                                             {"WAYLAND_DISPLAY", QString::fromStdString(display_)},
                                             {"QT_WAYLAND_DISABLE_WINDOWDECORATION", "1"}});
        return *windows_.emplace_back(
            std::make_unique<TestWindow>(std::string(), arguments, variables, program));
    }

    // Ends the window's process, which closes its window.
    void closeWindow(TestWindow& window) {
        std::erase_if(windows_, [&](const auto& open) { return open.get() == &window; });
    }

  private:
    QTemporaryDir root_;
    QProcess sway_;
    std::string display_;
    std::string error_;
    std::vector<std::unique_ptr<TestWindow>> windows_;
};

// The keycodes a window's key lines leave pressed: what the window takes to be down.
inline std::vector<int> keysDownIn(const std::vector<std::string>& lines) {
    std::vector<int> down;
    for (const auto& line : lines) {
        char state[16] = {};
        int keycode = 0;
        if (std::sscanf(line.c_str(), "key %15s %d", state, &keycode) != 2) {
            continue;
        }
        std::erase(down, keycode);
        if (std::string(state) == "press") {
            down.push_back(keycode);
        }
    }
    return down;
}

}  // namespace farvox::testing
