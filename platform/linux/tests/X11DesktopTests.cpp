// The X11 backends against a private Xvfb with openbox and a Qt test window.
#include <gtest/gtest.h>

#include <QProcess>
#include <QStandardPaths>

#include "platform/core/Clock.h"
#include "platform/linux/EwmhWindowSystem.h"
#include "platform/linux/X11KeymapFollower.h"
#include "platform/linux/XcbKeyEventPoster.h"
#include "platform/linux/tests/X11TestDesktop.h"

namespace farvox::linux_desktop {
namespace {

using desktop::KeyEvent;
using desktop::Point;
using testing::TestWindow;
using testing::waitUntil;
using testing::X11TestDesktop;
using Strings = std::vector<std::string>;

// Gives each test its own display plus one key event poster and one window system connected to it.
// Tests act through these two and check the result from the other side, through the lines a test
// window writes or through a direct query to the X server.
class X11DesktopTest : public ::testing::Test {
  protected:
    // The gtest macros here return from this function only, which is enough because SetUp calls
    // nothing after it; gtest then leaves out the test body, so tests may use the three members
    // without checking them.
    void start(bool windowManager = true) {
        if (!X11TestDesktop::available()) {
            GTEST_SKIP() << "no DISPLAY: not a graphical test session";
        }
        desktop_.emplace(windowManager);
        ASSERT_EQ(desktop_->error(), "");
        // The poster gets the same clock that the tests read for isOwnKeyEvent, so both times are
        // comparable.
        poster_ = makeXcbKeyEventPoster(core::SystemClock::shared(), desktop_->display());
        windows_ = makeEwmhWindowSystem(desktop_->display());
        ASSERT_TRUE(poster_ && windows_);
    }
    void SetUp() override { start(); }

    // Opens a test window and waits until it has the focus.
    TestWindow::Ready openWindow(TestWindow** window = nullptr) {
        // The desktop owns the window through a unique_ptr, so this reference and the pointer
        // handed out stay valid when more windows are opened.
        auto& opened = desktop_->openWindow();
        const auto ready = opened.waitUntilReady();
        // EXPECT rather than ASSERT, since a function that returns a value can't use ASSERT. After
        // a failure the caller goes on with an empty Ready whose window is 0.
        EXPECT_TRUE(ready) << "the test window never became active";
        if (window) {
            *window = &opened;
        }
        return ready.value_or(TestWindow::Ready{});
    }

    bool frontmostIs(const TestWindow::Ready& ready) {
        return windows_->frontmostWindow() == desktop::FrontmostWindow{ready.window, ready.pid};
    }

