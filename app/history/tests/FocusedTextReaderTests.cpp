// The change diff, the safety rule and the focused-field reader over the fake desktop.
#include <gtest/gtest.h>

#include "app/history/FocusedTextReader.h"
#include "app/history/TranscriptTextChange.h"
#include "platform/core/ManualScheduler.h"
#include "platform/fake/FakeAccessibilityTree.h"
#include "platform/fake/FakeApplicationCatalog.h"

namespace farvox::history {
namespace {

using desktop::AccessibleRole;
using desktop::Utf16Range;

// A change is accepted only if the text before and after the remembered selection is the same in
// both versions; what lies between is the replacement. For "a big dog" with {2, 3} the kept parts
// are "a " and " dog", 2 and 4 units. "a small dog" has 11 units, which leaves 11 - 6 = 5 for
// "small".
TEST(TranscriptTextChangeTest, FindsTheInsertionAtTheRememberedSelection) {
    struct Case {
        const char* oldText;
        const char* newText;
        Utf16Range selection;
        std::optional<TranscriptTextChange> change;
    };
    // Each row expects the old range, the new range and the new text, or nothing. "aa" to "a"
    // fails because the kept parts, one "a" on each side of the caret, cannot both fit in a single
    // "a". Unchanged text counts as a change only when something was selected, since "am" may have
    // been replaced by "am". Selections that start below zero or past the end give nothing.
    const std::vector<Case> cases{
        {"hello ", "hello world", {6, 0}, TranscriptTextChange{{6, 0}, {6, 5}, "world"}},
        {"a big dog", "a small dog", {2, 3}, TranscriptTextChange{{2, 3}, {2, 5}, "small"}},
        {"abc", "xbc", {1, 0}, std::nullopt},
        {"abc", "ac", {1, 1}, TranscriptTextChange{{1, 1}, {1, 0}, ""}},
        {"same", "same", {2, 0}, std::nullopt},
        {"same", "same", {1, 2}, TranscriptTextChange{{1, 2}, {1, 2}, "am"}},
        {"aa", "a", {1, 0}, std::nullopt},
        {"abc", "abcd", {5, 0}, std::nullopt},
        {"abc", "abcd", {-1, 0}, std::nullopt},
        // UTF-16 units: the emoji before the caret counts two.
        {"😀 ", "😀 𝄞x", {3, 0}, TranscriptTextChange{{3, 0}, {3, 3}, "𝄞x"}},
        // A selection that ends inside a surrogate pair is no selection of the text.
        {"😀", "😀x", {1, 0}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.oldText) + " -> " + c.newText);
        EXPECT_EQ(TranscriptTextChange::compute(c.oldText, c.newText, c.selection), c.change);
    }
}

// A field that passes the safety rule with its caret at the end of "note". Each safety case starts
// from a fresh one and alters it, so a refusal comes from that alteration alone.
desktop::FocusedElement textField() {
    desktop::FocusedElement element;
    element.processId = 42;
    element.identity = "42:7";
    element.role = desktop::kTextFieldRole;
    element.enabled = true;
    element.editable = true;
    element.text = "note";
    element.selection = Utf16Range{4, 0};
    element.title = "Note";
    return element;
}

TEST(TranscriptCaptureSafetyTest, RefusesSecretAndUnsuitableFields) {
    struct Case {
        const char* name;
        // Alters the baseline field; an empty body leaves it safe.
        std::function<void(desktop::FocusedElement&)> change;
        bool safe;
    };
    // A state that is not reported does not refuse a text role, but a reported false does. A role
    // that is not a text role is refused even though the baseline says it is editable. The labels
    // are searched together, so "api" in one and "key" in the next are refused although neither
    // label holds the whole term.
    std::vector<Case> cases{
        {"an editable text field", [](auto&) {}, true},
        {"a text area that says nothing of its states",
         [](auto& e) {
             e.role = desktop::kTextAreaRole;
             e.enabled.reset();
             e.editable.reset();
         },
         true},
        {"an editable combo box", [](auto& e) { e.role = desktop::kComboBoxRole; }, true},
        {"disabled", [](auto& e) { e.enabled = false; }, false},
        {"not editable", [](auto& e) { e.editable = false; }, false},
        {"a non-text role that says nothing of editing",
         [](auto& e) {
             e.role = "panel";
             e.editable.reset();
         },
         false},
        {"a non-text role even when editable", [](auto& e) { e.role = "panel"; }, false},
        {"the secure role", [](auto& e) { e.role = desktop::kSecureTextFieldRole; }, false},
        {"a secure subrole", [](auto& e) { e.subrole = desktop::kSecureTextFieldRole; }, false},
        {"protected content", [](auto& e) { e.protectedContent = true; }, false},
        {"terms joined across labels",
         [](auto& e) {
             e.identifier = "api";
             e.title = "key";
         },
         false},
    };
    // Puts every sensitive term into each of five labels, so a term added to the list is covered
    // without a new row.
    for (const auto term : kTranscriptCaptureSensitiveTerms) {
        const std::string lower(term);
        std::string upper = lower;
        for (auto& c : upper) {
            // std::toupper is undefined for negative values, which a plain char may hold, hence
            // the cast.
            c = char(std::toupper(static_cast<unsigned char>(c)));
        }
        const std::string mixed = upper.substr(0, 1) + lower.substr(1);
        // Case and surroundings vary with the label: a term "abc" would appear as "ABC_box", "My
        // Abc", "abc", "type ABC" and "Abc…". Matching must therefore ignore case and find a term
        // inside longer text.
        for (const auto& [label, text] :
             std::vector<std::pair<const char*, std::string>>{{"identifier", upper + "_box"},
                                                              {"title", "My " + mixed},
                                                              {"description", lower},
                                                              {"help", "type " + upper},
                                                              {"placeholder", mixed + "…"}}) {
            // The lambda runs after this loop's strings are gone, so it keeps copies. The
            // conditional picks the label field itself, not its value, which lets the assignment
            // write to it; a label not named in the chain would land in the placeholder.
            cases.push_back({"",
                             [label = std::string(label), text](auto& e) {
                                 (label == "identifier"    ? e.identifier
                                  : label == "title"       ? e.title
                                  : label == "description" ? e.description
                                  : label == "help"        ? e.help
                                                           : e.placeholder) = text;
                             },
                             false});
        }
    }
    for (const auto& c : cases) {
        auto element = textField();
        c.change(element);
        // The generated cases have no name, so the label text is what identifies a failing one.
        SCOPED_TRACE(std::string(c.name) + " [" + descriptiveText(element) + "]");
        EXPECT_EQ(isSafeEditableDestination(element), c.safe);
        // The snapshot has to carry the same verdict as the direct check, because the field is not
        // left out when it is unsafe.
        const auto snapshot = makeTranscriptCaptureSnapshot(element, "Editor", "org.example");
        ASSERT_TRUE(snapshot) << "an unsafe field is still a snapshot";
        EXPECT_EQ(snapshot->isSafeEditableDestination, c.safe);
    }
}

// A desktop with one application in front holding one text field that has the focus.
class DesktopFocusedTextReaderTest : public ::testing::Test {
  public:
    // Process 42 is used for both the frontmost application and the tree's application. The reader
    // compares the two, so with different numbers every read would come back empty.
    DesktopFocusedTextReaderTest() {
        catalog_.install("org.example.Editor", "Editor");
        catalog_.setFrontmost(desktop::RunningApplication{42, "org.example.Editor"});
        const auto app = tree_.addApplication(42);
        const auto window = tree_.add(app, fake::element(AccessibleRole::window, "Editor"));
        auto node = fake::element(AccessibleRole::textField, "Note");
        node.text = "a😀b";
        node.caret = 2;  // after the emoji, in code points
        node.editable = true;
        field_ = tree_.add(window, node);
        tree_.setFocused(field_);
    }

