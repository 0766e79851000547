// The virtual-keyboard poster against a private headless sway and a Qt test window on Wayland.
#include <gtest/gtest.h>

#include <unistd.h>

#include "platform/core/Clock.h"
#include "platform/linux/WaylandVirtualKeyboardPoster.h"
#include "platform/linux/WaylandWindowSystem.h"
#include "platform/linux/tests/AtspiTestSession.h"
#include "platform/linux/tests/WaylandTestDesktop.h"

namespace farvox::linux_desktop {
namespace {

using desktop::KeyEvent;
using testing::AtspiTestSession;
using testing::keysDownIn;
using testing::TestWindow;
using testing::WaylandTestDesktop;
using Strings = std::vector<std::string>;

// Runs the key poster and the window system against a headless sway and checks them from the far
// end: by the lines the Qt test windows report for the events they receive, and by the toplevels
// the compositor lists. The first fixture builds the desktop, a poster on its socket and one
// window, and waits for the focus, because keys go to whatever has it. The second builds only the
// desktop; its tests create the window system first, open windows after it and poll until the
// front one matches. Tests without a fixture use a socket path where no compositor listens, to pin
// the fallbacks.
class WaylandDesktopTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // A skip or a fatal failure in SetUp keeps the test body from running, so the bodies can
        // use the desktop, the poster and the window without testing them first.
        if (!WaylandTestDesktop::available()) {
            GTEST_SKIP() << "sway is not installed";
        }
        // Constructing the desktop starts sway, so it waits in an optional until the check above
        // has passed.
        desktop_.emplace();
        ASSERT_EQ(desktop_->error(), "");
        auto opening =
            makeWaylandVirtualKeyboardPoster(core::SystemClock::shared(), desktop_->display());
        ASSERT_TRUE(opening.poster) << opening.unavailableReason;
        EXPECT_EQ(opening.unavailableReason, "");
        poster_ = std::move(opening.poster);
        window_ = &desktop_->openWindow();
        // Keys posted before the window has the focus would not reach it, and the exact
        // comparisons of received lines below would fail.
        ASSERT_TRUE(window_->waitUntilReady()) << "the test window never became active";
    }

    // Declared before the poster so that it is destroyed after it: the poster goes while its
    // compositor still runs.
    std::optional<WaylandTestDesktop> desktop_;
    std::unique_ptr<desktop::KeyEventPoster> poster_;
    // Not owned: the desktop keeps the window on the heap, so the address stays good while more
    // windows open, until that window is closed or the desktop ends.
    TestWindow* window_ = nullptr;
};

TEST_F(WaylandDesktopTest, PostsKeysToTheFocusedWindowInOrderWithTheirModifiers) {
    // These are evdev codes for left Control, left Shift and C. The window reports XKB keycodes,
    // which are 8 higher, so 29, 42 and 46 arrive as 37, 50 and 54.
    const std::vector<KeyEvent> controlShiftC{{29, true},  {42, true},  {46, true},
                                              {46, false}, {42, false}, {29, false}};
    ASSERT_TRUE(poster_->postKeys(controlShiftC));
    const auto received = window_->waitForCount("key ", 6);
    // Each line carries the modifiers in force just before its own event. Pressing Control
    // therefore reads "none", while releasing it still reads "ctrl".
    EXPECT_EQ(received, (Strings{"key press 37 none", "key press 50 ctrl",
                                 "key press 54 shift+ctrl", "key release 54 shift+ctrl",
                                 "key release 50 shift+ctrl", "key release 37 ctrl"}));
    // Both sides have to agree that nothing is left down: the poster by its own record, the window
    // by replaying the lines it received.
    EXPECT_TRUE(poster_->heldKeys().empty());
    EXPECT_TRUE(keysDownIn(received).empty());
    // Taken from the same clock the poster was given, so that its record of posted keys and this
    // question share one time base.
    const auto now = core::SystemClock::shared().monotonicNow();
    EXPECT_TRUE(poster_->isOwnKeyEvent(46, true, now));
    EXPECT_FALSE(poster_->isOwnKeyEvent(47, true, now));
}

TEST_F(WaylandDesktopTest, PostsNothingWhenOneKeyIsNotInTheKeymap) {
    // The unknown key 300 stands second, after a valid press of Control. A poster that looked up
    // keys only while sending would already have pressed 29 by the time it failed.
    const std::vector<KeyEvent> withUnknown{{29, true}, {300, true}, {300, false}, {29, false}};
    EXPECT_FALSE(poster_->postKeys(withUnknown));
    // A refused batch must leave no trace in the record of own events either, or a real press of
    // Control could be taken for a posted one.
    EXPECT_FALSE(poster_->isOwnKeyEvent(29, true, core::SystemClock::shared().monotonicNow()));
    const std::vector<KeyEvent> a{{30, true}, {30, false}};
    ASSERT_TRUE(poster_->postKeys(a));
    // This is also the proof that the refused batch sent nothing: a leaked Control would show as
    // an extra line for keycode 37 or as "ctrl" in place of "none".
    EXPECT_EQ(window_->waitForCount("key ", 2),
              (Strings{"key press 38 none", "key release 38 none"}));
}

