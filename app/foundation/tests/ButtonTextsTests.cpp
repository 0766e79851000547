#include "app/foundation/ButtonTexts.h"

#include <gtest/gtest.h>

namespace farvox::foundation {
namespace {

class ButtonTextsTest : public ::testing::Test {
  protected:
    StringTableBundle bundle{{
        {"en",
         {{"keyboard.key.return", "Return"},
          {"keyboard.key.page_up", "Page Up"},
          {"keyboard.key_code", "Key %@"},
          {"action.arrow_up", "Up Arrow"},
          {"remote.button.full.volume_up", "Volume Up Button"}}},
        {"zh-Hans", {{"keyboard.key.return", "回车"}, {"keyboard.key_code", "键码 %@"}}},
    }};
    AppLanguage language = AppLanguage::english;
    LocalizationStore localization{
        LanguageSetting{[this] { return language; }, [this](AppLanguage l) { language = l; }},
        bundle, [] { return std::vector<std::string>{}; }};
    // The fn key pressed alone (key code 63 with exactly the function flag).
    StandaloneModifierTitle standalone = [](std::uint16_t keyCode,
                                            std::uint64_t flags) -> std::optional<std::string> {
        if (keyCode == 63 && flags == kFunctionModifierFlag) {
            return "Fn Key";
        }
        return std::nullopt;
    };
};

TEST_F(ButtonTextsTest, ShortcutDisplayTexts) {
    const std::vector<std::pair<CustomKeyboardShortcut, std::string>> rows{
        {{0, 0x140000, "A"}, "⌃⌘A"},
        {{0, 0x1A0000, "A"}, "⌥⇧⌘A"},
        {{63, 0x800000, "fn"}, "Fn Key"},
        {{96, 0x820000, "F5"}, "⇧fn F5"},
        {{36, 0x100000, "anything"}, "⌘Return"},
        {{5, 0, "G"}, "G"},
        {{1, 0x1, "S"}, "S"},  // other bits are ignored
    };
    for (const auto& [shortcut, text] : rows) {
        EXPECT_EQ(displayText(shortcut, localization, standalone), text) << shortcut.keyLabel;
    }
}

TEST_F(ButtonTextsTest, KeyLabels) {
    EXPECT_EQ(keyboardKeyLabel(localization, 105, 0, "Key Code 105"), "Key 105");
    EXPECT_EQ(keyboardKeyLabel(localization, 105, 0, "键码 105"), "Key 105");
    EXPECT_EQ(keyboardKeyLabel(localization, 105, 0, "F13"), "F13");
    EXPECT_EQ(keyboardKeyLabel(localization, 105, 0, "Key Code"), "Key Code");
    EXPECT_EQ(keyboardKeyLabel(localization, 116, 0, "whatever"), "Page Up");
    localization.setLanguage(AppLanguage::simplifiedChinese);
    EXPECT_EQ(keyboardKeyLabel(localization, 36, 0, "Return"), "回车");
    EXPECT_EQ(keyboardKeyLabel(localization, 10, 0, "Key Code 10"), "键码 10");
}

TEST_F(ButtonTextsTest, ButtonAndActionTitles) {
    EXPECT_EQ(titleText(ButtonAction::commandRedo, localization), "Command-Shift-Z");
    EXPECT_EQ(titleText(ButtonAction::arrowUp, localization), "Up Arrow");
    EXPECT_EQ(titleText(ButtonAction::scrollUp, localization), "action.scroll_up");
    EXPECT_EQ(fullName(RemoteButton::volumeUp, localization), "Volume Up Button");
}

}  // namespace
}  // namespace farvox::foundation
