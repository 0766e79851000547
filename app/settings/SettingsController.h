#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/foundation/AppSettings.h"
#include "app/foundation/LocalizationStore.h"
#include "app/foundation/LoginItemService.h"
#include "app/foundation/UsageCalendar.h"
#include "app/settings/ActionEditorContent.h"
#include "app/settings/ActionEditorServices.h"
#include "app/settings/SettingsModel.h"
#include "app/settings/SettingsPorts.h"
#include "app/settings/SettingsState.h"
#include "app/ui/FileDialogs.h"
#include "platform/core/Clock.h"
#include "platform/core/LivenessGuard.h"
#include "platform/core/Signal.h"
#include "platform/desktop/PermissionSource.h"

namespace farvox::ui {
class Pasteboard;
}  // namespace farvox::ui

namespace farvox::settings {

// The settings window without its widgets: the state of SettingsState and every operation of the
// pages, over the model, the settings, the localisation, the login item, the permissions, the
// update check and the desktop. The widgets draw from state() and call the operations. Main
// thread only.
class SettingsController {
  public:
    struct Dependencies {
        SettingsModel& model;
        foundation::AppSettings& settings;
        foundation::LocalizationStore& localization;
        foundation::LoginItemService& loginItems;
        desktop::PermissionSource& permissions;
        UpdateInformationSource& updates;
        SettingsDesktop& desktop;
        ApplicationActivation& activation;
        const core::Clock& clock;
        // The user's calendar (time zone, first weekday) for the statistics.
        std::function<foundation::UsageCalendar()> calendar;
        SettingsActions actions;
        // The runtime log, revealed by the diagnostics panel.
        std::filesystem::path logFile;
        // The export's and the import's file panels.
        ui::FileDialogs& fileDialogs;
        // The running version; none when the build has none.
        std::optional<std::string> version;
        // The action editor's collaborators; none: the editor offers only what needs none.
        ActionEditorServices* actionEditor = nullptr;
    };

    // The largest configuration file an import reads.
    static constexpr std::size_t kMaximumImportSize = 1024 * 1024;
    // The name the export proposes.
    static constexpr std::string_view kConfigurationExportFileName = "Far-Vox-Settings.json";

    // The state a window starts with besides the defaults: the section the shell asked for, and
    // (for the screenshot renderer) the mapping editing target and the open share card.
    struct Initial {
        SettingsSection section = SettingsSection::connection;
        std::optional<ShortcutEditingTarget> mappingEditingTarget;
        std::optional<SettingsSection> expandedShareSection;
        // The shortcut picker opens on its keyboard tab rather than its presets.
        bool shortcutPickerShowsKeyboard = false;
    };

    SettingsController(Dependencies dependencies, Initial initial);
    SettingsController(const SettingsController&) = delete;
    SettingsController& operator=(const SettingsController&) = delete;

    const SettingsState& state() const { return state_; }
    Dependencies& dependencies() { return d_; }
    // After every change of state(), once it is stored.
    core::Signal<> stateChanged;

    // --- Window frame ---
    // The window shows the settings: permissions, login item, macro editor flag.
    void onAppear();
    void onDisappear();
    // The sidebar rows; the macro editor flag goes off for every section but macros.
    void selectSection(SettingsSection section);
    // The sidebar's share entry: the about page with its share card open.
    void openShareFromSidebar();
    // The macro page's binding editor opened or closed.
    void reportMacroBindingEditorActivity(bool active);
    // The application became active again.
    void handleApplicationDidBecomeActive();
    // Button mapping was switched on without both permissions: finish it when the user comes
    // back with them.
    void beginWaitingForMappingPermissions();

    // --- Share panel ---
    void toggleShareSection(SettingsSection section);
    // The share link of the interface language.
    std::string shareURL() const;

