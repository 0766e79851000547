// The field access over the desktop's accessibility: on the in-memory tree, and against a Qt
// test window over AT-SPI on a private session and accessibility bus under openbox.
#include <gtest/gtest.h>

#include "ParlivoAI/AccessibilityPolishFieldAccess.h"
#include "platform/core/ManualScheduler.h"
#include "platform/fake/FakeAccessibilityTree.h"
#include "platform/fake/FakeApplicationCatalog.h"
#include "platform/linux/AtspiAccessibilityReader.h"
#include "platform/linux/EwmhWindowSystem.h"
#include "platform/linux/GioApplicationCatalog.h"
#include "platform/linux/tests/AtspiTestSession.h"

using namespace farvox;
using namespace farvox::ai;
using namespace std::chrono_literals;

namespace {

// Follows one field handle through reading, editing, becoming read only and losing the focus, with
// a password field taking the focus at the end.
TEST(AccessibilityPolishFieldAccessTest, ReadsAndChangesOnlyTheFocusedField) {
    fake::FakeAccessibilityTree tree;
    core::ManualScheduler scheduler;
    fake::FakeApplicationCatalog applications(scheduler);
    applications.install("org.example.Editor", "Editor");
    applications.setFrontmost(desktop::RunningApplication{42, "org.example.Editor"});
    AccessibilityPolishFieldAccess field(tree, applications);
    // The process and identifier come from the frontmost application, the name from the installed
    // entry.
    EXPECT_EQ(field.frontmostApplication(),
              (PolishApplication{42, "Editor", "org.example.Editor"}));

    const auto app = tree.addApplication(42);
    auto note = fake::element(desktop::AccessibleRole::textField, "Note");
    note.text = "Hello 𝄞 world";
    // The tree counts the caret in code points: "Hello 𝄞 world" has 13, so this is the end. The
    // field access counts UTF-16 units, where 𝄞 takes two, and so reports 14 below.
    note.caret = 13;
    note.editable = true;
    const auto noteId = tree.add(app, note);
    auto pin = fake::element(desktop::AccessibleRole::passwordText, "PIN");
    pin.text = "";
    pin.editable = true;
    pin.protectedContent = true;
    const auto pinId = tree.add(app, pin);
    EXPECT_EQ(field.focusedElement(42), std::nullopt) << "nothing has the focus";

    tree.setFocused(noteId);
    // The focus is in process 42, so asking for any other process must give nothing.
    EXPECT_EQ(field.focusedElement(7), std::nullopt) << "another process";
    const auto element = field.focusedElement(42);
    ASSERT_TRUE(element);
    EXPECT_EQ(field.role(*element), desktop::kTextFieldRole);
    EXPECT_EQ(field.subrole(*element), "");
    EXPECT_EQ(field.value(*element), "Hello 𝄞 world");
    EXPECT_EQ(field.selectedRange(*element), (Utf16Range{14, 0}));
    EXPECT_TRUE(field.isSelectedRangeSettable(*element));
    EXPECT_TRUE(field.isSelectedTextSettable(*element));

    // In UTF-16 units 𝄞 fills 6 and 7 and the space 8, so {9, 5} is "world". The replacement has 6
    // units, which puts the caret at 9 + 6 = 15.
    EXPECT_TRUE(field.setSelectedRange(*element, {9, 5}));
    EXPECT_TRUE(field.setSelectedText(*element, "World!"));
    EXPECT_EQ(field.value(*element), "Hello 𝄞 World!");
    EXPECT_EQ(field.selectedRange(*element), (Utf16Range{15, 0}));

    // The handle is the one obtained before, so this also shows that editability is looked up at
    // each call.
    tree.node(noteId).editable = false;
    EXPECT_FALSE(field.isSelectedTextSettable(*element)) << "read only";

    tree.setFocused(pinId);
    const auto password = field.focusedElement(42);
    ASSERT_TRUE(password);
    EXPECT_EQ(field.role(*password), desktop::kSecureTextFieldRole);
    // The PIN is editable in the tree, so this refusal does not come from its being read only.
    EXPECT_FALSE(field.isSelectedTextSettable(*password));
    // The field left behind answers nothing and takes no change.
    EXPECT_EQ(field.value(*element), std::nullopt);
    EXPECT_FALSE(field.isSelectedRangeSettable(*element));
    EXPECT_FALSE(field.setSelectedText(*element, "x"));
    // Looks in the tree itself, because the field access no longer answers for the note.
    EXPECT_EQ(tree.node(noteId).text, "Hello 𝄞 World!");
}

class AtspiPolishFieldTest : public ::testing::Test {
  protected:
    // Without a display the tests are skipped, but with one a broken accessibility session is a
    // failure. Either way the test body does not run, so it can rely on field_ being set.
    void SetUp() override {
        if (!farvox::testing::X11TestDesktop::available()) {
            GTEST_SKIP() << "no DISPLAY: not a graphical test session";
        }
        auto& session = farvox::testing::AtspiTestSession::shared();
        ASSERT_EQ(session.error(), "");
        reader_ = linux_desktop::makeAtspiAccessibilityReader();
        ASSERT_TRUE(reader_->isAvailable());
        windows_ = linux_desktop::makeEwmhWindowSystem(session.display());
        applications_ = linux_desktop::makeGioApplicationCatalog(*windows_, "com.quobel.Farvox",
                                                                 session.display());
        field_.emplace(*reader_, *applications_);
    }

