// The keyboard shortcut picker offscreen: what each click reports and which marks and toggles it
// shows, driven through its buttons as a user would.
#include "app/automation/KeyboardShortcutPicker.h"
#include "app/automation/tests/ModifierFlagBits.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLayout>

namespace farvox::automation {
namespace {

using foundation::AppLanguage;
using foundation::CustomKeyboardShortcut;

using farvox::testing::kCapsLock;
using farvox::testing::kCommand;
using farvox::testing::kOption;
using farvox::testing::kShift;

// Qt allows one QApplication per process and widgets need it to exist first, so it is made on the
// first call and shared by the tests. The arguments are static because Qt refers to them for as
// long as the application lives. It is not deleted, so its destructor does not run during static
// teardown.
QApplication& application() {
    static int argc = 1;
    static char name[] = "app_automation_tests";
    static char* argv[] = {name, nullptr};
    static auto* app = new QApplication(argc, argv);
    return *app;
}

// Plays the view that embeds the picker. A click on a button makes the picker report a shortcut to
// the callback, which records it and, while passBack is true, hands it back through setShortcut;
// the marks are then read from the buttons. The test owns the picker and current merely points to
// it, so the returned pointer must be kept while the helpers are in use.
class KeyboardShortcutPickerTest : public ::testing::Test {
  protected:
    void SetUp() override { application(); }

    // A picker whose embedding view keeps every reported shortcut and passes it back.
    std::unique_ptr<KeyboardShortcutPicker> makePicker(
        std::optional<CustomKeyboardShortcut> shortcut = std::nullopt,
        KeyboardShortcutSelectionMode mode = KeyboardShortcutSelectionMode::presets) {
        auto picker = std::make_unique<KeyboardShortcutPicker>(
            shortcut, mode,
            [this](const CustomKeyboardShortcut& chosen) {
                reports.push_back(chosen);
                if (passBack) {
                    current->setShortcut(chosen);
                }
            },
            localization);
        // Assigned after construction, so the callback can reach this picker only once its
        // constructor has returned. A later makePicker call redirects the helpers to the new
        // picker, even if the older one is still open.
        current = picker.get();
        return picker;
    }

