// The button mapping page's operations: the mapping switch and its permission prompt, the
// selection on the picture and its following of the remote, the editor's frame and the options.

#include "app/settings/SettingsController.h"
#include "app/ui/SettingsActions.h"

namespace farvox::settings {

using foundation::ButtonAction;
using foundation::ButtonTrigger;
using foundation::RemoteButton;

void SettingsController::setButtonMappingEnabled(bool enabled) {
    refreshPermissionStatus();
    d_.settings.setCustomMappingEnabled(enabled);
    // Custom buttons concern a voice remote's devices: the phone's and the web remote's buttons
    // follow the mapping without them, so their users are not asked for the remote's rule.
    if (enabled && needsInputMonitoring() &&
        (!state_.inputMonitoringGranted || !state_.accessibilityGranted)) {
        // Stored on, not applied yet: the prompt leads to the permissions first.
        update([](SettingsState& state) {
            state.isMappingPermissionAlertPresented = true;
            state.isMappingDeclined = false;
        });
        return;
    }
    update([](SettingsState& state) {
        state.isWaitingForMappingPermissions = false;
        state.isMappingDeclined = false;
    });
    d_.model.refreshVoiceTrigger(true);
}

void SettingsController::openMappingPermissionSettings() {
    update([](SettingsState& state) {
        state.isMappingPermissionAlertPresented = false;
        state.isWaitingForMappingPermissions = true;
    });
    selectSection(SettingsSection::permissions);
    d_.model.refreshVoiceTrigger(true);
}

void SettingsController::cancelMappingPermissionPrompt() {
    ui::SettingsActions::cancelMappingPermissionPrompt(d_.model);
    // Cancel, Escape or closing the question: nothing was granted, so the switch is off again,
    // and the page says so rather than unticking it without a word.
    update([](SettingsState& state) {
        state.isMappingPermissionAlertPresented = false;
        state.isMappingDeclined = true;
    });
}

void SettingsController::selectRemoteButton(RemoteButton button) {
    update([&](SettingsState& state) { state.selectedRemoteButton = button; });
}

void SettingsController::beginEditingMapping(RemoteButton button, ButtonTrigger trigger) {
    const ShortcutEditingTarget target{button, trigger};
    // Another press closes the last one's editor, and a recording in it ends there: opening that
    // press again later must not take the keyboard without a Record press.
    if (state_.mappingEditingTarget != target) {
        endShortcutRecording();
    }
    update([&](SettingsState& state) {
        state.selectedRemoteButton = button;
        state.isPresetApplicationActionsExpanded = false;
        state.mappingEditingTarget = target;
    });
}

void SettingsController::selectMappingButton(const std::set<RemoteButton>& held) {
    // The set is ordered by the buttons' listing order, so its first is the one to select.
    if (state_.isMappingSelectionLocked || held.empty()) {
        return;
    }
    const RemoteButton first = *held.begin();
    if (first != state_.selectedRemoteButton) {
        selectRemoteButton(first);
    }
}

void SettingsController::closeMappingEditor() {
    update([](SettingsState& state) {
        state.mappingEditingTarget.reset();
        state.shortcutCaptureTarget.reset();
        state.applicationShortcutCaptureProfileID.reset();
    });
}

bool SettingsController::isActionDisabled() const {
    const auto& target = state_.mappingEditingTarget;
    return target && d_.settings.secondaryButtonBinding(target->button, target->trigger).action ==
                         ButtonAction::disabled;
}

void SettingsController::setActionDisabled(bool disabled) {
    const auto& target = state_.mappingEditingTarget;
    if (!target || isDisableSwitchLocked()) {
        return;
    }
    d_.settings.setButtonAction(disabled ? ButtonAction::disabled : ButtonAction::escape,
                                target->button, target->trigger);
    update([](SettingsState& state) {
        state.shortcutCaptureTarget.reset();
        state.applicationShortcutCaptureProfileID.reset();
    });
}

bool SettingsController::isDisableSwitchLocked() const {
    const auto& target = state_.mappingEditingTarget;
    return target && target->button == RemoteButton::power &&
           target->trigger == ButtonTrigger::singleClick &&
           d_.settings.experimentalContinuousRecordingEnabled();
}

void SettingsController::setMappingSelectionLocked(bool locked) {
    update([&](SettingsState& state) { state.isMappingSelectionLocked = locked; });
}

void SettingsController::setVoiceKeyMode(foundation::VoiceKeyMode mode) {
    ui::SettingsActions::setVoiceKeyMode(d_.model, mode);
}

void SettingsController::setVoiceFnTapModeEnabled(bool enabled) {
    ui::SettingsActions::setVoiceFnTapModeEnabled(d_.model, enabled);
}

void SettingsController::restoreDefaultButtonMappings() {
    d_.settings.resetButtonMappings();
    selectRemoteButton(RemoteButton::ok);
}

}  // namespace farvox::settings
