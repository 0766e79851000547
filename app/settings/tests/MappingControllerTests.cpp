/*
 * Checks how the settings controller handles the button mapping switch, the button selection, the
 * shortcut editor and the voice key options, without building a window. Each test builds a fixture
 * with a chosen pair of permissions, calls the controller and then reads three places: the
 * controller's state, the stored settings and the list of calls the model recorded. Writes of the
 * stored switch go into that same list, so one comparison covers both what happened and in which
 * order. Permissions are published before the controller is made, and tests that change something
 * beforehand clear the list so that only the tested step remains.
 */
#include <gtest/gtest.h>

#include "app/settings/tests/SettingsTestSupport.h"

namespace farvox::settings {
namespace {

using foundation::ButtonAction;
using foundation::ButtonTrigger;
using foundation::RemoteButton;
using testing::SettingsFixture;

// The fixture with the stored mapping switch noted among the model's calls, so their order shows.
struct MappingFixture : SettingsFixture {
    // The callback captures this, so it writes into the fixture it was created in; a copied or
    // moved fixture would still note its writes in the old one.
    core::Subscription mappingWrites = settings.customMappingEnabledChanges().connect(
        [this](const bool& on) { model.calls.push_back(on ? "store on" : "store off"); });
    std::unique_ptr<SettingsController> controller;

