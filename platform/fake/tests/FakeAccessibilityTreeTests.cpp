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

    tree.node(combo).roleName.clear();
    tree.node(combo).role = AccessibleRole::passwordText;
    EXPECT_EQ(tree.readFocusedElement()->role, desktop::kSecureTextFieldRole);
    tree.setAvailable(false);
    EXPECT_EQ(tree.readFocusedElement(), std::nullopt);
}

}  // namespace
}  // namespace farvox::fake