    // The tree and the catalog come before the reader, which keeps working on them: later changes
    // to either show up in its next read. The members are public because the case lambdas reach
    // them through a reference to the fixture.
    core::ManualScheduler scheduler_;
    fake::FakeAccessibilityTree tree_;
    fake::FakeApplicationCatalog catalog_{scheduler_};
    DesktopFocusedTextReader reader_{tree_, catalog_};
    fake::FakeAccessibilityTree::NodeId field_ = 0;
};

TEST_F(DesktopFocusedTextReaderTest, ReadsTheFieldWithItsApplicationAndACaretInUtf16Units) {
    // The caret is set after two code points, "a" and the emoji, and is read back as 1 + 2 = 3
    // UTF-16 units. The identity is the process number and the node number, so it stays the same
    // from one read to the next.
    const auto snapshot = reader_.readFocusedTextSnapshot();
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(
        *snapshot,
        (TranscriptCaptureSnapshot{
            "42:" + std::to_string(field_), "Editor", "org.example.Editor", "a😀b", {3, 0}, true}));
    EXPECT_EQ(reader_.readFocusedTextSnapshot(), snapshot) << "the same field reads the same";

    // The tree gives a start and an end in code points, the snapshot a start and a length in
    // UTF-16 units. Code points 1 to 3 cover the emoji and "b", which makes a length of 2 + 1 = 3.
    tree_.node(field_).selection = desktop::TextRange{1, 3};
    EXPECT_EQ(reader_.readFocusedTextSnapshot()->selection, (Utf16Range{1, 3}));
}

TEST_F(DesktopFocusedTextReaderTest, GivesNoSnapshotWithoutAReadableFieldInFront) {
    struct Case {
        const char* name;
        std::function<void(DesktopFocusedTextReaderTest&)> change;
    };
    // Each row breaks one condition of a readable field. The caret row uses position 5 in a text
    // of three code points.
    const std::vector<Case> cases{
        {"accessibility off", [](auto& t) { t.tree_.setAvailable(false); }},
        {"nothing focused", [](auto& t) { t.tree_.setFocused(std::nullopt); }},
        {"no window in front", [](auto& t) { t.catalog_.setFrontmost(std::nullopt); }},
        {"the field's window is behind another application's",
         [](auto& t) {
             t.catalog_.setFrontmost(desktop::RunningApplication{43, "org.example.Other"});
         }},
        {"the element has no text", [](auto& t) { t.tree_.node(t.field_).text.reset(); }},
        {"the caret lies beyond the text", [](auto& t) { t.tree_.node(t.field_).caret = 5; }},
        {"the element does not answer", [](auto& t) { t.tree_.node(t.field_).unreadable = true; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.change(*this);
        EXPECT_EQ(reader_.readFocusedTextSnapshot(), std::nullopt);
        // Everything a row can change is put back, whichever row ran; a new row that touches
        // something else needs its own line here. The ASSERT below stops the test if the field is
        // not readable again, as later rows would then pass for the wrong reason.
        tree_.setAvailable(true);
        tree_.setFocused(field_);
        catalog_.setFrontmost(desktop::RunningApplication{42, "org.example.Editor"});
        tree_.node(field_).text = "a😀b";
        tree_.node(field_).caret = 2;
        tree_.node(field_).unreadable = false;
        ASSERT_TRUE(reader_.readFocusedTextSnapshot());
    }
}

// An application without a desktop entry (its window's class is its identity) is named by that
// identity, as the log names it, not left without a name.
TEST_F(DesktopFocusedTextReaderTest, AnApplicationWithoutADesktopEntryIsNamedByItsIdentity) {
    // No entry is installed under this identity, so the catalog has no display name to offer.
    catalog_.setFrontmost(desktop::RunningApplication{42, "XTerm"});
    const auto snapshot = reader_.readFocusedTextSnapshot();
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(snapshot->applicationName, "XTerm");
    EXPECT_EQ(snapshot->bundleIdentifier, "XTerm");
    // Without an identity there is nothing to fall back on: the snapshot still comes, with an
    // empty name.
    catalog_.setFrontmost(desktop::RunningApplication{42, std::nullopt});
    EXPECT_EQ(reader_.readFocusedTextSnapshot()->applicationName, "");
}

TEST_F(DesktopFocusedTextReaderTest, APasswordFieldIsAnUnsafeSnapshot) {
    // The text and the caret stay as they were, so the field can still be read and a snapshot is
    // made, marked unsafe.
    tree_.node(field_).role = AccessibleRole::passwordText;
    tree_.node(field_).labels.name = "PIN";
    const auto snapshot = reader_.readFocusedTextSnapshot();
    ASSERT_TRUE(snapshot);
    EXPECT_FALSE(snapshot->isSafeEditableDestination);
}

TEST_F(DesktopFocusedTextReaderTest, NamesTheFrontmostApplicationUnlessItIsThisOne) {
    // The second argument is the identifier of the running program. When it matches the
    // application in front the result is empty, so the program does not name itself.
    EXPECT_EQ(frontmostBundleIdentifier(catalog_, std::string("com.quobel.Farvox")),
              (RecordingApplication{"Editor", "org.example.Editor"}));
    EXPECT_EQ(frontmostBundleIdentifier(catalog_, std::string("org.example.Editor")), std::nullopt);

    // White space around the identifier is trimmed before use, and the trimmed form serves as the
    // name too. An identifier that is blank after trimming counts as none, as the next case shows.
    // Process 50 has no node in the tree, because only the catalog is asked here.
    catalog_.setFrontmost(desktop::RunningApplication{50, " xterm\n"});
    EXPECT_EQ(frontmostBundleIdentifier(catalog_, std::nullopt),
              (RecordingApplication{"xterm", "xterm"}))
        << "an application without a name is named by its identifier";
    catalog_.setFrontmost(desktop::RunningApplication{50, " "});
    EXPECT_EQ(frontmostBundleIdentifier(catalog_, std::nullopt), std::nullopt);
    catalog_.setFrontmost(desktop::RunningApplication{50, std::nullopt});
    EXPECT_EQ(frontmostBundleIdentifier(catalog_, std::nullopt), std::nullopt);
    catalog_.setFrontmost(std::nullopt);
    EXPECT_EQ(frontmostBundleIdentifier(catalog_, std::nullopt), std::nullopt);
}

}  // namespace
}  // namespace farvox::history