TEST_F(WaylandDesktopTest, HoldsKeysUntilTheyAreReleased) {
    const std::vector<KeyEvent> down{{125, true}};
    const std::vector<KeyEvent> a{{30, true}, {30, false}};
    const std::vector<KeyEvent> up{{125, false}};
    // The press goes out in a batch of its own with no release, so the key has to stay down across
    // separate calls to postKeys.
    ASSERT_TRUE(poster_->postKeys(down));
    EXPECT_EQ(poster_->heldKeys(), (std::vector<std::uint16_t>{125}));
    ASSERT_TRUE(poster_->postKeys(a));
    // Three lines have arrived by now: 133 down, 38 down, 38 up. Replaying them removes 38 again
    // and leaves 133, which is 125 + 8.
    EXPECT_EQ(keysDownIn(window_->waitForCount("key ", 3)), (std::vector<int>{133}));
    ASSERT_TRUE(poster_->postKeys(up));
    EXPECT_TRUE(poster_->heldKeys().empty());
    // The count covers the lines since the window opened, so 4 means the three already seen plus
    // the final release.
    EXPECT_EQ(window_->waitForCount("key ", 4),
              (Strings{"key press 133 none", "key press 38 super", "key release 38 super",
                       "key release 133 super"}));
}

TEST_F(WaylandDesktopTest, ThePointerIsReportedUnavailable) {
    EXPECT_EQ(poster_->pointerPosition(), std::nullopt);
    // Pointer requests are refused through the return value, so a caller can tell that nothing was
    // moved, scrolled or clicked.
    EXPECT_FALSE(poster_->movePointer({10, 10}));
    EXPECT_FALSE(poster_->scroll({10, 10}, 1));
    EXPECT_FALSE(poster_->click({10, 10}));
}

TEST(WaylandVirtualKeyboardPosterTest, NamesWhyThereIsNone) {
    const auto unreachable =
        makeWaylandVirtualKeyboardPoster(core::SystemClock::shared(), "/nonexistent/wayland-9");
    EXPECT_EQ(unreachable.poster, nullptr);
    EXPECT_EQ(unreachable.unavailableReason, "wayland_unreachable");
}

// The toplevels of the private sway through wlr-foreign-toplevel, with test windows that name
// themselves by app-id and title.
class WaylandWindowsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!WaylandTestDesktop::available()) {
            GTEST_SKIP() << "sway is not installed";
        }
        desktop_.emplace();
        ASSERT_EQ(desktop_->error(), "");
    }

    TestWindow& open(const QString& appId, const QString& title,
                     std::vector<std::pair<QString, QString>> variables = {}) {
        // The reference belongs to the desktop and ends with closeWindow or with the desktop
        // itself.
        auto& window = desktop_->openWindow({"--app-id", appId, "--window-title", title},
                                            std::move(variables));
        // EXPECT and not ASSERT, because a fatal assertion returns without a value and this method
        // has to return a window.
        EXPECT_TRUE(window.waitUntilReady()) << "the test window never became active";
        return window;
    }

    // The toplevel the compositor shows activated, once it is the one of `appId`.
    static std::optional<WaylandToplevel> waitForFront(WaylandWindowSystem& windows,
                                                       const std::string& appId) {
        std::optional<WaylandToplevel> front;
        testing::waitUntil([&] {
            // Cleared on each poll, so a window that lost activation since the last round is not
            // kept. After a timeout the result is whatever the last poll found in front, or
            // nothing.
            front.reset();
            for (const auto& toplevel : windows.toplevels()) {
                if (toplevel.activated) {
                    front = toplevel;
                }
            }
            return front && front->appId == appId;
        });
        return front;
    }

    std::optional<WaylandTestDesktop> desktop_;
};

