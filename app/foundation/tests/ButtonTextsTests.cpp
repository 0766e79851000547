/*
 * Checks the titles of button actions and the full names of remote buttons against a two-text
 * English table.
 */
#include "app/foundation/ButtonTexts.h"

#include <gtest/gtest.h>

namespace farvox::foundation {
namespace {

class ButtonTextsTest : public ::testing::Test {
  protected:
    StringTableBundle bundle{{
        {"en",
         {{"action.arrow_up", "Up Arrow"}, {"remote.button.full.volume_up", "Volume Up Button"}}},
    }};
    AppLanguage language = AppLanguage::english;
    // Declared after the bundle and the language because its initializer uses the bundle and its
    // callbacks read and write the language member.
    LocalizationStore localization{
        LanguageSetting{[this] { return language; }, [this](AppLanguage l) { language = l; }},
        bundle, [] { return std::vector<std::string>{}; }};
};

TEST_F(ButtonTextsTest, ButtonAndActionTitles) {
    EXPECT_EQ(titleText(ButtonAction::commandRedo, localization), "Shift+Ctrl+Z");
    EXPECT_EQ(titleText(ButtonAction::arrowUp, localization), "Up Arrow");
    // The table has no text for this action, so its key comes back as the title.
    EXPECT_EQ(titleText(ButtonAction::scrollUp, localization), "action.scroll_up");
    EXPECT_EQ(fullName(RemoteButton::volumeUp, localization), "Volume Up Button");
}

}  // namespace
}  // namespace farvox::foundation
