/*
 * Checks how the fake tree reports the focused element and edits its text. A scripted node gives
 * its selection in code points, while the focused element is read and edited in UTF-16 units. Both
 * tests therefore start their text with 𝄞, one code point but two units, so that mixing up the two
 * counts fails.
 */
#include <gtest/gtest.h>

#include "platform/fake/FakeAccessibilityTree.h"

namespace farvox::fake {
namespace {

using desktop::AccessibleRole;

TEST(FakeAccessibilityTree, ReadsTheFocusedElementWholeWithItsStatesAsScripted) {
    FakeAccessibilityTree tree;
    const auto app = tree.addApplication(42);
    auto node = element(AccessibleRole::other, "To");
    node.roleName = desktop::kComboBoxRole;
    node.editable = true;
    node.labels.placeholder = "Recipient";
    node.text = "𝄞ab";
    // Start and end in code points: 1 to 3 is "ab", which reads back below as location 2, length
    // 2.
    node.selection = desktop::TextRange{1, 3};
    const auto combo = tree.add(app, node);
    EXPECT_EQ(tree.readFocusedElement(), std::nullopt) << "nothing has the focus yet";

    tree.setFocused(combo);
    desktop::FocusedElement expected;
    expected.processId = 42;
    expected.identity = "42:" + std::to_string(combo);
    expected.role = desktop::kComboBoxRole;
    expected.enabled = true;
    expected.editable = true;
    expected.text = "𝄞ab";
    expected.selection = desktop::Utf16Range{2, 2};
    expected.title = "To";
    expected.placeholder = "Recipient";
    EXPECT_EQ(tree.readFocusedElement(), expected);

    // A role name takes precedence over the role, so it has to be cleared before the password role
    // can show.
    tree.node(combo).roleName.clear();
    tree.node(combo).role = AccessibleRole::passwordText;
    EXPECT_EQ(tree.readFocusedElement()->role, desktop::kSecureTextFieldRole);
    tree.setAvailable(false);
    EXPECT_EQ(tree.readFocusedElement(), std::nullopt);
}

TEST(FakeAccessibilityTree, SelectsAndReplacesTheFocusedTextInUtf16Units) {
    FakeAccessibilityTree tree;
    const auto app = tree.addApplication(42);
    auto note = element(AccessibleRole::textField, "Note");
    note.text = "𝄞 hello world";
    const auto field = tree.add(app, note);
    const auto other = tree.add(app, note);
    tree.setFocused(field);
    const auto identity = tree.readFocusedElement()->identity;

    // 𝄞 takes units 0 and 1 and the space unit 2, so "hello" is location 3, length 5.
    ASSERT_TRUE(tree.selectFocusedText(identity, {3, 5}));
    EXPECT_EQ(tree.readFocusedElement()->selection, (desktop::Utf16Range{3, 5}));
    ASSERT_TRUE(tree.replaceFocusedSelection(identity, "wörld"));
    EXPECT_EQ(tree.readFocusedElement()->text, "𝄞 wörld world");
    // The caret lands behind the inserted word: 3 + 5 = 8, as ö is one unit though two bytes in
    // UTF-8.
    EXPECT_EQ(tree.readFocusedElement()->selection, (desktop::Utf16Range{8, 0}));
    // The text is 14 units long here, so this puts the caret at its end and the next replacement
    // only inserts.
    ASSERT_TRUE(tree.selectFocusedText(identity, {14, 0}));
    ASSERT_TRUE(tree.replaceFocusedSelection(identity, "!"));
    EXPECT_EQ(tree.readFocusedElement()->text, "𝄞 wörld world!");

    EXPECT_FALSE(tree.selectFocusedText(identity, {1, 1})) << "inside the surrogate pair";
    EXPECT_FALSE(tree.selectFocusedText(identity, {0, 99}));
    tree.node(field).refusesTextChanges = true;
    EXPECT_FALSE(tree.replaceFocusedSelection(identity, "x"));
    tree.node(field).refusesTextChanges = false;
    tree.setFocused(other);
    EXPECT_FALSE(tree.replaceFocusedSelection(identity, "x")) << "the focus moved on";
    EXPECT_EQ(tree.node(field).text, "𝄞 wörld world!");
    // Refused requests are recorded as well. The last one carries the number of the element that
    // had the focus then, not of the one the identity named.
    EXPECT_EQ(tree.requests(),
              (std::vector<std::string>{"select 1", "replace 1", "select 1", "replace 1",
                                        "select 1", "select 1", "replace 1", "replace 2"}));
}

}  // namespace
}  // namespace farvox::fake
