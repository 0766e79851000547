// The step executor on a private X display with openbox: applications start from temporary
// desktop entries, and keys reach the test window.
#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <optional>

#include "ParlivoMacroFarvox/StepExecutor.h"
#include "macro-platform/tests/MacroTestSupport.h"
#include "platform/core/Clock.h"
#include "platform/core/SerialQueue.h"
#include "platform/fake/FakeAccessibilityTree.h"
#include "platform/linux/EwmhWindowSystem.h"
#include "platform/linux/GioApplicationCatalog.h"
#include "platform/linux/XcbKeyEventPoster.h"
#include "platform/linux/tests/TestDesktopEntries.h"
#include "platform/linux/tests/X11TestDesktop.h"
#include "platform/testsupport/ScratchFolder.h"

namespace farvox::macrofarvox {
namespace {

using namespace std::chrono_literals;
using macro::KeyboardModifier;
using macro::MacroAction;
using macro::MacroParameters;
using macro::MacroStep;
using macro::testing::step;
using Outcome = macro::MacroActionExecutionOutcome;
using Strings = std::vector<std::string>;
using farvox::testing::kTestWindowEntry;
using farvox::testing::TestDesktopEntries;
using farvox::testing::waitUntil;
using farvox::testing::X11TestDesktop;

// Leaves isAvailable at the interface's default. No test here runs a shortcut step, so an empty
// list and a run that does nothing are enough to build the executor.
class NoShortcuts final : public macro::MacOSShortcutsServing {
  public:
    std::vector<macro::MacOSShortcut> listShortcuts(std::stop_token) override { return {}; }
    void runShortcut(const std::string&, std::stop_token) override {}
};

// Answers false before open returns, so a URL step run here by mistake would get its answer at
// once instead of waiting for a completion that never comes.
class NoURLs final : public FarvoxURLOpening {
  public:
    void open(const std::string&, std::function<void(bool)> completion) override {
        completion(false);
    }
};

// The executor over the real window system, poster and application catalog of `desktop`, on a
// queue of its own in real time; accessibility is trusted.
struct RealDesktopExecutor {
    // The window system and the poster may each come back null. Everything that needs them is
    // built in the body, after the check, so a failure leaves the executor null and ready() false
    // instead of dereferencing a null pointer.
    explicit RealDesktopExecutor(X11TestDesktop& desktop)
        : windows(linux_desktop::makeEwmhWindowSystem(desktop.display())),
          poster(linux_desktop::makeXcbKeyEventPoster(core::SystemClock::shared(),
                                                      desktop.display())) {
        tree.setAvailable(true);
        if (windows && poster) {
            catalog = linux_desktop::makeGioApplicationCatalog(*windows, "com.quobel.Farvox",
                                                               desktop.display());
            keyboard.emplace(*poster, *windows, table);
            focus.emplace(tree, *catalog, *windows, core::SystemClock::shared());
            executor = std::make_shared<FarvoxMacroExecutor>(FarvoxMacroExecutor::Collaborators{
                queue, profiles, library, *focus, shortcuts, urls, *catalog, *windows, *keyboard});
        }
    }
    // Runs an empty task on the queue and waits for it. Work queued earlier, for example by a step
    // that perform() gave up on, is then finished before the members it uses are destroyed.
    ~RealDesktopExecutor() {
        queue.sync([] {});
    }

    bool ready() const { return executor != nullptr; }

    // Runs one step as the only step of a macro and waits for its outcome.
    std::optional<Outcome> perform(const MacroStep& step) {
        // Shared with the callback, because the outcome may arrive after perform() has given up
        // and returned. A promise on the stack would be gone by then.
        auto promise = std::make_shared<std::promise<Outcome>>();
        auto future = promise->get_future();
        executor->execute(step, {{"com.example.desktop"}}, {},
                          [promise](Outcome outcome) { promise->set_value(std::move(outcome)); });
        // Twenty seconds of real time bound the wait. The empty optional equals no Outcome, so a
        // hung step fails the comparison in the test instead of blocking the whole run.
        if (future.wait_for(20s) != std::future_status::ready) {
            return std::nullopt;
        }
        return future.get();
    }