    // Declared first and so destroyed last: the poster and the window system go while their X
    // server still runs.
    std::optional<X11TestDesktop> desktop_;
    std::unique_ptr<desktop::KeyEventPoster> poster_;
    std::unique_ptr<desktop::WindowSystem> windows_;
};

TEST_F(X11DesktopTest, PostsKeysToTheFocusedWindowInOrder) {
    TestWindow* window = nullptr;
    openWindow(&window);
    // Key codes here are evdev codes, and X keycodes are 8 higher: 29 (Ctrl) is reported as 37 and
    // 46 (C) as 54. The modifiers in a line are those before the event, so the Ctrl press says
    // "none" and its release still says "ctrl".
    const std::vector<KeyEvent> controlC{{29, true}, {46, true}, {46, false}, {29, false}};
    ASSERT_TRUE(poster_->postKeys(controlC));
    // waitForCount returns all the matching lines, also after a timeout, so a missing, additional
    // or reordered event fails the comparison.
    EXPECT_EQ(window->waitForCount("key ", 4),
              (Strings{"key press 37 none", "key press 54 ctrl", "key release 54 ctrl",
                       "key release 37 ctrl"}));
    EXPECT_TRUE(poster_->heldKeys().empty());
    EXPECT_TRUE(desktop_->keysDown().empty());
    // 46 was posted just now and counts as the poster's own; 47 was never posted.
    EXPECT_TRUE(poster_->isOwnKeyEvent(46, true, core::SystemClock::shared().monotonicNow()));
    EXPECT_FALSE(poster_->isOwnKeyEvent(47, true, core::SystemClock::shared().monotonicNow()));
}

// The keymap follower has the display's keyboard: every layout, and the one the user switched to,
// read again when the session changes them.
TEST_F(X11DesktopTest, TheKeymapFollowerHasTheDisplaysLayoutsAndTheActiveOne) {
    if (QStandardPaths::findExecutable("setxkbmap").isEmpty()) {
        GTEST_SKIP() << "setxkbmap is not installed";
    }
    // Names the private display explicitly, because the test process's own DISPLAY is another one.
    // The option makes Scroll Lock switch layouts, which the steps below depend on.
    const auto setLayout = [&](const QString& layout) {
        QProcess setxkbmap;
        setxkbmap.start("setxkbmap",
                        {"-display", QString::fromStdString(desktop_->display()), "-layout", layout,
                         "-option", "", "-option", "grp:sclk_toggle"});
        return setxkbmap.waitForFinished(20000) && setxkbmap.exitCode() == 0;
    };
    const auto keymap = makeX11KeymapFollower(desktop_->display());
    ASSERT_NE(keymap, nullptr);
    // Asks for the current layout on every call, so polling this sees a change as soon as the
    // follower has it; 0 stands for no layout.
    const auto typedBy = [&](std::uint16_t key) {
        const auto layout = keymap->currentLayout();
        return layout ? layout->unmodifiedKeysym(key) : 0;
    };
    EXPECT_EQ(typedBy(21), std::uint32_t('y'));  // KEY_Y
    ASSERT_TRUE(setLayout("de"));
    EXPECT_TRUE(waitUntil([&] { return typedBy(21) == 'z'; }));
    // German swaps Y and Z: key 21 now types z, so y has to be found on key 44.
    EXPECT_EQ(keymap->currentLayout()->keyTyping('y', 21), 44);  // KEY_Z
    ASSERT_TRUE(setLayout("de,us"));
    EXPECT_EQ(keymap->currentLayout()->activeGroup(), 0u);
    // Scroll Lock switches to the second layout and keeps it.
    const std::vector<KeyEvent> scrollLock{{70, true}, {70, false}};
    ASSERT_TRUE(poster_->postKeys(scrollLock));
    EXPECT_TRUE(waitUntil([&] { return typedBy(21) == 'y'; }));
    EXPECT_EQ(keymap->currentLayout()->activeGroup(), 1u);
    // With two groups the next toggle wraps from 1 back to 0, where key 21 types z again.
    ASSERT_TRUE(poster_->postKeys(scrollLock));
    EXPECT_TRUE(waitUntil([&] { return typedBy(21) == 'z'; }));
    ASSERT_TRUE(setLayout("us"));
    EXPECT_TRUE(waitUntil([&] { return typedBy(21) == 'y'; }));
    EXPECT_EQ(makeX11KeymapFollower(":4242"), nullptr) << "no display";
}

TEST_F(X11DesktopTest, PostsNothingWhenOneKeyIsNotOnTheDisplay) {
    TestWindow* window = nullptr;
    openWindow(&window);
    // 300 would be X keycode 308, beyond the protocol's limit of 255. The keys around it are
    // valid, so this shows that one bad key rejects the whole batch.
    const std::vector<KeyEvent> withUnknown{{29, true}, {300, true}, {300, false}, {29, false}};
    EXPECT_FALSE(poster_->postKeys(withUnknown));
    const std::vector<KeyEvent> a{{30, true}, {30, false}};
    ASSERT_TRUE(poster_->postKeys(a));
    // Had the Ctrl press of the rejected batch gone out, its line would come first and the A press
    // would carry "ctrl".
    EXPECT_EQ(window->waitForCount("key ", 2),
              (Strings{"key press 38 none", "key release 38 none"}));
    EXPECT_TRUE(desktop_->keysDown().empty());
}

TEST_F(X11DesktopTest, HoldsKeysUntilTheyAreReleased) {
    TestWindow* window = nullptr;
    openWindow(&window);
    const std::vector<KeyEvent> down{{125, true}};
    const std::vector<KeyEvent> up{{125, false}};
    ASSERT_TRUE(poster_->postKeys(down));
    EXPECT_EQ(poster_->heldKeys(), (std::vector<std::uint16_t>{125}));
    // The poster tells of evdev code 125, the server of X keycode 133. This is read without
    // waiting, so the press must have reached the server when postKeys returns.
    EXPECT_EQ(desktop_->keysDown(), (std::vector<int>{133}));
    ASSERT_TRUE(poster_->postKeys(up));
    EXPECT_TRUE(poster_->heldKeys().empty());
    EXPECT_EQ(window->waitForCount("key ", 2),
              (Strings{"key press 133 none", "key release 133 super"}));
}

TEST_F(X11DesktopTest, MovesThePointerScrollsAndClicksWhereAsked) {
    TestWindow* window = nullptr;
    const auto ready = openWindow(&window);
    const Point centre = ready.frame.centre();
    ASSERT_TRUE(poster_->movePointer({5, 7}));
    EXPECT_EQ(poster_->pointerPosition(), (Point{5, 7}));

    // Each step is one wheel event of 120, Qt's unit for a notch: 3 gives three lines of 120, and
    // -1 gives one of -120. Scrolling also moves the pointer from (5, 7) to the centre.
    ASSERT_TRUE(poster_->scroll(centre, 3));
    ASSERT_TRUE(poster_->scroll(centre, -1));
    const auto at = std::to_string(int(centre.x)) + " " + std::to_string(int(centre.y));
    EXPECT_EQ(window->waitForCount("wheel ", 4),
              (Strings{"wheel " + at + " 120 none", "wheel " + at + " 120 none",
                       "wheel " + at + " 120 none", "wheel " + at + " -120 none"}));
    EXPECT_EQ(poster_->pointerPosition(), centre);

    // A point away from the centre, where scrolling left the pointer, so the click must move it
    // first.
    const Point corner{ready.frame.x + 10, ready.frame.y + 20};
    ASSERT_TRUE(poster_->click(corner));
    EXPECT_EQ(window->waitForCount("button ", 1),
              (Strings{"button press " + std::to_string(int(corner.x)) + " " +
                       std::to_string(int(corner.y)) + " 1"}));
}

TEST_F(X11DesktopTest, FindsTheFrontmostWindowItsProcessAndFrame) {
    const auto ready = openWindow();
    // openWindow waits for the X input focus only, so the window system's answer is polled
    // separately.
    ASSERT_TRUE(waitUntil([&] { return frontmostIs(ready); }));
    EXPECT_EQ(windows_->windowFrame(ready.window), ready.frame);
    const auto list = windows_->onScreenWindows();
    ASSERT_TRUE(list);
    ASSERT_FALSE(list->empty());
    EXPECT_EQ(list->front(),
              (desktop::WindowListEntry{ready.window, ready.pid, desktop::kOrdinaryWindowLayer,
                                        ready.frame}));
    EXPECT_EQ(windows_->windowFrame(0xFFFFFFF), std::nullopt);
}

// Whether the last line about the window's activation is `state`.
bool lastActivationIs(const Strings& lines, const std::string& state) {
    const auto last = std::find_if(lines.rbegin(), lines.rend(), [](const std::string& line) {
        return line == "active" || line == "inactive";
    });
    return last != lines.rend() && *last == state;
}

TEST_F(X11DesktopTest, ActivatesAnotherWindowAndListsFrontToBack) {
    TestWindow* first = nullptr;
    const auto firstReady = openWindow(&first);
    const auto secondReady = openWindow();
    ASSERT_TRUE(waitUntil([&] { return frontmostIs(secondReady); }));
    // The first window already wrote "active" when it opened. Unless its "inactive" is seen before
    // the switch back, the later wait for "active" could be met by that old line.
    ASSERT_TRUE(
        first->waitForLines([](const Strings& l) { return lastActivationIs(l, "inactive"); }));

    ASSERT_TRUE(windows_->activateWindow(firstReady.window));
    EXPECT_TRUE(waitUntil([&] { return frontmostIs(firstReady); }));
    EXPECT_TRUE(
        first->waitForLines([](const Strings& l) { return lastActivationIs(l, "active"); }));
    const auto list = windows_->onScreenWindows();
    ASSERT_TRUE(list && list->size() >= 2);
    EXPECT_EQ(list->at(0).window, firstReady.window);
    EXPECT_EQ(list->at(1).window, secondReady.window);
}

TEST_F(X11DesktopTest, ShowsTheDesktopAndBringsTheWindowsBack) {
    const auto ready = openWindow();
    // A failed listing counts as not listed.
    const auto listed = [&] {
        const auto list = windows_->onScreenWindows();
        return list && std::any_of(list->begin(), list->end(),
                                   [&](const auto& entry) { return entry.window == ready.window; });
    };
    ASSERT_TRUE(waitUntil(listed));
    EXPECT_FALSE(windows_->isShowingDesktop());

    ASSERT_TRUE(windows_->setShowingDesktop(true));
    // A successful request doesn't mean that the change is complete, so both the state and the
    // window's absence from the list are polled together.
    EXPECT_TRUE(waitUntil([&] { return windows_->isShowingDesktop() && !listed(); }));
    ASSERT_TRUE(windows_->setShowingDesktop(false));
    EXPECT_TRUE(waitUntil([&] { return !windows_->isShowingDesktop() && listed(); }));
}

// Runs the same set-up without openbox, as a fixture of its own because the choice is made in
// SetUp, before a test body runs.
class X11DesktopWithoutWindowManagerTest : public X11DesktopTest {
  protected:
    void SetUp() override { start(false); }
};

TEST_F(X11DesktopWithoutWindowManagerTest, UsesTheInputFocusAndTheWindowTree) {
    const auto ready = openWindow();
    ASSERT_TRUE(waitUntil([&] { return frontmostIs(ready); }));
    EXPECT_EQ(windows_->windowFrame(ready.window), ready.frame);
    const auto list = windows_->onScreenWindows();
    ASSERT_TRUE(list);
    // Looks for the complete entry anywhere in the list, so the window's position in it is not
    // checked here.
    EXPECT_NE(std::find(list->begin(), list->end(),
                        desktop::WindowListEntry{ready.window, ready.pid,
                                                 desktop::kOrdinaryWindowLayer, ready.frame}),
              list->end());
    EXPECT_FALSE(windows_->setShowingDesktop(true)) << "nobody to ask";
    EXPECT_FALSE(windows_->isShowingDesktop());
    // Unlike showing the desktop, activating a window has to work without a window manager.
    EXPECT_TRUE(windows_->activateWindow(ready.window));
}

}  // namespace
}  // namespace farvox::linux_desktop