    QAbstractButton* button(const std::string& name) const {
        auto* found = current->findChild<QAbstractButton*>(QString::fromStdString(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    bool marked(const std::string& name) const { return button(name)->isChecked(); }
    // Qt's click() also works on a button that is not visible, so most tests need not show the
    // picker.
    void click(const std::string& name) const { button(name)->click(); }

    // The names of the marked buttons among "preset.", "modifier.", "key." and "standalone.".
    std::vector<std::string> markedButtons() const {
        std::vector<std::string> names;
        for (auto* candidate : current->findChildren<QAbstractButton*>()) {
            const auto name = candidate->objectName().toStdString();
            // With position 0, rfind can match at the start of the name only, so this drops the
            // buttons that switch halves. Their checked state tells which half is open and nothing
            // about the shortcut.
            if (candidate->isChecked() && name.rfind("mode.", 0) != 0) {
                names.push_back(name);
            }
        }
        // Sorting keeps the tests independent of the order of the widgets. Expected lists must
        // therefore be written alphabetically: key, modifier, preset, standalone.
        std::sort(names.begin(), names.end());
        return names;
    }

    AppLanguage language = AppLanguage::english;
    // The store gets the language through the first lambda, and the second, which receives a new
    // choice, does nothing. A test that switches the language has to set the field itself. The
    // field is declared first so that it has its value before the store is built.
    foundation::LocalizationStore localization{
        foundation::LanguageSetting{[this] { return language; }, [](AppLanguage) {}}};
    std::vector<CustomKeyboardShortcut> reports;
    bool passBack = true;
    KeyboardShortcutPicker* current = nullptr;
};

using Names = std::vector<std::string>;

TEST_F(KeyboardShortcutPickerTest, EachPresetReportsItsShortcutAndSetsTheToggles) {
    // Going through the whole enum covers a new preset without editing the test, as long as its
    // button is named by the same pattern. A new picker for each preset keeps the previous toggles
    // out of the next check.
    for (const auto preset : core::allCases<KeyboardShortcutPreset>()) {
        const auto picker = makePicker();
        reports.clear();
        const auto name = "preset." + std::string(core::rawValue(preset));
        click(name);
        // This is an ASSERT because reports[0] is read next and must exist.
        ASSERT_EQ(reports, std::vector{shortcut(preset)}) << name;
        // Search is the Super key alone, which sets no toggle.
        const auto& chosen = reports[0];
        EXPECT_EQ(picker->state().selectedModifierFlags(),
                  standaloneModifier(chosen.keyCode, chosen.modifierFlagsRawValue)
                      ? 0
                      : maskedModifierFlags(chosen.modifierFlagsRawValue));
        EXPECT_TRUE(marked(name));
    }
    const auto picker = makePicker();
    reports.clear();
    click("preset.redo");
    // The loop compares with shortcut(preset), so it would not notice a change in the definition
    // itself. Redo is therefore written out: key code 6 with kCommand and kShift, which marks the
    // key and both toggles along with the preset.
    EXPECT_EQ(reports, (std::vector<CustomKeyboardShortcut>{{6, kCommand | kShift, "Z"}}));
    EXPECT_EQ(markedButtons(),
              (Names{"key.z", "modifier.command", "modifier.shift", "preset.redo"}));
    click("mode.keyboard");
    EXPECT_TRUE(button("key.z")->isVisible() || !picker->isVisible());
    EXPECT_EQ(picker->state().selectionMode(), KeyboardShortcutSelectionMode::keyboard);
    EXPECT_EQ(reports.size(), 1u) << "switching halves reports nothing";
}

TEST_F(KeyboardShortcutPickerTest, KeysCombineWithTheTogglesWhichReportNothing) {
    struct Row {
        std::vector<std::string> clicks;
        std::vector<CustomKeyboardShortcut> reports;
        Names marked;
    };
    // A toggle changes what the next key reports. In the second row Command-A is still the current
    // shortcut after the toggle goes off, so its preset stays marked, but key.a would now report A
    // without a modifier and loses its mark. In the third row option is switched on and off again,
    // which leaves kShift. In the keypad row 0x840000 holds the flags of both toggles.
    const std::vector<Row> rows{
        // Command-A is also the "select all" preset.
        {{"modifier.command", "key.a"},
         {{0, kCommand, "A"}},
         {"key.a", "modifier.command", "preset.select_all"}},
        {{"modifier.command", "key.a", "modifier.command"},
         {{0, kCommand, "A"}},
         {"preset.select_all"}},
        {{"modifier.option", "modifier.shift", "modifier.option", "key.arrow_left"},
         {{123, kShift, "\u2190"}},
         {"key.arrow_left", "modifier.shift"}},
        {{"key.f5"}, {{96, 0, "F5"}}, {"key.f5"}},
        {{"modifier.function", "modifier.control", "key.keypad_7"},
         {{89, 0x840000, "7"}},
         {"key.keypad_7", "modifier.control", "modifier.function"}},
        {{"modifier.shift"}, {}, {"modifier.shift"}},
    };
    for (const auto& row : rows) {
        const auto picker = makePicker(std::nullopt, KeyboardShortcutSelectionMode::keyboard);
        // The list belongs to the fixture and would otherwise still hold the shortcuts of earlier
        // rows.
        reports.clear();
        for (const auto& name : row.clicks) {
            click(name);
        }
        EXPECT_EQ(reports, row.reports) << row.clicks.back();
        EXPECT_EQ(markedButtons(), row.marked) << row.clicks.back();
    }
}

TEST_F(KeyboardShortcutPickerTest, AModifierAloneClearsTheTogglesAndMarksOnlyItsRow) {
    const auto picker = makePicker(std::nullopt, KeyboardShortcutSelectionMode::keyboard);
    // This toggle is on when the modifier row is clicked, yet the report carries kOption alone: a
    // lone modifier replaces the toggles instead of combining with them.
    click("modifier.command");
    click("standalone.right_option");
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].keyCode, 61);
    EXPECT_EQ(reports[0].modifierFlagsRawValue, kOption);
    EXPECT_EQ(reports[0], shortcut(StandaloneKeyboardModifier::rightOption));
    EXPECT_EQ(markedButtons(), Names{"standalone.right_option"});
    EXPECT_EQ(picker->state().selectedModifierFlags(), 0u);

    // One picker goes through all the modifiers, so each click also has to clear the mark left by
    // the one before.
    for (const auto modifier : core::allCases<StandaloneKeyboardModifier>()) {
        reports.clear();
        const auto name = "standalone." + std::string(core::rawValue(modifier));
        click(name);
        EXPECT_EQ(reports, std::vector{shortcut(modifier)}) << name;
        // The left Super key alone is also the Search preset.
        EXPECT_EQ(markedButtons(), modifier == StandaloneKeyboardModifier::leftCommand
                                       ? (Names{"preset.spotlight", name})
                                       : Names{name});
    }
}

TEST_F(KeyboardShortcutPickerTest, TheCurrentShortcutSetsMarksAndTogglesWhenShown) {
    struct Row {
        std::optional<CustomKeyboardShortcut> shortcut;
        Names marked;
    };
    // Key code 61 with kOption alone is a modifier pressed by itself. With kCommand added it no
    // longer is, so both toggles are set and no key or standalone button is marked.
    const std::vector<Row> rows{
        {std::nullopt, {}},
        // Caps lock is not a shortcut modifier: the preset and the key still match.
        {CustomKeyboardShortcut{6, kCommand | kShift | kCapsLock, "Z"},
         {"key.z", "modifier.command", "modifier.shift", "preset.redo"}},
        {CustomKeyboardShortcut{8, kCommand, "C"}, {"key.c", "modifier.command", "preset.copy"}},
        {CustomKeyboardShortcut{0, 0, "A"}, {"key.a"}},
        // A modifier key alone leaves the toggles off although its flags hold option.
        {shortcut(StandaloneKeyboardModifier::rightOption), {"standalone.right_option"}},
        {CustomKeyboardShortcut{61, kOption | kCommand, "Right Option"},
         {"modifier.command", "modifier.option"}},
    };
    for (const auto& row : rows) {
        const auto picker = makePicker(row.shortcut);
        EXPECT_EQ(markedButtons(), row.marked);
        // The marks must be the same whether the shortcut is given to the constructor or set
        // later. makePicker has moved current to this second picker, so the next check reads its
        // buttons.
        const auto later = makePicker();
        later->setShortcut(row.shortcut);
        EXPECT_EQ(markedButtons(), row.marked);
    }
}

TEST_F(KeyboardShortcutPickerTest, MarksFollowOnlyWhatTheEmbeddingViewPassesBack) {
    // Stands for a view that hears the report but keeps its old shortcut. A checkable Qt button
    // changes its own state when clicked, so the marks must be brought back to Command-C, or paste
    // would look chosen.
    passBack = false;
    const auto picker = makePicker(CustomKeyboardShortcut{8, kCommand, "C"});
    click("preset.paste");
    EXPECT_EQ(reports, std::vector{shortcut(KeyboardShortcutPreset::paste)});
    EXPECT_EQ(markedButtons(), (Names{"key.c", "modifier.command", "preset.copy"}));
}

TEST_F(KeyboardShortcutPickerTest, KeysAreNamedForTheShortcutTheyWouldReport) {
    const auto picker = makePicker(std::nullopt, KeyboardShortcutSelectionMode::keyboard);
    EXPECT_EQ(button("key.a")->accessibleName().toStdString(), "Shortcut A");
    click("modifier.command");
    click("modifier.shift");
    // The name follows the toggles: kCommand reads as Ctrl, and Shift comes first although it was
    // clicked second. A preset has a fixed shortcut, so copy keeps its plain name.
    EXPECT_EQ(button("key.a")->accessibleName().toStdString(), "Shortcut Shift+Ctrl+A");
    EXPECT_EQ(button("preset.copy")->accessibleName().toStdString(), "Copy");
}

TEST_F(KeyboardShortcutPickerTest, TheModeControlShowsOneHalf) {
    const auto picker = makePicker(std::nullopt, KeyboardShortcutSelectionMode::keyboard);
    // Child widgets count as not visible until their window is shown, so the two halves can be
    // told apart only after this call.
    picker->show();
    EXPECT_TRUE(button("mode.keyboard")->isChecked());
    EXPECT_TRUE(button("key.a")->isVisible());
    EXPECT_FALSE(button("preset.copy")->isVisible());
    click("mode.presets");
    EXPECT_TRUE(button("mode.presets")->isChecked());
    EXPECT_FALSE(button("key.a")->isVisible());
    EXPECT_TRUE(button("preset.copy")->isVisible());
    EXPECT_TRUE(reports.empty());
}

// Lays the picker out at the width it asks for and returns whether any button or one-line label
// is narrower than its text needs. With FARVOX_PICKER_SCREENSHOTS set, also saves the picture
// there as picker-<locale>-<mode>.png.
std::vector<std::string> clippedTexts(KeyboardShortcutPicker& picker, const std::string& picture) {
    // As a window of its own the picker would be kept as tall as its narrowest layout.
    picker.setMinimumSize(1, 1);
    picker.show();
    // The picker gets the width it asks for, but at least 560. Wrapped text makes the height
    // depend on the width, so the layout is asked for the height that belongs to this width.
    const int width = std::max(picker.sizeHint().width(), 560);
    picker.resize(width, picker.layout()->totalHeightForWidth(width));
    // Lets pending resize and layout events run, since the widths compared below could otherwise
    // be out of date.
    QApplication::processEvents();
    std::vector<std::string> clipped;
    for (auto* button : picker.findChildren<QAbstractButton*>()) {
        // Buttons of the hidden half are skipped, so a caller has to run this once per mode to
        // cover both.
        if (button->isVisible() && button->width() < button->sizeHint().width()) {
            clipped.push_back(button->objectName().toStdString());
        }
    }
    for (auto* label : picker.findChildren<QLabel*>()) {
        // A wrapped label may be narrower than its hint and still show its whole text on more
        // lines, so it is left out.
        if (label->isVisible() && !label->wordWrap() &&
            label->width() < label->sizeHint().width()) {
            clipped.push_back(label->text().toStdString());
        }
    }
    if (const char* folder = std::getenv("FARVOX_PICKER_SCREENSHOTS")) {
        picker.grab().save(QDir(folder).filePath(QString::fromStdString(picture)));
    }
    return clipped;
}

TEST_F(KeyboardShortcutPickerTest, NoTextIsClippedInEitherLanguage) {
    for (const auto chosen : {AppLanguage::english, AppLanguage::simplifiedChinese}) {
        // Each language has a store of its own with a fixed answer, so nothing has to be switched
        // and the fixture's store is not involved.
        foundation::LocalizationStore store(
            foundation::LanguageSetting{[chosen] { return chosen; }, [](AppLanguage) {}});
        for (const auto mode : core::allCases<KeyboardShortcutSelectionMode>()) {
            // This shortcut marks buttons in both halves, preset.redo in one and key.z in the
            // other, so marked buttons are measured as well. The callback can be empty because
            // nothing is clicked.
            KeyboardShortcutPicker picker(CustomKeyboardShortcut{6, kCommand | kShift, "Z"}, mode,
                                          {}, store);
            const auto picture =
                "picker-" + store.locale() + "-" + std::string(core::rawValue(mode)) + ".png";
            // Comparing with an empty list makes a failure print the names or texts that are too
            // narrow.
            EXPECT_EQ(clippedTexts(picker, picture), std::vector<std::string>{}) << picture;
        }
    }
}

// Every text the picker shows or gives assistive technology, in widget order.
std::vector<std::string> shownTexts(const QWidget& picker) {
    std::vector<std::string> texts;
    // Pickers built alike list their children in the same order, so two results can be compared
    // entry by entry. Empty names are kept too, which leaves the positions unchanged.
    for (const auto* widget : picker.findChildren<QWidget*>()) {
        texts.push_back(widget->accessibleName().toStdString());
        if (const auto* label = qobject_cast<const QLabel*>(widget)) {
            texts.push_back(label->text().toStdString());
        }
        if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) {
            texts.push_back(button->text().toStdString());
        }
    }
    return texts;
}

// A language switch while the picker is open rewrites every text: the open picker then reads
// exactly like one opened in the new language, in both halves.
TEST_F(KeyboardShortcutPickerTest, AnOpenPickerFollowsALanguageSwitch) {
    for (const auto mode : core::allCases<KeyboardShortcutSelectionMode>()) {
        // The first pass ends in Chinese, so the second has to go back to English. Both steps are
        // needed, because the fixture's setter does not write the field.
        language = AppLanguage::english;
        localization.setLanguage(AppLanguage::english);
        const auto open = makePicker(CustomKeyboardShortcut{6, kCommand | kShift, "Z"}, mode);
        const auto english = shownTexts(*open);

        language = AppLanguage::simplifiedChinese;
        localization.setLanguage(AppLanguage::simplifiedChinese);
        ASSERT_EQ(localization.locale(), "zh-Hans");
        const auto fresh = makePicker(CustomKeyboardShortcut{6, kCommand | kShift, "Z"}, mode);
        // Guards the check below: if the language changed no text, the open and the fresh picker
        // would agree without proving anything.
        EXPECT_NE(shownTexts(*fresh), english);
        EXPECT_EQ(shownTexts(*open), shownTexts(*fresh)) << core::rawValue(mode);
    }
}

}  // namespace
}  // namespace farvox::automation
