// Learning and focusing text inputs on an in-memory desktop, in virtual time.
#include <gtest/gtest.h>

#include <functional>

#include "macro-platform/AccessibilityFocusController.h"
#include "macro-platform/FocusProfileService.h"
#include "platform/core/ManualScheduler.h"
#include "platform/fake/FakeAccessibilityTree.h"
#include "platform/fake/FakeApplicationCatalog.h"
#include "platform/fake/FakeWindowSystem.h"
#include "platform/testsupport/ScratchFolder.h"

using namespace farvox::macro;
using farvox::core::WallTime;
using farvox::desktop::AccessibleRole;
using farvox::desktop::Rect;
using farvox::fake::element;
using farvox::fake::FakeAccessibilityTree;
using NodeId = FakeAccessibilityTree::NodeId;
using Strings = std::vector<std::string>;
using Ids = std::vector<NodeId>;
using Reason = FocusProfileInvalidationReason;

namespace {

// Needed for characters of several bytes, because the string constructor can only repeat a single
// char. Zero times gives an empty string.
std::string repeated(const std::string& text, std::size_t times) {
    std::string result;
    for (std::size_t i = 0; i < times; ++i) {
        result += text;
    }
    return result;
}

// This number links the fakes: the catalog maps it to kMail, the window system lists windows under
// it, and the tree's application node carries it. Changing it in only one of them cuts a focused
// field off from its application, which one of the learning failures relies on.
constexpr std::int32_t kMailProcess = 700;
const std::string kMail = "org.example.Mail";
// The origin is off zero, so a normalized frame comes out right only if the window's origin is
// subtracted before dividing by its size.
constexpr Rect kWindowFrame{100, 50, 1000, 800};

// Joins the fake tree, application catalog, window system and manual clock under one controller.
// Tests build a desktop with window(), group() and field(), then either learn from the focused
// node or focus a hand-written profile, and compare the result with the requests the fakes
// recorded. Members are declared in order of dependency: applications_ is constructed from
// scheduler_, and the controller, made from all the others, is destroyed first.
class FocusControllerTest : public ::testing::Test {
  protected:
    FocusControllerTest() {
        applications_.setRunning(kMail, kMailProcess);
        applications_.setRunning("org.example.Editor", 800);
        // Both pointers are null until this call, so it has to come before anything that uses the
        // tree or the controller.
        reset();
        // Windows 7 and 9 belong to the mail process and 8 to the editor, so a test can tell
        // whether raising one application leaves the other's window alone.
        windows_.setWindows({{7, kMailProcess, 0, kWindowFrame},
                             {8, 800, 0, kWindowFrame},
                             {9, kMailProcess, 0, kWindowFrame}});
    }

    // Adds to the current app_, so a node id kept from before a reset() must not be mixed with the
    // new tree.
    NodeId window(std::string title, Rect frame = kWindowFrame) {
        return tree_->add(app_, element(AccessibleRole::window, std::move(title), frame));
    }
    // Without a frame the field has no geometry to compare, so its score comes from its texts
    // alone.
    NodeId field(NodeId parent, std::string name, std::optional<Rect> frame = std::nullopt,
                 AccessibleRole role = AccessibleRole::textField) {
        return tree_->add(parent, element(role, std::move(name), frame));
    }
    NodeId group(NodeId parent, std::string name = "") {
        return tree_->add(parent, element(AccessibleRole::other, std::move(name)));
    }

    // Learns from whatever holds the focus, so the focus is set first. Passing an earlier profile
    // as `replacing` is optional, and the default learns a new one.
    LearnedFocusProfile learn(NodeId focused,
                              const std::optional<LearnedFocusProfile>& replacing = {}) {
        tree_->setFocused(focused);
        return controller_->learnFocusedTarget("mail.body", "Body", kMail, replacing);
    }

    // Runs a learning attempt that has to fail and hands back its error, so that a test can
    // compare both value and text. An exception of another type passes through and fails the test
    // by itself.
    FocusLearningError learningError(const std::string& expected = kMail) {
        try {
            controller_->learnFocusedTarget("mail.body", "Body", expected);
        } catch (const FocusLearningError& error) {
            return error;
        }
        // This failure does not stop the test, and the function still has to return something. The
        // value below is only a filler, and the test is already marked as failed.
        ADD_FAILURE() << "learning succeeded";
        return FocusLearningError::noFocusedElement();
    }