    // Empty in two cases: no application is in front, or the one in front has no identity. It
    // needs the catalog, so call it only after ready() holds.
    std::optional<std::string> frontmostIdentity() {
        const auto front = catalog->frontmostApplication();
        return front ? front->identity : std::nullopt;
    }

    // Members are built in this order and destroyed in reverse. The folder comes first so that
    // both stores find it and are gone before it, and the executor comes last so that this
    // reference to it is dropped before its collaborators go.
    testsupport::ScratchFolder folder;
    macro::LocalAutomationProfileStore profiles{folder / "private"};
    macro::MacroLibraryStore library{folder / "library", core::SystemClock::shared()};
    fake::FakeAccessibilityTree tree;
    NoShortcuts shortcuts;
    NoURLs urls;
    std::unique_ptr<desktop::WindowSystem> windows;
    std::unique_ptr<desktop::KeyEventPoster> poster;
    std::unique_ptr<desktop::ApplicationCatalog> catalog;
    automation::KeyTable table;
    // Optional because the injector and the focus controller are built from the dereferenced
    // window system and poster, which are known to exist only inside the constructor's body.
    std::optional<automation::KeyboardInjector> keyboard;
    std::optional<macro::AccessibilityFocusController> focus;
    core::SerialQueue queue{"Farvox.macroSteps"};
    std::shared_ptr<FarvoxMacroExecutor> executor;
};

MacroStep openApplicationStep(const std::string& bundle) {
    MacroParameters p;
    p.bundleIdentifier = bundle;
    return step("open", MacroAction::openApplication, p);
}

// The process of the window in front, and whether it is one of its ordinary windows on screen.
std::optional<std::int32_t> frontmostWithWindow(desktop::WindowSystem& windows) {
    // The front window and the window list are two separate reads. If either cannot be had, or the
    // front window names no process, there is no answer, and the tests see an empty optional
    // instead of a process id.
    const auto front = windows.frontmostWindow();
    const auto list = windows.onScreenWindows();
    if (!front || !front->processId || !list) {
        return std::nullopt;
    }
    for (const auto& entry : *list) {
        // The same id is not enough: windowBelongs also checks the owner, the layer and the size,
        // so a front window that is not an ordinary one gives no process.
        if (entry.window == front->window && windowBelongs(entry, *front->processId)) {
            return front->processId;
        }
    }
    return std::nullopt;
}

// Opens two applications in turn, then each again. Both entries run the same test window program,
// so process ids tell the two windows apart and identities tell which entry the catalog credits.
TEST(StepExecutorDesktopTest, OpeningStartsTheEntryOnceAndBringsItsWindowToTheFront) {
    if (!X11TestDesktop::available()) {
        GTEST_SKIP() << "no DISPLAY: not a graphical test session";
    }
    X11TestDesktop desktop;
    ASSERT_EQ(desktop.error(), "");
    TestDesktopEntries entries(desktop.display());
    // A second application: the same test window under an entry of its own.
    entries.write("org.example.Second.desktop",
                  "[Desktop Entry]\nType=Application\nName=Second\nExec=" +
                      std::string(FARVOX_TEST_WINDOW) + "\n");
    RealDesktopExecutor real(desktop);
    ASSERT_TRUE(real.ready());

    ASSERT_EQ(real.perform(openApplicationStep(kTestWindowEntry)), Outcome::succeeded());
    auto processes = entries.testWindowProcesses();
    ASSERT_EQ(processes.size(), 1u);
    const std::int32_t first = processes.front();
    EXPECT_EQ(frontmostWithWindow(*real.windows), first) << "mapped and active when it succeeds";
    EXPECT_EQ(real.frontmostIdentity(), kTestWindowEntry);

    ASSERT_EQ(real.perform(openApplicationStep("org.example.Second")), Outcome::succeeded());
    processes = entries.testWindowProcesses();
    ASSERT_EQ(processes.size(), 2u);
    // The order of the process list is not relied on: whichever of the two is not the first
    // process must be the second.
    const std::int32_t second = processes.front() == first ? processes.back() : processes.front();
    EXPECT_EQ(frontmostWithWindow(*real.windows), second);
    EXPECT_EQ(real.frontmostIdentity(), "org.example.Second");

    // Again: the running window comes back to the front; nothing new starts.
    ASSERT_EQ(real.perform(openApplicationStep(kTestWindowEntry)), Outcome::succeeded());
    EXPECT_EQ(frontmostWithWindow(*real.windows), first);
    EXPECT_EQ(real.frontmostIdentity(), kTestWindowEntry);
    ASSERT_EQ(real.perform(openApplicationStep("org.example.Second")), Outcome::succeeded());
    EXPECT_EQ(real.frontmostIdentity(), "org.example.Second");
    // Four successful opens but two processes: the repeated ones reused what was running.
    EXPECT_EQ(entries.testWindowProcesses().size(), 2u);

    EXPECT_EQ(real.perform(openApplicationStep("org.example.Missing")),
              Outcome::missingDependency("目标 App 未安装"));
}

// Sends a shortcut with two modifiers and then a bare Escape, and reads back what the window
// itself received, so the test covers the real path from step to X event.
TEST(StepExecutorDesktopTest, AShortcutStepsKeysReachTheWindowWithTheirModifiers) {
    if (!X11TestDesktop::available()) {
        GTEST_SKIP() << "no DISPLAY: not a graphical test session";
    }
    X11TestDesktop desktop;
    ASSERT_EQ(desktop.error(), "");
    auto& window = desktop.openWindow();
    ASSERT_TRUE(window.waitUntilReady());
    RealDesktopExecutor real(desktop);
    ASSERT_TRUE(real.ready());

    MacroParameters shortcut;
    // The capital letter does not add Shift. Shift is pressed because the modifier list below
    // names it.
    shortcut.key = "K";
    shortcut.modifiers = std::vector{KeyboardModifier::command, KeyboardModifier::shift};
    ASSERT_EQ(real.perform(step("shortcut", MacroAction::sendKeyboardShortcut, shortcut)),
              Outcome::succeeded());
    MacroParameters escape;
    escape.builtInAction = macro::BuiltInAction::escape;
    ASSERT_EQ(real.perform(step("escape", MacroAction::builtInAction, escape)),
              Outcome::succeeded());

    // Command is posted as Control; X keycodes are the input-event codes plus 8, each event
    // with the modifiers held before it.
    const Strings expected{
        "key press 50 none",         "key press 37 shift",        "key press 45 shift+ctrl",
        "key release 45 shift+ctrl", "key release 37 shift+ctrl", "key release 50 shift",
        "key press 9 none",          "key release 9 none",
    };
    // Traced with the plus 8: Shift 42 gives 50, Control 29 gives 37, K 37 gives 45 and Escape 1
    // gives 9. Shift goes down first although the step lists Command first, and the modifiers come
    // up in reverse order.
    EXPECT_EQ(window.waitForCount("key ", expected.size()), expected);
    // The 37 here is the input-event code of K, not the X keycode 37 above, which is Control. The
    // poster is asked in its own codes.
    EXPECT_EQ(real.poster->ownKeyEventMarker(37, true, core::SystemClock::shared().monotonicNow()),
              desktop::kMacroEventMarker)
        << "K went down as the macro engine's own";
    EXPECT_TRUE(desktop.keysDown().empty()) << "no key stays down";
}

}  // namespace
}  // namespace farvox::macrofarvox