    // Opens the test window with its "Note" line edit and waits until the note has the focus.
    std::string openNote(const QString& text) {
        window_ = farvox::testing::AtspiTestSession::shared().openWindow({"--note", text});
        const auto ready = window_->waitUntilReady();
        EXPECT_TRUE(ready) << "the test window never became active";
        // With 0 the wait below cannot be met by the real window, and the caller gets a failure
        // rather than a crash.
        pid_ = ready ? ready->pid : 0;
        std::optional<std::string> element;
        EXPECT_TRUE(farvox::testing::waitUntil(
            [&] {
                // Window activation, focus and text reach the accessibility bus separately, so all
                // three must hold in the same poll.
                const auto front = field_->frontmostApplication();
                element =
                    front && front->processId == pid_ ? field_->focusedElement(pid_) : std::nullopt;
                return element && field_->value(*element) == text.toStdString();
            },
            10s))
            << "the note never had the focus";
        // ASSERT macros need a function returning void, so failures here are only recorded;
        // callers check for the empty string and stop.
        return element.value_or("");
    }

    // Members are destroyed in reverse order: the window goes first, then field_ before the reader
    // and catalogue it was built on, and the catalogue before its window system.
    std::unique_ptr<desktop::AccessibilityReader> reader_;
    std::unique_ptr<desktop::WindowSystem> windows_;
    std::unique_ptr<desktop::ApplicationCatalog> applications_;
    std::optional<AccessibilityPolishFieldAccess> field_;
    std::unique_ptr<farvox::testing::TestWindow> window_;
    std::int32_t pid_ = 0;
};

// The text tells the ways of counting apart: "héllo 𝄞 wrld" is 16 UTF-8 bytes, 12 code points and
// 13 UTF-16 units, and only the last may appear in ranges.
TEST_F(AtspiPolishFieldTest, ReadsSelectsAndReplacesTheTextOfAQtLineEdit) {
    const auto note = openNote(QString::fromUtf8("héllo 𝄞 wrld"));
    ASSERT_FALSE(note.empty());
    EXPECT_EQ(field_->role(note), desktop::kTextFieldRole);
    EXPECT_EQ(field_->selectedRange(note), (Utf16Range{13, 0})) << "the caret at the end";
    EXPECT_TRUE(field_->isSelectedRangeSettable(note));
    EXPECT_TRUE(field_->isSelectedTextSettable(note));

    // The range {9, 4} is "wrld", after 𝄞 at 7 and the space... counted in units: "héllo " fills 0
    // to 5, 𝄞 6 and 7, the space 8.
    ASSERT_TRUE(field_->setSelectedRange(note, {9, 4}));
    // The line edit lives in another process, so the new selection may show only after a while;
    // replacing the text before that could hit the wrong range.
    EXPECT_TRUE(farvox::testing::waitUntil([&] {
        return field_->selectedRange(note) == Utf16Range{9, 4};
    }));
    ASSERT_TRUE(field_->setSelectedText(note, "wörld 🙂"));
    EXPECT_TRUE(farvox::testing::waitUntil(
        [&] { return field_->value(note) == std::string("héllo 𝄞 wörld 🙂"); }));
    // "wörld 🙂" has 8 units, the emoji taking two, so the caret is at 9 + 8 = 17.
    EXPECT_EQ(field_->selectedRange(note), (Utf16Range{17, 0})) << "the caret after the new text";
}

TEST_F(AtspiPolishFieldTest, APasswordFieldReadsAsSecureAndTheNoteAsGone) {
    const auto note = openNote("note");
    ASSERT_FALSE(note.empty());
    // The "PIN" password field below the note, found breadth first.
    std::vector<desktop::AccessibleNode> queue{reader_->application(pid_)};
    desktop::AccessibleNode pin;
    // Goes by index because inserting children may reallocate the vector and invalidate iterators.
    // The limit of 200 visited nodes ends the search in a very large or circular tree.
    for (std::size_t index = 0; index < queue.size() && index < 200 && !pin; ++index) {
        const auto labels = reader_->labels(queue[index]);
        // A node without labels cannot match, but its children are still queued.
        if (labels && labels->name == "PIN") {
            pin = queue[index];
        }
        const auto children = reader_->children(queue[index]);
        queue.insert(queue.end(), children.begin(), children.end());
    }
    ASSERT_TRUE(pin);
    ASSERT_TRUE(reader_->setFocus(pin));
    std::optional<std::string> password;
    // The focus moves asynchronously, and until it has, the focused element may still be the note.
    ASSERT_TRUE(farvox::testing::waitUntil([&] {
        password = field_->focusedElement(pid_);
        return password && *password != note;
    }));
    EXPECT_EQ(field_->role(*password), desktop::kSecureTextFieldRole);
    EXPECT_EQ(field_->value(note), std::nullopt);
    EXPECT_FALSE(field_->setSelectedText(note, "x")) << "the note no longer has the focus";
}

}  // namespace
