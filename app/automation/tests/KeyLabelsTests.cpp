#include "app/automation/KeyLabels.h"

#include <gtest/gtest.h>

#include <array>

#include "app/automation/KeyboardShortcutVocabulary.h"
#include "app/automation/tests/ModifierFlagBits.h"
#include "app/foundation/ButtonTexts.h"

namespace farvox::automation {
namespace {

using foundation::AppLanguage;

using farvox::testing::kCommand;
using farvox::testing::kControl;
using farvox::testing::kFunction;
using farvox::testing::kOption;
using farvox::testing::kShift;

class KeyLabelsTest : public ::testing::Test {
  protected:
    AppLanguage language = AppLanguage::english;
    foundation::LocalizationStore localization{
        foundation::LanguageSetting{[this] { return language; },
                                    [this](AppLanguage l) { language = l; }},
        foundation::StringTableBundle::builtIn(), [] { return std::vector<std::string>{}; }};
};

// Stored code and flags → the names of the keys posted for them (command posts Ctrl, control
// Super, option Alt; fn is dropped), in both languages.
TEST_F(KeyLabelsTest, StoredCombinationsReadAsThePostedKeys) {
    struct Row {
        std::uint16_t keyCode;
        std::uint64_t flags;
        std::string storedLabel;
        std::string english;
        std::string chinese;
    };
    const std::vector<Row> rows{
        {8, kCommand, "C", "Ctrl+C", "Ctrl+C"},
        {6, kCommand | kShift, "Z", "Shift+Ctrl+Z", "Shift+Ctrl+Z"},
        {0, kControl | kCommand, "A", "Ctrl+Super+A", "Ctrl+Super+A"},
        // The order is the desktop's, whatever order the flags were pressed in.
        {0, kCommand | kShift | kOption, "A", "Shift+Ctrl+Alt+A", "Shift+Ctrl+Alt+A"},
        {37, kControl, "L", "Super+L", "Super+L"},
        {53, kCommand | kOption, "Esc", "Ctrl+Alt+Esc", "Ctrl+Alt+Esc"},
        // With Tab, command is the application switcher's Alt.
        {48, kCommand, "Tab", "Alt+Tab", "Alt+Tab"},
        {118, kOption, "F4", "Alt+F4", "Alt+F4"},
        {108, kShift, "Print", "Shift+Print", "Shift+Print"},
        {96, kFunction | kShift, "F5", "Shift+F5", "Shift+F5"},
        {123, kCommand, "\u2190", "Ctrl+Left", "Ctrl+Left"},
        {126, kFunction | kCommand, "\u2191", "Ctrl+Up", "Ctrl+Up"},
        {51, 0, "\u232B", "Backspace", "Backspace"},
        {117, kCommand, "\u2326", "Ctrl+Delete", "Ctrl+Delete"},
        {24, kCommand, "=", "Ctrl+=", "Ctrl+="},
        {82, 0, "0", "Keypad 0", "Keypad 0"},
        // The named keys of the string tables; the stored label does not matter.
        {36, kCommand, "anything", "Ctrl+Return", "Ctrl+回车"},
        {49, 0, "Space", "Space", "空格"},
        {116, 0, "whatever", "Page Up", "上翻页"},
        // The stored Help key posts Insert, the keypad's Clear Num Lock.
        {114, 0, "Help", "Insert", "Insert"},
        {71, kCommand, "Clear", "Ctrl+Num Lock", "Ctrl+Num Lock"},
        // A modifier key alone is named by its own title, and fn by the dictation key.
        {55, kCommand, "Left Command", "Left Super", "左 Super 键"},
        {61, kOption, "Right Option", "Right Alt", "右 Alt 键"},
        {63, kFunction, "Fn", "Dictation key (F18)", "听写键（F18）"},
        // A modifier key with other modifiers presses them with it.
        {54, kCommand | kShift, "Right Command", "Shift+Super", "Shift+Super"},
        {63, 0, "fn", "F18", "F18"},
        {63, kFunction | kShift, "fn", "Shift+F18", "Shift+F18"},
        // fn with F11 shows the desktop without keys.
        {103, kFunction, "F11", "Show Desktop", "显示桌面"},
        // Codes the table does not know keep their stored label.
        {52, kCommand, "Key Code 52", "Ctrl+Key Code 52", "Ctrl+键码 52"},
        {52, kControl, "键码 52", "Super+Key Code 52", "Super+键码 52"},
        {52, 0, "\u00A7", "\u00A7", "\u00A7"},
        {52, 0, "Key Code", "Key Code", "Key Code"},
        // Bits besides the modifiers count for nothing.
        {1, 0x1 | 0x10000, "S", "S", "S"},
        // A key that types a character is named by it: a "Z" recorded where US has Y, as keys
        // were recorded once, posts y. A key recorded at its position on a layout with another
        // character there (ü where US has "[", : where it has ".") is named by that character.
        {16, kCommand, "Z", "Ctrl+Y", "Ctrl+Y"},
        {33, kCommand, "Ü", "Ctrl+Ü", "Ctrl+Ü"},
        {47, kCommand, ":", "Ctrl+:", "Ctrl+:"},
        {18, kCommand, "&", "Ctrl+&", "Ctrl+&"},
        {33, kCommand, "[", "Ctrl+[", "Ctrl+["},
        {33, kCommand, "UE", "Ctrl+[", "Ctrl+["},
    };
    for (const auto& row : rows) {
        localization.setLanguage(AppLanguage::english);
        EXPECT_EQ(keyCombinationLabel(row.keyCode, row.flags, row.storedLabel, localization),
                  row.english)
            << row.keyCode << " " << row.flags;
        localization.setLanguage(AppLanguage::simplifiedChinese);
        EXPECT_EQ(keyCombinationLabel({row.keyCode, row.flags, row.storedLabel}, localization),
                  row.chinese)
            << row.keyCode << " " << row.flags;
    }
}

TEST_F(KeyLabelsTest, TheDictationKeyIsNamedByTheKeyItIs) {
    EXPECT_EQ(keyCombinationLabel(63, 0, "fn", localization, 189), "F19");
    EXPECT_EQ(keyCombinationLabel(63, kFunction, "Fn", localization, 189), "Dictation key (F19)");
    EXPECT_EQ(keyCombinationLabel(63, kCommand, "fn", localization, 87), "Ctrl+F11");
    // A dictation key the table has no name for is named by its input-event code.
    EXPECT_EQ(keyCombinationLabel(63, 0, "fn", localization, 240), "Key Code 240");
    EXPECT_EQ(dictationKeyName(kDefaultDictationKey, localization), "F18");
}

// No label shows the symbols or the words of the stored form, whatever is stored.
TEST_F(KeyLabelsTest, NoLabelShowsTheStoredFormsModifiers) {
    constexpr std::array<std::string_view, 10> kForbidden{
        "⌘", "⌥", "⌃", "⇧", "fn", "Command", "Option", "Control", "Meta", "Fn"};
    constexpr std::array<std::uint64_t, 5> kFlags{kShift, kControl, kOption, kCommand, kFunction};
    for (const auto lang : {AppLanguage::english, AppLanguage::simplifiedChinese}) {
        localization.setLanguage(lang);
        for (std::uint16_t code = 0; code < 128; ++code) {
            for (std::uint32_t set = 0; set < 32; ++set) {
                std::uint64_t flags = 0;
                for (std::size_t bit = 0; bit < kFlags.size(); ++bit) {
                    flags |= (set >> bit) & 1 ? kFlags[bit] : 0;
                }
                const auto label = keyCombinationLabel(code, flags, "K", localization);
                for (const auto word : kForbidden) {
                    ASSERT_EQ(label.find(word), std::string::npos)
                        << code << " " << flags << " " << label;
                }
            }
        }
    }
}

// The presets and the fixed action titles are what the same function is on a Linux desktop.
TEST_F(KeyLabelsTest, PresetsAndFixedActionTitlesReadAsTheirKeys) {
    using P = KeyboardShortcutPreset;
    const std::vector<std::pair<P, std::string>> presets{
        {P::copy, "Ctrl+C"},         {P::redo, "Shift+Ctrl+Z"},
        {P::appSwitcher, "Alt+Tab"}, {P::spotlight, "Left Super"},
        {P::closeWindow, "Alt+F4"},  {P::quitApplication, "Ctrl+Q"},
        {P::lockScreen, "Super+L"},  {P::captureArea, "Shift+Print"},
    };
    for (const auto& [preset, label] : presets) {
        EXPECT_EQ(keyCombinationLabel(shortcut(preset), localization), label)
            << core::rawValue(preset);
    }

    // The keys the model posts for the actions with a fixed title.
    using A = foundation::ButtonAction;
    const std::vector<std::tuple<A, std::uint16_t, std::uint64_t>> actions{
        {A::commandReturn, 36, kCommand}, {A::shiftReturn, 36, kShift},
        {A::commandCopy, 8, kCommand},    {A::commandPaste, 9, kCommand},
        {A::commandClose, 13, kCommand},  {A::commandQuit, 12, kCommand},
        {A::commandCut, 7, kCommand},     {A::commandSelectAll, 0, kCommand},
        {A::commandUndo, 6, kCommand},    {A::commandRedo, 6, kCommand | kShift},
        {A::commandFind, 3, kCommand},    {A::commandSave, 1, kCommand},
        {A::appSwitcher, 48, kCommand},
    };
    for (const auto& [action, keyCode, flags] : actions) {
        EXPECT_EQ(foundation::titleText(action, localization),
                  keyCombinationLabel(keyCode, flags, "", localization))
            << core::rawValue(action);
    }
    for (const auto lang : {AppLanguage::english, AppLanguage::simplifiedChinese}) {
        localization.setLanguage(lang);
        EXPECT_NE(foundation::titleText(A::previousCommandLeft, localization).find("Ctrl+Left"),
                  std::string::npos);
        EXPECT_NE(foundation::titleText(A::nextCommandRight, localization).find("Ctrl+Right"),
                  std::string::npos);
    }
}

}  // namespace
}  // namespace farvox::automation
