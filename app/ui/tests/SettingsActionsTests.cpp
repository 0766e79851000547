/*
 * Checks the functions behind the settings controls by calling them and reading what they leave
 * behind: a changed setting, a return value or a line in the fake model's call log. The fake keeps
 * an AppSettings over an in-memory store and a hand-run scheduler, so a test can read a stored
 * value through the settings or straight from the store. Some log lines include the state at the
 * moment of the call, so comparing the log proves the order of a write and a refresh as well as
 * that both happened.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/foundation/UserDefaults.h"
#include "app/ui/SettingsActions.h"
#include "app/ui/SettingsSection.h"
#include "platform/core/ManualScheduler.h"

using namespace farvox;
using namespace farvox::ui;
using foundation::ButtonAction;
using foundation::ButtonTrigger;
using foundation::RemoteButton;
using foundation::XiaomiRemoteModel;

namespace {

// The model as the pages see it: every call lands in `calls`, each refresh of the voice trigger
// with the button-mapping switch as stored at that moment.
class FakeSettingsModel final : public SettingsModel {
  public:
    FakeSettingsModel() : settings_(defaults, clock) {}

    foundation::AppSettings& settings() override { return settings_; }
    void refreshVoiceTrigger(bool allowModeFallback) override {
        // Reads the raw key from the store, not the settings object, so the line shows what had
        // really been written when the refresh came.
        calls.push_back(std::string("refreshVoiceTrigger(") +
                        (allowModeFallback ? "true" : "false") + ") customMappingEnabled stored " +
                        (defaults.boolForKey("customMappingEnabled") ? "true" : "false"));
    }
    void refreshConnectionStatus() override {
        // The selection is part of the line, so a refresh made before the selection changed would
        // log a different id and fail the comparison.
        calls.push_back("refreshConnectionStatus selected " + selectedText());
    }
    void setVoiceFnTapModeEnabled(bool enabled) override {
        calls.push_back(std::string("setVoiceFnTapModeEnabled(") + (enabled ? "true" : "false") +
                        ")");
    }
    void setVoiceKeyMode(foundation::VoiceKeyMode mode) override {
        calls.push_back("setVoiceKeyMode(" + std::string(core::rawValue(mode)) + ")");
    }
    void requestInputMonitoringAccess() override {
        calls.push_back("requestInputMonitoringAccess");
    }
    void openPrivacySettingsPane(const std::string& anchor) override {
        calls.push_back("openPrivacySettingsPane(" + anchor + ")");
    }

    std::string selectedText() const {
        // With no remote selected the log says "none", which tells a cleared selection from one
        // left as it was.
        const auto& id = settings_.selectedRemoteProfileID();
        return id ? id->toString() : "none";
    }

    foundation::MemoryUserDefaults defaults;
    core::ManualScheduler clock;
    // In call order. Changes made directly on settings() add nothing here.
    std::vector<std::string> calls;

  private:
    // Must stay declared after defaults and clock: members are built in declaration order, and the
    // constructor hands both of them to this one.
    foundation::AppSettings settings_;
};

foundation::RemoteDeviceProfile remote(const char* id, XiaomiRemoteModel model) {
    foundation::RemoteDeviceProfile profile;
    // The id must be a well-formed UUID, as the parse result is dereferenced without a check.
    profile.id = *core::Uuid::parse(id);
    profile.model = model;
    return profile;
}

const char* kFirst = "11111111-1111-1111-1111-111111111111";
const char* kSecond = "22222222-2222-2222-2222-222222222222";
const char* kThird = "33333333-3333-3333-3333-333333333333";

}  // namespace

TEST(SettingsSection, RawValuesMatchWholeAndExactly) {
    // Two sections sharing a raw value could not both come back as themselves, so the round trip
    // also proves the raw values distinct.
    for (const auto section : kAllSettingsSections) {
        EXPECT_EQ(settingsSectionFromRawValue(rawValue(section)), section);
    }
    // Pins one spelling; the round trip alone would still hold if a raw value were renamed.
    EXPECT_EQ(settingsSectionFromRawValue("privateFeature"), SettingsSection::privateFeature);
    // Near misses: another case, a dropped letter, a space at either end, an underscore. The
    // lookup must neither trim nor fold case.
    for (const char* text :
         {"Permissions", "permission", " permissions", "permissions ", "", "private_feature"}) {
        EXPECT_EQ(settingsSectionFromRawValue(text), std::nullopt) << text;
    }
}

// The switch had stored mapping on a moment before; cancelling stores it off, and the model's
// refresh already sees it off.
TEST(SettingsActions, CancellingTheMappingPromptStoresMappingOffBeforeTheRefresh) {
    FakeSettingsModel model;
    model.settings().setCustomMappingEnabled(true);
    SettingsActions::cancelMappingPermissionPrompt(model);
    // Comparing the whole log also rules out a second refresh or another model call.
    EXPECT_EQ(model.calls, std::vector<std::string>{
                               "refreshVoiceTrigger(true) customMappingEnabled stored false"});
    EXPECT_FALSE(model.settings().customMappingEnabled());
}

TEST(SettingsActions, PressingARemoteRowAlwaysRefreshesTheConnectionState) {
    FakeSettingsModel model;
    const auto first = remote(kFirst, XiaomiRemoteModel::rc003);
    const auto second = remote(kSecond, XiaomiRemoteModel::rc001);
    model.settings().setRemoteDeviceProfiles({first, second});
    // Starting from the first remote gives the first press a selection to change, so a refresh
    // made too early would log the first id.
    model.settings().selectRemoteProfile(first.id);
    model.calls.clear();

    SettingsActions::selectRemote(model, second);  // selects, then refreshes
    SettingsActions::selectRemote(model, second);  // already selected: still refreshes
    const auto unknown = remote(kThird, XiaomiRemoteModel::rc003);
    SettingsActions::selectRemote(model, unknown);  // not stored: nothing selected, refreshed
    const std::string selected = "refreshConnectionStatus selected " + second.id.toString();
    // The third line still names the second remote: pressing an unknown one neither replaces nor
    // clears the selection.
    EXPECT_EQ(model.calls, (std::vector<std::string>{selected, selected, selected}));
}

TEST(SettingsActions, TheInputMonitoringButtonRechecksAndOpensItsAnchorOnEveryPress) {
    FakeSettingsModel model;
    SettingsActions::requestInputMonitoring(model);
    SettingsActions::requestInputMonitoring(model);
    const std::vector<std::string> once{"requestInputMonitoringAccess",
                                        "openPrivacySettingsPane(Privacy_ListenEvent)"};
    std::vector<std::string> twice = once;
    // Two presses give four lines, the access request ahead of the pane each time; a guard that
    // acted only once would leave two.
    twice.insert(twice.end(), once.begin(), once.end());
    EXPECT_EQ(model.calls, twice);
}

TEST(SettingsActions, ControlsHandTheirValueOnUnchanged) {
    FakeSettingsModel model;
    SettingsActions::setGain(model.settings(), 17.5);
    EXPECT_EQ(model.settings().gainDB(), 17.5);
    SettingsActions::setGain(model.settings(), 30);  // not clamped
    EXPECT_EQ(model.settings().gainDB(), 30);

    SettingsActions::setRapidPressEnabled(model.settings(), true, RemoteButton::volumeUp);
    EXPECT_EQ(model.settings().buttonRapidPressEnabled().at(RemoteButton::volumeUp), true);
    SettingsActions::setRapidPressEnabled(model.settings(), false, RemoteButton::volumeUp);
    // Switching off removes the button's entry instead of storing false, hence contains here and
    // not at.
    EXPECT_FALSE(model.settings().buttonRapidPressEnabled().contains(RemoteButton::volumeUp));

    SettingsActions::setVoiceKeyMode(model, foundation::VoiceKeyMode::rightCommand);
    SettingsActions::setVoiceFnTapModeEnabled(model, true);
    // These two controls go through the model, and the fake only logs them, so the log is where
    // their values show.
    EXPECT_EQ(model.calls, (std::vector<std::string>{"setVoiceKeyMode(right_command)",
                                                     "setVoiceFnTapModeEnabled(true)"}));
}

TEST(SettingsActions, RemotesOfOneModelAreNumberedInStoredOrder) {
    const auto a = remote(kFirst, XiaomiRemoteModel::rc003);
    const auto b = remote(kSecond, XiaomiRemoteModel::rc001);
    const auto c = remote(kThird, XiaomiRemoteModel::rc003);
    // The only rc003 in the list, so its name gets no number.
    EXPECT_EQ(SettingsActions::remoteDisplayName({a, b}, a, "RC003"), "RC003");
    EXPECT_EQ(SettingsActions::remoteDisplayName({a, b, c}, a, "RC003"), "RC003 1");
    // The number counts remotes of the same model, not places in the list: c is third of three but
    // the second rc003, so it is 2. In the next check b, the only rc001, keeps its bare name.
    EXPECT_EQ(SettingsActions::remoteDisplayName({a, b, c}, c, "RC003"), "RC003 2");
    EXPECT_EQ(SettingsActions::remoteDisplayName({a, b, c}, b, "RC001"), "RC001");
    // A profile that is not stored passes no test and stays without a number.
    const auto stranger = remote("44444444-4444-4444-4444-444444444444", XiaomiRemoteModel::rc003);
    EXPECT_EQ(SettingsActions::remoteDisplayName({a, c}, stranger, "RC003"), "RC003");
    EXPECT_EQ(SettingsActions::remoteModelNameKey(XiaomiRemoteModel::unknown),
              "remote.device.model.unknown");
}

TEST(SettingsActions, LoginItemControls) {
    using Status = foundation::LoginItemRegistrationStatus;
    struct Case {
        Status status;
        bool on;
        bool showsSettingsButton;
    };
    // requiresApproval counts as on, and it is the one status of the three that also shows the
    // settings button.
    for (const auto& c : std::vector<Case>{{Status::notRegistered, false, false},
                                           {Status::enabled, true, false},
                                           {Status::requiresApproval, true, true}}) {
        EXPECT_EQ(SettingsActions::launchAtLoginIsOn(c.status), c.on);
        EXPECT_EQ(SettingsActions::showsLoginItemsSettingsButton(c.status), c.showsSettingsButton);
    }
}

TEST(SettingsActions, RestartingTheOnboardingReturnsItToItsStart) {
    FakeSettingsModel model;
    model.settings().completeOnboarding();
    // Without this check, a completeOnboarding that did nothing would leave the version at 0 and
    // the last check would pass for nothing.
    ASSERT_GE(model.settings().onboardingCompletedVersion(), 1);
    SettingsActions::restartOnboarding(model.settings());
    EXPECT_EQ(model.settings().onboardingCompletedVersion(), 0);
}

TEST(SettingsActions, ScrollTargetsOfTheMappingPage) {
    EXPECT_EQ(SettingsActions::mappingShortcutEditorID(RemoteButton::volumeUp,
                                                       ButtonTrigger::doubleClick),
              "mapping-shortcut-editor-volume_up-doubleClick");
    // The target has to equal the id mappingShortcutEditorID gives for the same button and
    // trigger. In the playPause case below, the target names neither.
    EXPECT_EQ(SettingsActions::scrollTargetOnAppear(
                  RemoteButton::volumeUp, ButtonTrigger::doubleClick, ButtonAction::customShortcut),
              "mapping-shortcut-editor-volume_up-doubleClick");
    EXPECT_EQ(SettingsActions::scrollTargetOnAppear(RemoteButton::ok, ButtonTrigger::longPress,
                                                    ButtonAction::playPause),
              "mapping-action-editor");
}
