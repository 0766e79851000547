#pragma once

// A private accessibility desktop for one test process: an X display with openbox, a session bus
// of its own and the accessibility bus that at-spi-bus-launcher starts on it, with accessibility
// switched on. The process's DISPLAY and DBUS_SESSION_BUS_ADDRESS point at them, so the AT-SPI
// reader and the windows the tests open meet there. libatspi connects once per process, so the
// session is made once and lives as long as the process; its children die with it.
#include <sys/prctl.h>
#include <unistd.h>

#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/linux/tests/X11TestDesktop.h"

namespace farvox::testing {

class AtspiTestSession {
  public:
    static AtspiTestSession& shared() {
        static auto* session = new AtspiTestSession();  // lives as long as the process
        return *session;
    }

    // Empty when every part runs.
    const std::string& error() const { return error_; }

    // Why the shared session cannot serve a benchmark, or empty when it can: no graphical
    // session, or a part of the desktop that did not start.
    static std::string unavailableReason() {
        if (!X11TestDesktop::available()) {
            return "no DISPLAY: run it in a graphical session";
        }
        return shared().error();
    }
    const std::string& display() const { return desktop_.display(); }

    // A test window that exposes its accessibility tree on this session's bus.
    std::unique_ptr<TestWindow> openWindow(const QStringList& arguments = {}) {
        return std::make_unique<TestWindow>(
            display(), arguments,
            std::vector<std::pair<QString, QString>>{{"QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1"},
                                                     {"QT_ACCESSIBILITY", "1"}});
    }

  private:
    AtspiTestSession() {
        if (!desktop_.error().empty()) {
            error_ = desktop_.error();
            return;
        }
        if (!startSessionBus()) {
            return;
        }
        ::setenv("DISPLAY", display().c_str(), 1);
        ::setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
        ::unsetenv("AT_SPI_BUS_ADDRESS");
        startLauncher();
        if (!waitUntil([&] { return launcherRuns(); }, 10s)) {
            error_ = "at-spi-bus-launcher did not start";
            return;
        }
        if (!busCall({"org.freedesktop.DBus.Properties.Set", "string:org.a11y.Status",
                      "string:IsEnabled", "variant:boolean:true"})) {
            error_ = "accessibility could not be switched on";
        }
    }

    // The launcher starts the accessibility bus, which starts the registry; neither dies with
    // the launcher. They stay in the launcher's process group, and a watchdog that outlives
    // this process ends the group once this process is gone and its pipe closes, and removes
    // the session's folder with the socket of its bus, which a killed bus leaves behind.
    void startLauncher() {
        // Switching accessibility on makes the launcher store the desktop's accessibility
        // setting; kept in memory, it never reaches the settings other buses' launchers read.
        auto environment = QProcessEnvironment::systemEnvironment();
        environment.insert("GSETTINGS_BACKEND", "memory");
        launcher_.setProcessEnvironment(environment);
        launcher_.setStandardOutputFile(QProcess::nullDevice());
        launcher_.setStandardErrorFile(QProcess::nullDevice());
        launcher_.setChildProcessModifier([] {
            ::setpgid(0, 0);
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        });
        launcher_.start("/usr/libexec/at-spi-bus-launcher", {"--launch-immediately"});
        launcher_.waitForStarted(5000);
        watchdog_.setStandardOutputFile(QProcess::nullDevice());
        watchdog_.setStandardErrorFile(QProcess::nullDevice());
        watchdog_.start("sh",
                        {"-c", "read ignored; kill -s KILL -- -\"$0\"; rm -rf -- \"$1\"",
                         QString::number(launcher_.processId()), QString::fromStdString(folder_)});
        watchdog_.waitForStarted(5000);
    }

    // The bus listens in a folder of this session, not in /tmp.
    bool startSessionBus() {
        std::string folder = QDir::tempPath().toStdString() + "/farvox-atspi-XXXXXX";
        if (::mkdtemp(folder.data()) == nullptr) {
            error_ = "no folder for the session bus";
            return false;
        }
        folder_ = folder;
        startChild(bus_, "dbus-daemon",
                   {"--session", "--nofork", "--print-address=1",
                    QString::fromStdString("--address=unix:dir=" + folder_)},
                   QProcessEnvironment::systemEnvironment(), ChildOutput::quietReadStandardOutput);
        QElapsedTimer timer;
        timer.start();
        while (address_.find('\n') == std::string::npos && timer.elapsed() < 10000 &&
               bus_.waitForReadyRead(int(10000 - timer.elapsed()))) {
            address_ += bus_.readAllStandardOutput().toStdString();
        }
        if (address_.find('\n') == std::string::npos) {
            error_ = "dbus-daemon did not start";
            stopChild(bus_);
            std::filesystem::remove_all(folder_);
            return false;
        }
        address_.erase(address_.find('\n'));
        return true;
    }

    // Asked without starting the bus's own launcher, which would then run outside our reach.
    bool launcherRuns() {
        QProcess send;
        startChild(
            send, "dbus-send",
            {"--session", "--print-reply", "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
             "org.freedesktop.DBus.NameHasOwner", "string:org.a11y.Bus"},
            QProcessEnvironment::systemEnvironment(), ChildOutput::quietReadStandardOutput);
        return send.waitForFinished(5000) && send.readAllStandardOutput().contains("boolean true");
    }

    // Calls a method of the launcher's object on the session bus; true when it answered.
    bool busCall(const QStringList& call) {
        QProcess send;
        startChild(
            send, "dbus-send",
            QStringList{"--session", "--print-reply", "--dest=org.a11y.Bus", "/org/a11y/bus"} +
                call,
            QProcessEnvironment::systemEnvironment(), ChildOutput::quietReadStandardOutput);
        return send.waitForFinished(5000) && send.exitStatus() == QProcess::NormalExit &&
               send.exitCode() == 0;
    }

    X11TestDesktop desktop_;
    QProcess bus_;
    QProcess launcher_;
    QProcess watchdog_;
    std::string folder_;
    std::string address_;
    std::string error_;
};

}  // namespace farvox::testing