    // --- Permissions page ---
    void openBluetoothSettings();
    void requestInputMonitoringPermission();
    void requestAccessibilityPermission();
    void revealLogFile();
    // Whether input monitoring concerns this user: it is the voice remote's devices, which the
    // phone app and the web remote never read.
    bool needsInputMonitoring() const;
    // Whether Bluetooth concerns this user: it connects the voice remote alone.
    bool needsBluetooth() const { return needsInputMonitoring(); }
    // Whether the line that explains repeated permission requests after an update shows.
    bool showsUpgradeHint() const;
    // The privacy setting of Accessibility, whose help the request opens.
    static constexpr std::string_view kAccessibilityAnchor = "Privacy_Accessibility";

    // --- Statistics page ---
    void selectUsagePeriod(foundation::UsageStatisticsPeriod period);

    // --- Transcripts page ---
    void setLocalTranscriptHistoryEnabled(bool enabled);
    void setLocalOriginalAudioRecordingEnabled(bool enabled);

    // --- About page ---
    // Each time the about page shows: a silent refresh unless pre-release checks are on.
    void aboutPageDidAppear();
    void checkForUpdates();
    void refreshUpdateInformation();
    void setChecksForPreReleaseUpdates(bool enabled);
    void openWebsite();
    void openProjectPage();
    void openFeedback();

    // --- Preferences ---
    // Writes the personalised configuration to a file the user chooses, atomically.
    void exportConfiguration();
    // Reads a configuration file the user chooses and hands it to the model; on success the
    // imported language and Dock preference take effect before the status shows.
    void importConfiguration();
    void setDockIconVisible(bool visible);
    void setLaunchAtLogin(bool enabled);
    void setOpenMainWindowAtLaunch(bool open);
    void setLanguage(foundation::AppLanguage language);
    void restartOnboarding();

    // --- Connection page (SettingsControllerConnection.cpp) ---
    void togglePhoneRemote();
    // Copied shows only when the link reads back from the clipboard.
    void copyPhoneAppBetaLink(ui::Pasteboard& pasteboard);
    void openPhoneAppBetaLink();
    void openWebRemote();
    void webRemoteSessionDismissed();
    void requestClearTrustedPhones();
    void clearTrustedPhones();
    void cancelClearTrustedPhones();
    void reconnectRemote();
    void selectRemoteDevice(const core::Uuid& id);
    void selectVoiceOutputDevice(const std::string& uid);
    void setGain(double gainDB);
    void openVirtualMicrophonesPage();
    void openDoubaoCompatibilityGuide();

    // --- Button mapping page (SettingsControllerMapping.cpp) ---
    // The mapping switch: the value is stored in every case; switching on while Input
    // Monitoring or Accessibility is missing presents the permission prompt instead of applying.
    void setButtonMappingEnabled(bool enabled);
    // The prompt's open button: wait for the permissions on the permissions page.
    void openMappingPermissionSettings();
    // The prompt's cancel button: mapping off again, applied.
    void cancelMappingPermissionPrompt();
    // A click on a box of the picture.
    void selectRemoteButton(foundation::RemoteButton button);
    // A press cell of the picture: that button, the application actions folded, its editor open.
    void beginEditingMapping(foundation::RemoteButton button, foundation::ButtonTrigger trigger);
    // Each new set of buttons held on the remote: unless the selection is locked, the first of
    // them in listing order becomes the selected one; an empty set keeps the selection.
    void selectMappingButton(const std::set<foundation::RemoteButton>& held);
    // The editor's close button; ends a shortcut recording too.
    void closeMappingEditor();
    // The editor's disable switch: on while the edited press does nothing.
    bool isActionDisabled() const;
    // Stores `disabled`, or `escape` when switched off, and ends a shortcut recording.
    void setActionDisabled(bool disabled);
    // The disable switch cannot change power's single press while continuous recording has it.
    bool isDisableSwitchLocked() const;
    void setMappingSelectionLocked(bool locked);
    // The voice key picker and the fn-tap switch: the model decides and stores.
    void setVoiceKeyMode(foundation::VoiceKeyMode mode);
    void setVoiceFnTapModeEnabled(bool enabled);
    // Every mapping back to its default, and ok selected.
    void restoreDefaultButtonMappings();

