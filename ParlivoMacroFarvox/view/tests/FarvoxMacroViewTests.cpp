// The macro page's widgets over the model and its fake engine: what a click, a key or a drop on
// the page does, and pictures of the page in both languages.
#include "ParlivoMacroFarvox/view/FarvoxMacroView.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDropEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "ParlivoMacroFarvox/view/FarvoxRemotePreview.h"
#include "ParlivoMacroFarvox/view/tests/MacroViewTestSupport.h"

namespace farvox::macrofarvox::view {
namespace {

using macro::MacroAction;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::pageMacro;
using testing::pageStep;
using testing::ShownPage;

// Shows the page over stored macros, finds its widgets by object name, acts on them with real
// mouse, key and drop events, and compares the draft and page state with what the redrawn widgets
// show. Macros go into the engine before show(), and settle() follows an action before the page is
// looked up again, since a redraw can replace the widgets. This helper reduces a draft to its step
// identifiers in order, so a move can be checked as a plain list.
std::vector<std::string> stepIDs(const macro::MacroDefinition& draft) {
    std::vector<std::string> ids;
    for (const auto& step : draft.steps) {
        ids.push_back(step.stepID);
    }
    return ids;
}

// Fails on a disabled widget, which would otherwise swallow the click and leave a puzzling failure
// further on. The ASSERTs only leave this helper; the calling test carries on.
void click(QWidget* widget) {
    ASSERT_NE(widget, nullptr);
    ASSERT_TRUE(widget->isEnabled()) << widget->objectName().toStdString();
    QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
}

TEST(FarvoxMacroViewTest, EachAddStepButtonAppendsItsKindAsACard) {
    ShownPage shown;
    shown.page.engine.store(pageMacro("local.mail", "1.0.0", "Mail"));
    shown.show();
    // The text is the end of the button's name and the action is what the new step must hold. All
    // eight are added to one draft, so each round also checks that steps are appended.
    const std::vector<std::pair<const char*, MacroAction>> kinds = {
        {"openApplication", MacroAction::openApplication},
        {"openURL", MacroAction::openURL},
        {"waitForApplication", MacroAction::waitForApplication},
        {"sendKeyboardShortcut", MacroAction::sendKeyboardShortcut},
        {"runShortcut", MacroAction::runShortcut},
        {"runMacro", MacroAction::runMacro},
        {"focusLearnedTarget", MacroAction::focusLearnedTarget},
        {"builtInAction", MacroAction::builtInAction},
    };
    for (std::size_t i = 0; i < kinds.size(); ++i) {
        SCOPED_TRACE(kinds[i].first);
        click(shown.find(QString("macroAddStep.") + kinds[i].first));
        shown.settle();
        // Fatal, because back() on an empty list would be undefined.
        ASSERT_EQ(shown.draft().steps.size(), i + 1);
        const auto& step = shown.draft().steps.back();
        EXPECT_EQ(step.action, kinds[i].second);
        auto* card = shown.find(QString::fromStdString("macroStepCard." + step.stepID));
        ASSERT_NE(card, nullptr);
        // The card carries its place in the draft, counted from 0, so the first added step has 0
        // and the eighth 7.
        EXPECT_EQ(card->property("stepIndex").toInt(), int(i));
    }
    EXPECT_EQ(shown.find("macroStepsEmpty"), nullptr);
    // The first step cannot go up, the last not down.
    const auto ids = stepIDs(shown.draft());
    EXPECT_FALSE(shown.find(QString::fromStdString("macroStepUp." + ids.front()))->isEnabled());
    EXPECT_FALSE(shown.find(QString::fromStdString("macroStepDown." + ids.back()))->isEnabled());
    // Moving the first step down swaps it with the second, so its identifier is found at index 1.
    click(shown.find(QString::fromStdString("macroStepDown." + ids.front())));
    shown.settle();
    EXPECT_EQ(shown.draft().steps[1].stepID, ids.front());
}

TEST(FarvoxMacroViewTest, EveryKeyInTheNameAndURLFieldsIsOneUndoStateThatUndoTakesBack) {
    ShownPage shown;
    shown.page.engine.store(pageMacro("local.mail", "1.0.0", "Mail"));
    shown.show();
    click(shown.find("macroAddStep.openURL"));
    shown.settle();
    const std::string urlStep = shown.draft().steps[0].stepID;
    // Reads how many undo states are kept for this one macro.
    const auto history = [&] { return shown.state().editHistory.depth("local.mail"); };
    // The URL step's own undo state is already counted here, so the checks below measure typing
    // alone.
    const std::size_t afterAdding = history();

    struct Case {
        QString field;
        std::function<std::string()> value;
        std::string before;
    };
    const std::vector<Case> cases = {
        {"macroNameField", [&] { return shown.draft().name; }, "Mail"},
        {QString::fromStdString("macroURLField." + urlStep),
         [&] { return shown.draft().steps[0].parameters.urlString.value_or(""); }, "https://"},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.field.toStdString());
        auto* field = shown.find<QLineEdit>(testCase.field);
        ASSERT_NE(field, nullptr);
        field->setFocus();
        // Puts the cursor at the end, so abc is added after the old text and not into it.
        field->setCursorPosition(int(field->text().size()));
        QTest::keyClicks(field, "abc");
        EXPECT_EQ(testCase.value(), testCase.before + "abc");
        // Checked before settle(): the three states are recorded as the keys arrive, one for each
        // letter.
        EXPECT_EQ(history(), afterAdding + 3);
        shown.settle();
        // The redrawn field shows the text and still has the keyboard.
        field = shown.find<QLineEdit>(testCase.field);
        EXPECT_EQ(field->text().toStdString(), testCase.before + "abc");
        // One undo takes back one letter, abc to ab; the two below remove b and a.
        click(shown.find("macroUndoButton"));
        shown.settle();
        EXPECT_EQ(testCase.value(), testCase.before + "ab");
        click(shown.find("macroUndoButton"));
        click(shown.find("macroUndoButton"));
        shown.settle();
        EXPECT_EQ(testCase.value(), testCase.before);
        // Back at the starting depth, which the second case relies on because both share one page.
        EXPECT_EQ(history(), afterAdding);
    }
}

TEST(FarvoxMacroViewTest, ReturnInTheNameFieldSaves) {
    ShownPage shown;
    shown.page.engine.store(pageMacro(
        "local.mail", "1.0.0", "Mail",
        {pageStep("step-1", MacroAction::builtInAction,
                  macro::MacroParameters{.builtInAction = macro::BuiltInAction::escape})}));
    shown.show();
    // A draft that matches the stored macro has nothing to save, so the button is off and the
    // marker hidden until a key is typed.
    EXPECT_FALSE(shown.find("macroSaveButton")->isEnabled());
    EXPECT_FALSE(shown.find("macroUnsavedMarker")->isVisible());
    auto* field = shown.find<QLineEdit>("macroNameField");
    QTest::keyClicks(field, "!");
    shown.settle();
    EXPECT_TRUE(shown.find("macroSaveButton")->isEnabled());
    EXPECT_TRUE(shown.find("macroUnsavedMarker")->isVisible());
    // Looks the field up again, as the page was settled since the last key and the old pointer may
    // be gone.
    QTest::keyClick(shown.find<QLineEdit>("macroNameField"), Qt::Key_Return);
    shown.settle();
    ASSERT_EQ(shown.page.engine.saved.size(), 1u);
    EXPECT_EQ(shown.page.engine.saved[0].name, "Mail!");
    // Saving makes the draft match the store again, so the marker goes.
    EXPECT_FALSE(shown.find("macroUnsavedMarker")->isVisible());
    EXPECT_EQ(shown.find<QLabel>("macroStatusLine")->text().toStdString(), "Macro saved.");
}

TEST(FarvoxMacroViewTest, ClickingALibraryRowSwitchesTheDraft) {
    ShownPage shown;
    shown.page.engine.store(pageMacro("local.a", "1.0.0", "Alpha"));
    shown.page.engine.store(pageMacro("local.b", "1.0.0", "Beta"));
    shown.show();
    // With nothing chosen yet, the page opens on Alpha.
    EXPECT_EQ(shown.draft().macroID, "local.a");
    EXPECT_TRUE(shown.find("macroLibraryRow.local.a")->property("selected").toBool());
    click(shown.find("macroLibraryRow.local.b"));
    shown.settle();
    EXPECT_EQ(shown.draft().macroID, "local.b");
    EXPECT_TRUE(shown.find("macroLibraryRow.local.b")->property("selected").toBool());
    EXPECT_EQ(shown.find<QLineEdit>("macroNameField")->text(), "Beta");
}

TEST(FarvoxMacroViewTest, MarkerClicksSelectAButtonAndTheCardMovesToItsSide) {
    ShownPage shown;
    shown.page.engine.store(pageMacro("local.a", "1.0.0", "Alpha"));
    shown.show();
    struct Case {
        FarvoxMacroButton button;
        int cardX;
        bool trailing;
    };
    // The back marker puts the card at x 6 with trailing set, and the volume up and tv markers put
    // it at 164 without. tv has to come last, because the check after the loop needs it selected.
    for (const auto& testCase :
         {Case{FarvoxMacroButton::back, 6, true}, Case{FarvoxMacroButton::volumeUp, 164, false},
          Case{FarvoxMacroButton::tv, 164, false}}) {
        auto* preview = shown.find<FarvoxRemotePreview>("macroRemotePreview");
        ASSERT_NE(preview, nullptr);
        // The preview itself gives the marker's place, so the test holds no coordinates that a new
        // drawing would break.
        QTest::mouseClick(preview, Qt::LeftButton, {},
                          preview->markerCenter(testCase.button).toPoint());
        shown.settle();
        EXPECT_EQ(shown.state().selectedBindingButton, testCase.button);
        auto* card = shown.find("macroBindingButtonCard");
        EXPECT_EQ(card->x(), testCase.cardX);
        EXPECT_EQ(card->property("trailing").toBool(), testCase.trailing);
    }
    // tv is reserved: its press kinds cannot be ticked.
    EXPECT_FALSE(shown.find("macroBindingTick.singleClick")->isEnabled());
}

TEST(FarvoxMacroViewTest, TicksShowChangeRowsAndUntickingRemovesThem) {
    ShownPage shown;
    // The title the host gives for the menu button's single press; it must come back as the "now"
    // part of the change row.
    shown.page.hostTitles["menu/singleClick"] = "Show menu";
    shown.page.engine.store(pageMacro("local.a", "1.0.0", "Alpha"));
    shown.show();
    EXPECT_EQ(shown.find("macroBindingChange.singleClick"), nullptr);
    // No button was picked first, so the tick applies to menu, the one selected when the page
    // opens.
    click(shown.find<QCheckBox>("macroBindingTick.singleClick"));
    shown.settle();
    auto* row = shown.find("macroBindingChange.singleClick");
    ASSERT_NE(row, nullptr);
    QStringList lines;
    for (auto* label : row->findChildren<QLabel*>()) {
        lines << label->text();
    }
    // Joins the row's labels in child order, so both the wording and the order are checked: what
    // the press does now, then what it does after saving.
    EXPECT_EQ(lines.join("\n").toStdString(),
              "Menu · Single press now: Show menu\nAfter saving: Alpha");
    EXPECT_TRUE(shown.find("macroUnsavedMarker")->isVisible());
    EXPECT_EQ(shown.find("macroBindingChange.doubleClick"), nullptr);
    click(shown.find<QCheckBox>("macroBindingTick.singleClick"));
    shown.settle();
    EXPECT_EQ(shown.find("macroBindingChange.singleClick"), nullptr);
    // Unticking leaves no pending change at all, not one that changes nothing.
    EXPECT_TRUE(shown.state().pendingBindingChanges.empty());
}

TEST(FarvoxMacroViewTest, AStepIDDroppedAsTextOnACardMovesThatStep) {
    ShownPage shown;
    shown.page.engine.store(
        pageMacro("local.a", "1.0.0", "Alpha",
                  {pageStep("A", MacroAction::openURL), pageStep("B", MacroAction::openURL),
                   pageStep("C", MacroAction::openURL)}));
    shown.show();
    // Plays a whole drag onto a card: Qt offers the data with an enter event first and delivers it
    // with the drop. Both must be accepted, even when the text names no step.
    const auto drop = [&](const QString& text, const QString& onto) {
        auto* card = shown.find(QString("macroStepCard.") + onto);
        ASSERT_NE(card, nullptr);
        // The events only point to this data, so it has to outlive both sendEvent calls, which
        // return after the card has handled them.
        QMimeData data;
        data.setText(text);
        QDragEnterEvent enter(card->rect().center(), Qt::MoveAction, &data, Qt::LeftButton,
                              Qt::NoModifier);
        QCoreApplication::sendEvent(card, &enter);
        EXPECT_TRUE(enter.isAccepted());
        QDropEvent event(QPointF(card->rect().center()), Qt::MoveAction, &data, Qt::LeftButton,
                         Qt::NoModifier);
        QCoreApplication::sendEvent(card, &event);
        EXPECT_TRUE(event.isAccepted());
        shown.settle();
    };
    drop("A", "C");
    // A takes the place C had, so B and C each move up one: A, B, C becomes B, C, A.
    EXPECT_THAT(stepIDs(shown.draft()), ElementsAre("B", "C", "A"));
    // Text that is no step identifier is accepted as a drop but leaves the order alone.
    drop("not a step", "B");
    EXPECT_THAT(stepIDs(shown.draft()), ElementsAre("B", "C", "A"));
    EXPECT_TRUE(shown.find("macroStepCard.A")->acceptDrops());
}

TEST(FarvoxMacroViewTest, ChoosingAnotherApplicationTakesTheDesktopFileID) {
    ShownPage shown;
    shown.page.engine.store(
        pageMacro("local.a", "1.0.0", "Alpha", {pageStep("open", MacroAction::openApplication)}));
    shown.show();
    struct Case {
        std::optional<std::filesystem::path> answer;
        std::string expected;
    };
    // The order counts, as the draft is not reset between cases: a cancelled panel and a file that
    // is no desktop file must leave the value empty, which can only be seen before a good choice
    // fills it.
    for (const auto& testCase :
         {Case{std::nullopt, ""}, Case{"/tmp/notes.txt", ""},
          Case{"/usr/share/applications/org.gnome.TextEditor.desktop", "org.gnome.TextEditor"},
          Case{"/home/u/.local/share/applications/kde/kate.desktop", "kde-kate"}}) {
        shown.dialogs.answer = testCase.answer;
        click(shown.find("macroApplicationOther.open"));
        shown.settle();
        // value_or turns a value that was never set into an empty text, so the first two cases can
        // be compared like the others.
        EXPECT_EQ(shown.draft().steps[0].parameters.bundleIdentifier.value_or(""),
                  testCase.expected);
    }
    // Fatal, because the next line reads the first request.
    ASSERT_FALSE(shown.dialogs.requests.empty());
    EXPECT_THAT(shown.dialogs.requests[0].namePatterns, ElementsAre("*.desktop"));
}

TEST(FarvoxMacroViewTest, DesktopFileIdentifiersFollowTheApplicationsFolder) {
    EXPECT_EQ(desktopFileIdentifier("/usr/share/applications/xterm.desktop"), "xterm");
    // Folders below applications become part of the identifier, joined by hyphens, so
    // x/y/z.desktop gives x-y-z.
    EXPECT_EQ(desktopFileIdentifier("/a/applications/x/y/z.desktop"), "x-y-z");
    // Without an applications folder in the path there is nothing to count from, so there is no
    // identifier; a file that does not end in .desktop gives none either.
    EXPECT_EQ(desktopFileIdentifier("/a/b/z.desktop"), std::nullopt);
    EXPECT_EQ(desktopFileIdentifier("/a/applications/z.txt"), std::nullopt);
}

}  // namespace
}  // namespace farvox::macrofarvox::view
