// The key table and the injector against a private X display with openbox and the test window:
// what the window receives is what each table row says.
#include <gtest/gtest.h>

#include "app/automation/AppSwitcherSession.h"
#include "app/automation/KeyboardInjector.h"
#include "app/automation/tests/DesktopKeyCases.h"
#include "platform/core/Clock.h"
#include "platform/linux/EwmhWindowSystem.h"
#include "platform/linux/XcbKeyEventPoster.h"
#include "platform/linux/tests/X11TestDesktop.h"

namespace farvox::automation {
namespace {

using desktop::Point;
using testing::kCommand;
using testing::kControl;
using testing::kFunction;
using testing::postEveryTableCase;
using testing::postSwitcherRound;
using testing::Strings;
using testing::TestWindow;
using testing::waitUntil;
using testing::X11TestDesktop;

// Sends key and scroll requests through KeyboardInjector into a real X server and reads back the
// lines the test window writes. SetUp builds the chain in order: the desktop, a poster and a
// window system on its display, the injector over both, then the window. Tests compare the
// window's lines with expected ones and mostly also ask the server which keys are still down. The
// members are destroyed in reverse order, so the injector goes before the poster and window
// system, and these before the desktop whose display they use.
class DesktopInputTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!X11TestDesktop::available()) {
            GTEST_SKIP() << "no DISPLAY: not a graphical test session";
        }
        desktop_.emplace();
        ASSERT_EQ(desktop_->error(), "");
        poster_ =
            linux_desktop::makeXcbKeyEventPoster(core::SystemClock::shared(), desktop_->display());
        windows_ = linux_desktop::makeEwmhWindowSystem(desktop_->display());
        // Both pointers are dereferenced on the next line, so a missing one has to end the set-up
        // here.
        ASSERT_TRUE(poster_ && windows_);
        injector_.emplace(*poster_, *windows_, table_);
        window_ = &desktop_->openWindow();
        const auto ready = window_->waitUntilReady();
        ASSERT_TRUE(ready) << "the test window never became active";
        ready_ = *ready;
        // The window's own word that it is active is not enough. The scroll test depends on
        // windows_ naming it as frontmost, which can become true later.
        ASSERT_TRUE(waitUntil([&] {
            return windows_->frontmostWindow() ==
                   desktop::FrontmostWindow{ready_.window, ready_.pid};
        }));
    }

    KeyTable table_;
    std::optional<X11TestDesktop> desktop_;
    std::unique_ptr<desktop::KeyEventPoster> poster_;
    std::unique_ptr<desktop::WindowSystem> windows_;
    std::optional<KeyboardInjector> injector_;
    TestWindow* window_ = nullptr;
    TestWindow::Ready ready_;
};

TEST_F(DesktopInputTest, TheWindowGetsExactlyTheKeysOfEachTableRow) {
    Strings expected;
    // An ASSERT inside the helper leaves only the helper, so the wrapper is needed to stop the
    // test as well.
    ASSERT_NO_FATAL_FAILURE(postEveryTableCase(*injector_, table_, expected));
    const auto received = window_->waitForCount("key ", expected.size());
    EXPECT_EQ(received, expected);
    EXPECT_TRUE(poster_->heldKeys().empty());
    EXPECT_TRUE(desktop_->keysDown().empty()) << "no key stays down";
}

TEST_F(DesktopInputTest, AnUnknownKeyPostsNothing) {
    EXPECT_FALSE(injector_->postKeyCombo(52, kCommand));
    EXPECT_FALSE(injector_->postKeyState(66, true));
    // A known key is sent as a marker. Had either refused call posted something, its lines would
    // stand before these two.
    ASSERT_TRUE(injector_->postKeyCombo(0, 0));
    EXPECT_EQ(window_->waitForCount("key ", 2),
              (Strings{"key press 38 none", "key release 38 none"}));
    EXPECT_TRUE(desktop_->keysDown().empty());
}

TEST_F(DesktopInputTest, AHeldVoiceKeyIsNeitherPressedAgainNorReleased) {
    ASSERT_TRUE(injector_->postKeyState(55, true));
    // Key 55 is already down as 133, which is 125 plus 8, and this combination needs the same
    // modifier. So only 38 goes down and up, with the state super, and 133 must still be down
    // afterwards.
    ASSERT_TRUE(injector_->postKeyCombo(0, kControl));
    EXPECT_EQ(desktop_->keysDown(), (std::vector<int>{133}));
    ASSERT_TRUE(injector_->postKeyState(55, false));
    EXPECT_EQ(window_->waitForCount("key ", 4),
              (Strings{"key press 133 none", "key press 38 super", "key release 38 super",
                       "key release 133 super"}));
    EXPECT_TRUE(desktop_->keysDown().empty());
}

TEST_F(DesktopInputTest, AltStaysHeldAcrossTheSwitchersTabs) {
    Strings expected;
    // The callback runs just before the command key is released, when only 64, the Alt code 56
    // plus 8, may be down.
    ASSERT_NO_FATAL_FAILURE(postSwitcherRound(
        *injector_, expected, [&] { EXPECT_EQ(desktop_->keysDown(), (std::vector<int>{64})); }));
    EXPECT_EQ(window_->waitForCount("key ", expected.size()), expected);
    EXPECT_TRUE(poster_->heldKeys().empty());
    EXPECT_TRUE(desktop_->keysDown().empty()) << "no modifier stays down";
}

TEST_F(DesktopInputTest, AScrollLandsAtTheFrontmostWindowsCentreAndThePointerReturns) {
    // Puts the pointer at a known place first, so that the final check can tell that it was
    // brought back.
    ASSERT_TRUE(poster_->movePointer({3, 4}));
    injector_->postScroll(3);
    injector_->postScroll(-3);
    const auto centre = ready_.frame.centre();
    const std::string at = std::to_string(int(centre.x)) + " " + std::to_string(int(centre.y));
    // A scroll of 3 arrives as three wheel events of 120 each, and -3 as three of -120.
    const Strings up(3, "wheel " + at + " 120 none");
    Strings expected = up;
    expected.insert(expected.end(), 3, "wheel " + at + " -120 none");
    EXPECT_EQ(window_->waitForCount("wheel ", 6), expected);
    EXPECT_EQ(poster_->pointerPosition(), (Point{3, 4}));
}

TEST_F(DesktopInputTest, ShowDesktopAsksTheWindowManager) {
    ASSERT_TRUE(injector_->postShortcut(103, kFunction));
    EXPECT_TRUE(waitUntil([&] { return windows_->isShowingDesktop(); }));
    // The same shortcut works as a toggle, so the second post brings the windows back. It goes
    // through the window manager, which is why the window sees no key.
    ASSERT_TRUE(injector_->postShortcut(103, kFunction));
    EXPECT_TRUE(waitUntil([&] { return !windows_->isShowingDesktop(); }));
    EXPECT_TRUE(window_->lines("key ").empty());
}

}  // namespace
}  // namespace farvox::automation