TEST_F(WaylandWindowsTest, TheFrontWindowFollowsTheFocusAndActivatingBringsAnotherToTheFront) {
    // The settings are the compositor's socket, our own app-id and a function that reads the
    // active window from the accessibility bus. No such function is given here.
    const auto windows = makeWaylandWindowSystem({desktop_->display(), "", {}});
    ASSERT_TRUE(windows->listsToplevels());
    EXPECT_EQ(windows->degradedReason(), "no_global_geometry");
    auto& first = open("org.farvox.TestFirst", "First");
    // Waiting here before the second window opens fixes the order of the list, on which the
    // indexes into it below rely.
    ASSERT_TRUE(waitForFront(*windows, "org.farvox.TestFirst"));
    auto& second = open("org.farvox.TestSecond", "Second");
    const auto front = waitForFront(*windows, "org.farvox.TestSecond");
    ASSERT_TRUE(front);
    EXPECT_EQ(front->title, "Second");
    // The first window hears that it lost the front before it is brought back: a client takes
    // only the newest of the states the compositor sent it while it was busy, so a window that
    // had not yet seen the first change would see no change at all.
    ASSERT_GE(first.waitForCount("inactive", 1, std::chrono::seconds(20)).size(), 1u);
    const auto all = windows->toplevels();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].appId, "org.farvox.TestFirst");
    EXPECT_EQ(all[0].title, "First");
    EXPECT_FALSE(all[0].activated);
    // Nothing names the window's process here: no accessibility bus, not our own app-id.
    EXPECT_EQ(windows->frontmostWindow(), (desktop::FrontmostWindow{front->window, std::nullopt}));

    ASSERT_TRUE(windows->activateWindow(all[0].window));
    const auto raised = waitForFront(*windows, "org.farvox.TestFirst");
    ASSERT_TRUE(raised);
    // The id has to survive the change of focus, since callers keep it from one listing to use in
    // a later activateWindow.
    EXPECT_EQ(raised->window, all[0].window);
    EXPECT_EQ(windows->frontmostWindow()->window, all[0].window);
    // The windows themselves were told so by the compositor.
    EXPECT_TRUE(second.waitForCount("inactive", 1, std::chrono::seconds(20)).size() >= 1);
    EXPECT_TRUE(first.waitForLines(
        [](const std::vector<std::string>& lines) {
            return std::find(lines.begin(), lines.end(), "active") != lines.end();
        },
        std::chrono::seconds(20)));

    EXPECT_FALSE(windows->activateWindow(all[1].window + 100));
}

TEST_F(WaylandWindowsTest, TheCompositorGivesActivationTokensForTheApplicationsWeStart) {
    const auto windows = makeWaylandWindowSystem({desktop_->display(), "", {}});
    const auto first = windows->activationToken("org.farvox.TestFirst");
    // Asking twice for the same app-id shows that a token is made per request and not kept per
    // application.
    const auto second = windows->activationToken("org.farvox.TestFirst");
    ASSERT_TRUE(first && second);
    EXPECT_FALSE(first->empty());
    EXPECT_NE(*first, *second);
    EXPECT_EQ(makeWaylandWindowSystem({"/nonexistent/wayland-9", "", {}})->activationToken("x"),
              std::nullopt);
}

TEST_F(WaylandWindowsTest, OurOwnAppIdIsThisProcessAndClosedWindowsLeaveTheList) {
    const auto windows = makeWaylandWindowSystem({desktop_->display(), "org.farvox.Own", {}});
    open("org.farvox.Other", "Other");
    auto& ownWindow = open("org.farvox.Own", "Own");
    const auto own = waitForFront(*windows, "org.farvox.Own");
    ASSERT_TRUE(own);
    // The test window runs in a process of its own, yet the expected id is that of the test
    // process. The answer can thus only come from matching the app-id, not from looking up the
    // window's real process.
    EXPECT_EQ(windows->frontmostWindow(),
              (desktop::FrontmostWindow{own->window, std::int32_t(::getpid())}));
    // The reference ownWindow dangles from here on; own is a separate copy of the toplevel, so its
    // id can still be used below.
    desktop_->closeWindow(ownWindow);
    EXPECT_TRUE(testing::waitUntil([&] {
        const auto left = windows->toplevels();
        return left.size() == 1 && left[0].appId == "org.farvox.Other";
    }));
    EXPECT_FALSE(windows->activateWindow(own->window));
    // A compositor that went away lists nothing any more.
    desktop_.reset();
    EXPECT_TRUE(testing::waitUntil([&] { return windows->toplevels().empty(); }));
    EXPECT_EQ(windows->frontmostWindow(), std::nullopt);
}

