// The action summary of a button and press kind, and the macro page's adapter over raw values.

#include <gtest/gtest.h>

#include "app/foundation/AppSettings.h"
#include "app/foundation/UserDefaults.h"
#include "app/settings/ActionSummary.h"
#include "app/settings/tests/SettingsTestLanguages.h"
#include "platform/core/ManualScheduler.h"

namespace farvox::settings {
namespace {

using foundation::ButtonAction;
using foundation::ButtonTrigger;
using foundation::RemoteButton;

// gtest builds a new fixture for each TEST_F, so the stored bindings start empty in each test and
// nothing set in one can leak into another. Both language stores are read against the same
// settings, which lets one stored binding be checked in two languages.
class ActionSummaryTest : public ::testing::Test {
  protected:
    // The dictation key is read from the settings at the time of the call. A test that changes the
    // key therefore sees the new one in its next summary without rebuilding anything.
    std::string summary(RemoteButton button, ButtonTrigger trigger,
                        const foundation::LocalizationStore& localization) {
        return actionSummaryText(button, trigger, settings, localization, settings.dictationKey());
    }

    // The settings are constructed from the defaults and the clock, so both must stay declared
    // above them: members are constructed in declaration order and destroyed in reverse.
    foundation::MemoryUserDefaults defaults;
    core::ManualScheduler clock;
    foundation::AppSettings settings{defaults, clock};
    std::unique_ptr<foundation::LocalizationStore> en = testing::localizationFor("en");
    std::unique_ptr<foundation::LocalizationStore> zh = testing::localizationFor("zh-Hans");
};

TEST_F(ActionSummaryTest, SingleClickActionsInBothLanguages) {
    struct Row {
        ButtonAction action;
        const char* en;
        const char* zh;
    };
    // Arrows, signs, "Mute" and "Escape" are expected to read the same in both languages; only the
    // worded titles differ. A new row needs both texts, even if they are equal.
    const Row rows[] = {
        {ButtonAction::disabled, "Not set", "未设置"},
        {ButtonAction::arrowUp, "\u2191", "\u2191"},
        {ButtonAction::arrowDown, "\u2193", "\u2193"},
        {ButtonAction::arrowLeft, "\u2190", "\u2190"},
        {ButtonAction::arrowRight, "\u2192", "\u2192"},
        {ButtonAction::deleteBackward, "\u232B", "\u232B"},
        {ButtonAction::volumeUp, "+", "+"},
        {ButtonAction::volumeDown, "\u2212", "\u2212"},
        {ButtonAction::volumeMute, "Mute", "Mute"},
        {ButtonAction::escape, "Escape", "Escape"},
        {ButtonAction::showDesktop, "Show Desktop", "显示桌面"},
        {ButtonAction::scrollUp, "Scroll Up", "向上滚动"},
        {ButtonAction::toggleLongRecording, "Start/Stop Long Recording", "开始/停止长录音"},
        // A shortcut action without a recorded shortcut shows its title.
        {ButtonAction::customShortcut, "Custom Shortcut", "自定义快捷键"},
        // An application action without a profile.
        {ButtonAction::openCustomApplication, "Not configured", "未配置"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.en);
        // Each row overwrites the same binding, power's single press, so no row depends on an
        // earlier one. The action is stored once and then read through both languages.
        settings.setButtonAction(row.action, RemoteButton::power, ButtonTrigger::singleClick);
        EXPECT_EQ(summary(RemoteButton::power, ButtonTrigger::singleClick, *en), row.en);
        EXPECT_EQ(summary(RemoteButton::power, ButtonTrigger::singleClick, *zh), row.zh);
    }
}

TEST_F(ActionSummaryTest, ShortcutsProfilesAndUnstoredPressKinds) {
    // Never stored: the double and long press are "not set" while the single press has the
    // default table's action.
    EXPECT_EQ(summary(RemoteButton::up, ButtonTrigger::singleClick, *en), "\u2191");
    EXPECT_EQ(summary(RemoteButton::up, ButtonTrigger::doubleClick, *en), "Not set");
    EXPECT_EQ(summary(RemoteButton::up, ButtonTrigger::longPress, *zh), "未设置");
    // Storing the double press must leave the long press alone. Bindings are kept per button and
    // press kind, so after this call up reads as an arrow up, an arrow left and "Not set" for its
    // three presses.
    settings.setButtonAction(ButtonAction::arrowLeft, RemoteButton::up, ButtonTrigger::doubleClick);
    EXPECT_EQ(summary(RemoteButton::up, ButtonTrigger::doubleClick, *en), "\u2190");
    EXPECT_EQ(summary(RemoteButton::up, ButtonTrigger::longPress, *en), "Not set");

    // The action and its shortcut are stored by two separate calls for the same button and press.
    // With only the first one made, the summary would be the plain "Custom Shortcut" title.
    settings.setButtonAction(ButtonAction::customShortcut, RemoteButton::menu,
                             ButtonTrigger::singleClick);
    settings.setButtonShortcut(
        foundation::CustomKeyboardShortcut{1, foundation::kCommandModifierFlag, "S"},
        RemoteButton::menu, ButtonTrigger::singleClick);
    EXPECT_EQ(summary(RemoteButton::menu, ButtonTrigger::singleClick, *en), "Ctrl+S");
    // The fn key is the dictation key it posts.
    settings.setButtonShortcut(foundation::CustomKeyboardShortcut{63, 0, "fn"}, RemoteButton::menu,
                               ButtonTrigger::singleClick);
    // The stored label "fn" is not what is shown. The text comes from the dictation key passed in,
    // so it moves from F18 to F19 when that key changes, although the stored shortcut is
    // untouched.
    EXPECT_EQ(summary(RemoteButton::menu, ButtonTrigger::singleClick, *en), "F18");
    settings.setDictationKey(189);
    EXPECT_EQ(summary(RemoteButton::menu, ButtonTrigger::singleClick, *zh), "F19");

    foundation::CustomApplicationProfile editor;
    editor.displayName = "Text Editor";
    // The binding refers to the profile by this returned id, not by its name. The summary looks
    // the name up and shows it as typed, which is why the Chinese store also gives "Text Editor".
    const auto id = settings.addCustomApplicationProfile(editor);
    settings.setButtonAction(ButtonAction::openCustomApplication, RemoteButton::home,
                             ButtonTrigger::singleClick);
    settings.setButtonApplicationProfileID(id, RemoteButton::home, ButtonTrigger::singleClick);
    EXPECT_EQ(summary(RemoteButton::home, ButtonTrigger::singleClick, *zh), "Text Editor");
    // A profile id that no longer names a profile.
    settings.setButtonApplicationProfileID(core::Uuid::random(), RemoteButton::home,
                                           ButtonTrigger::singleClick);
    // The action is still to open an application, but the random id matches no stored profile. The
    // result is the same text as for an action that has no profile at all.
    EXPECT_EQ(summary(RemoteButton::home, ButtonTrigger::singleClick, *en), "Not configured");
}

TEST_F(ActionSummaryTest, AdapterTakesOnlyRawValues) {
    settings.setButtonAction(ButtonAction::volumeMute, RemoteButton::volumeUp,
                             ButtonTrigger::singleClick);
    // The adapter's result is optional: no value means that a string was not recognised, while
    // "Not set" is the answer for a valid pair without an action. Callers have to keep the two
    // apart.
    const auto title = [&](std::string_view button, std::string_view trigger) {
        return configuredActionTitle(button, trigger, settings, *en, settings.dictationKey());
    };
    EXPECT_EQ(title("volume_up", "singleClick"), "Mute");
    EXPECT_EQ(title("volume_up", "longPress"), "Not set");
    EXPECT_EQ(title("power", "doubleClick"), "Not set");
    // Buttons are spelled with underscores and triggers in camel case, and both must match
    // exactly. "volumeUp" fails as a button, "long_press" and "LongPress" fail as triggers, and
    // one bad half is enough to give no value.
    EXPECT_EQ(title("volumeUp", "longPress"), std::nullopt);
    EXPECT_EQ(title("volume_up", "long_press"), std::nullopt);
    EXPECT_EQ(title("volume_up", "LongPress"), std::nullopt);
    EXPECT_EQ(title("", ""), std::nullopt);
}

}  // namespace
}  // namespace farvox::settings
