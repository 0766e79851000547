/*
 * Tests how a text input recorded earlier is recognised and focused again, and how the focus is
 * brought to a terminal's text area. The first tests call static functions of FocusTargetFinder on
 * hand-built candidates, so matching, scores and frames are checked without a tree. The fixture
 * then joins a fake accessibility tree, a fake key poster and the real finder: a test places
 * nodes, sets the focus, calls the finder, and reads the focus requests or posted keys. The
 * poster's log accumulates, so it is cleared between steps.
 */
#include <gtest/gtest.h>

#include "app/automation/FocusTargetFinder.h"
#include "platform/core/ManualScheduler.h"
#include "platform/core/MemoryLogger.h"
#include "platform/fake/FakeAccessibilityTree.h"
#include "platform/fake/FakeKeyEventPoster.h"
#include "platform/fake/FakeWindowSystem.h"

namespace farvox::automation {
namespace {

using desktop::AccessibleRole;
using desktop::Rect;
using fake::FakeAccessibilityTree;
using foundation::AccessibilityFocusTarget;
using foundation::NormalizedAccessibilityFrame;
using Node = FakeAccessibilityTree::Node;
using fake::element;
using Strings = std::vector<std::string>;

constexpr std::int32_t kChatProcess = 42;
const std::string kChatIdentity = "org.example.Chat";

AccessibilityTextCandidate area(std::string identifier = {}, std::string title = {}) {
    AccessibilityTextCandidate candidate;
    candidate.role = "AXTextArea";
    candidate.identifier = std::move(identifier);
    candidate.title = std::move(title);
    return candidate;
}

// Texts match when they are equal after trimming and ignoring case, or when one contains the other
// and the shorter is long enough: abcd is found inside xABCDx, but ab inside abc is refused.
// Length counts characters, not bytes: 输入 is two characters in six UTF-8 bytes and is refused,
// while the four of 消息输入 suffice. Two empty texts do not match, so a blank property is no
// evidence.
TEST(RecordedTargetMatching, TextsMatch) {
    struct Case {
        const char* a;
        const char* b;
        bool match;
    };
    for (const auto& [a, b, match] :
         {Case{"Composer", " composer\n", true}, Case{"chat-input", "chat-input-42", true},
          Case{"abcd", "xABCDx", true}, Case{"ab", "abc", false}, Case{"abc", "ABC", true},
          Case{"", "", false}, Case{"  ", "x", false}, Case{"消息输入", "消息输入框", true},
          Case{"输入", "输入框", false}}) {
        EXPECT_EQ(FocusTargetFinder::textsMatch(a, b), match) << a << " / " << b;
    }
}

// Tokens are lower-cased and split at spaces and punctuation. Single characters are dropped, so a
// and 1 go while 42 stays. Being a set, they ignore word order and repeats.
TEST(RecordedTargetMatching, ContextTokensAndSimilarity) {
    EXPECT_EQ(FocusTargetFinder::contextTokens("Hello, Wörld a 1 42 消息-输入"),
              (std::set<std::string>{"hello", "wörld", "42", "消息", "输入"}));
    EXPECT_DOUBLE_EQ(FocusTargetFinder::contextSimilarity("a b", "chat"), 0);
    EXPECT_DOUBLE_EQ(FocusTargetFinder::contextSimilarity("chat main", "Main Chat"), 1);
    // Two shared tokens out of the four in the longer text give 2 / 4 = 0.5. Dividing by the
    // shorter text's two would make a subset look like a full match.
    EXPECT_DOUBLE_EQ(FocusTargetFinder::contextSimilarity("chat main side bar", "chat main"), 0.5);
}

// Another role, a sensitive title or a disabled state rules a candidate out whatever else matches.
// Otherwise points add up per matching property, and too little evidence gives no score instead of
// a low one.
TEST(RecordedTargetMatching, Scores) {
    const Rect window{0, 0, 1000, 1000};
    AccessibilityFocusTarget target;
    target.role = "AXTextArea";
    target.identifier = "chat-input";
    target.windowTitle = "Main";
    target.context = "conversation main pane";
    target.normalizedFrame = NormalizedAccessibilityFrame{0.1, 0.8, 0.8, 0.1};
    struct Case {
        std::string name;
        AccessibilityTextCandidate candidate;
        std::string windowTitle;
        std::optional<int> score;
    };
    auto suffix = area("chat-input-7");
    auto titleOnly = area("other");
    // The target's context has three tokens, conversation, main and pane, and this candidate
    // shares two. With the equal window title that is enough for 220.
    auto titleAndContext = area("other");
    titleAndContext.context = "Conversation Main";
    // In the 1000 by 1000 window this frame normalises to exactly the recorded one, which adds the
    // full frame bonus: 500 + 120 = 620.
    auto sameFrame = area("chat-input");
    sameFrame.frame = Rect{100, 800, 800, 100};
    auto shifted = sameFrame;
    // The normalised x is now off by 0.5, which halves the bonus: 500 + 60 = 560.
    shifted.frame->x += 500;
    // Position and size are so far off that the bonus falls to 0. It does not go negative, so the
    // identifier's 500 points stay.
    auto farAway = sameFrame;
    farAway.frame = Rect{900, 0, 100, 900};
    auto field = area("chat-input");
    field.role = "AXTextField";
    auto secret = area("chat-input", "Secret");
    auto disabled = area("chat-input");
    disabled.enabled = false;
    for (const auto& [name, candidate, title, score] :
         {Case{"identifier with a suffix", suffix, "", 500},
          Case{"window title alone", titleOnly, "Main", std::nullopt},
          Case{"window title and context", titleAndContext, "Main", 220},
          Case{"identical frame", sameFrame, "", 620},
          Case{"frame shifted by half the width", shifted, "", 560},
          Case{"frame far away", farAway, "", 500}, Case{"another role", field, "", std::nullopt},
          Case{"sensitive", secret, "", std::nullopt},
          Case{"disabled", disabled, "", std::nullopt}}) {
        EXPECT_EQ(FocusTargetFinder::scoreRecordedTarget(candidate, target, title, window), score)
            << name;
    }
}

TEST(RecordedTargetMatching, NormalizedFrames) {
    using Frame = std::optional<NormalizedAccessibilityFrame>;
    // The position is (150 - 100) / 200 = 0.25 and (300 - 100) / 400 = 0.5; the size is 50 / 200
    // and 100 / 400.
    EXPECT_EQ(FocusTargetFinder::normalizedFrame(Rect{150, 300, 50, 100}, Rect{100, 100, 200, 400}),
              (Frame{{0.25, 0.5, 0.25, 0.25}}));
    // A window of zero width leaves nothing to divide by, so the frame counts as unknown.
    EXPECT_EQ(FocusTargetFinder::normalizedFrame(Rect{1, 1, 1, 1}, Rect{0, 0, 0, 10}), Frame());
    EXPECT_EQ(FocusTargetFinder::normalizedFrame(std::nullopt, Rect{0, 0, 10, 10}), Frame());
}

// Candidates drop out unless they are enabled, have the role AXTextArea and carry the terminal's
// title. The rest compete on focus, selected context and frame, and the result is an index into
// the list passed in.
TEST(TerminalContentArea, PicksTheFocusedAreaUnderASelectedAncestor) {
    const auto terminal = [](bool selected, bool focused, std::optional<Rect> frame) {
        auto candidate = area("", "Terminal content area");
        candidate.selectedContext = selected;
        candidate.focused = focused;
        candidate.frame = frame;
        return candidate;
    };
    const Rect window{0, 0, 2000, 2000};
    const Rect huge{0, 0, 2000, 2000};
    auto notTerminal = terminal(true, true, huge);
    notTerminal.title = "Editor";
    auto field = terminal(true, true, huge);
    field.role = "AXTextField";
    auto disabled = terminal(true, true, huge);
    disabled.enabled = false;
    using Index = std::optional<std::size_t>;
    const auto index = [&](std::vector<AccessibilityTextCandidate> candidates) {
        return FocusTargetFinder::terminalContentAreaIndex(candidates, window);
    };
    EXPECT_EQ(index({terminal(false, false, huge), terminal(true, true, Rect{0, 0, 10, 10})}),
              Index(1));
    // The frames are equal, so this row shows that focus outweighs a selected ancestor.
    EXPECT_EQ(index({terminal(false, true, huge), terminal(true, false, huge)}), Index(0));
    EXPECT_EQ(index({terminal(false, false, std::nullopt), terminal(false, false, std::nullopt)}),
              Index(0));
    // Both areas have the same size, but x = 3000 lies outside the 2000 wide window, so the
    // visible one wins despite coming second.
    EXPECT_EQ(index({terminal(false, false, Rect{3000, 0, 100, 100}),
                     terminal(false, false, Rect{0, 0, 100, 100})}),
              Index(1));
    EXPECT_EQ(index({notTerminal, field, disabled}), Index());
}

// The key depends on where the focus is now: a frame outside the terminal gives 14, a text input
// role gives 0, and the remaining rows give no key. The first row starts at x = 800, exactly where
// the terminal ends, so touching edges count as outside. A text role is enough even when both
// frames are unknown.
TEST(TerminalContentArea, RecoveryKeys) {
    using Key = std::optional<std::uint16_t>;
    const Rect terminal{0, 0, 800, 600};
    struct Case {
        std::optional<std::string> role;
        std::optional<Rect> focused;
        std::optional<Rect> terminal;
        Key key;
    };
    for (const auto& [role, focused, terminalFrame, key] :
         {Case{"AXGroup", Rect{800, 0, 200, 600}, terminal, 14},
          Case{std::nullopt, Rect{900, 0, 10, 10}, terminal, 14},
          Case{"AXTextField", Rect{10, 10, 100, 20}, terminal, 0},
          Case{"AXTextArea", std::nullopt, std::nullopt, 0},
          Case{std::nullopt, Rect{10, 10, 100, 20}, terminal, Key()},
          Case{"", std::nullopt, terminal, Key()},
          Case{"AXWindow", Rect{10, 10, 100, 20}, terminal, Key()},
          Case{"AXApplication", std::nullopt, std::nullopt, Key()}}) {
        EXPECT_EQ(FocusTargetFinder::terminalRecoveryKey(role, focused, terminalFrame), key)
            << role.value_or("none");
    }
}

TEST(WeChatWindow, TheLargestMainWindow) {
    using Frame = std::optional<Rect>;
    EXPECT_EQ(FocusTargetFinder::weChatMainWindowFrame({{"WeChat", {0, 0, 800, 600}},
                                                        {"WeChat", {10, 10, 1200, 900}},
                                                        {"WeChat", {0, 0, 650, 900}}}),
              Frame(Rect{10, 10, 1200, 900}));
    // Either spelling of the title counts. The three frames have the same area, 700 x 500 =
    // 350,000, and the first one listed is returned.
    EXPECT_EQ(
        FocusTargetFinder::weChatMainWindowFrame(
            {{"微信", {0, 0, 700, 500}}, {"WeChat", {5, 5, 500, 700}}, {"微信", {1, 1, 500, 700}}}),
        Frame(Rect{0, 0, 700, 500}));
    // Titles are compared exactly: a trailing space is enough to miss, unlike in textsMatch, which
    // trims.
    EXPECT_EQ(FocusTargetFinder::weChatMainWindowFrame(
                  {{"WeChat ", {0, 0, 800, 600}}, {"Moments", {0, 0, 1200, 900}}}),
              Frame());
    EXPECT_EQ(FocusTargetFinder::weChatMainWindowFrame({}), Frame());
}

// Members are initialised in the order of their declaration, and later ones are built from earlier
// ones: the injector from the poster, windows and table, the finder from the tree and logger, the
// targets from the finder and injector, and app from the tree. Keep that order when adding
// members.
class FocusTargetFinderTest : public ::testing::Test {
  protected:
    FakeAccessibilityTree::NodeId addWindow(std::string title, Rect frame, bool active = true) {
        Node node = element(AccessibleRole::window, std::move(title), frame);
        node.states.active = active;
        return tree.add(app, node);
    }