TEST_F(WaylandWindowsTest, WindowsWithoutAGlobalDesktopReportThemselvesUnavailable) {
    const auto windows = makeWaylandWindowSystem({desktop_->display(), "", {}});
    open("org.farvox.TestFirst", "First");
    const auto front = waitForFront(*windows, "org.farvox.TestFirst");
    ASSERT_TRUE(front);
    // No value means the frame cannot be known, which differs from an empty one; likewise the
    // missing list below does not claim that the screen has no windows.
    EXPECT_EQ(windows->windowFrame(front->window), std::nullopt);
    EXPECT_EQ(windows->onScreenWindows(), std::nullopt);
    EXPECT_FALSE(windows->isShowingDesktop());
    EXPECT_FALSE(windows->setShowingDesktop(true));
}

// The process of the front toplevel from the accessibility bus, where the windows show
// themselves there too.
TEST_F(WaylandWindowsTest, TheFrontWindowsProcessComesFromTheAccessibilityBus) {
    if (!testing::X11TestDesktop::available()) {
        GTEST_SKIP() << "no DISPLAY: not a graphical test session";
    }
    auto& session = AtspiTestSession::shared();
    ASSERT_EQ(session.error(), "");
    const auto windows =
        makeWaylandWindowSystem({desktop_->display(), "", [] { return readAtspiActiveWindow(); }});
    // Makes Qt put the windows on the accessibility bus even when no assistive technology is
    // running.
    const std::vector<std::pair<QString, QString>> accessible{
        {"QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1"}, {"QT_ACCESSIBILITY", "1"}};
    // The window is already ready when open returns; the second call is there for its result,
    // which carries the process id.
    const auto first = open("org.farvox.TestFirst", "First", accessible).waitUntilReady();
    const auto second = open("org.farvox.TestSecond", "Second", accessible).waitUntilReady();
    ASSERT_TRUE(first && second);
    const auto front = waitForFront(*windows, "org.farvox.TestSecond");
    ASSERT_TRUE(front);
    std::optional<desktop::FrontmostWindow> frontmost;
    // Polled, because the compositor's list and the accessibility bus report a change of focus
    // separately and may disagree for a moment.
    EXPECT_TRUE(testing::waitUntil([&] {
        frontmost = windows->frontmostWindow();
        return frontmost && frontmost->processId == second->pid;
    })) << (frontmost && frontmost->processId ? *frontmost->processId : 0);
    ASSERT_TRUE(windows->activateWindow(windows->toplevels().at(0).window));
    EXPECT_TRUE(testing::waitUntil([&] {
        frontmost = windows->frontmostWindow();
        return frontmost && frontmost->processId == first->pid;
    }));
}

// Where the compositor lists no toplevels (GNOME, KDE), the active window on the accessibility
// bus is the one in front; nothing can activate it.
TEST(WaylandWindowSystemTest, WithoutTheCompositorsListTheAccessibleActiveWindowIsInFront) {
    if (!testing::X11TestDesktop::available()) {
        GTEST_SKIP() << "no DISPLAY: not a graphical test session";
    }
    auto& session = AtspiTestSession::shared();
    ASSERT_EQ(session.error(), "");
    const auto windows = makeWaylandWindowSystem(
        {"/nonexistent/wayland-9", "", [] { return readAtspiActiveWindow(); }});
    EXPECT_FALSE(windows->listsToplevels());
    EXPECT_EQ(windows->degradedReason(), "no_foreign_toplevel,no_global_geometry");
    auto window = session.openWindow({"--window-title", "Accessible front"});
    const auto ready = window->waitUntilReady();
    ASSERT_TRUE(ready);
    std::optional<desktop::FrontmostWindow> frontmost;
    EXPECT_TRUE(testing::waitUntil([&] {
        frontmost = windows->frontmostWindow();
        return frontmost && frontmost->processId == ready->pid;
    }));
    const auto active = readAtspiActiveWindow();
    ASSERT_TRUE(active);
    EXPECT_EQ(active->name, "Accessible front");
    // With no toplevel list the window id is the identity of the accessible window, so it means
    // nothing to a compositor and activating it is refused.
    EXPECT_EQ(frontmost->window, active->identity);
    EXPECT_FALSE(windows->activateWindow(frontmost->window));
    EXPECT_TRUE(windows->toplevels().empty());
}

TEST(WaylandWindowSystemTest, WithNeitherSourceNoWindowIsInFront) {
    const auto windows = makeWaylandWindowSystem({"/nonexistent/wayland-9", "", {}});
    EXPECT_FALSE(windows->listsToplevels());
    EXPECT_EQ(windows->frontmostWindow(), std::nullopt);
    // A reader that finds no active window has to give the same answer as having no reader at all.
    const auto silent = makeWaylandWindowSystem(
        {"/nonexistent/wayland-9", "", [] { return std::optional<AccessibleActiveWindow>(); }});
    EXPECT_EQ(silent->frontmostWindow(), std::nullopt);
}

}  // namespace
}  // namespace farvox::linux_desktop
