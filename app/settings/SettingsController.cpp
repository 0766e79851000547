/*
 * Carries out the operations of the settings window by changing state_ and calling the
 * collaborators in d_. After construction, changes here go through update, which stores first and
 * then notifies stateChanged, so listeners read the new values. Permission readings come in two
 * ways: the latest known one is taken at once, and a newer one arrives later through the changed
 * signal. A mapping enable that lacks permissions is spread over several calls:
 * beginWaitingForMappingPermissions marks it as pending, and an activation or the reading that
 * follows completes it in finishPendingMappingEnable.
 */
#include "app/settings/SettingsController.h"

#include "app/foundation/AppLinks.h"
#include "app/foundation/ConfigurationTransfer.h"
#include "app/ui/SettingsActions.h"
#include "platform/core/PrivateFiles.h"

namespace farvox::settings {

SettingsController::SettingsController(Dependencies dependencies, Initial initial)
    : d_(std::move(dependencies)) {
    state_.selectedSection = initial.section;
    state_.mappingEditingTarget = initial.mappingEditingTarget;
    state_.expandedShareSection = initial.expandedShareSection;
    shortcutPickerShowsKeyboard_ = initial.shortcutPickerShowsKeyboard;
    // Taken without update, since nobody can be connected to stateChanged during construction.
    // With no reading yet, the permission fields keep their defaults until the signal below brings
    // one.
    if (const auto snapshot = d_.permissions.latest()) {
        takePermissionSnapshot(*snapshot);
    }
    // Readings arrive on the main queue after they were asked for; the rows follow them. The one
    // an activation asked for may also finish a pending mapping enable.
    subscriptions_.push_back(
        d_.permissions.changed.connect([this](const desktop::PermissionSnapshot& snapshot) {
            update([&](SettingsState&) { takePermissionSnapshot(snapshot); });
            // Only the first reading after an activation may complete the pending enable. One that
            // arrives at another time, such as after onAppear, updates the rows and leaves the
            // enable pending. The flag is cleared before the call, so each activation gets one
            // such attempt.
            if (awaitingActivationReading_) {
                awaitingActivationReading_ = false;
                finishPendingMappingEnable();
            }
        }));
    subscriptions_.push_back(
        d_.activation.becameActive.connect([this] { handleApplicationDidBecomeActive(); }));
}

// Writes state_ without notifying, so callers outside the constructor wrap it in update. For input
// monitoring and accessibility any state other than granted becomes false, so an undecided
// permission reads the same as a refused one.
void SettingsController::takePermissionSnapshot(const desktop::PermissionSnapshot& snapshot) {
    state_.bluetoothAuthorization = snapshot.bluetooth;
    state_.bluetoothUnavailability = snapshot.bluetoothUnavailability;
    state_.inputMonitoringGranted = snapshot.inputMonitoring == desktop::PermissionState::granted;
    state_.accessibilityGranted = snapshot.accessibility == desktop::PermissionState::granted;
    state_.syntheticInput = snapshot.syntheticInput;
}

void SettingsController::refreshPermissionStatus() {
    d_.permissions.refresh();
    // The snapshot may still be the one from before the refresh, as the new reading can come later
    // through the signal. Without a snapshot nothing changes and no one is notified.
    if (const auto snapshot = d_.permissions.latest()) {
        update([&](SettingsState&) { takePermissionSnapshot(*snapshot); });
    }
}

void SettingsController::onAppear() {
    refreshPermissionStatus();
    d_.loginItems.refreshStatus(true);
    d_.model.setMacroEditorActive(false);
    // A window that opens on the about page never passes through a change of section, so the
    // page's appearance is reported here.
    if (state_.selectedSection == SettingsSection::about) {
        aboutPageDidAppear();
    }
}

void SettingsController::onDisappear() {
    d_.model.setMacroEditorActive(false);
    // A recording never outlives the window's showing.
    endShortcutRecording();
}

void SettingsController::selectSection(SettingsSection section) {
    // Compared before update overwrites the old section. Choosing the about page while it already
    // shows therefore does not count as a new appearance and starts no second refresh, although
    // stateChanged is still notified.
    const bool changed = section != state_.selectedSection;
    update([&](SettingsState& state) { state.selectedSection = section; });
    if (section != SettingsSection::macros) {
        d_.model.setMacroEditorActive(false);
    }
    // Every section but mapping ends a recording, even when the section did not change, so no
    // other page is shown while the keyboard is being captured.
    if (section != SettingsSection::mapping) {
        endShortcutRecording();
    }
    if (changed && section == SettingsSection::about) {
        aboutPageDidAppear();
    }
}

void SettingsController::openShareFromSidebar() {
    // The card is marked open before the section changes, so listeners told of the about page
    // already find it expanded. The two steps notify separately.
    update([](SettingsState& state) { state.expandedShareSection = SettingsSection::about; });
    selectSection(SettingsSection::about);
}

void SettingsController::reportMacroBindingEditorActivity(bool active) {
    d_.model.setMacroEditorActive(active);
}

void SettingsController::handleApplicationDidBecomeActive() {
    // Set before the refresh, so that a reading delivered during the call is also recognised as
    // this activation's.
    awaitingActivationReading_ = true;
    refreshPermissionStatus();
    d_.loginItems.refreshStatus(true);
    // Tries at once with the values already known. If they do not suffice, the flag stays set and
    // the next reading makes the second attempt.
    finishPendingMappingEnable();
}

// Only marks the enable as pending; it does not check the permissions. Even if both are already
// granted, nothing is applied until the next activation.
void SettingsController::beginWaitingForMappingPermissions() {
    update([](SettingsState& state) { state.isWaitingForMappingPermissions = true; });
}

// Does nothing unless an enable is pending and both permissions are granted, so it can be called
// after any reading.
void SettingsController::finishPendingMappingEnable() {
    if (!state_.isWaitingForMappingPermissions || !state_.inputMonitoringGranted ||
        !state_.accessibilityGranted) {
        return;
    }
    awaitingActivationReading_ = false;
    // The pending mark goes before the voice trigger is refreshed. A listener of stateChanged that
    // leads back here then returns early, and the refresh runs once per pending enable.
    update([](SettingsState& state) { state.isWaitingForMappingPermissions = false; });
    d_.model.refreshVoiceTrigger(true);
}

void SettingsController::toggleShareSection(SettingsSection section) {
    update([&](SettingsState& state) {
        // One optional holds the open card, so opening a card closes another. Toggling the same
        // section twice opens and then closes it; with none open the comparison is false and the
        // section opens.
        state.expandedShareSection =
            state.expandedShareSection == section ? std::nullopt : std::optional(section);
    });
}

std::string SettingsController::shareURL() const {
    return foundation::makeShareURL(d_.localization.websiteURL());
}

void SettingsController::openBluetoothSettings() {
    d_.desktop.openBluetoothSettings();
}

void SettingsController::requestInputMonitoringPermission() {
    // The desktop has no prompt for it: the model reads the devices again, and the help shows
    // how to grant it.
    ui::SettingsActions::requestInputMonitoring(d_.model);
}

void SettingsController::requestAccessibilityPermission() {
    // No prompt either: the session's accessibility is switched on, and the help shows the
    // rest.
    d_.desktop.switchOnAccessibility();
    d_.model.openPrivacySettingsPane(std::string(kAccessibilityAnchor));
}

void SettingsController::revealLogFile() {
    d_.desktop.revealFile(d_.logFile);
}

bool SettingsController::showsUpgradeHint() const {
    // A completed version of 0 hides the hint, so it stays away until onboarding has been
    // completed. Missing accessibility counts for everyone, missing input monitoring only where
    // the control method needs it: with accessibility granted and a method that does not read the
    // remote, the hint stays hidden.
    return d_.settings.onboardingCompletedVersion() > 0 &&
           ((!state_.inputMonitoringGranted && needsInputMonitoring()) ||
            !state_.accessibilityGranted);
}

bool SettingsController::needsInputMonitoring() const {
    return foundation::needsRemoteInputAccess(d_.settings.onboardingControlMethod());
}

void SettingsController::selectUsagePeriod(foundation::UsageStatisticsPeriod period) {
    update([&](SettingsState& state) { state.selectedUsagePeriod = period; });
}

void SettingsController::setLocalTranscriptHistoryEnabled(bool enabled) {
    d_.settings.setLocalTranscriptHistoryEnabled(enabled);
}

void SettingsController::setLocalOriginalAudioRecordingEnabled(bool enabled) {
    d_.settings.setLocalOriginalAudioRecordingEnabled(enabled);
}

void SettingsController::aboutPageDidAppear() {
    if (!d_.settings.checksForPreReleaseUpdates()) {
        refreshUpdateInformation();
    }
}

void SettingsController::checkForUpdates() {
    // The actions are optional: one that was not supplied makes the operation do nothing. The same
    // holds for the update refresh and the Dock icon.
    if (d_.actions.checkForUpdates) {
        d_.actions.checkForUpdates();
    }
}

void SettingsController::refreshUpdateInformation() {
    if (d_.actions.refreshUpdateInformation) {
        d_.actions.refreshUpdateInformation();
    }
}

void SettingsController::setChecksForPreReleaseUpdates(bool enabled) {
    // Stores the choice only. It starts no check; the next appearance of the about page reads it.
    d_.settings.setChecksForPreReleaseUpdates(enabled);
}

void SettingsController::openWebsite() {
    d_.desktop.openURL(std::string(d_.localization.websiteURL()));
}

void SettingsController::openProjectPage() {
    d_.desktop.openURL(std::string(foundation::AppLinks::projectPageURL));
}

void SettingsController::openFeedback() {
    d_.desktop.openURL(std::string(foundation::AppLinks::feedbackURL));
}

namespace {

// The message is kept as a key with no arguments, whereas the dialog titles below are looked up
// right away.
ConfigurationStatus successStatus(std::string key) {
    return {{std::move(key), {}}, StatusTint::green, "checkmark.circle.fill"};
}

ConfigurationStatus failureStatus(std::string key) {
    return {{std::move(key), {}}, StatusTint::red, "exclamationmark.triangle.fill"};
}

}  // namespace

void SettingsController::exportConfiguration() {
    // Cleared before the dialog opens, so a cancelled export leaves no message from an earlier
    // export or import beside the buttons.
    update([](SettingsState& state) { state.configurationStatus.reset(); });
    const auto& localization = d_.localization;
    const auto destination =
        d_.fileDialogs.chooseSaveFile({localization.string("configuration.export.panel_title"),
                                       localization.string("configuration.export.prompt"),
                                       std::string(kConfigurationExportFileName),
                                       {"*.json"},
                                       {}});
    if (!destination) {
        return;
    }
    ConfigurationStatus status = successStatus("configuration.export.success");
    try {
        // Building the configuration and writing it share one try block, so a standard exception
        // from either shows as a write failure.
        core::writeFileAtomically(*destination, d_.settings.exportPersonalizedConfiguration());
    } catch (const std::exception&) {
        status = failureStatus("configuration.export.write_failed");
    }
    update([&](SettingsState& state) { state.configurationStatus = status; });
}

void SettingsController::importConfiguration() {
    update([](SettingsState& state) { state.configurationStatus.reset(); });
    const auto& localization = d_.localization;
    const auto source =
        d_.fileDialogs.chooseOpenFile({localization.string("configuration.import.panel_title"),
                                       localization.string("configuration.import.prompt"),
                                       {},
                                       {"*.json"},
                                       {}});
    if (!source) {
        return;
    }
    // Starts as the general failure and becomes success only after the last step. The empty
    // handler at the end relies on this: an unreadable file or another standard exception keeps
    // the invalid file message.
    ConfigurationStatus status = failureStatus("configuration.import.invalid_file");
    try {
        // The user chose the file; a link to it is followed, but no more than 1 MiB is read.
        std::error_code error;
        // With an error code, a path that cannot be resolved does not throw here. The chosen path
        // is used instead, and reading it decides the outcome.
        const auto resolved = std::filesystem::canonical(*source, error);
        const auto bytes = core::readFileBounded(error ? *source : resolved, kMaximumImportSize);
        d_.model.importConfiguration(bytes);
        // The language and the Dock preference are read back from the settings, so these two steps
        // must follow the model's import; placed earlier they would apply the old values.
        d_.localization.setLanguage(d_.settings.applicationLanguage());
        setDockIconVisible(d_.settings.showDockIcon());
        status = successStatus("configuration.import.success");
    } catch (const foundation::AppConfigurationError& refusal) {
        using Kind = foundation::AppConfigurationError::Kind;
        // Two kinds of refusal have their own message; the others share the one for an invalid
        // file.
        status = failureStatus(
            refusal.kind() == Kind::unsupportedVersion ? "configuration.import.unsupported_version"
            : refusal.kind() == Kind::unsafeVoiceKeyChange ? "configuration.import.voice_key_busy"
                                                           : "configuration.import.invalid_file");
    } catch (const std::exception&) {
    }
    update([&](SettingsState& state) { state.configurationStatus = status; });
}

// Applies visibility without storing it. The import passes the stored preference through here to
// make it take effect.
void SettingsController::setDockIconVisible(bool visible) {
    if (d_.actions.setDockIconVisible) {
        d_.actions.setDockIconVisible(visible);
    }
}

void SettingsController::setLaunchAtLogin(bool enabled) {
    ui::SettingsActions::setLaunchAtLogin(d_.loginItems, enabled);
}

void SettingsController::setOpenMainWindowAtLaunch(bool open) {
    d_.settings.setOpenMainWindowAtLaunch(open);
}

void SettingsController::setLanguage(foundation::AppLanguage language) {
    d_.localization.setLanguage(language);
}

void SettingsController::restartOnboarding() {
    ui::SettingsActions::restartOnboarding(d_.settings);
}

}  // namespace farvox::settings