    // --- Button action editor and custom applications (SettingsControllerActions.cpp) ---
    // The identifiers of the launch actions whose application is installed, with our own.
    std::set<std::string> installedApplicationActions() const;
    ButtonActionEditorContent buttonActionEditorContent(const ShortcutEditingTarget& pair) const;
    CustomApplicationEditorContent customApplicationEditorContent(
        const ShortcutEditingTarget& pair) const;
    // The feedback of the last recording when it belongs to `contextID`, else none.
    std::optional<ShortcutCaptureFeedback> shortcutCaptureFeedback(
        std::string_view contextID) const;
    bool shortcutPickerShowsKeyboard() const { return shortcutPickerShowsKeyboard_; }
    void setPresetApplicationActionsExpanded(bool expanded);
    void selectButtonAction(const ShortcutEditingTarget& pair, foundation::ButtonAction action);
    void startButtonShortcutRecording(const ShortcutEditingTarget& pair);
    void cancelButtonShortcutRecording();
    void completeButtonShortcutCapture(const ShortcutEditingTarget& pair, std::uint16_t keyCode,
                                       std::uint64_t modifierFlags, const std::string& keyLabel);
    void failButtonShortcutCapture(const ShortcutEditingTarget& pair,
                                   ui::ShortcutCaptureStartFailure failure);
    void pickButtonShortcut(const ShortcutEditingTarget& pair,
                            const foundation::CustomKeyboardShortcut& shortcut);
    void clearButtonShortcut(const ShortcutEditingTarget& pair);
    void setRapidPressEnabled(foundation::RemoteButton button, bool enabled);
    // Ends any shortcut recording, of a button or of a profile: when the mapping page is left or
    // its editor closes, so that coming back never takes the keyboard without a Record press.
    void endShortcutRecording();
    void bindCustomApplicationProfile(const ShortcutEditingTarget& pair, const core::Uuid& id);
    // The add tile: a desktop entry of the application folders becomes a profile (or refreshes
    // the one with its ID) and is bound to the pair.
    void chooseCustomApplication(const ShortcutEditingTarget& pair);
    void setCustomApplicationFocusStrategy(const core::Uuid& id,
                                           foundation::CustomApplicationFocusStrategy strategy);
    void startApplicationShortcutRecording(const core::Uuid& id);
    void cancelApplicationShortcutRecording();
    void completeApplicationFocusShortcutCapture(const core::Uuid& id, std::uint16_t keyCode,
                                                 std::uint64_t modifierFlags,
                                                 const std::string& keyLabel);
    void failApplicationFocusShortcutCapture(const core::Uuid& id,
                                             ui::ShortcutCaptureStartFailure failure);
    void clearApplicationFocusShortcut(const core::Uuid& id);
    // Opens the profile's application and, 3 s later, takes the focused text input as its
    // target.
    void learnCustomApplicationTarget(const core::Uuid& id);
    // Opens and focuses the profile's application as a remote press would.
    void testCustomApplication(const core::Uuid& id);
    // How long learning waits after the application opened.
    static constexpr std::chrono::milliseconds kLearningDelay{3000};

  private:
    template <typename Change>
    void update(Change change) {
        change(state_);
        stateChanged.notify();
    }
    void takePermissionSnapshot(const desktop::PermissionSnapshot& snapshot);
    void refreshPermissionStatus();
    void finishPendingMappingEnable();

    Dependencies d_;
    SettingsState state_;
    // An activation asked for a reading of the permissions that has not come back yet.
    bool awaitingActivationReading_ = false;
    std::vector<core::Subscription> subscriptions_;

    // The action editor's part.
    void failShortcutCapture(const std::string& contextID, ui::ShortcutCaptureStartFailure failure);
    void setLearningState(const core::Uuid& id, CustomApplicationLearningState learning);
    void finishLearning(const core::Uuid& id, bool opened);
    bool shortcutPickerShowsKeyboard_ = false;
    core::LivenessGuard actionEditorLiveness_;  // last: dies first
};

}  // namespace farvox::settings
