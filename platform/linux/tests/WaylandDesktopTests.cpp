// The virtual-keyboard poster against a private headless sway and a Qt test window on Wayland.
#include <gtest/gtest.h>

#include "platform/core/Clock.h"
#include "platform/linux/WaylandVirtualKeyboardPoster.h"
#include "platform/linux/tests/WaylandTestDesktop.h"

namespace farvox::linux_desktop {
namespace {

using desktop::KeyEvent;
using testing::keysDownIn;
using testing::TestWindow;
using testing::WaylandTestDesktop;
using Strings = std::vector<std::string>;

class WaylandDesktopTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!WaylandTestDesktop::available()) {
            GTEST_SKIP() << "sway is not installed";
        }
        desktop_.emplace();
        ASSERT_EQ(desktop_->error(), "");
        auto opening =
            makeWaylandVirtualKeyboardPoster(core::SystemClock::shared(), desktop_->display());
        ASSERT_TRUE(opening.poster) << opening.unavailableReason;
        EXPECT_EQ(opening.unavailableReason, "");
        poster_ = std::move(opening.poster);
        window_ = &desktop_->openWindow();
        ASSERT_TRUE(window_->waitUntilReady()) << "the test window never became active";
    }

    std::optional<WaylandTestDesktop> desktop_;
    std::unique_ptr<desktop::KeyEventPoster> poster_;
    TestWindow* window_ = nullptr;
};

TEST_F(WaylandDesktopTest, PostsKeysToTheFocusedWindowInOrderWithTheirModifiers) {
    const std::vector<KeyEvent> controlShiftC{{29, true},  {42, true},  {46, true},
                                              {46, false}, {42, false}, {29, false}};
    ASSERT_TRUE(poster_->postKeys(controlShiftC));
    const auto received = window_->waitForCount("key ", 6);
    EXPECT_EQ(received, (Strings{"key press 37 none", "key press 50 ctrl",
                                 "key press 54 shift+ctrl", "key release 54 shift+ctrl",
                                 "key release 50 shift+ctrl", "key release 37 ctrl"}));
    EXPECT_TRUE(poster_->heldKeys().empty());
    EXPECT_TRUE(keysDownIn(received).empty());
    const auto now = core::SystemClock::shared().monotonicNow();
    EXPECT_TRUE(poster_->isOwnKeyEvent(46, true, now));
    EXPECT_FALSE(poster_->isOwnKeyEvent(47, true, now));
}

TEST_F(WaylandDesktopTest, PostsNothingWhenOneKeyIsNotInTheKeymap) {
    const std::vector<KeyEvent> withUnknown{{29, true}, {300, true}, {300, false}, {29, false}};
    EXPECT_FALSE(poster_->postKeys(withUnknown));
    EXPECT_FALSE(poster_->isOwnKeyEvent(29, true, core::SystemClock::shared().monotonicNow()));
    const std::vector<KeyEvent> a{{30, true}, {30, false}};
    ASSERT_TRUE(poster_->postKeys(a));
    EXPECT_EQ(window_->waitForCount("key ", 2),
              (Strings{"key press 38 none", "key release 38 none"}));
}

TEST_F(WaylandDesktopTest, HoldsKeysUntilTheyAreReleased) {
    const std::vector<KeyEvent> down{{125, true}};
    const std::vector<KeyEvent> a{{30, true}, {30, false}};
    const std::vector<KeyEvent> up{{125, false}};
    ASSERT_TRUE(poster_->postKeys(down));
    EXPECT_EQ(poster_->heldKeys(), (std::vector<std::uint16_t>{125}));
    ASSERT_TRUE(poster_->postKeys(a));
    EXPECT_EQ(keysDownIn(window_->waitForCount("key ", 3)), (std::vector<int>{133}));
    ASSERT_TRUE(poster_->postKeys(up));
    EXPECT_TRUE(poster_->heldKeys().empty());
    EXPECT_EQ(window_->waitForCount("key ", 4),
              (Strings{"key press 133 none", "key press 38 super", "key release 38 super",
                       "key release 133 super"}));
}

TEST_F(WaylandDesktopTest, ThePointerIsReportedUnavailable) {
    EXPECT_EQ(poster_->pointerPosition(), std::nullopt);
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

}  // namespace
}  // namespace farvox::linux_desktop
