/*
 * Checks that the steps of the application switcher become Alt and Tab key events and that no key
 * is left down afterwards. AppSwitcherKeys sends its events through the injector to a fake poster,
 * whose log gives their order and whose held keys show what is still pressed. The switcher key has
 * to be held before the Tabs and released after them, or the Tabs do not belong to one switch.
 */
#include "app/automation/AppSwitcherSession.h"

#include <gtest/gtest.h>

#include "platform/core/ManualScheduler.h"
#include "platform/fake/FakeKeyEventPoster.h"
#include "platform/fake/FakeWindowSystem.h"

namespace farvox::automation {
namespace {

using Event = fake::FakeKeyEventPoster::Event;
using Strings = std::vector<std::string>;

class AppSwitcherSessionTest : public ::testing::Test {
  protected:
    core::ManualScheduler time;
    fake::FakeKeyEventPoster poster{time};
    fake::FakeWindowSystem windows;
    KeyTable table;
    KeyboardInjector injector{poster, windows, table};
    AppSwitcherKeys keys{injector};
};

TEST_F(AppSwitcherSessionTest, AltStaysHeldAcrossTheTabsAndIsReleasedOnce) {
    EXPECT_TRUE(keys.holdSwitcherKey());
    EXPECT_TRUE(keys.postTab());
    EXPECT_TRUE(keys.postTab());
    // With true the Tab is wrapped in key 42, which goes down and up within this call while 56
    // stays down around it.
    EXPECT_TRUE(keys.postTab(true));
    EXPECT_EQ(poster.heldKeys(), std::vector<std::uint16_t>{56});
    EXPECT_TRUE(keys.releaseSwitcherKey());
    EXPECT_EQ(poster.log(), (Strings{"down 56", "down 15", "up 15", "down 15", "up 15", "down 42",
                                     "down 15", "up 15", "up 42", "up 56"}));
    EXPECT_TRUE(poster.heldKeys().empty());
}

TEST_F(AppSwitcherSessionTest, TheSessionsKeyEventsBecomeAltWithTabsAndArrowsUnderIt) {
    // The test calls the poster function stored in the session directly; the session itself is not
    // active.
    AppSwitcherSession session{keys.keyStatePoster()};
    EXPECT_FALSE(session.isActive);
    const struct {
        std::uint16_t keyCode;
        bool down;
        std::uint64_t flags;
    } sequence[] = {
        {kAppSwitcherCommandKeyCode, true, kAppSwitcherFlags},
        {kAppSwitcherTabKeyCode, true, kAppSwitcherFlags},
        {kAppSwitcherTabKeyCode, false, kAppSwitcherFlags},
        {kAppSwitcherTabKeyCode, true, kAppSwitcherFlags},
        {kAppSwitcherTabKeyCode, false, kAppSwitcherFlags},
        {kAppSwitcherLeftArrowKeyCode, true, kAppSwitcherFlags},
        {kAppSwitcherLeftArrowKeyCode, false, kAppSwitcherFlags},
        {kAppSwitcherRightArrowKeyCode, true, kAppSwitcherFlags},
        {kAppSwitcherRightArrowKeyCode, false, kAppSwitcherFlags},
        {kAppSwitcherCommandKeyCode, false, 0},
    };
    for (const auto& event : sequence) {
        EXPECT_TRUE(session.keyStatePoster(event.keyCode, event.down, event.flags));
    }
    // Ten events in and ten out, in the same order.
    EXPECT_EQ(poster.log(), (Strings{"down 56", "down 15", "up 15", "down 15", "up 15", "down 105",
                                     "up 105", "down 106", "up 106", "up 56"}));
    EXPECT_TRUE(poster.heldKeys().empty());
}

TEST_F(AppSwitcherSessionTest, AnAltThatCannotBePostedLeavesNothingDown) {
    // Refuses just the press of Alt; other events would still go through.
    poster.setRefusal([](const Event& event) { return event.code == 56 && event.down; });
    EXPECT_FALSE(keys.holdSwitcherKey());
    EXPECT_TRUE(poster.heldKeys().empty());
    // Without the held Alt a Tab is a whole Alt-Tab, which cannot be posted either.
    EXPECT_FALSE(keys.postTab());
    // No bare Tab went out either, which the application in front would have taken as input.
    EXPECT_TRUE(poster.log().empty());
}

}  // namespace
}  // namespace farvox::automation
