// The key table and the injector through the virtual keyboard of a private headless sway: what
// the test window on Wayland receives is what each table row says, as on X11.
#include <gtest/gtest.h>

#include "app/automation/KeyboardInjector.h"
#include "app/automation/tests/DesktopKeyCases.h"
#include "platform/core/Clock.h"
#include "platform/fake/FakeWindowSystem.h"
#include "platform/linux/WaylandVirtualKeyboardPoster.h"
#include "platform/linux/tests/WaylandTestDesktop.h"

namespace farvox::automation {
namespace {

using testing::keysDownIn;
using testing::Strings;
using testing::TestWindow;
using testing::WaylandTestDesktop;

// Members are destroyed in reverse order of declaration: the injector goes before the poster,
// window system and table it was built with, and the poster before the desktop whose display it
// was opened on. Keep that order.
class WaylandInputTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // A skip or a failed assertion ends SetUp early, and googletest then leaves out the test
        // body, so the tests use the optionals and window_ unchecked.
        if (!WaylandTestDesktop::available()) {
            GTEST_SKIP() << "sway is not installed";
        }
        desktop_.emplace();
        ASSERT_EQ(desktop_->error(), "");
        auto opening = linux_desktop::makeWaylandVirtualKeyboardPoster(core::SystemClock::shared(),
                                                                       desktop_->display());
        ASSERT_TRUE(opening.poster) << opening.unavailableReason;
        poster_ = std::move(opening.poster);
        injector_.emplace(*poster_, windows_, table_);
        window_ = &desktop_->openWindow();
        // Keys go to the focused window, so posting waits until this one is active.
        ASSERT_TRUE(window_->waitUntilReady()) << "the test window never became active";
    }

    KeyTable table_;
    fake::FakeWindowSystem windows_;
    std::optional<WaylandTestDesktop> desktop_;
    std::unique_ptr<desktop::KeyEventPoster> poster_;
    std::optional<KeyboardInjector> injector_;
    TestWindow* window_ = nullptr;
};

TEST_F(WaylandInputTest, TheWindowGetsExactlyTheKeysOfEachTableRow) {
    Strings expected;
    // An ASSERT inside a helper only leaves that helper; this wrapper ends the test too, before a
    // half-filled list is compared.
    ASSERT_NO_FATAL_FAILURE(testing::postEveryTableCase(*injector_, table_, expected));
    const auto received = window_->waitForCount("key ", expected.size());
    EXPECT_EQ(received, expected);
    EXPECT_TRUE(poster_->heldKeys().empty());
    EXPECT_TRUE(keysDownIn(received).empty()) << "no key stays down";
}

TEST_F(WaylandInputTest, AltStaysHeldAcrossTheSwitchersTabs) {
    Strings expected;
    // The callback runs before the round is over. One key is then down, 56 to the poster and 64 to
    // the window, 8 higher as XKB key codes are over Linux ones.
    ASSERT_NO_FATAL_FAILURE(testing::postSwitcherRound(*injector_, expected, [&] {
        EXPECT_EQ(poster_->heldKeys(), (std::vector<std::uint16_t>{56}));
        EXPECT_EQ(keysDownIn(window_->waitForCount("key ", 9)), (std::vector<int>{64}));
    }));
    const auto received = window_->waitForCount("key ", expected.size());
    EXPECT_EQ(received, expected);
    EXPECT_TRUE(poster_->heldKeys().empty());
    EXPECT_TRUE(keysDownIn(received).empty()) << "no modifier stays down";
}

}  // namespace
}  // namespace farvox::automation