    // A text field titled "Body" in a window of that title: 240 points for a field that has both.
    static FocusTargetFingerprint bodyField(std::string windowTitle = "Inbox") {
        // The role has to equal the candidate's role, so this target fits nodes made by field()
        // with its default role but not a text area of the same name. The 240 points are 140 for
        // the title and 100 for the window title.
        FocusTargetFingerprint target;
        target.role = "AXTextField";
        target.title = "Body";
        target.windowTitle = std::move(windowTitle);
        return target;
    }

    // A profile of the mail application whose target is `target`.
    static LearnedFocusProfile profileOf(FocusTargetFingerprint target) {
        LearnedFocusProfile profile;
        profile.id = "mail.body";
        profile.displayName = "Body";
        profile.bundleIdentifier = kMail;
        profile.target = std::move(target);
        return profile;
    }

    // A fresh desktop tree with the mail application and nothing else.
    void reset() {
        // The tree is replaced before the controller because the new controller is built on
        // *tree_. Node ids start again at 0 with the application, so the first window added
        // afterwards is app_ + 1.
        tree_ = std::make_unique<FakeAccessibilityTree>();
        controller_ = std::make_unique<AccessibilityFocusController>(*tree_, applications_,
                                                                     windows_, scheduler_);
        app_ = tree_->addApplication(kMailProcess);
    }

