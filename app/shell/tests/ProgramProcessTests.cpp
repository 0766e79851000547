/*
 * Runs the built program as a child process and judges it from outside: exit code, error output,
 * runtime log, files left behind and windows on the display. A private session gives it a
 * temporary home, so preferences written beforehand steer the launch and the user's own files stay
 * out of it. Tests of the running application start a first instance, wait for a log line that
 * shows it is up, act on it, then send a signal and check for an orderly end. Screenshot and
 * command-line tests run it to completion instead.
 */
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <xcb/xcb.h>

#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <csignal>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>
#include <tuple>

#include "app/foundation/AppSettings.h"
#include "app/foundation/ApplicationInstanceLock.h"
#include "app/foundation/FileUserDefaults.h"
#include "farvox/BuildInfo.h"
#include "platform/core/ChildProcess.h"
#include "platform/core/ManualScheduler.h"
#include "platform/core/MemoryLogger.h"
#include "platform/linux/tests/X11TestDesktop.h"
#include "platform/testsupport/qt/QtTestSupport.h"

using namespace farvox;
using namespace std::chrono_literals;

namespace {

// A file that does not exist reads as an empty string, so the log can be polled before the program
// has created it. Binary mode keeps the bytes unchanged for the before-and-after comparisons.
std::string readFile(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// The pictures in a screenshot folder, by name; each is checked to be a 1020×772 window.
std::vector<std::string> screenshotNames(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
        // A file that is not a readable picture loads as a null image of size 0×0 and fails the
        // same check.
        const QImage image(QString::fromStdString(entry.path().string()));
        EXPECT_EQ(image.size(), QSize(1020, 772)) << names.back();
    }
    // Directory iteration has no defined order; sorting lets callers compare with a fixed list.
    std::sort(names.begin(), names.end());
    return names;
}

// A newline at the end of the text adds no empty last element, so back() on a log is its last
// written line.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) {
        result.push_back(line);
    }
    return result;
}

// A private home with its own XDG folders for the program under test.
struct PrivateSession {
    // Members are initialised in the order they stand: the temporary folder must exist before the
    // paths are built from it. It is removed with its contents when the session is destroyed,
    // after the test's later locals such as the process.
    QApplication& application = testsupport::testApplication();
    QTemporaryDir root;
    std::filesystem::path home = std::filesystem::path(root.path().toStdString()) / "home";
    std::filesystem::path config = home / ".config";
    std::filesystem::path state = home / ".local/state";
    std::filesystem::path data = home / ".local/share";
    std::filesystem::path runtime = std::filesystem::path(root.path().toStdString()) / "run";
    // Whether the test run itself has an X display. It decides both the platform the program is
    // given and whether window checks are made.
    bool hasDisplay = !qEnvironmentVariableIsEmpty("DISPLAY");

    PrivateSession() {
        for (const auto& folder : {config, state, data, runtime}) {
            std::filesystem::create_directories(folder);
        }
        // A runtime folder is expected to be open to its owner only, so the mode is set to exactly
        // 0700 whatever the umask left.
        std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
    }

    // The test run's own variables with the private folders laid over them. Starting from the real
    // environment keeps library paths and the session's buses available to the program.
    std::map<std::string, std::string> environment() const {
        std::map<std::string, std::string> env;
        for (const auto& entry : QProcessEnvironment::systemEnvironment().keys()) {
            env[entry.toStdString()] =
                qEnvironmentVariable(entry.toUtf8().constData()).toStdString();
        }
        env.erase("FARVOX_TEST_RUNNER");  // the runtime log must be on
        env["HOME"] = home.string();
        env["XDG_CONFIG_HOME"] = config.string();
        env["XDG_STATE_HOME"] = state.string();
        env["XDG_DATA_HOME"] = data.string();
        env["XDG_CACHE_HOME"] = (home / ".cache").string();
        env["XDG_RUNTIME_DIR"] = runtime.string();
        // With a display the platform choice is left to Qt, even if the test run itself was told
        // to use offscreen; without one offscreen is forced, since no window system is there to
        // connect to.
        if (hasDisplay) {
            env.erase("QT_QPA_PLATFORM");
        } else {
            env["QT_QPA_PLATFORM"] = "offscreen";
        }
        return env;
    }

    std::filesystem::path logFile() const { return state / "Farvox/runtime.log"; }
    std::filesystem::path defaultsFile() const { return config / "Farvox/defaults.json"; }

    // Writes preferences through the same classes the application uses, into the file the program
    // will read. Call it before starting the program. The file is complete on return, because the
    // settings and their store are destroyed at the end of this function.
    void setPreferences(const std::function<void(foundation::AppSettings&)>& configure) {
        core::MemoryLogger logger;
        foundation::FileUserDefaults defaults(defaultsFile(), logger);
        core::ManualScheduler clock;
        foundation::AppSettings settings(defaults, clock);
        configure(settings);
    }

    // Runs the program to its end and returns output and exit code. It blocks, so it suits runs
    // that finish by themselves: a second launch or a screenshot run. An instance that stays up
    // would last until the 60-second limit.
    core::ProcessResult run(std::map<std::string, std::string> extra = {}) const {
        core::ProcessRequest request;
        request.executable = FARVOX_APP_BINARY;
        request.environment = environment();
        // Applied last, so these win over the session's values. An empty value is passed on as an
        // empty variable here, whereas start() removes the variable.
        for (auto& [key, value] : extra) {
            (*request.environment)[key] = value;
        }
        request.timeout = 60s;
        return core::runProcess(request);
    }

