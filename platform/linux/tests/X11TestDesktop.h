#pragma once

// A private X display for one test process: its own Xvfb, openbox when the test needs a window
// manager, and test windows that report the events they receive. Each test process starts its
// own, so tests running side by side never share a display, a focus or a pointer, and windows of
// other tests never meet this window manager.
#include <sys/prctl.h>
#include <xcb/xcb.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/desktop/Geometry.h"
#include "platform/linux/tests/X11WindowManagerReady.h"

namespace farvox::testing {

using namespace std::chrono_literals;

inline void ensureQtApplication() {
    static int argc = 1;
    static char name[] = "x11_desktop_tests";
    static char* argv[] = {name, nullptr};
    static auto* application =
        QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
    (void)application;
}

// What becomes of a child's output that the test does not read: ours, or nowhere for the chatty
// X server. A pipe that nobody reads would stop the child once it is full.
enum class ChildOutput { readStandardOutput, quietReadStandardOutput, forwardAll, discardAll };

// Children die with the test process, also when it crashes.
inline void startChild(QProcess& process, const QString& program, const QStringList& arguments,
                       const QProcessEnvironment& environment, ChildOutput output) {
    process.setProcessEnvironment(environment);
    switch (output) {
        case ChildOutput::readStandardOutput:
            process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            break;
        case ChildOutput::quietReadStandardOutput:
            process.setStandardErrorFile(QProcess::nullDevice());
            break;
        case ChildOutput::forwardAll:
            process.setProcessChannelMode(QProcess::ForwardedChannels);
            break;
        case ChildOutput::discardAll:
            process.setStandardOutputFile(QProcess::nullDevice());
            process.setStandardErrorFile(QProcess::nullDevice());
            break;
    }
    process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    process.start(program, arguments);
    process.waitForStarted(5000);
}

inline void stopChild(QProcess& process) {
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(5000);
    }
}

// Calls `done` until it holds or the time is up; for state that only polling can see. The bound
// is generous for a loaded machine (a focus change travels through the window manager and the
// accessibility bus); the wait ends as soon as `done` holds.
inline bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = 20s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// Set by TestDesktopEntries in the test process, so that the programs started through its entries
// inherit it; a test window the test opens itself goes without it.
inline constexpr const char* kTestDesktopEntriesVariable = "FARVOX_TEST_DESKTOP_ENTRIES";

// One test window and the lines it wrote (see tests/helper/TestWindow.cpp).
class TestWindow {
  public:
    struct Ready {
        std::int32_t pid = 0;
        std::uint64_t window = 0;
        desktop::Rect frame;
    };

    // `arguments` and `variables` go to the window's process on top of the display; `program`
    // is another window that writes the same "ready" line.
    explicit TestWindow(const std::string& display, const QStringList& arguments = {},
                        const std::vector<std::pair<QString, QString>>& variables = {},
                        const QString& program = QStringLiteral(FARVOX_TEST_WINDOW))
        : x11Display_(display) {
        auto environment = QProcessEnvironment::systemEnvironment();
        environment.insert("DISPLAY", QString::fromStdString(display));
        environment.insert("QT_QPA_PLATFORM", "xcb");
        environment.remove(kTestDesktopEntriesVariable);
        for (const auto& [name, value] : variables) {
            environment.insert(name, value);
        }
        startChild(process_, program, arguments, environment, ChildOutput::readStandardOutput);
    }
    ~TestWindow() { stopChild(process_); }

    // Waits for the window's first activation; none when it never came. A Qt process starting on
    // a loaded two-core machine was seen to take over 20 s to map its window and be activated,
    // so the bound is generous. Qt calls its window active on WM_TAKE_FOCUS, a few milliseconds
    // before it takes the X input focus, and a key posted in between goes to the window that had
    // it: so the wait lasts until the focus is the window's.
    std::optional<Ready> waitUntilReady() {
        std::optional<Ready> ready;
        waitForLines(
            [&](const std::vector<std::string>& lines) {
                for (const auto& line : lines) {
                    Ready parsed;
                    if (std::sscanf(line.c_str(),
                                    "ready pid=%d window=%lu x=%lf y=%lf width=%lf height=%lf",
                                    &parsed.pid, &parsed.window, &parsed.frame.x, &parsed.frame.y,
                                    &parsed.frame.width, &parsed.frame.height) == 6) {
                        ready = parsed;
                        return true;
                    }
                }
                return false;
            },
            std::chrono::seconds(45));
        if (ready && !x11Display_.empty() &&
            !waitUntil([&] { return hasInputFocus(ready->window); }, 20s)) {
            return std::nullopt;
        }
        return ready;
    }

    // Reads the window's output until `done` holds for the lines so far or the time is up.
    bool waitForLines(const std::function<bool(const std::vector<std::string>&)>& done,
                      std::chrono::milliseconds timeout = 5s) {
        QElapsedTimer timer;
        timer.start();
        while (true) {
            read();
            if (done(lines_)) {
                return true;
            }
            const auto left = timeout.count() - timer.elapsed();
            if (left <= 0 || process_.state() == QProcess::NotRunning) {
                return false;
            }
            process_.waitForReadyRead(int(left));
        }
    }

    // The lines that start with `prefix` ("key ", "wheel ", "button "), in order.
    std::vector<std::string> lines(const std::string& prefix) {
        read();
        std::vector<std::string> matching;
        for (const auto& line : lines_) {
            if (line.rfind(prefix, 0) == 0) {
                matching.push_back(line);
            }
        }
        return matching;
    }
    void write(const std::string& text) {
        process_.write(text.data(), qint64(text.size()));
        process_.waitForBytesWritten(5000);
    }

