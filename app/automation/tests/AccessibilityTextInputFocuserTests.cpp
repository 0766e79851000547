// The accessibility side of opening and focusing applications, on an in-memory desktop.
#include "app/automation/AccessibilityTextInputFocuser.h"

#include <gtest/gtest.h>

#include "platform/core/ManualScheduler.h"
#include "platform/core/MemoryLogger.h"
#include "platform/fake/FakeAccessibilityTree.h"
#include "platform/fake/FakeApplicationCatalog.h"
#include "platform/fake/FakeKeyEventPoster.h"
#include "platform/fake/FakeWindowSystem.h"

namespace farvox::automation {
namespace {

using desktop::AccessibleRole;
using desktop::Rect;
using fake::FakeAccessibilityTree;
using Node = FakeAccessibilityTree::Node;
using fake::element;
using Strings = std::vector<std::string>;

constexpr std::int32_t kWeChatProcess = 42;

// Puts the focuser on top of its real helpers, with the desktop below them in memory. Its
// constructor queues a first trust reading, which does not run until a test drains the scheduler.
class AccessibilityTextInputFocuserTest : public ::testing::Test {
  protected:
    FakeAccessibilityTree::NodeId addWindow(std::string title, std::optional<Rect> frame) {
        return tree.add(app, element(AccessibleRole::window, std::move(title), frame));
    }

    core::ManualScheduler time;
    fake::FakeKeyEventPoster poster{time.clock()};
    fake::FakeWindowSystem windows;
    KeyTable table;
    KeyboardInjector injector{poster, windows, table};
    FakeAccessibilityTree tree;
    core::MemoryLogger logger;
    AccessibilityTextFinder finder{tree, logger,
                                   [](std::int32_t) { return std::string("org.example.Chat"); }};
    FocusTargetFinder targets{finder, injector};
    // Filled in by a call on the tree, so it has to be declared after it.
    FakeAccessibilityTree::NodeId app = tree.addApplication(kWeChatProcess);
    AccessibilityTextInputFocuser focuser{{finder, targets, injector, time}};
};

TEST_F(AccessibilityTextInputFocuserTest, TrustIsCachedAndRefreshedOnTheQueue) {
    EXPECT_TRUE(focuser.isTrusted());  // read at once: the queued reading has not run
    tree.setAvailable(false);
    tree.resetCounters();
    EXPECT_TRUE(focuser.isTrusted());
    EXPECT_TRUE(focuser.isTrusted());
    EXPECT_EQ(tree.reads(), 0u);
    EXPECT_EQ(time.runUntilIdle(), 1u);  // one reading however often it was asked
    EXPECT_FALSE(focuser.isTrusted());
    // The call just above answered from the old reading and queued a new one. Draining the queue
    // runs that reading, which is why a change shows up one call late.
    tree.setAvailable(true);
    time.runUntilIdle();
    EXPECT_TRUE(focuser.isTrusted());
}

TEST_F(AccessibilityTextInputFocuserTest, TheReadingQueuedAtTheStartAnswersTheFirstCall) {
    tree.setAvailable(false);
    time.runUntilIdle();
    // Comes after the queued reading has run, so a first call that read the tree afresh would
    // answer true.
    tree.setAvailable(true);
    EXPECT_FALSE(focuser.isTrusted());
}

// Of the windows titled WeChat or 微信 the larger one wins, 960,000 against 480,000 in area. Moments
// is larger still but has another title, and the last window has no frame to measure. The click
// falls at 0.68 * 1200 = 816 across and 680 below the top edge at 25, which makes 705; then the
// pointer goes back to where it was.
TEST_F(AccessibilityTextInputFocuserTest, ClicksIntoTheLargestWeChatMainWindow) {
    addWindow("WeChat", Rect{500, 500, 800, 600});
    addWindow("微信", Rect{0, 25, 1200, 800});
    addWindow("Moments", Rect{0, 0, 2000, 1500});
    addWindow("微信", std::nullopt);
    poster.setPointer(desktop::Point{10, 20});
    EXPECT_TRUE(focuser.clickWeChatWindow(kWeChatProcess));
    EXPECT_EQ(poster.log(), (Strings{"click 816,705", "move 10,20"}));
}

TEST_F(AccessibilityTextInputFocuserTest, NoClickWithoutAMainWindowLargeEnough) {
    struct Case {
        std::string title;
        Rect frame;
    };
    // One reason for each case: 690 is too narrow, 490 is not high enough, and the third window
    // has the size but not the title.
    for (const auto& [title, frame] :
         {Case{"微信", Rect{0, 25, 690, 800}}, Case{"WeChat", Rect{0, 0, 1200, 490}},
          Case{"Chat", Rect{0, 0, 1200, 800}}}) {
        FakeAccessibilityTree::NodeId window = addWindow(title, frame);
        EXPECT_FALSE(focuser.clickWeChatWindow(kWeChatProcess)) << title;
        tree.node(window).frame = std::nullopt;  // out of the way of the next case
    }
    EXPECT_FALSE(focuser.clickWeChatWindow(7));  // no application
    EXPECT_TRUE(poster.log().empty());
}

TEST_F(AccessibilityTextInputFocuserTest, PassesTheTextFinderRequestsOn) {
    const auto window = addWindow("Chat", Rect{0, 0, 1000, 1000});
    Node composer = element(AccessibleRole::textArea, "Message", Rect{100, 850, 800, 100});
    const auto input = tree.add(window, composer);
    // Both calls end at the tree through the text finder, so the requests appear there in the
    // order of the calls: first the switch to the full tree, then the focus.
    focuser.enableEnhancedAccessibility(kWeChatProcess, "org.example.Chat", 0);
    EXPECT_TRUE(focuser.focusBestTextInput(kWeChatProcess, true));
    EXPECT_EQ(tree.requests(), (Strings{"full_tree 42", "focus " + std::to_string(input)}));
}

TEST(CatalogApplicationIdentity, NamesThisProcessAndTheApplicationInFront) {
    core::ManualScheduler time;
    fake::FakeApplicationCatalog catalog(time);
    catalog.setOwnApplication({1, std::string("com.quobel.Farvox")});
    catalog.setFrontmost(
        desktop::RunningApplication{kWeChatProcess, std::string("org.example.Chat")});
    const auto identity = catalogApplicationIdentity(catalog);
    EXPECT_EQ(identity(1), "com.quobel.Farvox");
    EXPECT_EQ(identity(kWeChatProcess), "org.example.Chat");
    // Neither this process nor the one in front, so there is no name to give.
    EXPECT_EQ(identity(7), std::nullopt);
    // The lookup asks the catalog at the time of the call: the same process now has no identifier,
    // although the lookup was made before the change.
    catalog.setFrontmost(desktop::RunningApplication{kWeChatProcess, std::nullopt});
    EXPECT_EQ(identity(kWeChatProcess), std::nullopt);
}

}  // namespace
}  // namespace farvox::automation