    // The first instance, left running. `changes` replace variables; an empty value removes one.
    std::unique_ptr<QProcess> start(const std::map<std::string, std::string>& changes = {}) const {
        // Returns without waiting; callers use waitForStarted before they read the process id. If
        // a test stops early, destroying the QProcess kills a program still running, so none is
        // left behind.
        auto process = std::make_unique<QProcess>();
        auto variables = environment();
        for (const auto& [key, value] : changes) {
            // Removing differs from setting to empty: with QT_QPA_PLATFORM gone, the program has
            // to pick a platform itself.
            if (value.empty()) {
                variables.erase(key);
            } else {
                variables[key] = value;
            }
        }
        QProcessEnvironment env;
        for (const auto& [key, value] : variables) {
            env.insert(QString::fromStdString(key), QString::fromStdString(value));
        }
        process->setProcessEnvironment(env);
        process->start(FARVOX_APP_BINARY, {});
        return process;
    }

    // Searches the whole log again on each call. Both launches of a session write to this one
    // file, so a hit may come from either; lines that must belong to one process are checked by
    // pid in expectOrderlyEnd.
    bool logHas(const std::string& text) const {
        return readFile(logFile()).find(text) != std::string::npos;
    }

    // Whether the main window of the program with this process id is mapped on the X display
    // (other tests may show their own windows on the same display).
    bool mainWindowViewable(qint64 pid) const {
        // Narrows down in three steps: the window tree gives candidates by class and size, xprop
        // tells which process owns one, and a second xwininfo call tells whether it can be seen. A
        // window that vanishes in between only fails its step, and callers poll again.
        core::ProcessRequest tree;
        tree.executable = "/usr/bin/xwininfo";
        tree.arguments = {"-root", "-tree"};
        const auto listing = core::runProcess(tree).standardOutput;
        for (const auto& line : lines(listing)) {
            // Its class; its title names the page it shows ("Welcome to Farvox – Farvox").
            if (line.find("Farvox\": (\"Farvox\"") == std::string::npos ||
                line.find("1020x772") == std::string::npos) {
                continue;
            }
            // A tree line is indented and begins with the window's id in hexadecimal; reading one
            // word skips the indentation and takes the id.
            std::istringstream fields(line);
            std::string id;
            fields >> id;
            core::ProcessRequest owner;
            owner.executable = "/usr/bin/xprop";
            owner.arguments = {"-id", id, "_NET_WM_PID"};
            if (core::runProcess(owner).standardOutput.find("= " + std::to_string(pid)) ==
                std::string::npos) {
                continue;
            }
            core::ProcessRequest info;
            info.executable = "/usr/bin/xwininfo";
            info.arguments = {"-id", id};
            // Viewable means that the window and all its ancestors are mapped. The other answers,
            // IsUnMapped and IsUnviewable, do not contain this word.
            if (core::runProcess(info).standardOutput.find("IsViewable") != std::string::npos) {
                return true;
            }
        }
        return false;
    }
};

// What the window manager of an X display says about a program's windows (EWMH and ICCCM).
class WindowManagerView {
  public:
    // Opens a connection of its own, apart from the one Qt may hold. The display must be
    // reachable, since the root window of its first screen is read from the connection's setup
    // data. connection_ is declared before root_ because root_ is computed from it.
    explicit WindowManagerView(const std::string& display)
        : connection_(xcb_connect(display.c_str(), nullptr)),
          root_(xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root) {}
    ~WindowManagerView() { xcb_disconnect(connection_); }
    // The destructor closes the connection, so a copy would close it a second time.
    WindowManagerView(const WindowManagerView&) = delete;
    WindowManagerView& operator=(const WindowManagerView&) = delete;