    // Waits until at least `count` lines start with `prefix` and returns them all.
    std::vector<std::string> waitForCount(const std::string& prefix, std::size_t count,
                                          std::chrono::milliseconds timeout = 5s) {
        waitForLines([&](const std::vector<std::string>&) { return lines(prefix).size() >= count; },
                     timeout);
        return lines(prefix);
    }

  private:
    // Whether the X input focus is `window` or one of its children.
    bool hasInputFocus(std::uint64_t window) const {
        xcb_connection_t* connection = xcb_connect(x11Display_.c_str(), nullptr);
        bool focused = false;
        auto* reply =
            xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr);
        for (xcb_window_t at = reply ? reply->focus : XCB_NONE;
             at > XCB_INPUT_FOCUS_POINTER_ROOT;) {
            if (at == window) {
                focused = true;
                break;
            }
            auto* tree = xcb_query_tree_reply(connection, xcb_query_tree(connection, at), nullptr);
            at = tree && tree->parent != tree->root ? tree->parent : XCB_NONE;
            std::free(tree);
        }
        std::free(reply);
        xcb_disconnect(connection);
        return focused;
    }

    void read() {
        pending_ += process_.readAllStandardOutput().toStdString();
        std::size_t end;
        while ((end = pending_.find('\n')) != std::string::npos) {
            lines_.push_back(pending_.substr(0, end));
            pending_.erase(0, end + 1);
        }
    }

    std::string x11Display_;
    QProcess process_;
    std::string pending_;
    std::vector<std::string> lines_;
};

class X11TestDesktop {
  public:
    // Tests run only in a graphical test session.
    static bool available() { return std::getenv("DISPLAY") != nullptr; }

    explicit X11TestDesktop(bool windowManager = true) {
        ensureQtApplication();
        startChild(
            xvfb_, "Xvfb",
            {"-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten", "tcp", "-noreset"},
            QProcessEnvironment::systemEnvironment(), ChildOutput::quietReadStandardOutput);
        std::string number;
        QElapsedTimer timer;
        timer.start();
        while (number.find('\n') == std::string::npos && timer.elapsed() < 10000 &&
               xvfb_.waitForReadyRead(int(10000 - timer.elapsed()))) {
            number += xvfb_.readAllStandardOutput().toStdString();
        }
        if (number.find('\n') == std::string::npos) {
            error_ = "Xvfb did not start";
            return;
        }
        display_ = ":" + number.substr(0, number.find('\n'));
        // The server names its display before it takes connections. With -noreset it does not
        // start over each time its last client leaves, as these checks do.
        if (!waitUntil([&] { return acceptsConnections(display_); }, 10s)) {
            error_ = "Xvfb takes no connections";
            return;
        }
        if (windowManager) {
            startWindowManager();
        }
    }
    ~X11TestDesktop() {
        windows_.clear();
        stopChild(openbox_);
        stopChild(xvfb_);
    }

    const std::string& display() const { return display_; }
    // Empty when the display and its window manager run.
    const std::string& error() const { return error_; }

    // `arguments` go to the window's process.
    TestWindow& openWindow(const QStringList& arguments = {}) {
        return *windows_.emplace_back(std::make_unique<TestWindow>(display_, arguments));
    }

    // The X keycodes that are down on the display.
    std::vector<int> keysDown() const {
        std::vector<int> down;
        xcb_connection_t* connection = xcb_connect(display_.c_str(), nullptr);
        auto* keymap = xcb_query_keymap_reply(connection, xcb_query_keymap(connection), nullptr);
        for (int keycode = 0; keymap && keycode < 256; ++keycode) {
            if (keymap->keys[keycode / 8] & (1 << (keycode % 8))) {
                down.push_back(keycode);
            }
        }
        std::free(keymap);
        xcb_disconnect(connection);
        return down;
    }

  private:
    void startWindowManager() {
        // No key or mouse bindings, so every key reaches the windows; focus stays put when the
        // pointer moves. openbox reads the file in its start-up, so the folder goes once openbox
        // runs: it is gone also when a desktop lives as long as its test process (as a shared
        // session does) or that process is killed.
        const QTemporaryDir configuration;
        const QString file = configuration.filePath("rc.xml");
        QFile rc(file);
        rc.open(QIODevice::WriteOnly);
        rc.write(R"(<?xml version="1.0" encoding="UTF-8"?>
<openbox_config xmlns="http://openbox.org/3.4/rc">
  <focus><focusNew>yes</focusNew><followMouse>no</followMouse></focus>
  <desktops><number>1</number></desktops>
  <keyboard></keyboard>
  <mouse></mouse>
</openbox_config>
)");
        rc.close();
        auto environment = QProcessEnvironment::systemEnvironment();
        environment.insert("DISPLAY", QString::fromStdString(display_));
        startChild(openbox_, "openbox", {"--sm-disable", "--config-file", file}, environment,
                   ChildOutput::forwardAll);
        if (!waitForWindowManager(display_, 20s)) {
            error_ = "openbox did not start";
        }
    }

    QProcess xvfb_;
    QProcess openbox_;
    std::string display_;
    std::string error_;
    std::vector<std::unique_ptr<TestWindow>> windows_;
};

}  // namespace farvox::testing
