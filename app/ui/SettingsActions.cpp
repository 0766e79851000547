/*
 * Turns what the user does on the settings pages into calls on the model, the settings or the
 * login item service, and computes small values those pages need. Functions that change something
 * pass it on at once; those that return a value work from their arguments alone. For a remote's
 * name, remoteDisplayName() asks remoteNumber() for the suffix.
 */
#include "app/ui/SettingsActions.h"

#include "platform/core/RawValueTable.h"

namespace farvox::ui::SettingsActions {

void cancelMappingPermissionPrompt(SettingsModel& model) {
    model.settings().setCustomMappingEnabled(false);
    model.refreshVoiceTrigger(true);
}

void setGain(foundation::AppSettings& settings, double gainDB) {
    settings.setGainDB(gainDB);
}

void selectRemote(SettingsModel& model, const foundation::RemoteDeviceProfile& profile) {
    model.settings().selectRemoteProfile(profile.id);
    model.refreshConnectionStatus();
}

// Counts in stored order and matches by id, so `profile` may be a copy. With stored models A, B, A
// the first A gets 1, the second A gets 2, and B gets none. Removing the first A leaves the other
// without a number.
std::optional<int> remoteNumber(const std::vector<foundation::RemoteDeviceProfile>& stored,
                                const foundation::RemoteDeviceProfile& profile) {
    // Pointers into `stored`, used only during this call.
    std::vector<const foundation::RemoteDeviceProfile*> sameModel;
    for (const auto& candidate : stored) {
        if (candidate.model == profile.model) {
            sameModel.push_back(&candidate);
        }
    }
    if (sameModel.size() < 2) {
        return std::nullopt;
    }
    for (std::size_t i = 0; i < sameModel.size(); ++i) {
        if (sameModel[i]->id == profile.id) {
            return static_cast<int>(i + 1);
        }
    }
    // Reached when others share the model but no stored profile has this id.
    return std::nullopt;
}

// The key contains the model's raw value, so changing a raw value also changes which localised
// text is looked up.
std::string remoteModelNameKey(foundation::XiaomiRemoteModel model) {
    return "remote.device.model." + std::string(core::rawValue(model));
}

// The caller passes the model name already localised; "Remote" as the second of its model becomes
// "Remote 2", and a single one stays "Remote".
std::string remoteDisplayName(const std::vector<foundation::RemoteDeviceProfile>& stored,
                              const foundation::RemoteDeviceProfile& profile,
                              std::string_view modelName) {
    std::string name(modelName);
    if (const auto number = remoteNumber(stored, profile)) {
        name += ' ';
        name += std::to_string(*number);
    }
    return name;
}

void setVoiceKeyMode(SettingsModel& model, foundation::VoiceKeyMode mode) {
    model.setVoiceKeyMode(mode);
}

void setVoiceFnTapModeEnabled(SettingsModel& model, bool enabled) {
    model.setVoiceFnTapModeEnabled(enabled);
}

void setRapidPressEnabled(foundation::AppSettings& settings, bool enabled,
                          foundation::RemoteButton button) {
    settings.setRapidPressEnabled(enabled, button);
}

void requestInputMonitoring(SettingsModel& model) {
    model.requestInputMonitoringAccess();
    model.openPrivacySettingsPane(std::string(kInputMonitoringAnchor));
}

void setLaunchAtLogin(foundation::LoginItemService& loginItems, bool enabled) {
    loginItems.setEnabled(enabled);
}

// A login item awaiting approval counts as on, so in that state the switch shows on and the system
// setting's button shows beside it.
bool launchAtLoginIsOn(foundation::LoginItemRegistrationStatus status) {
    return status == foundation::LoginItemRegistrationStatus::enabled ||
           status == foundation::LoginItemRegistrationStatus::requiresApproval;
}

bool showsLoginItemsSettingsButton(foundation::LoginItemRegistrationStatus status) {
    return status == foundation::LoginItemRegistrationStatus::requiresApproval;
}

void restartOnboarding(foundation::AppSettings& settings) {
    settings.resetOnboarding();
}

// scrollTargetOnAppear() gets its target from here too, so a change of the format reaches both.
std::string mappingShortcutEditorID(foundation::RemoteButton button,
                                    foundation::ButtonTrigger trigger) {
    return "mapping-shortcut-editor-" + std::string(core::rawValue(button)) + "-" +
           std::string(core::rawValue(trigger));
}

std::string scrollTargetOnAppear(foundation::RemoteButton button, foundation::ButtonTrigger trigger,
                                 foundation::ButtonAction configuredAction) {
    if (configuredAction == foundation::ButtonAction::customShortcut) {
        return mappingShortcutEditorID(button, trigger);
    }
    return std::string(kMappingActionEditorID);
}

}  // namespace farvox::ui::SettingsActions
