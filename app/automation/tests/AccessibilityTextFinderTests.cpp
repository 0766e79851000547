/*
 * Checks how the text inputs of an application are found, scored and focused through the
 * accessibility tree. The scoring and ordering functions are tested on hand-made values; the rest
 * runs against an in-memory tree that counts reads and records requests, so a test can see what
 * the finder asked for. Focusing builds on the other two: a window is walked for candidates, the
 * best score is asked to take the focus and is pressed if it does not, and then the next window
 * has its turn.
 */
#include <gtest/gtest.h>

#include "app/automation/AccessibilityTextFinder.h"
#include "platform/core/MemoryLogger.h"
#include "platform/fake/FakeAccessibilityTree.h"

namespace farvox::automation {
namespace {

using desktop::AccessibleRole;
using desktop::Rect;
using fake::FakeAccessibilityTree;
using Node = FakeAccessibilityTree::Node;
using fake::element;
using Strings = std::vector<std::string>;

// The one process id the fixture's lookup can name; for any other id the scan line says
// bundle=unknown.
constexpr std::int32_t kProcess = 42;

// Sets the role and frame and leaves the rest at its defaults, so a case differs from a plain
// candidate just in the fields it sets itself.
AccessibilityTextCandidate candidate(std::string role, std::optional<Rect> frame = std::nullopt) {
    AccessibilityTextCandidate result;
    result.role = std::move(role);
    result.frame = frame;
    return result;
}

// Windows are active unless told otherwise. The finder tries the active window first, so a test
// with several windows passes false for the others.
Node windowNode(std::string name, Rect frame, bool active = true) {
    Node node = element(AccessibleRole::window, std::move(name), frame);
    node.states.active = active;
    return node;
}

// The scores are best read against one another. The same area scores 85 without the window frame
// and 135 with it, so its place is worth 50, and the identifier Composer adds 120 to make 255. A
// candidate that must not be focused has no score at all, which is different from a low one.
TEST(AccessibilityTextScoring, ScoresFromWordsAndGeometry) {
    const Rect window{0, 0, 750, 1000};
    const Rect composerFrame{0, 880, 600, 40};  // 80 % of the width, middle at 90 %
    struct Case {
        std::string name;
        AccessibilityTextCandidate candidate;
        std::optional<Rect> window;
        std::optional<int> score;
    };
    std::vector<Case> cases;
    const auto add = [&](std::string name, AccessibilityTextCandidate value,
                         std::optional<Rect> frame, std::optional<int> score) {
        cases.push_back({std::move(name), std::move(value), frame, score});
    };
    add("area without words", candidate("AXTextArea", composerFrame), window, 135);
    auto composer = candidate("AXTextArea", composerFrame);
    composer.identifier = "Composer";
    add("area named composer", composer, window, 255);
    // A field needs words: the place that earns a text area 135 earns it no score.
    add("field without words", candidate("AXTextField", composerFrame), window, std::nullopt);
    add("area without words or frame", candidate("AXTextArea"), window, std::nullopt);
    add("area without a window frame", candidate("AXTextArea", composerFrame), std::nullopt, 85);
    auto search = candidate("AXTextField");
    search.placeholder = "Search";
    add("search field", search, window, 80);
    // This placeholder holds words of both kinds. It scores 155, less than the 165 of the search
    // word alone at the same place in the next case, so the two kinds do not add up.
    auto both = candidate("AXTextField", composerFrame);
    both.placeholder = "Search or ask anything";
    add("conversation beats utility", both, window, 155);
    auto low = search;
    // The place adds 85 to the 80 points of the search word.
    low.frame = composerFrame;
    add("search field low and wide", low, window, 165);
    // One sensitive word outweighs role and place: the same area without it scores 135.
    auto apiKey = candidate("AXTextArea", composerFrame);
    apiKey.description = "Your API Key";
    add("api key in any case", apiKey, window, std::nullopt);
    auto password = candidate("AXTextArea", composerFrame);
    // The candidate's own fields hold no such word here; one in its context is enough to exclude
    // it.
    password.context = "设置 密码";
    add("sensitive context", password, window, std::nullopt);
    // A copy of the composer that scored 255, so the lost score comes from the disabled state
    // alone.
    auto disabled = composer;
    disabled.enabled = false;
    add("disabled", disabled, window, std::nullopt);
    // Its middle lies at 2.5 % of the window height, (10 + 15) / 1000. Without words an area up
    // there has no score; the title Chat brings it to 140.
    auto top = candidate("AXTextArea", Rect{0, 10, 300, 30});
    add("high in the window", top, window, std::nullopt);
    top.title = "Chat";
    add("chat high in the window", top, window, 140);
    auto other = composer;
    other.role = "";
    add("not a text input", other, window, std::nullopt);
    for (const auto& entry : cases) {
        EXPECT_EQ(AccessibilityTextFinder::scoreTextCandidate(entry.candidate, entry.window),
                  entry.score)
            << entry.name;
    }
}

// A tie goes to the lower index, so two equal search fields give 0. With chat and search the
// answer is 1, because the chat field has no score here, as the third check shows. No eligible
// candidate and no candidate at all both give an empty result.
TEST(AccessibilityTextScoring, TheFirstOfEqualBestCandidatesWins) {
    auto chat = candidate("AXTextField");
    chat.title = "chat";
    auto search = candidate("AXTextField");
    search.title = "search";
    using Best = std::optional<std::size_t>;
    EXPECT_EQ(AccessibilityTextFinder::bestTextCandidateIndex({search, search}, {}), Best(0));
    EXPECT_EQ(AccessibilityTextFinder::bestTextCandidateIndex({chat, search}, {}), Best(1));
    EXPECT_EQ(AccessibilityTextFinder::bestTextCandidateIndex({chat}, {}), Best());
    EXPECT_EQ(AccessibilityTextFinder::bestTextCandidateIndex({}, {}), Best());
}

TEST(AccessibilityTextScoring, SensitiveWords) {
    for (const auto* text : {"Password", "API key", "your TOKEN", "银行卡号", "Credit Card"}) {
        EXPECT_TRUE(AccessibilityTextFinder::containsSensitiveWord(text)) << text;
    }
    // Near misses: the space keeps "pass code" from matching, 密 is just one character of the 密码
    // that excludes a context above, and an empty text matches nothing.
    for (const auto* text : {"", "message", "pass code", "密"}) {
        EXPECT_FALSE(AccessibilityTextFinder::containsSensitiveWord(text)) << text;
    }
}

// The expected keys add up from three parts: 1,000,000 for a text input, 100,000 for a frame
// inside the root, and up to 10,000 for how low its middle lies. The text area from 180 to 200 in
// a root 200 high has its middle at 95 %, which gives 1,000,000 + 100,000 + 9,500.
TEST(AccessibilityWalk, OrderKeys) {
    const Rect root{0, 0, 100, 200};
    const auto key = [&](std::optional<AccessibleRole> role, std::optional<Rect> frame,
                         std::optional<Rect> rootFrame) {
        return AccessibilityTextFinder::traversalOrderKey(role, frame, rootFrame);
    };
    EXPECT_EQ(key(AccessibleRole::textArea, std::nullopt, root), 1'000'000);
    // An empty root has no height to measure against, so just the role counts, as it does without
    // a frame.
    EXPECT_EQ(key(AccessibleRole::textField, Rect{0, 0, 10, 10}, Rect{}), 1'000'000);
    // The middle is at 100 of 200, half way down: 100,000 + 5,000.
    EXPECT_EQ(key(AccessibleRole::other, Rect{0, 90, 10, 20}, root), 105'000);
    EXPECT_EQ(key(AccessibleRole::textArea, Rect{0, 180, 10, 20}, root), 1'109'500);
    // Below the root the position is held at 100 % and worth 10,000, but the 100,000 for lying
    // inside is gone. Above the root both parts are 0.
    EXPECT_EQ(key(AccessibleRole::other, Rect{0, 500, 10, 20}, root), 10'000);
    EXPECT_EQ(key(AccessibleRole::other, Rect{0, -500, 10, 20}, root), 0);
    EXPECT_EQ(key(std::nullopt, std::nullopt, std::nullopt), 0);
}

class AccessibilityFinderTest : public ::testing::Test {
  protected:
    // Keeps the order of the walk. A context carries the names on the way down, so it shows which
    // input was found and through which parent.
    std::vector<std::string> contexts(const std::vector<TextCandidateElement>& found) {
        std::vector<std::string> result;
        for (const auto& entry : found) {
            result.push_back(entry.candidate.context);
        }
        return result;
    }

    // The finder is constructed from the tree and the logger, and members are initialised in the
    // order they are declared, so these two come first.
    FakeAccessibilityTree tree;
    core::MemoryLogger logger;
    AccessibilityTextFinder finder{tree, logger, [](std::int32_t processId) {
                                       return processId == kProcess
                                                  ? std::optional<std::string>("org.example.Chat")
                                                  : std::nullopt;
                                   }};
};

// Bottom is visited before Top because it lies lower. Notes hangs under both and is reported once,
// with the context of Bottom, the parent that is reached first.
TEST_F(AccessibilityFinderTest, TheWalkVisitsInputsLowInTheWindowFirstAndEachElementOnce) {
    const auto app = tree.addApplication(kProcess);
    const auto window = tree.add(app, windowNode("Main", {0, 0, 750, 1000}));
    const auto top = tree.add(window, element(AccessibleRole::other, "Top", Rect{0, 0, 750, 100}));
    Node selected = element(AccessibleRole::other, "Bottom", Rect{0, 700, 750, 300});
    // Selection counts for what lies below it: the last check expects no selected context for
    // Search, whose parent Top is not selected.
    selected.states.selected = true;
    const auto bottom = tree.add(window, selected);
    tree.add(top, element(AccessibleRole::textField, "Search", Rect{0, 10, 300, 30}));
    tree.add(bottom, element(AccessibleRole::textArea, "message input", Rect{0, 900, 600, 60}));
    const auto shared = tree.add(top, element(AccessibleRole::textArea, "Notes"));
    tree.alsoChildOf(bottom, shared);
    Node broken = element(AccessibleRole::textArea, "Broken");
    // An element that cannot be read is left out without spoiling the walk; the other three inputs
    // are still found.
    broken.unreadable = true;
    tree.add(bottom, broken);

    const auto found = finder.collectTextCandidates(tree.handle(window));
    EXPECT_EQ(contexts(found), (Strings{"Main Main Bottom message input", "Main Main Bottom Notes",
                                        "Main Main Top Search"}));
    // Ends the test here if the count is wrong, since the lines below index into the result.
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[0].candidate,
              (AccessibilityTextCandidate{"AXTextArea", "", "message input", "", "", "",
                                          "Main Main Bottom message input", Rect{0, 900, 600, 60},
                                          true, false, true}));
    EXPECT_FALSE(found[2].candidate.selectedContext);
}

TEST_F(AccessibilityFinderTest, TheWalkStopsAfterItsLimitAndCutsContexts) {
    const auto app = tree.addApplication(kProcess);
    const auto window = tree.add(app, windowNode(std::string(600, 'w'), {0, 0, 100, 100}));
    for (int index = 0; index < 6000; ++index) {
        tree.add(window, element(AccessibleRole::textArea, "x"));
    }
    // Counts from here on, so that the number checked below belongs to this one walk.
    tree.resetCounters();
    const auto found = finder.collectTextCandidates(tree.handle(window));
    EXPECT_EQ(tree.childrenReads(), AccessibilityTextFinder::kWalkLimit);
    // The window is itself one of the visited elements, which leaves one visit fewer for its text
    // areas.
    EXPECT_EQ(found.size(), AccessibilityTextFinder::kWalkLimit - 1);
    // The 600 letters of the window's name are cut to 512 before the input's own name is joined
    // on, so the input's words survive the cut.
    EXPECT_EQ(found.front().candidate.context, std::string(512, 'w') + " x");
}

TEST_F(AccessibilityFinderTest, LeavesNeedNoFrameOnlyWhereTheTreeIsKnownToStayUnderTheLimit) {
    // Leaves low in the window come before a panel above it, which the walk reaches last: past
    // the limit it never gets there, whatever order the leaves take.
    struct Case {
        std::string name;
        int leaves;
        Strings contexts;
        // How many frame reads fewer the walk with known descendant counts makes.
        std::size_t framesSaved;
    };
    const std::vector<Case> cases{
        {"small tree", 30, {"Main Main Panel message input"}, 30},
        {"tree past the limit", int(AccessibilityTextFinder::kWalkLimit), {}, 0},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        // Both cases use the same process id. The walk starts at this case's window, so the
        // application of the earlier case does not mix in.
        const auto app = tree.addApplication(kProcess);
        const auto window = tree.add(app, windowNode("Main", {0, 0, 100, 100}));
        for (int index = 0; index < test.leaves; ++index) {
            // By the sums in OrderKeys a leaf gets 100,000 + 8,050, its middle being at 80.5 of
            // 100, while the panel above the window gets 0 and comes last.
            tree.add(window, element(AccessibleRole::other, "", Rect{0, 80, 100, 1}));
        }
        const auto panel =
            tree.add(window, element(AccessibleRole::other, "Panel", Rect{0, -50, 100, 10}));
        tree.add(panel, element(AccessibleRole::textArea, "message input", Rect{0, -50, 100, 10}));

        std::vector<std::vector<TextCandidateElement>> walks;
        std::vector<std::size_t> frameReads;
        // Walks the same tree without the counts and then with them. Knowing them may save reads
        // but must not change which inputs are found or their order.
        for (const bool known : {false, true}) {
            tree.setKnowsDescendantCounts(known);
            tree.resetCounters();
            walks.push_back(finder.collectTextCandidates(tree.handle(window)));
            frameReads.push_back(tree.frameReads());
        }
        tree.setKnowsDescendantCounts(false);
        EXPECT_EQ(contexts(walks[1]), test.contexts);
        ASSERT_EQ(walks[0].size(), walks[1].size());
        for (std::size_t index = 0; index < walks[0].size(); ++index) {
            EXPECT_TRUE(desktop::sameElement(walks[0][index].element, walks[1][index].element));
            EXPECT_EQ(walks[0][index].candidate, walks[1][index].candidate);
        }
        // In the small tree one read is saved for each of the 30 leaves. The numbers are unsigned,
        // so a second walk that read more than the first would wrap to a huge value and fail as
        // well.
        EXPECT_EQ(frameReads[0] - frameReads[1], test.framesSaved);
    }
}

TEST_F(AccessibilityFinderTest, FocusesTheMessageInputRatherThanTheSearchField) {
    const auto app = tree.addApplication(kProcess);
    const auto window = tree.add(app, windowNode("Chat", {0, 0, 800, 1000}));
    const auto search =
        tree.add(window, element(AccessibleRole::textField, "Search", Rect{0, 10, 800, 30}));
    const auto message =
        tree.add(window, element(AccessibleRole::textArea, "message input", Rect{0, 900, 800, 80}));
    // The search field holds the focus at the start, so having the focus already is not enough
    // when another input scores better.
    tree.setFocused(search);
    EXPECT_TRUE(finder.focusBestTextInput(kProcess, true));
    EXPECT_EQ(tree.requests(), (Strings{"focus " + std::to_string(message)}));
    // A scan that finds its input writes no line, although logging was asked for.
    EXPECT_TRUE(logger.messages().empty());
    // Already focused: nothing more is asked.
    EXPECT_TRUE(finder.focusBestTextInput(kProcess, true));
    EXPECT_EQ(tree.requests().size(), 1u);
}

// The focus is requested first, and a press follows if the input did not take it. The result says
// whether the focus arrived in the end, not whether the requests went out.
TEST_F(AccessibilityFinderTest, FocusPolicies) {
    struct Case {
        FakeAccessibilityTree::FocusPolicy policy;
        bool focused;
        Strings requests;
    };
    using Policy = FakeAccessibilityTree::FocusPolicy;
    for (const auto& [policy, focused, requests] :
         {Case{Policy::acceptsFocus, true, {"focus 2"}},
          Case{Policy::needsPress, true, {"focus 2", "press 2"}},
          Case{Policy::ignores, false, {"focus 2", "press 2"}}}) {
        // A new tree for each case starts with no requests and repeats the node numbers: the input
        // is the third node added, and the requests name it 2.
        FakeAccessibilityTree rowTree;
        AccessibilityTextFinder rowFinder(rowTree, logger, {});
        const auto app = rowTree.addApplication(kProcess);
        const auto window = rowTree.add(app, windowNode("Chat", {0, 0, 800, 1000}));
        Node input = element(AccessibleRole::textArea, "chat", Rect{0, 900, 800, 80});
        input.focusPolicy = policy;
        rowTree.add(window, input);
        EXPECT_EQ(rowFinder.focusBestTextInput(kProcess, false), focused);
        EXPECT_EQ(rowTree.requests(), requests);
    }
}

TEST_F(AccessibilityFinderTest, AWindowWhoseBestRefusesTheFocusIsLeftForTheNext) {
    const auto app = tree.addApplication(kProcess);
    // Added first but not active, so the active window is tried before it whatever their order in
    // the tree.
    const auto later = tree.add(app, windowNode("Later", {0, 0, 800, 1000}, false));
    const auto active = tree.add(app, windowNode("Active", {0, 0, 800, 1000}));
    Node stubborn = element(AccessibleRole::textArea, "composer", Rect{0, 900, 800, 80});
    stubborn.focusPolicy = FakeAccessibilityTree::FocusPolicy::ignores;
    const auto first = tree.add(active, stubborn);
    tree.add(active, element(AccessibleRole::textArea, "chat", Rect{0, 900, 800, 80}));
    const auto second =
        tree.add(later, element(AccessibleRole::textArea, "chat", Rect{0, 900, 800, 80}));
    // One candidate is tried in each window. After the composer has refused both focus and press,
    // the chat area beside it is passed over and the next window is asked.
    EXPECT_TRUE(finder.focusBestTextInput(kProcess, true));
    const auto id = [](auto value) { return std::to_string(value); };
    EXPECT_EQ(tree.requests(),
              (Strings{"focus " + id(first), "press " + id(first), "focus " + id(second)}));
}

TEST_F(AccessibilityFinderTest, AScanWithoutInputsLogsWhatItFound) {
    const auto app = tree.addApplication(kProcess);
    const auto window = tree.add(app, windowNode("Profile", {0, 0, 800, 1000}));
    // Low and wide, but its name has no word that scores, so it counts as a candidate and is not
    // eligible.
    tree.add(window, element(AccessibleRole::textField, "Name", Rect{0, 900, 800, 30}));
    tree.add(window, element(AccessibleRole::textField, "API key", Rect{0, 500, 800, 30}));
    // The name would suit a message input, yet a password field does not become eligible by it.
    tree.add(window, element(AccessibleRole::passwordText, "message", Rect{0, 900, 800, 30}));
    tree.add(app, windowNode("Empty", {0, 0, 800, 1000}, false));
    EXPECT_FALSE(finder.focusBestTextInput(kProcess, false));
    // The same failed scan stays silent when logging is not asked for.
    EXPECT_TRUE(logger.messages().empty());
    EXPECT_FALSE(finder.focusBestTextInput(kProcess, true));
    // No application has this id, so the counts are zero and the missing name is written as
    // unknown.
    EXPECT_FALSE(finder.focusBestTextInput(7, true));
    EXPECT_EQ(logger.messages(),
              (Strings{"APP FOCUS scan bundle=org.example.Chat windows=2 candidates=2 eligible=0 "
                       "excluded_sensitive=1",
                       "APP FOCUS scan bundle=unknown windows=0 candidates=0 eligible=0 "
                       "excluded_sensitive=0"}));
    EXPECT_TRUE(tree.requests().empty());
}

// Attempt 0 is logged whatever its result, later attempts just for the first success of a process.
// Process 1 therefore logs its success at attempt 2, stays silent at 3, and logs again when a new
// series starts at 0.
TEST_F(AccessibilityFinderTest, SwitchingOnFullTreesLogsTheFirstAttemptAndFirstSuccesses) {
    using Result = desktop::AccessibilitySwitchResult;
    struct Case {
        std::int32_t processId;
        int attempt;
        Result result;
        bool success;
        std::optional<std::string> line;
    };
    const auto line = [](std::int32_t processId, int attempt, const char* result) {
        return "APP FOCUS manual_accessibility bundle=app" + std::to_string(processId) +
               " attempt=" + std::to_string(attempt) + " result=" + result;
    };
    for (const auto& [processId, attempt, result, success, expected] : {
             Case{1, 0, Result::attributeUnsupported, false, line(1, 0, "attribute_unsupported")},
             Case{1, 1, Result::cannotComplete, false, std::nullopt},
             Case{1, 2, Result::success, true, line(1, 2, "success")},
             Case{1, 3, Result::success, true, std::nullopt},
             Case{1, 0, Result::success, true, line(1, 0, "success")},
             Case{2, 1, Result::apiDisabled, false, std::nullopt},
             Case{2, 0, Result::notImplemented, false, line(2, 0, "not_implemented")},
             Case{2, 0, Result::invalidElement, false, line(2, 0, "invalid_element")},
         }) {
        // Empties the log but not the finder's memory of switched processes, on which the later
        // cases of process 1 depend.
        logger.clear();
        tree.setSwitchResult(result);
        EXPECT_EQ(finder.enableEnhancedAccessibility(processId, "app" + std::to_string(processId),
                                                     attempt),
                  success);
        EXPECT_EQ(logger.messages(), expected ? Strings{*expected} : Strings{})
            << processId << " " << attempt;
    }
    // Eight cases, eight requests: a process that was already switched is asked again, so the
    // memory decides about logging alone.
    EXPECT_EQ(tree.requests().size(), 8u);
}

TEST_F(AccessibilityFinderTest, TheSwitchedProcessesStartOverPastTheirLimit) {
    for (std::int32_t processId = 1; processId <= 64; ++processId) {
        // Attempt 1 matters: attempt 0 is logged in any case and would hide whether a process
        // counts as new.
        finder.enableEnhancedAccessibility(processId, "app", 1);
    }
    logger.clear();
    // The 65th process empties the set: process 1 counts as new again, 65 does not.
    finder.enableEnhancedAccessibility(65, "app", 1);
    finder.enableEnhancedAccessibility(1, "app", 1);
    finder.enableEnhancedAccessibility(65, "app", 1);
    EXPECT_EQ(logger.messages(),
              (Strings{"APP FOCUS manual_accessibility bundle=app attempt=1 result=success",
                       "APP FOCUS manual_accessibility bundle=app attempt=1 result=success"}));
}

}  // namespace
}  // namespace farvox::automation