    core::ManualScheduler time;
    fake::FakeKeyEventPoster poster{time.clock()};
    fake::FakeWindowSystem windows;
    KeyTable table;
    KeyboardInjector injector{poster, windows, table};
    FakeAccessibilityTree tree;
    core::MemoryLogger logger;
    AccessibilityTextFinder finder{tree, logger, [](std::int32_t processId) {
                                       return processId == kChatProcess
                                                  ? std::optional<std::string>(kChatIdentity)
                                                  : std::nullopt;
                                   }};
    FocusTargetFinder targets{finder, injector};
    FakeAccessibilityTree::NodeId app = tree.addApplication(kChatProcess);
};

TEST_F(FocusTargetFinderTest, RecordsTheFocusedInputAndFindsItAgain) {
    const auto window = addWindow("Chat", {0, 0, 1000, 1000});
    const auto pane = tree.add(window, element(AccessibleRole::other, "Conversation"));
    Node composer = element(AccessibleRole::textArea, "", Rect{100, 800, 800, 100});
    composer.labels.identifier = "composer";
    const auto input = tree.add(pane, composer);
    const auto search =
        tree.add(window, element(AccessibleRole::textField, "Search", Rect{0, 0, 1000, 30}));
    tree.setFocused(input);

    const auto target = targets.captureFocusedAccessibilityTarget(kChatIdentity);
    // The context names the ancestors from the inside out, Conversation before Chat, and the frame
    // is stored as fractions of the window.
    EXPECT_EQ(target, (AccessibilityFocusTarget{"AXTextArea", "composer", "", "", "", "",
                                                "Conversation Chat", "Chat",
                                                NormalizedAccessibilityFrame{0.1, 0.8, 0.8, 0.1}}));
    EXPECT_EQ(targets.captureFocusedAccessibilityTarget("org.example.Other"), std::nullopt);

    // With the focus moved away, success below cannot come from the composer still being focused.
    tree.setFocused(search);
    ASSERT_TRUE(target);
    EXPECT_TRUE(targets.focusRecordedTarget(*target, kChatProcess));
    EXPECT_EQ(tree.requests(), (Strings{"focus " + std::to_string(input)}));
    EXPECT_FALSE(targets.focusRecordedTarget(*target, 7));
}

TEST_F(FocusTargetFinderTest, RecordingRefusesWhatIsNoPlainInput) {
    const auto window = addWindow("Chat", {0, 0, 1000, 1000});
    struct Case {
        std::string name;
        Node node;
    };
    Node token = element(AccessibleRole::textField, "Access token");
    // The name is harmless, so the refusal has to come from the password role.
    Node password = element(AccessibleRole::passwordText, "message");
    Node button = element(AccessibleRole::other, "Send");
    Node disabled = element(AccessibleRole::textArea, "message");
    disabled.states.enabled = false;
    Node unnamed = element(AccessibleRole::textArea, " ");
    for (const auto& [name, node] : {Case{"sensitive", token}, Case{"password", password},
                                     Case{"not an input", button}, Case{"disabled", disabled}}) {
        tree.setFocused(tree.add(window, node));
        EXPECT_EQ(targets.captureFocusedAccessibilityTarget(kChatIdentity), std::nullopt) << name;
    }
    // This tree has no window, so no window title or ancestor name can describe the blank input.
    // In the fixture's tree it would pick up Chat from its window.
    FakeAccessibilityTree bare;
    // The identity fits whatever the process, so the refusal below is not caused by the identity
    // check.
    AccessibilityTextFinder bareFinder(bare, logger, [](std::int32_t) { return kChatIdentity; });
    FocusTargetFinder bareTargets(bareFinder, injector);
    const auto bareApp = bare.addApplication(kChatProcess);
    bare.setFocused(bare.add(bareApp, unnamed));
    EXPECT_EQ(bareTargets.captureFocusedAccessibilityTarget(kChatIdentity), std::nullopt);
    tree.setAvailable(false);
    tree.setFocused(tree.add(window, element(AccessibleRole::textArea, "message")));
    EXPECT_EQ(targets.captureFocusedAccessibilityTarget(kChatIdentity), std::nullopt);
}

TEST_F(FocusTargetFinderTest, TwoMatchesCloserThanTheMarginFocusNothing) {
    // The first match scores 500 + 140 + 60; the second 500 + 140 plus a frame bonus of 40
    // (ambiguous) or 20 (clear).
    AccessibilityFocusTarget target;
    target.role = "AXTextArea";
    target.identifier = "chat-input";
    target.title = "Message";
    target.description = "Compose";
    // In the 1000 wide window the first match lies at x = 0.5 while 0 was recorded, which leaves
    // half of the 120 point frame bonus. The second lies at 0.67 or 0.84, leaving about a third or
    // a sixth. So 700 against 680 is too close to choose, while 700 against 660 is clear.
    target.normalizedFrame = NormalizedAccessibilityFrame{0, 0, 0.1, 0.1};
    for (const auto& [secondX, focused] : {std::pair{670.0, false}, std::pair{840.0, true}}) {
        FakeAccessibilityTree rowTree;
        AccessibilityTextFinder rowFinder(rowTree, logger, {});
        FocusTargetFinder rowTargets(rowFinder, injector);
        const auto rowApp = rowTree.addApplication(kChatProcess);
        Node window = element(AccessibleRole::window, "", Rect{0, 0, 1000, 1000});
        const auto windowId = rowTree.add(rowApp, window);
        Node first = element(AccessibleRole::textArea, "Message", Rect{500, 0, 100, 100});
        first.labels.identifier = "chat-input";
        Node second = element(AccessibleRole::textArea, "", Rect{secondX, 0, 100, 100});
        second.labels.identifier = "chat-input";
        second.labels.description = "Compose";
        // The weaker match is added first, so the expected winner cannot win by its place in the
        // tree.
        rowTree.add(windowId, second);
        const auto firstId = rowTree.add(windowId, first);
        EXPECT_EQ(rowTargets.focusRecordedTarget(target, kChatProcess), focused) << secondX;
        EXPECT_EQ(rowTree.requests(),
                  focused ? Strings{"focus " + std::to_string(firstId)} : Strings{});
    }
}

TEST_F(FocusTargetFinderTest, TheTerminalViewTakesTheFocusOrTheRecoveryKeyIsPosted) {
    const auto window = addWindow("Terminal", {0, 0, 1000, 800});
    Node terminal =
        element(AccessibleRole::textArea, "Terminal content area", Rect{0, 0, 700, 800});
    // The view does not become focused when asked to, which leads the code to the recovery key.
    terminal.focusPolicy = FakeAccessibilityTree::FocusPolicy::ignores;
    const auto view = tree.add(window, terminal);
    const auto side = tree.add(window, element(AccessibleRole::other, "", Rect{700, 0, 300, 800}));
    const auto search =
        tree.add(window, element(AccessibleRole::textField, "Search", Rect{10, 10, 100, 20}));

    // Posts the same combination through a second injector into a log of its own, so the test need
    // not know which key events make up a combination.
    const auto keysFor = [&](std::uint16_t key) {
        fake::FakeKeyEventPoster expected{time.clock()};
        KeyboardInjector(expected, windows, table)
            .postKeyCombo(key, FocusTargetFinder::kRecoveryKeyFlags);
        return expected.log();
    };
    // If key 0 posted nothing, the comparison below would pass on two empty logs.
    ASSERT_FALSE(keysFor(0).empty());
    tree.setFocused(search);
    // The search field is a text input, so key 0 is posted. The result is still false, because the
    // terminal view itself did not take the focus.
    EXPECT_FALSE(targets.focusTerminalContentArea(kChatProcess));
    EXPECT_EQ(poster.log(), keysFor(0));
    poster.clearLog();
    tree.setFocused(side);
    EXPECT_FALSE(targets.focusTerminalContentArea(kChatProcess));
    EXPECT_EQ(poster.log(), keysFor(14));
    poster.clearLog();
    // Without a focused element there is neither a role nor a frame to choose a key by.
    tree.setFocused(std::nullopt);
    EXPECT_FALSE(targets.focusTerminalContentArea(kChatProcess));
    EXPECT_TRUE(poster.log().empty());

    tree.node(view).focusPolicy = FakeAccessibilityTree::FocusPolicy::acceptsFocus;
    EXPECT_TRUE(targets.focusTerminalContentArea(kChatProcess));
    EXPECT_TRUE(poster.log().empty());
}

}  // namespace
}  // namespace farvox::automation