    // Publishes the permissions first, so the controller is built with them already in place, and
    // opens it on the mapping section. Bluetooth is left to the helper's default, as these tests
    // only vary the other two.
    explicit MappingFixture(bool inputMonitoring, bool accessibility) {
        permissions.publish(permissionsOf(inputMonitoring, accessibility));
        controller = makeController({SettingsSection::mapping, {}, {}});
    }
    const SettingsState& state() const { return controller->state(); }
};

// With either permission missing, turning the switch on stores the wish and raises the alert, but
// the voice trigger is not refreshed yet.
TEST(MappingSwitch, AMissingPermissionStoresOnAndPromptsWithoutApplying) {
    // These are the three pairs that lack at least one permission; the fourth, with both granted,
    // has its own test below.
    for (const auto& [inputMonitoring, accessibility] :
         std::vector<std::pair<bool, bool>>{{false, true}, {true, false}, {false, false}}) {
        MappingFixture fixture(inputMonitoring, accessibility);
        // Read after construction, so refreshes made while building the controller do not count
        // towards the one expected from the switch.
        const int refreshes = fixture.permissions.refreshCount;
        fixture.controller->setButtonMappingEnabled(true);
        EXPECT_EQ(fixture.permissions.refreshCount, refreshes + 1);
        EXPECT_TRUE(fixture.settings.customMappingEnabled());
        EXPECT_TRUE(fixture.state().isMappingPermissionAlertPresented);
        EXPECT_FALSE(fixture.state().isWaitingForMappingPermissions);
        // The whole list is compared: a "refreshVoiceTrigger true" after the store would mean the
        // mapping was applied despite the missing permission.
        EXPECT_EQ(fixture.model.calls, (std::vector<std::string>{"store on"}));
    }
}

// Cancelling has to undo the stored switch before the model refreshes, otherwise the refresh would
// run while the settings still say on.
TEST(MappingSwitch, CancelStoresOffBeforeTheRefresh) {
    MappingFixture fixture(false, true);
    fixture.controller->setButtonMappingEnabled(true);
    fixture.controller->cancelMappingPermissionPrompt();
    EXPECT_FALSE(fixture.settings.customMappingEnabled());
    EXPECT_FALSE(fixture.state().isMappingPermissionAlertPresented);
    EXPECT_FALSE(fixture.state().isWaitingForMappingPermissions);
    // The true belongs to the refresh call and does not mirror the switch, which is off by then.
    EXPECT_EQ(fixture.model.calls,
              (std::vector<std::string>{"store on", "store off", "refreshVoiceTrigger true"}));
}

// Escape, Cancel or closing the question: nothing was granted, the switch is off again, and the
// page is told so until the user ticks it again.
TEST(MappingSwitch, ADismissedQuestionLeavesTheSwitchOffAndSaysWhy) {
    MappingFixture fixture(false, true);
    EXPECT_FALSE(fixture.state().isMappingDeclined);
    fixture.controller->setButtonMappingEnabled(true);
    // An open question is not a refusal yet; the declined flag turns true only with the cancel
    // below.
    EXPECT_FALSE(fixture.state().isMappingDeclined);
    fixture.controller->cancelMappingPermissionPrompt();
    EXPECT_FALSE(fixture.settings.customMappingEnabled());
    EXPECT_TRUE(fixture.state().isMappingDeclined);
    // Ticking again raises the question anew and clears the declined flag at once, before the user
    // has answered.
    fixture.controller->setButtonMappingEnabled(true);
    EXPECT_TRUE(fixture.state().isMappingPermissionAlertPresented);
    EXPECT_FALSE(fixture.state().isMappingDeclined);
}

// The phone's and the web remote's buttons follow the mapping without the remote's devices: their
// users are never asked for the remote's rule, and the switch applies at once.
TEST(MappingSwitch, APhoneOrWebUserIsNotAskedForTheRemotesRule) {
    for (const auto method : {foundation::OnboardingControlMethod::iPhoneApp,
                              foundation::OnboardingControlMethod::webRemote}) {
        // Both permissions are missing, so only the control method can explain why no alert
        // appears.
        MappingFixture fixture(false, false);
        // Set after the controller was built, so a method read once at construction would not pass
        // here.
        fixture.settings.setOnboardingControlMethod(method);
        fixture.controller->setButtonMappingEnabled(true);
        EXPECT_TRUE(fixture.settings.customMappingEnabled());
        EXPECT_FALSE(fixture.state().isMappingPermissionAlertPresented);
        EXPECT_EQ(fixture.model.refreshVoiceTriggerCalls, (std::vector<bool>{true}));
    }
}

// Follows the other answer to the alert: opening the settings keeps the switch stored on, closes
// the alert, and waits for the user to return with the permissions.
TEST(MappingSwitch, OpenWaitsOnThePermissionsPageAndRefreshes) {
    MappingFixture fixture(true, false);
    fixture.controller->setButtonMappingEnabled(true);
    // Needs the alert from the call before it. Unlike cancelling, it moves to the permissions
    // section and starts the wait.
    fixture.controller->openMappingPermissionSettings();
    EXPECT_TRUE(fixture.settings.customMappingEnabled());
    EXPECT_FALSE(fixture.state().isMappingPermissionAlertPresented);
    EXPECT_TRUE(fixture.state().isWaitingForMappingPermissions);
    EXPECT_EQ(fixture.state().selectedSection, SettingsSection::permissions);
    // There is no second store: the switch was already saved as on when the alert came up.
    EXPECT_EQ(fixture.model.calls,
              (std::vector<std::string>{"store on", "refreshVoiceTrigger true"}));

    // Coming back with both: the wait ends with one more refresh.
    fixture.permissions.publish(SettingsFixture::permissionsOf(true, true));
    // The new snapshot is published before the activation, so the controller finds both
    // permissions granted when it is told the application is active again.
    fixture.activation.becameActive.notify();
    EXPECT_FALSE(fixture.state().isWaitingForMappingPermissions);
    // The first entry comes from opening the settings and the second from the end of the wait, so
    // a wait that refreshed repeatedly would show here.
    EXPECT_EQ(fixture.model.refreshVoiceTriggerCalls, (std::vector<bool>{true, true}));
}

TEST(MappingSwitch, WithBothPermissionsOrSwitchingOffItAppliesOnceWithoutAPrompt) {
    for (const bool on : {true, false}) {
        MappingFixture fixture(true, true);
        // Stores the opposite value first so that the tested call has a real change to make. For
        // on = true the switch goes to off, the list is cleared, and the call then leaves "store
        // on" and the refresh.
        fixture.settings.setCustomMappingEnabled(!on);
        fixture.model.calls.clear();
        fixture.controller->setButtonMappingEnabled(on);
        EXPECT_EQ(fixture.settings.customMappingEnabled(), on);
        EXPECT_FALSE(fixture.state().isMappingPermissionAlertPresented);
        EXPECT_EQ(fixture.model.calls, (std::vector<std::string>{on ? "store on" : "store off",
                                                                 "refreshVoiceTrigger true"}));
    }
    // Off needs no permission either.
    MappingFixture fixture(false, false);
    // Only the refreshes are compared here, so the test does not settle whether storing off again
    // is noted as a change.
    fixture.controller->setButtonMappingEnabled(false);
    EXPECT_FALSE(fixture.state().isMappingPermissionAlertPresented);
    EXPECT_EQ(fixture.model.refreshVoiceTriggerCalls, (std::vector<bool>{true}));
}

// Covers the selection following the buttons held on the remote, the lock that stops this, and the
// direct click that ignores the lock.
TEST(MappingSelection, FollowsTheRemoteInListingOrderOnlyWhileUnlocked) {
    MappingFixture fixture(true, true);
    // The starting state, before any call: OK is selected and the lock is on.
    EXPECT_EQ(fixture.state().selectedRemoteButton, RemoteButton::ok);
    EXPECT_TRUE(fixture.state().isMappingSelectionLocked);
    struct Case {
        std::set<RemoteButton> held;
        RemoteButton selected;
    };
    // Locked: nothing moves.
    fixture.controller->selectMappingButton({RemoteButton::menu});
    EXPECT_EQ(fixture.state().selectedRemoteButton, RemoteButton::ok);

    fixture.controller->setMappingSelectionLocked(false);
    // The rows share one controller, so each starts from the selection the last one left. Holding
    // volumeUp and up gives up, and tv, home and back give back, so the order written here does
    // not matter; an empty set, as on release, keeps the selection.
    for (const auto& [held, selected] : std::vector<Case>{
             {{RemoteButton::volumeUp, RemoteButton::up}, RemoteButton::up},
             {{}, RemoteButton::up},
             {{RemoteButton::tv, RemoteButton::home, RemoteButton::back}, RemoteButton::back},
             {{RemoteButton::power}, RemoteButton::power},
             {{}, RemoteButton::power}}) {
        fixture.controller->selectMappingButton(held);
        EXPECT_EQ(fixture.state().selectedRemoteButton, selected);
    }
    // A click on a box selects whatever the lock says.
    fixture.controller->setMappingSelectionLocked(true);
    fixture.controller->selectRemoteButton(RemoteButton::menu);
    EXPECT_EQ(fixture.state().selectedRemoteButton, RemoteButton::menu);
}

TEST(MappingEditor, APressCellSelectsItsButtonAndOpensItsEditor) {
    MappingFixture fixture(true, true);
    // Expanded first, so the check below shows that beginning an edit folds the list again.
    fixture.controller->setPresetApplicationActionsExpanded(true);
    fixture.controller->beginEditingMapping(RemoteButton::menu, ButtonTrigger::longPress);
    EXPECT_EQ(fixture.state().selectedRemoteButton, RemoteButton::menu);
    EXPECT_FALSE(fixture.state().isPresetApplicationActionsExpanded);
    EXPECT_EQ(fixture.state().mappingEditingTarget,
              (ShortcutEditingTarget{RemoteButton::menu, ButtonTrigger::longPress}));
    // The same cell keeps a recording; another cell replaces the target and ends it.
    fixture.controller->startButtonShortcutRecording(
        {RemoteButton::menu, ButtonTrigger::longPress});
    // Beginning the edit of the cell already open must not restart it, or a second click would
    // drop the recording in progress.
    fixture.controller->beginEditingMapping(RemoteButton::menu, ButtonTrigger::longPress);
    EXPECT_TRUE(fixture.state().shortcutCaptureTarget.has_value());
    fixture.controller->beginEditingMapping(RemoteButton::up, ButtonTrigger::doubleClick);
    EXPECT_EQ(fixture.state().shortcutCaptureTarget, std::nullopt);
    // Another section keeps the editor.
    fixture.controller->selectSection(SettingsSection::about);
    EXPECT_EQ(fixture.state().mappingEditingTarget,
              (ShortcutEditingTarget{RemoteButton::up, ButtonTrigger::doubleClick}));
    // The previous recording ended with the change of cell, so a new one is started to give
    // closing the editor something to end.
    fixture.controller->startButtonShortcutRecording(
        {RemoteButton::up, ButtonTrigger::doubleClick});
    fixture.controller->closeMappingEditor();
    EXPECT_EQ(fixture.state().mappingEditingTarget, std::nullopt);
    EXPECT_EQ(fixture.state().shortcutCaptureTarget, std::nullopt);
    EXPECT_EQ(fixture.state().applicationShortcutCaptureProfileID, std::nullopt);
}

// The disable switch works on the cell being edited, so each part begins by choosing one.
TEST(MappingEditor, TheDisableSwitchStoresDisabledOrEscapeUnlessContinuousRecordingHoldsPower) {
    MappingFixture fixture(true, true);
    EXPECT_FALSE(fixture.controller->isActionDisabled());  // nothing edited
    fixture.controller->beginEditingMapping(RemoteButton::home, ButtonTrigger::doubleClick);
    EXPECT_TRUE(fixture.controller->isActionDisabled());  // never stored
    fixture.controller->setActionDisabled(false);
    // Switching the disabling off needs some real action in its place, and escape is the one
    // stored.
    EXPECT_EQ(
        fixture.settings.secondaryButtonBinding(RemoteButton::home, ButtonTrigger::doubleClick)
            .action,
        ButtonAction::escape);
    EXPECT_FALSE(fixture.controller->isActionDisabled());
    fixture.controller->setActionDisabled(true);
    EXPECT_TRUE(fixture.controller->isActionDisabled());

    fixture.settings.setExperimentalContinuousRecordingEnabled(true);
    fixture.controller->beginEditingMapping(RemoteButton::power, ButtonTrigger::singleClick);
    // The lock needs both the continuous recording setting and the power button's single click.
    EXPECT_TRUE(fixture.controller->isDisableSwitchLocked());
    const auto before =
        fixture.settings.secondaryButtonBinding(RemoteButton::power, ButtonTrigger::singleClick);
    // Asks for the opposite of the present state, so without the lock this call would change the
    // binding. The comparison takes the whole binding and not only its action.
    fixture.controller->setActionDisabled(!fixture.controller->isActionDisabled());
    EXPECT_EQ(
        fixture.settings.secondaryButtonBinding(RemoteButton::power, ButtonTrigger::singleClick),
        before);
    // The same button with another trigger stays editable, so the lock belongs to the single cell
    // and not to the button.
    fixture.controller->beginEditingMapping(RemoteButton::power, ButtonTrigger::doubleClick);
    EXPECT_FALSE(fixture.controller->isDisableSwitchLocked());
}

TEST(MappingOptions, PickerAndFnTapOnlyCallTheModelAndRestoreSelectsOk) {
    MappingFixture fixture(true, true);
    fixture.model.calls.clear();
    fixture.controller->setVoiceKeyMode(foundation::VoiceKeyMode::rightCommand);
    fixture.controller->setVoiceFnTapModeEnabled(true);
    EXPECT_EQ(fixture.model.calls, (std::vector<std::string>{"setVoiceKeyMode right_command",
                                                             "setVoiceFnTapModeEnabled true"}));
    // The controller hands both options to the model and does not write the settings itself; with
    // a model that only records calls, the stored values keep their defaults.
    EXPECT_EQ(fixture.settings.voiceKeyMode(), foundation::VoiceKeyMode::function);
    EXPECT_FALSE(fixture.settings.voiceFnTapModeEnabled());

    // Changes one single click and one long press, because restoring has to reset both kinds of
    // binding and they are read through different getters below.
    fixture.settings.setButtonAction(ButtonAction::volumeMute, RemoteButton::power,
                                     ButtonTrigger::singleClick);
    fixture.settings.setButtonAction(ButtonAction::escape, RemoteButton::menu,
                                     ButtonTrigger::longPress);
    // Selects menu and opens its editor, so the return to OK is a visible change and the open
    // editor can be seen to survive the restore.
    fixture.controller->beginEditingMapping(RemoteButton::menu, ButtonTrigger::longPress);
    fixture.controller->setMappingSelectionLocked(false);
    fixture.controller->restoreDefaultButtonMappings();
    EXPECT_EQ(fixture.state().selectedRemoteButton, RemoteButton::ok);
    EXPECT_EQ(fixture.settings.buttonBindings(), foundation::AppSettings::defaultButtonBindings());
    EXPECT_EQ(fixture.settings.secondaryButtonBinding(RemoteButton::menu, ButtonTrigger::longPress)
                  .action,
              ButtonAction::disabled);
    // The lock and the editor stay as they were.
    EXPECT_FALSE(fixture.state().isMappingSelectionLocked);
    EXPECT_TRUE(fixture.state().mappingEditingTarget.has_value());
}

}  // namespace
}  // namespace farvox::settings