    farvox::core::ManualScheduler scheduler_;
    farvox::fake::FakeApplicationCatalog applications_{scheduler_};
    farvox::fake::FakeWindowSystem windows_;
    std::unique_ptr<FakeAccessibilityTree> tree_;
    std::unique_ptr<AccessibilityFocusController> controller_;
    NodeId app_ = 0;
};

// Checks each learned property once: labels are copied as they are, the role is stored under its
// AX name, the context comes from the ancestors, and the frame is stored relative to the window.
TEST_F(FocusControllerTest, LearnsTheFocusedFieldWithItsAncestorsAndFrame) {
    const auto mail = window("Inbox");
    const auto pane = group(mail, "Reply pane");
    // An unnamed group between field and pane adds neither text nor an extra space to the expected
    // context.
    const auto form = group(pane);
    auto node = element(AccessibleRole::textArea, "Body", Rect{300, 450, 500, 200});
    node.labels.identifier = "body";
    node.labels.description = "Message text";
    node.labels.help = "Type the reply";
    node.labels.placeholder = "Write here";
    const auto body = tree_->add(form, node);

    // Moves the clock off its starting value, so the timestamps below can only match if they were
    // read at the time of learning.
    scheduler_.advance(std::chrono::seconds(5));
    const auto profile = learn(body);
    EXPECT_EQ(profile.id, "mail.body");
    EXPECT_EQ(profile.displayName, "Body");
    EXPECT_EQ(profile.bundleIdentifier, kMail);
    EXPECT_EQ(profile.revision, 1);
    EXPECT_EQ(profile.createdAt, scheduler_.now());
    EXPECT_EQ(profile.updatedAt, scheduler_.now());
    EXPECT_EQ(profile.lastTest, std::nullopt);
    FocusTargetFingerprint expected;
    expected.role = "AXTextArea";
    expected.identifier = "body";
    expected.title = "Body";
    expected.elementDescription = "Message text";
    expected.help = "Type the reply";
    expected.placeholder = "Write here";
    // Nearest ancestor first; the window's own title ends the walk.
    expected.context = "Reply pane Inbox";
    expected.windowTitle = "Inbox";
    // Relative to the window at (100, 50) of 1000 by 800: x is (300 - 100) / 1000 = 0.2, y is (450
    // - 50) / 800 = 0.5, width is 500 / 1000 = 0.5 and height is 200 / 800 = 0.25.
    expected.normalizedFrame = NormalizedFocusFrame{0.2, 0.5, 0.5, 0.25};
    EXPECT_EQ(profile.target, expected);
    EXPECT_EQ(tree_->requests(), Strings{}) << "learning changes nothing";
}

// Seven groups and the window make eight ancestors, so the window's title just gets into the
// context; with an eighth group it drops out. For the long labels, " Draft" takes 6 of the 512
// characters and leaves 506 for the end of the label. Counted in bytes, the accented case would
// keep far fewer characters.
TEST_F(FocusControllerTest, TheAncestorWalkStopsAfterEightAndKeepsTheLast512Characters) {
    struct Case {
        const char* name;
        int groupsBetween;  // between the window and the field
        std::string groupLabel;
        std::string expectedContext;
        std::string expectedWindowTitle;
    };
    const std::string long600(600, 'x');
    const std::vector<Case> cases{
        {"window within reach", 7, "g", "g g g g g g g Draft", "Draft"},
        // The window is the ninth ancestor: its title stays out of the context, and the window
        // is still known from the field itself.
        {"window out of reach", 8, "g", "g g g g g g g g", "Draft"},
        {"long context cut at its end", 1, long600, std::string(512 - 6, 'x') + " Draft", "Draft"},
        // "é" written as e and a combining accent: one character of three bytes.
        {"characters, not bytes", 1, repeated("e\u0301", 600),
         repeated("e\u0301", 512 - 6) + " Draft", "Draft"},
    };
    for (const auto& c : cases) {
        // Each case has its own tree and controller, while the fixture's catalog still maps the
        // process to kMail. The fixture's own tree_ plays no part here.
        FakeAccessibilityTree tree;
        const auto app = tree.addApplication(kMailProcess);
        auto parent = tree.add(app, element(AccessibleRole::window, "Draft", kWindowFrame));
        for (int i = 0; i < c.groupsBetween; ++i) {
            parent = tree.add(parent, element(AccessibleRole::other, c.groupLabel));
        }
        // The field's own name differs from the group labels, so it would show up in the context
        // if the walk began at the field instead of its parent.
        tree.setFocused(tree.add(parent, element(AccessibleRole::textField, "Subject")));
        AccessibilityFocusController controller(tree, applications_, windows_, scheduler_);
        const auto profile = controller.learnFocusedTarget("id", "Subject", kMail);
        EXPECT_EQ(profile.target.context, c.expectedContext) << c.name;
        EXPECT_EQ(profile.target.windowTitle, c.expectedWindowTitle) << c.name;
    }
}

TEST_F(FocusControllerTest, AWindowWithoutAreaGivesNoNormalizedFrame) {
    // One frame has no width and the other no height. Each is a divisor in the normalized frame,
    // so either one at zero means that no frame is stored, while the rest of the profile is still
    // learned.
    for (const auto& frame : {Rect{0, 0, 0, 800}, Rect{0, 0, 1000, 0}}) {
        FakeAccessibilityTree tree;
        const auto app = tree.addApplication(kMailProcess);
        const auto mail = tree.add(app, element(AccessibleRole::window, "Inbox", frame));
        tree.setFocused(
            tree.add(mail, element(AccessibleRole::textField, "Subject", Rect{10, 10, 100, 20})));
        AccessibilityFocusController controller(tree, applications_, windows_, scheduler_);
        EXPECT_EQ(controller.learnFocusedTarget("id", "Subject", kMail).target.normalizedFrame,
                  std::nullopt);
    }
}

// Several cases break two rules at once, and the expected error shows which rule is checked first:
// permission, then focus, then application, then role, then enabled state, then sensitive text.
// Reordering the checks in the controller changes the error a user sees.
TEST_F(FocusControllerTest, LearningFailsInOrderWithItsTexts) {
    struct Case {
        const char* name;
        std::function<void(FakeAccessibilityTree::Node& focused)> setUp;
        std::string expected;
        FocusLearningError error;
        std::string text;
    };
    const std::vector<Case> cases{
        {"accessibility off, even with nothing focused",
         [&](auto&) {
             // Both conditions fail here, and the permission error has to win over the missing
             // focus.
             tree_->setAvailable(false);
             tree_->setFocused(std::nullopt);
         },
         kMail, FocusLearningError::accessibilityPermissionDenied(), "尚未授予辅助功能权限"},
        {"nothing focused", [&](auto&) { tree_->setFocused(std::nullopt); }, kMail,
         FocusLearningError::noFocusedElement(), "没有检测到已聚焦的输入框"},
        {"another application's field, before its role",
         [](auto& node) { node.role = AccessibleRole::other; }, "org.example.Editor",
         FocusLearningError::applicationMismatch("org.example.Editor", kMail),
         "当前输入框属于 org.example.Mail，不是 org.example.Editor"},
        {"a process without an application", [&](auto&) { applications_.setRunning(kMail, 9999); },
         kMail, FocusLearningError::applicationMismatch(kMail, std::nullopt),
         "当前输入框属于 未知 App，不是 org.example.Mail"},
        {"a button", [](auto& node) { node.roleName = "push button"; }, kMail,
         FocusLearningError::unsupportedFocusedRole("push button"),
         "当前焦点不是可学习的文本输入框：push button"},
        {"a password field with a harmless label",
         [](auto& node) {
             // The role alone causes the refusal: the error is about the role, not about sensitive
             // text, and it carries the AX name of the role.
             node.role = AccessibleRole::passwordText;
             node.labels.name = "Geheimzahl";
         },
         kMail, FocusLearningError::unsupportedFocusedRole("AXSecureTextField"),
         "当前焦点不是可学习的文本输入框：AXSecureTextField"},
        {"disabled and sensitive",
         [](auto& node) {
             // The name would be refused as sensitive too, so getting disabledElement shows that
             // the enabled state is checked earlier.
             node.states.enabled = false;
             node.labels.name = "Password";
         },
         kMail, FocusLearningError::disabledElement(), "当前输入框不可用"},
        {"sensitive name", [](auto& node) { node.labels.name = "Search mail"; }, kMail,
         FocusLearningError::sensitiveTargetRejected(),
         "不能学习搜索、设置、密码、Token 等敏感输入框"},
        {"nothing to recognise it by",
         [&](auto& node) {
             // With the field's name blank and the window's title empty, no text is left to find
             // the field by later. This is reported with the same error as a sensitive text.
             node.labels.name = " ";
             // app_ + 1 is the window, the first node added after reset().
             tree_->node(app_ + 1).labels.name = "";
         },
         kMail, FocusLearningError::sensitiveTargetRejected(),
         "不能学习搜索、设置、密码、Token 等敏感输入框"},
    };
    for (const auto& c : cases) {
        reset();
        // The catalog outlives reset(), so this undoes the case that moved kMail to process 9999.
        // Without it the later cases would all end in an application mismatch.
        applications_.setRunning(kMail, kMailProcess);
        const auto focused = field(window("Inbox"), "Subject");
        tree_->setFocused(focused);
        // Runs after the focus is set, because some cases take the focus away again.
        c.setUp(tree_->node(focused));
        const auto error = learningError(c.expected);
        EXPECT_EQ(error, c.error) << c.name;
        EXPECT_EQ(error.description(), c.text) << c.name;
    }
    // The window's title is part of what is checked.
    reset();
    // The field and its group carry harmless texts. "Settings" reaches the check through the
    // ancestor walk, which adds the window's title to the context.
    tree_->setFocused(field(group(window("Settings")), "Subject"));
    EXPECT_EQ(learningError(), FocusLearningError::sensitiveTargetRejected());
}

TEST_F(FocusControllerTest, SearchesDepthFirstWithTheLastFoundSiblingFirstAndEachElementOnce) {
    const auto mail = window("Inbox");
    // The children of the window are a, then b, so b is examined first. Under b the later child a1
    // comes before b1. Back under a, a2 is expanded with its field, and a1 is skipped because it
    // was already seen under b.
    const auto a = group(mail, "a");
    const auto b = group(mail, "b");
    const auto a1 = group(a, "a1");
    const auto a2 = group(a, "a2");
    const auto b1 = group(b, "b1");
    tree_->alsoChildOf(b, a1);     // reported twice: examined once, under b (examined first)
    tree_->alsoChildOf(b1, mail);  // the window itself is never examined again
    const auto body = field(a2, "Body");
    // Clears what the tree has counted so far, so expanded() lists only the nodes of the search
    // below.
    tree_->resetCounters();
    const auto result = controller_->focus(profileOf(bodyField()), false);
    EXPECT_TRUE(result.isSuccessful);
    EXPECT_EQ(tree_->expanded(), (Ids{app_, mail, b, a1, b1, a, a2, body}));
}

// The active window is searched first and the others follow in the order the tree reports them.
// The limit applies per window: using it up in one window does not end the search in the next.
TEST_F(FocusControllerTest, SearchesEachWindowOnceActiveFirstAndAtMost4000ElementsEach) {
    const auto first = window("First");
    const auto second = window("Inbox");
    const auto third = window("Inbox");
    // Makes the window that was added second the first one searched.
    tree_->node(second).states.active = true;
    // 4,100 elements in the second window, in one long chain.
    std::vector<NodeId> chain{second};
    for (int i = 0; i < 4100; ++i) {
        chain.push_back(group(chain.back()));
    }
    // Out of reach at the chain's end, or the two would be ambiguous; the same field in the
    // third window is found.
    field(chain.back(), "Body");
    const auto body = field(third, "Body");
    tree_->resetCounters();
    EXPECT_EQ(controller_->focus(profileOf(bodyField()), false),
              (FocusOperationResult{true, std::nullopt, 240}));
    const auto expanded = tree_->expanded();
    // The chain starts with the window itself, so the window counts as one of the 4000 and the
    // last 101 of the 4101 nodes are not reached.
    const Ids secondPart(chain.begin(), chain.begin() + 4000);
    Ids expected{app_};
    expected.insert(expected.end(), secondPart.begin(), secondPart.end());
    expected.insert(expected.end(), {first, third, body});
    EXPECT_EQ(expanded, expected);
    // Only the winning field gets a request, and one is enough because it takes the focus at once.
    EXPECT_EQ(tree_->requests(), Strings{"focus " + std::to_string(body)});
}

// The lead over the runner-up has to be at least 40 points: 39 is refused as ambiguous and 40 is
// accepted. The best score is reported in both cases.
TEST_F(FocusControllerTest, RefusesCandidatesWithinTheMarginAndFocusesAClearLead) {
    // Identifier and window title match for both fields (600); the frames differ by d, which
    // costs 120·d of the geometry's 120.
    struct Case {
        double offset;
        FocusOperationResult result;
        bool focused;
    };
    // In a window 1000 wide, an offset of 325.5 is a distance of 0.3255 and costs 39.06 points, so
    // 680.94 rounds to 681. An offset of 337.5 costs 40.5, and 679.5 rounds to 680.
    const std::vector<Case> cases{
        {325.5, {false, Reason::ambiguousCandidates, 720}, false},  // 720 against 681
        {337.5, {true, std::nullopt, 720}, true},                   // 720 against 680
    };
    for (const auto& c : cases) {
        reset();
        const auto mail = window("Inbox", {0, 0, 1000, 1000});
        // The empty name keeps the title from adding points, so only identifier, window title and
        // frame count.
        auto best = element(AccessibleRole::textArea, "", Rect{100, 100, 300, 50});
        best.labels.identifier = "body";
        const auto bestId = tree_->add(mail, best);
        // The second field is a copy of the first with only x moved, which leaves the frame as the
        // sole difference between the two.
        best.frame->x += c.offset;
        tree_->add(mail, best);
        FocusTargetFingerprint target;
        target.role = "AXTextArea";
        target.identifier = "body";
        target.windowTitle = "Inbox";
        // Exactly the first field's frame divided by the window's 1000 by 1000, so that field
        // earns the full 120 points for geometry.
        target.normalizedFrame = NormalizedFocusFrame{0.1, 0.1, 0.3, 0.05};
        EXPECT_EQ(controller_->focus(profileOf(target), false), c.result) << c.offset;
        EXPECT_EQ(tree_->requests(),
                  c.focused ? Strings{"focus " + std::to_string(bestId)} : Strings{})
            << c.offset;
    }
}

// A field that already has the focus gets no request. Otherwise the focus is requested, and only
// if that has no effect is the field pressed. Each stage counts only once the tree shows the field
// as focused, and a refusal still reports the score.
TEST_F(FocusControllerTest, ConfirmsTheFocusInThreeStages) {
    struct Case {
        const char* name;
        FakeAccessibilityTree::FocusPolicy policy;
        bool alreadyFocused;
        bool confirmed;
        Strings requests;
    };
    using Policy = FakeAccessibilityTree::FocusPolicy;
    const std::vector<Case> cases{
        {"already focused", Policy::ignores, true, true, {}},
        {"takes the focus", Policy::acceptsFocus, false, true, {"focus 3"}},
        {"answers the press only", Policy::needsPress, false, true, {"focus 3", "press 3"}},
        {"refuses", Policy::ignores, false, false, {"focus 3", "press 3"}},
    };
    for (const auto& c : cases) {
        reset();
        const auto other = field(window("Inbox"), "Subject");
        // Ids are handed out in order, so other - 1 is the window that was created just before
        // that field.
        const auto body = field(other - 1, "Body");
        // The expected requests name node 3 literally. If the ids came out differently, comparing
        // them would mean nothing, so the test stops here.
        ASSERT_EQ(body, 3u);
        tree_->node(body).focusPolicy = c.policy;
        tree_->setFocused(c.alreadyFocused ? body : other);
        tree_->resetCounters();
        EXPECT_EQ(
            controller_->focus(profileOf(bodyField()), false),
            (FocusOperationResult{
                c.confirmed,
                c.confirmed ? std::nullopt : std::optional(Reason::focusCouldNotBeConfirmed), 240}))
            << c.name;
        EXPECT_EQ(tree_->requests(), c.requests) << c.name;
    }
}

TEST_F(FocusControllerTest, FocusingFailsWithoutAccessibilityApplicationOrCandidate) {
    const auto mail = window("Inbox");
    field(mail, "Body");
    // This node has the very role and name the first case looks for, and is still not accepted as
    // a candidate.
    auto password = element(AccessibleRole::passwordText, "Body");
    tree_->add(mail, password);
    auto other = element(AccessibleRole::textArea, "Body");
    tree_->add(mail, other);
    struct Case {
        const char* name;
        std::function<void()> setUp;
        LearnedFocusProfile profile;
        FocusOperationResult result;
    };
    auto secure = bodyField();
    secure.role = "AXSecureTextField";
    auto notRunning = profileOf(bodyField());
    notRunning.bundleIdentifier = "org.example.Stopped";
    // The cases share one desktop and their setups are not undone. Switching accessibility off
    // therefore has to stay last.
    const std::vector<Case> cases{
        {"no candidate: a password field is never one",
         [] {},
         profileOf(secure),
         {false, Reason::noCandidateMatched, {}}},
        {"not running", [] {}, notRunning, {false, Reason::applicationNotRunning, {}}},
        {"accessibility off",
         [&] { tree_->setAvailable(false); },
         profileOf(bodyField()),
         {false, Reason::accessibilityPermissionDenied, {}}},
    };
    for (const auto& c : cases) {
        c.setUp();
        // The second argument asks for the application's windows to be raised first, which is what
        // the activate requests after the loop record.
        EXPECT_EQ(controller_->focus(c.profile, true), c.result) << c.name;
        EXPECT_EQ(tree_->requests(), Strings{}) << c.name;
    }
    // Three calls ask for raising, yet only one pair of requests appears: a stopped application
    // and missing permission are detected before any window is touched. Window 8 belongs to the
    // editor and stays where it is.
    EXPECT_EQ(windows_.requests(), (Strings{"activate 9", "activate 7"}))
        << "only the candidate search raised the mail windows, back to front";
}

// Both endings give noCandidateMatched, so a caller cannot tell a cancelled or broken-off search
// from one that found nothing.
TEST_F(FocusControllerTest, ASearchEndsAtAnApplicationThatStopsAnsweringOrWhenCancelled) {
    const auto mail = window("Inbox");
    const auto late = group(mail, "late");
    field(late, "Body");
    const auto hung = group(mail, "hung");  // examined first
    group(hung, "never reached");
    // The matching field sits under the sibling that would be examined next. Not finding it shows
    // that the whole search ends here, not just this branch.
    tree_->node(hung).notAnswering = true;
    const auto profile = profileOf(bodyField());
    tree_->resetCounters();
    EXPECT_EQ(controller_->focus(profile, false),
              (FocusOperationResult{false, Reason::noCandidateMatched, {}}));
    EXPECT_EQ(tree_->expanded(), (Ids{app_, mail}));
    EXPECT_TRUE(tree_->isAvailable()) << "the next call is served";

    tree_->node(hung).notAnswering = false;
    std::stop_source stop;
    // The stop is requested before the call, so the search lists the application's windows and
    // then expands none of them.
    stop.request_stop();
    tree_->resetCounters();
    EXPECT_EQ(controller_->focus(profile, false, stop.get_token()),
              (FocusOperationResult{false, Reason::noCandidateMatched, {}}));
    EXPECT_EQ(tree_->expanded(), Ids{app_});
    EXPECT_EQ(tree_->requests(), Strings{});
}

// Adds a profile store in a scratch folder and the service that connects it with the controller.
// The service is built on the controller that exists at construction, so tests of this class must
// not call reset(), which would replace it.
class FocusServiceTest : public FocusControllerTest {
  protected:
    FocusServiceTest() : service_(store_, *controller_, scheduler_) {
        const auto mail = window("Inbox");
        subject_ = field(mail, "Subject");
        // Subject and Body differ in role as well as in name, so a profile learned from one cannot
        // match the other.
        body_ = field(mail, "Body", std::nullopt, AccessibleRole::textArea);
    }
    farvox::testsupport::ScratchFolder folder_;
    LocalAutomationProfileStore store_{folder_.path()};
    FocusProfileService service_;
    NodeId subject_ = 0;
    NodeId body_ = 0;
};

TEST_F(FocusServiceTest, LearnsRelearnsAndTestsProfilesInTheStore) {
    tree_->setFocused(body_);
    const auto learned = service_.learn("mail.body", "Body", kMail);
    EXPECT_EQ(store_.focusProfile("mail.body"), learned);
    const auto created = scheduler_.now();

    scheduler_.advance(std::chrono::hours(1));
    // Takes the focus away from the learned field, so the test has to move it back and cannot pass
    // just because the field was still focused.
    tree_->setFocused(subject_);
    // The 420 points are 140 for the title, 180 for the equal context and 100 for the window
    // title.
    const auto tested = service_.test("mail.body", false);
    // Title, context ("Inbox") and window title.
    EXPECT_EQ(tested, (FocusOperationResult{true, std::nullopt, 420}));
    auto stored = store_.focusProfile("mail.body");
    EXPECT_EQ(stored.lastTest,
              (FocusProfileTestRecord{scheduler_.now(), FocusProfileTestStatus::succeeded,
                                      std::nullopt, 420}));
    EXPECT_EQ(stored.updatedAt, scheduler_.now());
    // Testing a profile changes lastTest and updatedAt but not the revision, which counts how
    // often it was learned.
    EXPECT_EQ(stored.revision, 1);

    scheduler_.advance(std::chrono::hours(1));
    // The successful test left the focus on Body, so that is the field learned again. Relearning
    // keeps the creation time, raises the revision and drops the earlier test record, which
    // described the previous target.
    const auto relearned = service_.relearn("mail.body");
    EXPECT_EQ(relearned.revision, 2);
    EXPECT_EQ(relearned.createdAt, created);
    EXPECT_EQ(relearned.updatedAt, scheduler_.now());
    EXPECT_EQ(relearned.lastTest, std::nullopt);
    EXPECT_EQ(store_.focusProfile("mail.body"), relearned);
}

TEST_F(FocusServiceTest, AFailedTestIsStoredAsInvalidatedAndAnUnknownIdFocusesNothing) {
    tree_->setFocused(body_);
    service_.learn("mail.body", "Body", kMail);
    // The field is still found with its full score but takes neither focus nor press, so the
    // failure comes from the confirmation and not from the search.
    tree_->node(body_).focusPolicy = FakeAccessibilityTree::FocusPolicy::ignores;
    tree_->setFocused(subject_);
    scheduler_.advance(std::chrono::minutes(3));
    EXPECT_EQ(service_.test("mail.body", false),
              (FocusOperationResult{false, Reason::focusCouldNotBeConfirmed, 420}));
    // The failed result is written to the store with its reason and score, not just returned to
    // the caller.
    const auto stored = store_.focusProfile("mail.body");
    EXPECT_EQ(stored.lastTest,
              (FocusProfileTestRecord{scheduler_.now(), FocusProfileTestStatus::invalidated,
                                      Reason::focusCouldNotBeConfirmed, 420}));
    EXPECT_EQ(stored.updatedAt, scheduler_.now());

    // Sets the read counter back to zero. The zero reads below then prove that an unknown id fails
    // in the store before the desktop is looked at.
    tree_->resetCounters();
    EXPECT_THROW(service_.test("mail.missing", true), LocalAutomationProfileStoreError);
    EXPECT_THROW(service_.relearn("mail.missing"), LocalAutomationProfileStoreError);
    EXPECT_EQ(tree_->reads(), 0u);
    EXPECT_EQ(tree_->requests(), Strings{});
    // Holds even though the test call asked for the windows to be raised.
    EXPECT_EQ(windows_.requests(), Strings{});
}

}  // namespace