    // The client list is kept by the window manager on the root window and holds only windows it
    // manages. A window still being mapped is absent, and without a window manager the result is
    // empty, so callers poll.
    std::vector<xcb_window_t> windowsOf(qint64 pid) {
        std::vector<xcb_window_t> found;
        for (const auto window : values(root_, atom("_NET_CLIENT_LIST"), XCB_ATOM_WINDOW)) {
            const auto owner = values(window, atom("_NET_WM_PID"), XCB_ATOM_CARDINAL);
            // A window need not state its process, so an empty answer has to be ruled out before
            // front().
            if (!owner.empty() && owner.front() == pid) {
                found.push_back(window);
            }
        }
        return found;
    }
    // ICCCM's WM_STATE: 1 normal, 3 iconic; 0 when unmanaged.
    std::uint32_t state(xcb_window_t window) {
        // This property uses its own name as its type, so the same atom is passed twice. The first
        // value is the state; what follows it is ignored.
        const auto state = values(window, atom("WM_STATE"), atom("WM_STATE"));
        return state.empty() ? 0 : state.front();
    }
    bool hidden(xcb_window_t window) {
        // The property is a list of atoms, all states that hold at the moment, so the hidden one
        // may stand anywhere in it.
        const auto states = values(window, atom("_NET_WM_STATE"), XCB_ATOM_ATOM);
        return std::find(states.begin(), states.end(), atom("_NET_WM_STATE_HIDDEN")) !=
               states.end();
    }
    bool active(xcb_window_t window) {
        // The active window is recorded on the root, not on the window itself; the list is empty
        // when nothing is recorded.
        const auto active = values(root_, atom("_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW);
        return !active.empty() && active.front() == window;
    }
    // Asks the window manager to minimise the window, as its title bar's button does.
    void minimise(xcb_window_t window) {
        // Zeroed first, so the unused data words go out as 0.
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        // Names the window to minimise. The event itself is sent to the root, so this field is the
        // only thing that tells the window manager which one is meant.
        message.window = window;
        message.type = atom("WM_CHANGE_STATE");
        message.data.data32[0] = 3;  // IconicState
        // These two masks select whoever redirects or watches the root's children, which is how
        // the window manager comes to receive the request.
        xcb_send_event(connection_, 0, root_,
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&message));
        // Sending only queues the event in the connection's buffer; the flush hands it to the
        // server at once.
        xcb_flush(connection_);
    }

  private:
    // Asks the server for the number behind a name, creating the atom if it is new (the 0 is
    // only_if_exists). A failed request gives XCB_NONE. Nothing is cached, so each use costs a
    // round trip.
    xcb_atom_t atom(const char* name) {
        auto* reply = xcb_intern_atom_reply(
            connection_,
            xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
            nullptr);
        const xcb_atom_t found = reply != nullptr ? reply->atom : xcb_atom_t(XCB_NONE);
        // Replies from xcb are allocated with malloc and belong to the caller; free accepts the
        // null of a failed request.
        std::free(reply);
        return found;
    }
    // Reads a property as a list of 32-bit values. A missing property, another type or a failed
    // request all give an empty list, so callers handle one case. At most 1024 values are read.
    std::vector<std::uint32_t> values(xcb_window_t window, xcb_atom_t name, xcb_atom_t type) {
        auto* reply = xcb_get_property_reply(
            connection_, xcb_get_property(connection_, 0, window, name, type, 0, 1024), nullptr);
        std::vector<std::uint32_t> result;
        if (reply != nullptr && reply->format == 32) {
            const auto* data = static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
            // The length is in bytes and the data belongs to the reply, so it is copied before the
            // free. A WM_STATE of 8 bytes gives 8 / 4 = 2 values.
            result.assign(data, data + xcb_get_property_value_length(reply) / 4);
        }
        std::free(reply);
        return result;
    }

    xcb_connection_t* connection_;
    xcb_window_t root_;
};

// Call it after the signal has been sent. An unhandled SIGTERM or SIGINT would end the process as
// a crash exit, so a normal exit with code 0 shows that the program caught the signal and left its
// event loop. A failed assertion in here ends only this helper, not the calling test.
void expectOrderlyEnd(QProcess& process, qint64 pid, const PrivateSession& session) {
    ASSERT_TRUE(process.waitForFinished(30'000));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0);
    auto log = lines(readFile(session.logFile()));
    // The watch remote logs its stop on its own queue when it gets there, which may be after
    // the main thread's last line.
    while (!log.empty() && log.back().find(" WATCH BLE stopped") != std::string::npos) {
        log.pop_back();
    }
    // An empty log has no last line, so back() must not be reached.
    ASSERT_FALSE(log.empty());
    EXPECT_NE(log.back().find(" SYSTEM AUDIO observers_stopped"), std::string::npos) << log.back();
    // The line has to carry the first instance's process id, because a second launch may have
    // written to the same log.
    EXPECT_NE(log.back().find("pid=" + std::to_string(pid)), std::string::npos);
}

}  // namespace

// No preferences are written beforehand, so this is a start in an empty home, and the window is
// expected without any setting asking for it.
TEST(ProgramProcess, FirstLaunchShowsTheWindowAndSigtermEndsInOrder) {
    PrivateSession session;
    auto first = session.start();
    ASSERT_TRUE(first->waitForStarted(30'000));
    const auto pid = first->processId();
    // This line is the sign that start-up has come far enough; a signal sent right after
    // waitForStarted could reach the program before it handles signals.
    ASSERT_TRUE(
        testsupport::waitUntil([&] { return session.logHas("SYSTEM AUDIO observers_started"); }));
    // Offscreen windows are not on any X display, so there is nothing for xwininfo to find.
    if (session.hasDisplay) {
        EXPECT_TRUE(testsupport::waitUntil([&] { return session.mainWindowViewable(pid); }));
    }
    ::kill(static_cast<pid_t>(pid), SIGTERM);
    expectOrderlyEnd(*first, pid, session);
}

// Once set up, the launch starts the core model ("APP START") and SIGTERM stops it ("APP STOP")
// before the observers' last line; also in a session that has no display, no sound server and
// no buses at all, where the parts that are off say why.
TEST(ProgramProcess, TheModelStartsAtLaunchAndStopsAtSigtermWithOrWithoutTheDesktop) {
    // A well-formed address with no socket behind it. Removing the variable instead could let the
    // program find a bus at a default place.
    const std::string nowhere = "unix:path=/nonexistent/bus";
    // Each entry gives the session's name, the variables to change and the log lines expected for
    // parts that are off. An empty value removes the variable, so in "nothing" the program must
    // settle on the offscreen platform by itself, as its display line shows; the last entry sets
    // it outright.
    for (const auto& [name, changes, offLines] : std::vector<
             std::tuple<std::string, std::map<std::string, std::string>, std::vector<std::string>>>{
             {"test session", {}, {}},
             {"nothing",
              {{"DISPLAY", ""},
               {"QT_QPA_PLATFORM", ""},
               {"WAYLAND_DISPLAY", ""},
               {"DBUS_SESSION_BUS_ADDRESS", nowhere},
               {"DBUS_SYSTEM_BUS_ADDRESS", nowhere},
               {"PULSE_SERVER", "unix:/nonexistent/pulse"}},
              {"DESKTOP display off reason=no_x11_display platform=offscreen",
               "DESKTOP windows off reason=no_window_system",
               "DESKTOP bluetooth off reason=no_system_bus",
               "DESKTOP input_sources off reason=no_session_bus"}},
             // A Wayland session posts no keys through XTest, even under XWayland: with no
             // portal on the bus and no /dev/uinput, posting is off and says why. Nor does it
             // watch the dictation key or ask where a key press came from through XInput. Its
             // windows are the compositor's, which lists none here, and have no global geometry.
             {"wayland without a way to post",
              {{"XDG_SESSION_TYPE", "wayland"}},
              {"DESKTOP synthetic_input off "
               "reason=portal:no_portal,virtual_keyboard:no_wayland_display,uinput:no_uinput",
               "DESKTOP windows degraded reason=no_foreign_toplevel,no_global_geometry",
               "DESKTOP key_watch off reason=wayland", "DESKTOP key_origin off reason=wayland"}},
             // The same where the windows are not X windows at all.
             {"wayland without an X display",
              {{"XDG_SESSION_TYPE", "wayland"}, {"DISPLAY", ""}, {"QT_QPA_PLATFORM", "offscreen"}},
              {"DESKTOP display off reason=no_x11_display platform=offscreen",
               "DESKTOP windows degraded reason=no_foreign_toplevel,no_global_geometry",
               "DESKTOP key_watch off reason=wayland", "DESKTOP key_origin off reason=wayland"}},
         }) {
        SCOPED_TRACE(name);
        PrivateSession session;
        // Only a finished onboarding lets the model start at launch. The window is kept closed
        // because this test looks at the log alone.
        session.setPreferences([](foundation::AppSettings& settings) {
            settings.completeOnboarding();
            settings.setOpenMainWindowAtLaunch(false);
        });
        auto process = session.start(changes);
        ASSERT_TRUE(process->waitForStarted(30'000));
        const auto pid = process->processId();
        ASSERT_TRUE(testsupport::waitUntil([&] { return session.logHas(" APP START version="); }))
            << readFile(session.logFile());
        // The audio start-up has run (its line comes from a queue of its own).
        ASSERT_TRUE(testsupport::waitUntil([&] { return session.logHas(" AUDIO CONFIGURE "); }))
            << readFile(session.logFile());
        ::kill(static_cast<pid_t>(pid), SIGTERM);
        expectOrderlyEnd(*process, pid, session);
        const auto log = readFile(session.logFile());
        // The blank before and the newline after make this match the end of a complete line, not
        // part of a longer message.
        const auto stop = log.find(" APP STOP\n");
        ASSERT_NE(stop, std::string::npos) << log;
        // The second search cannot come back empty here: expectOrderlyEnd has already found that
        // line at the end of the log.
        EXPECT_LT(stop, log.find(" SYSTEM AUDIO observers_stopped"));
        // Each part that is off says so once.
        for (const auto& line : offLines) {
            const auto at = log.find(" " + line + "\n");
            EXPECT_NE(at, std::string::npos) << line << "\n" << log;
            // Searches again one character past the first hit, so a repeated line is found. When
            // the first search failed, npos + 1 wraps to 0 and the search simply covers the whole
            // log again.
            EXPECT_EQ(log.find(" " + line + "\n", at + 1), std::string::npos) << line << "\n"
                                                                              << log;
        }
        // On the test session's X display nothing is off, and the log names how keys are posted.
        if (offLines.empty() && session.hasDisplay) {
            EXPECT_EQ(log.find(" off reason="), std::string::npos) << log;
            EXPECT_NE(log.find(" DESKTOP synthetic_input on backend=xtest\n"), std::string::npos)
                << log;
        }
    }
}

TEST(ProgramProcess, SecondLaunchActivatesTheFirstAndExits) {
    PrivateSession session;
    // No window at launch, so a window appearing shows that the second start raised the first.
    session.setPreferences([](foundation::AppSettings& settings) {
        settings.completeOnboarding();
        settings.setOpenMainWindowAtLaunch(false);
    });
    auto first = session.start();
    ASSERT_TRUE(first->waitForStarted(30'000));
    // The first instance must be up before the second starts, or the second could become the
    // running one.
    ASSERT_TRUE(
        testsupport::waitUntil([&] { return session.logHas("SYSTEM AUDIO observers_started"); }));
    const auto pid = first->processId();
    if (session.hasDisplay) {
        // The starting point for the later check: if a window were already visible, its presence
        // afterwards would say nothing about the second launch.
        EXPECT_FALSE(session.mainWindowViewable(pid));
    }

    // The second launch has to end by itself, quietly and with code 0: it passes the request on
    // and does not open a window of its own.
    const auto second = session.run();
    EXPECT_EQ(second.ending, core::ProcessResult::Ending::exited);
    EXPECT_EQ(second.exitCode, 0);
    EXPECT_EQ(second.standardError, "");
    if (session.hasDisplay) {
        EXPECT_TRUE(testsupport::waitUntil([&] { return session.mainWindowViewable(pid); }));
    }
    // Handing over must leave the first instance running, not replace it.
    EXPECT_EQ(first->state(), QProcess::Running);

    ::kill(static_cast<pid_t>(pid), SIGINT);
    // SIGINT has to lead through the same ordered stop as SIGTERM in the tests above.
    expectOrderlyEnd(*first, pid, session);
}

// A second start (the tray's "Open" takes the same way in) brings back a minimised window, active,
// under a real window manager.
TEST(ProgramProcess, SecondLaunchBringsAMinimisedWindowBack) {
    PrivateSession session;
    if (!farvox::testing::X11TestDesktop::available()) {
        GTEST_SKIP() << "no DISPLAY: not a graphical test session";
    }
    // Supplies a display of its own with a window manager, because minimised and active are states
    // that only a window manager keeps. An empty error means that it came up.
    farvox::testing::X11TestDesktop desktop;
    ASSERT_EQ(desktop.error(), "");
    session.setPreferences([](foundation::AppSettings& settings) {
        settings.completeOnboarding();
        settings.setOpenMainWindowAtLaunch(true);
    });
    // Both launches get these values, so they meet on the same display. The platform is named
    // because the session's environment may otherwise select offscreen.
    const std::map<std::string, std::string> onDesktop{{"DISPLAY", desktop.display()},
                                                       {"QT_QPA_PLATFORM", "xcb"}};
    auto first = session.start(onDesktop);
    ASSERT_TRUE(first->waitForStarted(30'000));
    const auto pid = first->processId();
    WindowManagerView view(desktop.display());
    xcb_window_t window = XCB_NONE;
    // Waits until the window is both listed and in the normal state (1); a minimise request sent
    // to a window not yet managed would be lost. The id stays in `window` for all later checks.
    ASSERT_TRUE(testsupport::waitUntil(
        [&] {
            const auto windows = view.windowsOf(pid);
            window = windows.empty() ? XCB_NONE : windows.front();
            return window != XCB_NONE && view.state(window) == 1;
        },
        60s));

    // Under load the program may still be settling its first window when the request comes
    // (it shows it once more as it starts), so the user minimises again until it takes.
    bool minimised = false;
    // At most four requests with up to 5 seconds for each, so 20 seconds before the test gives up;
    // the loop ends at the first one that holds.
    for (int attempt = 0; attempt < 4 && !minimised; ++attempt) {
        view.minimise(window);
        minimised = testsupport::waitUntil([&] { return view.state(window) == 3; }, 5s);
    }
    ASSERT_TRUE(minimised);
    // Two independent records of the same fact, the older WM_STATE and the newer hidden flag, must
    // agree before the window counts as minimised.
    ASSERT_TRUE(view.hidden(window));

    const auto second = session.run(onDesktop);
    EXPECT_EQ(second.exitCode, 0) << second.standardError;
    // All three must hold in the same look: normal, not hidden and active. A window restored
    // behind others would pass the first two only. The values in the message are read afresh after
    // the wait has failed.
    EXPECT_TRUE(testsupport::waitUntil([&] {
        return view.state(window) == 1 && !view.hidden(window) && view.active(window);
    })) << "state "
        << view.state(window) << " hidden " << view.hidden(window) << " active "
        << view.active(window);

    ::kill(static_cast<pid_t>(pid), SIGINT);
    expectOrderlyEnd(*first, pid, session);
}

// An instance that runs without its channel (here a folder stands in the socket's place) logs
// why; a second start then finds the instance but no answer, says so and fails.
TEST(ProgramProcess, ASecondLaunchThatGetsNoAnswerSaysSoAndFails) {
    PrivateSession session;
    session.setPreferences([](foundation::AppSettings& settings) {
        settings.completeOnboarding();
        settings.setOpenMainWindowAtLaunch(false);
    });
    // The name must be the one the program uses for its socket, for example Farvox-1000.instance
    // for user id 1000, and the folder must be there before the first start. Otherwise listening
    // would succeed and the failure under test would not arise.
    std::filesystem::create_directory(session.runtime /
                                      ("Farvox-" + std::to_string(::getuid()) + ".instance"));
    auto first = session.start();
    ASSERT_TRUE(first->waitForStarted(30'000));
    ASSERT_TRUE(
        testsupport::waitUntil([&] { return session.logHas("SYSTEM AUDIO observers_started"); }));
    // Checked without waiting: the channel is tried earlier in start-up than the observers' line
    // just waited for.
    EXPECT_TRUE(session.logHas(" INSTANCE CHANNEL listen_failed "));
    const auto pid = first->processId();

    const auto second = session.run();
    // Ended by its own exit, not by the time limit: a launch that gets no answer must give up and
    // not hang.
    EXPECT_EQ(second.ending, core::ProcessResult::Ending::exited);
    EXPECT_NE(second.exitCode, 0);
    EXPECT_NE(second.standardError.find("did not answer"), std::string::npos)
        << second.standardError;
    // Written by the second process, which shares the state folder and so the log file with the
    // first.
    EXPECT_TRUE(session.logHas(" INSTANCE CHANNEL no_answer"));
    EXPECT_EQ(first->state(), QProcess::Running);

    ::kill(static_cast<pid_t>(pid), SIGINT);
    expectOrderlyEnd(*first, pid, session);
}

// An instance that answers but does not come forward (here a stand-in of its channel that holds
// the lock and answers "0"): a second start says so and fails, as when none answers.
TEST(ProgramProcess, ASecondLaunchThatTheInstanceDeclinesSaysSoAndFails) {
    PrivateSession session;
    using Lock = foundation::ApplicationInstanceLock;
    // The test process itself takes the lock in the session's data folder, so the launched program
    // finds an instance running. `held` has to stay alive until that program has ended.
    const auto held = Lock::acquire(*Lock::lockFilePath(session.data));
    ASSERT_EQ(held.kind, Lock::AcquireResult::Kind::acquired) << held.reason;
    const auto path = session.runtime / ("Farvox-" + std::to_string(::getuid()) + ".instance");
    // The socket is bound and listening before the program starts, so the connection waits in the
    // queue even if the thread has not reached accept yet.
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Copies at most one byte less than the field holds; as the address was zeroed, the last byte
    // stays the terminator. The temporary folder's path must be short enough to fit.
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 1), 0);
    // Written by the thread and read only after join, so it needs no lock.
    std::string request;
    std::thread standIn([listener, &request] {
        pollfd waiting{listener, POLLIN, 0};
        // The limit keeps join below from waiting forever when the program never connects.
        if (::poll(&waiting, 1, 60'000) != 1) {
            return;
        }
        const int client = ::accept(listener, nullptr, nullptr);
        char buffer[64];
        // A stream socket may deliver the line in pieces, so bytes are gathered until the newline
        // arrives. A closed connection or an error ends the loop with whatever came so far.
        while (request.find('\n') == std::string::npos) {
            const auto count = ::recv(client, buffer, sizeof buffer, 0);
            if (count <= 0) {
                break;
            }
            request.append(buffer, std::size_t(count));
        }
        ::send(client, "0\n", 2, MSG_NOSIGNAL);
        ::close(client);
    });

    const auto second = session.run();
    // Must come before the request is read and before the listener is closed, since the thread
    // uses both.
    standIn.join();
    ::close(listener);
    // The whole exchange is one line each way: "activate" is the request and "0" the refusal.
    EXPECT_EQ(request, "activate\n");
    EXPECT_EQ(second.ending, core::ProcessResult::Ending::exited);
    EXPECT_NE(second.exitCode, 0);
    EXPECT_NE(second.standardError.find("would not come forward"), std::string::npos)
        << second.standardError;
    EXPECT_TRUE(session.logHas(" INSTANCE CHANNEL declined"));
}

// A screenshot run reads its own settings from variables and must neither write the user's
// preferences nor behave as an application instance.
TEST(ProgramProcess, SettingsScreenshotsLeaveTheRealPreferencesAlone) {
    PrivateSession session;
    session.setPreferences([](foundation::AppSettings& settings) {
        settings.setApplicationLanguage(foundation::AppLanguage::english);
        settings.setGainDB(3.5);
    });
    const auto before = readFile(session.defaultsFile());
    // Without this, an empty file before and after would compare equal and prove nothing.
    ASSERT_FALSE(before.empty());
    // Two levels that do not exist yet, so the run has to create the parent folder as well.
    const auto folder = std::filesystem::path(session.root.path().toStdString()) / "shots/a";

    // The language is given in capitals to show that case does not matter.
    const auto result = session.run({{"FARVOX_SETTINGS_SCREENSHOT_DIR", folder.string()},
                                     {"QT_QPA_PLATFORM", "offscreen"},
                                     {"FARVOX_SETTINGS_SCREENSHOT_LANGUAGE", "EN"}});
    ASSERT_EQ(result.ending, core::ProcessResult::Ending::exited) << result.standardError;
    EXPECT_EQ(result.exitCode, 0) << result.standardError;
    // The list is sorted by name, and screenshotNames has checked the size of each picture on the
    // way.
    EXPECT_EQ(screenshotNames(folder),
              (std::vector<std::string>{"about-1020x772.png", "connection-1020x772.png",
                                        "macros-1020x772.png", "mapping-1020x772.png",
                                        "permissions-1020x772.png", "statistics-1020x772.png",
                                        "transcripts-1020x772.png"}));
    EXPECT_EQ(readFile(session.defaultsFile()), before);
    // No lock file means that pictures can be made without counting as the running instance.
    EXPECT_FALSE(std::filesystem::exists(session.data / "Farvox/.app-instance.lock"));

    // A capital X is accepted between the numbers, while the file name is written with a small
    // one: 900X700 gives about-900x700.png. The pictures join the earlier ones in the same folder.
    const auto sized = session.run({{"FARVOX_SETTINGS_SCREENSHOT_DIR", folder.string()},
                                    {"QT_QPA_PLATFORM", "offscreen"},
                                    {"FARVOX_SETTINGS_SCREENSHOT_SIZE", "900X700"}});
    EXPECT_EQ(sized.exitCode, 0) << sized.standardError;
    EXPECT_EQ(QImage(QString::fromStdString((folder / "about-900x700.png").string())).size(),
              QSize(900, 700));
}

// The screenshot pages are drawn with the settings kit; the about page's share card carries the
// web page of the chosen language as a readable code. The pictures are kept for people to look
// at: build/<preset>/screenshots/settings-window/<language>/.
TEST(ProgramProcess, SettingsScreenshotsShowTheShareCardOfTheLanguagesWebPage) {
    if (!std::filesystem::exists("/usr/bin/zbarimg")) {
        GTEST_SKIP() << "zbarimg (zbar-tools) is not installed";
    }
    PrivateSession session;
    // The English page has a path of its own and the Chinese one is the site's root, so a card
    // that ignored the language would fail one of the two.
    for (const auto& [language, link] : std::vector<std::pair<std::string, std::string>>{
             {"en", "https://farvox.quobel.com/en/?from=linux_share"},
             {"zh-Hans", "https://farvox.quobel.com/?from=linux_share"}}) {
        SCOPED_TRACE(language);
        const auto folder =
            std::filesystem::path(FARVOX_BINARY_DIR) / "screenshots/settings-window" / language;
        const auto result = session.run({{"FARVOX_SETTINGS_SCREENSHOT_DIR", folder.string()},
                                         {"QT_QPA_PLATFORM", "offscreen"},
                                         {"FARVOX_SETTINGS_SCREENSHOT_LANGUAGE", language}});
        // The folder outlives the test, so an older picture may lie there; stopping on a failed
        // run keeps that one from being decoded instead.
        ASSERT_EQ(result.exitCode, 0) << result.standardError;
        core::ProcessRequest zbar;
        zbar.executable = "/usr/bin/zbarimg";
        // --raw prints only the content, without the code's type in front, and -q drops the
        // statistics. The output is then exactly the link and a newline, and a second code in the
        // picture would add a line and fail.
        zbar.arguments = {"--raw", "-q", (folder / "about-1020x772.png").string()};
        const auto decoded = core::runProcess(zbar);
        EXPECT_TRUE(decoded.succeeded());
        EXPECT_EQ(decoded.standardOutput, link + "\n");
    }
}

// The command line answers from outside a session: no display (a platform plugin that does not
// exist would fail the run), a scratch home that stays empty, and no folder or lock made.
TEST(ProgramProcess, HelpVersionAndABadOptionAnswerWithoutStartingTheApplication) {
    PrivateSession session;
    // `error` is compared whole, while `output` is compared only at its beginning, as the help
    // text goes on after its usage line.
    struct Case {
        std::vector<std::string> arguments;
        int exitCode;
        std::string output;  // its start
        std::string error;
    };
    const std::string program = std::filesystem::path(FARVOX_APP_BINARY).filename().string();
    // A bad command line ends with 2, unlike the 1 of a failed screenshot run. The "-platform
    // offscreen" pair shows that Qt's own options are let through and not reported as unknown.
    for (const auto& c : std::vector<Case>{
             {{"--help"}, 0, "Usage: " + program + " [--help] [--version]\n", ""},
             {{"-h"}, 0, "Usage: " + program + " [--help] [--version]\n", ""},
             {{"--version"}, 0, std::string("Farvox ") + build_info::kVersionString + "\n", ""},
             {{"-platform", "offscreen", "--version"},
              0,
              std::string("Farvox ") + build_info::kVersionString + "\n",
              ""},
             {{"--bogus"},
              2,
              "",
              program + ": unknown option '--bogus'\nTry '" + program +
                  " --help' for more information.\n"},
             {{"stray"},
              2,
              "",
              program + ": unexpected argument 'stray'\nTry '" + program +
                  " --help' for more information.\n"},
         }) {
        core::ProcessRequest request;
        request.executable = FARVOX_APP_BINARY;
        request.arguments = c.arguments;
        request.environment = session.environment();
        // Without these two and with the platform set below, creating a Qt application would fail,
        // so a correct answer shows that the arguments are handled before that point.
        request.environment->erase("DISPLAY");
        request.environment->erase("WAYLAND_DISPLAY");
        (*request.environment)["QT_QPA_PLATFORM"] = "no-such-platform";
        request.workingDirectory = session.home;
        request.timeout = 30s;
        const auto result = core::runProcess(request);
        const auto label = c.arguments.front();
        EXPECT_EQ(result.ending, core::ProcessResult::Ending::exited) << label;
        EXPECT_EQ(result.exitCode, c.exitCode) << label << result.standardError;
        // Every text starts with the empty string, so a case that expects no output needs an exact
        // comparison.
        if (c.output.empty()) {
            EXPECT_EQ(result.standardOutput, "") << label;
        } else {
            EXPECT_TRUE(result.standardOutput.starts_with(c.output))
                << label << ": " << result.standardOutput;
        }
        EXPECT_EQ(result.standardError, c.error) << label;
        // The home keeps only the XDG folders the session made; the runtime folder stays empty.
        for (const auto& entry : std::filesystem::recursive_directory_iterator(session.home)) {
            const auto relative = entry.path().lexically_relative(session.home).string();
            EXPECT_TRUE(entry.is_directory() &&
                        (relative == ".config" || relative == ".local" ||
                         relative == ".local/state" || relative == ".local/share"))
                << label << " made " << entry.path();
        }
        // Neither a socket nor anything else may appear in the runtime folder; even a brief start
        // as an instance could leave one there.
        EXPECT_TRUE(std::filesystem::is_empty(session.runtime)) << label;
    }
    // The help names the variables the README documents.
    core::ProcessRequest request;
    request.executable = FARVOX_APP_BINARY;
    request.arguments = {"--help"};
    const auto help = core::runProcess(request).standardOutput;
    for (const auto* variable :
         {"REMOTE_WEB_RELAY_URL", "FARVOX_SETTINGS_SCREENSHOT_DIR",
          "FARVOX_SETTINGS_SCREENSHOT_SIZE", "FARVOX_SETTINGS_SCREENSHOT_APPEARANCE",
          "FARVOX_SETTINGS_SCREENSHOT_LANGUAGE", "FARVOX_ONBOARDING_SCREENSHOT_DIR",
          "FARVOX_ONBOARDING_SCREENSHOT_APPEARANCE"}) {
        EXPECT_NE(help.find(variable), std::string::npos) << variable;
    }
}

// A variable that is set but empty still asks for screenshots; it is not treated as missing. With
// both screenshot variables set, the settings pictures are the ones expected.
TEST(ProgramProcess, EmptyScreenshotFolderMeansTheCurrentFolder) {
    PrivateSession session;
    const auto folder = std::filesystem::path(session.root.path().toStdString()) / "cwd";
    std::filesystem::create_directories(folder);
    // Built by hand because run() has no way to set the working folder, which is what this test
    // depends on.
    core::ProcessRequest request;
    request.executable = FARVOX_APP_BINARY;
    request.environment = session.environment();
    (*request.environment)["FARVOX_SETTINGS_SCREENSHOT_DIR"] = "";
    (*request.environment)["FARVOX_ONBOARDING_SCREENSHOT_DIR"] = "/nonexistent";
    (*request.environment)["QT_QPA_PLATFORM"] = "offscreen";
    request.workingDirectory = folder;
    request.timeout = std::chrono::seconds(60);
    const auto result = core::runProcess(request);
    EXPECT_EQ(result.exitCode, 0) << result.standardError;
    EXPECT_TRUE(std::filesystem::exists(folder / "mapping-1020x772.png"));
}

// The input is checked before anything is made, so a refused run leaves no folder. The message
// names the kind of fault and the value as it was understood.
TEST(ProgramProcess, BadScreenshotInputPrintsTheReasonAndFails) {
    PrivateSession session;
    const auto folder = std::filesystem::path(session.root.path().toStdString()) / "never";
    struct Case {
        const char* variable;
        const char* value;
        const char* message;
    };
    // "infx700" covers a word that number parsers may take for infinity. "Sepia" comes back in
    // small letters, so appearances are lower-cased before the check. "system" is no language
    // here, although it is a valid appearance for the onboarding pictures.
    for (const auto& c : std::vector<Case>{
             {"FARVOX_SETTINGS_SCREENSHOT_SIZE", "799x700",
              "Settings screenshot rendering failed: invalidSize(\"799x700\")\n"},
             {"FARVOX_SETTINGS_SCREENSHOT_SIZE", "infx700",
              "Settings screenshot rendering failed: invalidSize(\"infx700\")\n"},
             {"FARVOX_SETTINGS_SCREENSHOT_APPEARANCE", "Sepia",
              "Settings screenshot rendering failed: invalidAppearance(\"sepia\")\n"},
             {"FARVOX_SETTINGS_SCREENSHOT_LANGUAGE", "system",
              "Settings screenshot rendering failed: invalidLanguage(\"system\")\n"},
         }) {
        const auto result = session.run({{"FARVOX_SETTINGS_SCREENSHOT_DIR", folder.string()},
                                         {"QT_QPA_PLATFORM", "offscreen"},
                                         {c.variable, c.value}});
        EXPECT_EQ(result.ending, core::ProcessResult::Ending::exited);
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(result.standardError, c.message);
        // Checked after every case, so the first one that makes the folder is the one that fails.
        EXPECT_FALSE(std::filesystem::exists(folder));
    }
}

// The onboarding screenshots of a physical-remote user and of a phone user: the numbered pictures
// of the steps each sees, 1020 × 772, over preferences of their own; the user's preferences file
// stays byte for byte as it was, the runtime log is never opened and no lock is taken.
TEST(ProgramProcess, OnboardingScreenshotsLeaveTheRealPreferencesAlone) {
    PrivateSession session;
    session.setPreferences([](foundation::AppSettings& settings) {
        settings.setApplicationLanguage(foundation::AppLanguage::english);
        // A saved step in the middle of the onboarding. The pictures must still begin with
        // 01-welcome, so the run does not take up the user's progress.
        settings.setOnboardingStep(foundation::OnboardingStep::audio);
        settings.setGainDB(3.5);
    });
    const auto before = readFile(session.defaultsFile());
    ASSERT_FALSE(before.empty());
    // The empty method stands for the variable left unset, which gives the nine pictures of a
    // physical-remote user.
    for (const auto& [method, expected] :
         std::vector<std::pair<std::string, std::vector<std::string>>>{
             {"",
              {"01-welcome.png", "02-voice-tool.png", "03-remote-availability.png",
               "04-permissions.png", "05-remote.png", "06-audio.png", "07-voice-test.png",
               "08-controls.png", "09-complete.png"}},
             {"iphone_app",
              {"01-welcome.png", "02-voice-tool.png", "03-remote-availability.png",
               "04-control-method.png", "05-permissions.png", "06-remote.png", "07-audio.png",
               "08-voice-test.png", "09-controls.png", "10-complete.png"}}}) {
        SCOPED_TRACE(method);
        // The added letter keeps the last part of the path from being empty: the first case writes
        // to shots/x and the second to shots/iphone_appx, so their pictures do not mix.
        const auto folder =
            std::filesystem::path(session.root.path().toStdString()) / "shots" / (method + "x");
        std::map<std::string, std::string> variables{
            {"FARVOX_ONBOARDING_SCREENSHOT_DIR", folder.string()}};
        // Left out when empty, so that the first case tests the default and not an empty value.
        if (!method.empty()) {
            variables["FARVOX_ONBOARDING_SCREENSHOT_CONTROL_METHOD"] = method;
        }
        const auto result = session.run(variables);
        ASSERT_EQ(result.ending, core::ProcessResult::Ending::exited) << result.standardError;
        EXPECT_EQ(result.exitCode, 0) << result.standardError;
        EXPECT_EQ(screenshotNames(folder), expected);
    }
    EXPECT_EQ(readFile(session.defaultsFile()), before);
    // Preparing the preferences logged to memory only, so a log file here could come only from the
    // screenshot runs.
    EXPECT_FALSE(std::filesystem::exists(session.logFile()));
    EXPECT_FALSE(std::filesystem::exists(session.data / "Farvox/.app-instance.lock"));
}

// A bad appearance is refused before anything is made; a temporary folder that cannot be made is
// reported as itself.
TEST(ProgramProcess, OnboardingScreenshotFailuresSayWhy) {
    PrivateSession session;
    const auto folder = std::filesystem::path(session.root.path().toStdString()) / "never";
    // The same wording as the renderer's own exception, behind a prefix that names the kind of
    // screenshots.
    const auto sepia = session.run({{"FARVOX_ONBOARDING_SCREENSHOT_DIR", folder.string()},
                                    {"FARVOX_ONBOARDING_SCREENSHOT_APPEARANCE", "Sepia"}});
    EXPECT_EQ(sepia.ending, core::ProcessResult::Ending::exited);
    EXPECT_EQ(sepia.exitCode, 1);
    EXPECT_EQ(sepia.standardError,
              "Onboarding screenshot rendering failed: Unsupported screenshot appearance: sepia. "
              "Use light, dark, or system.\n");
    EXPECT_FALSE(std::filesystem::exists(folder));

    // A temporary folder named but missing, and one where nothing can be made (even by root).
    for (const auto& temporary :
         {(std::filesystem::path(session.root.path().toStdString()) / "missing" / "tmp").string(),
          std::string("/proc")}) {
        SCOPED_TRACE(temporary);
        const auto result = session.run(
            {{"FARVOX_ONBOARDING_SCREENSHOT_DIR", folder.string()}, {"TMPDIR", temporary}});
        EXPECT_EQ(result.exitCode, 1);
        const std::string failed = "Onboarding screenshot rendering failed: ";
        // rfind with start position 0 can match only at the very beginning, so this is a test for
        // a prefix.
        EXPECT_EQ(result.standardError.rfind(failed, 0), 0u) << result.standardError;
        EXPECT_NE(result.standardError.find("cannot create a temporary folder"), std::string::npos)
            << result.standardError;
        // The cause must be reported as the folder, not as a picture that later could not be made
        // or saved.
        EXPECT_EQ(result.standardError.find("bitmap"), std::string::npos);
    }
}
