#include "app/automation/SpokenKeyLabel.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/automation/KeyLabels.h"

namespace farvox::automation {
namespace {

using foundation::AppLanguage;

// Labels as screens show them → as assistive technologies are given them, in both languages:
// keys drawn as symbols or signs in words, the rest and the joining "+" as they are.
TEST(SpokenKeyLabel, NamesSymbolsAndSignsInWords) {
    AppLanguage language = AppLanguage::english;
    foundation::LocalizationStore localization{
        foundation::LanguageSetting{[&] { return language; }, [&](AppLanguage l) { language = l; }},
        foundation::StringTableBundle::builtIn(), [] { return std::vector<std::string>{}; }};
    struct Row {
        std::string shown;
        std::string english;
        std::string chinese;
    };
    const std::vector<Row> rows{
        {"\u2191", "Up Arrow", "上方向键"},
        {"\u2190", "Left Arrow", "左方向键"},
        {"\u232B", "Backspace", "退格键"},
        {"\u2212", "Minus", "减号"},
        {"Ctrl+Up", "Ctrl+Up Arrow", "Ctrl+上方向键"},
        {"Shift+Ctrl+Down", "Shift+Ctrl+Down Arrow", "Shift+Ctrl+下方向键"},
        {"Ctrl+-", "Ctrl+Minus", "Ctrl+减号"},
        {"Ctrl++", "Ctrl+Plus", "Ctrl+加号"},
        {"Alt+Keypad -", "Alt+Keypad Minus", "Alt+Keypad 减号"},
        {"Backspace", "Backspace", "退格键"},
        {"Ctrl+C", "Ctrl+C", "Ctrl+C"},
        {"Alt+Tab", "Alt+Tab", "Alt+Tab"},
        {"F18", "F18", "F18"},
    };
    for (const auto& row : rows) {
        localization.setLanguage(AppLanguage::english);
        EXPECT_EQ(spokenKeyLabel(row.shown, localization), row.english) << row.shown;
        localization.setLanguage(AppLanguage::simplifiedChinese);
        EXPECT_EQ(spokenKeyLabel(row.shown, localization), row.chinese) << row.shown;
    }
    // What the label function writes for the arrow keys and minus is said in words.
    localization.setLanguage(AppLanguage::english);
    EXPECT_EQ(spokenKeyLabel(keyCombinationLabel(126, 0x100000, "", localization), localization),
              "Ctrl+Up Arrow");
    EXPECT_EQ(spokenKeyLabel(keyCombinationLabel(27, 0, "-", localization), localization), "Minus");
}

}  // namespace
}  // namespace farvox::automation
