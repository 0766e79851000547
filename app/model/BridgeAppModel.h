#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/automation/ApplicationAliases.h"
#include "app/automation/ApplicationFocusService.h"
#include "app/automation/KeyboardInjector.h"
#include "app/foundation/AppSettings.h"
#include "app/foundation/LocalizedMessage.h"
#include "app/foundation/LoginItemService.h"
#include "app/foundation/UsageCalendar.h"
#include "app/foundation/UsageEventSource.h"
#include "app/foundation/VoiceKeyMode.h"
#include "app/foundation/XiaomiRemoteModel.h"
#include "app/history/FocusedTextReader.h"
#include "app/history/HistoryFileSystem.h"
#include "app/history/RecordingAssetCoordinator.h"
#include "app/history/RecordingAssetStore.h"
#include "app/history/RecordingExportPanel.h"
#include "app/history/RecordingPlayer.h"
#include "app/history/TranscriptArchiveStore.h"
#include "app/history/TranscriptCaptureCoordinator.h"
#include "app/history/TranscriptHistoryModel.h"
#include "app/model/ApprovalDialogs.h"
#include "app/model/AudioRouting.h"
#include "app/model/ButtonMappingControl.h"
#include "app/model/CoreModel.h"
#include "app/model/MobileButtonValues.h"
#include "app/model/ModelValues.h"
#include "app/remote/BluetoothCentral.h"
#include "app/remote/RemoteButtonGestureRecognizer.h"
#include "app/remote/RemoteVoiceFunctionMapper.h"
#include "app/remote/XiaomiBluetoothBridge.h"
#include "app/voice/AudioRouter.h"
#include "app/voice/PreferredInputSourceMonitor.h"
#include "app/voice/VirtualAudioOutput.h"
#include "app/voice/VoiceAudioDelivery.h"
#include "app/voice/VoiceFnTapSessionController.h"
#include "app/voice/VoiceInputDestinationCoordinator.h"
#include "platform/core/LivenessGuard.h"
#include "platform/core/Logger.h"
#include "platform/core/Scheduler.h"
#include "platform/core/Signal.h"
#include "platform/desktop/KeyEventPoster.h"
#include "platform/desktop/PermissionSource.h"
#include "remote-transports/RemoteTransport.h"
#include "remote-transports/WebRemoteConfiguration.h"
#include "remote-transports/WebRemoteRelayClient.h"
#include "remote-transports/ui/WebRemoteSessionModel.h"

namespace farvox::model {

// The title a phone, watch or web page shows for a button: the peers show at most ten
// characters, so a longer title keeps its first nine and ends with "…" rather than reading as
// something else ("Shift+Ctrl+K" is never sent as "Shift+Ctrl"). Characters are grapheme
// clusters, so none is ever cut.
std::string remoteButtonTitle(std::string_view title);

// The application's one central model: it owns the voice sources (the Bluetooth remotes' links),
// runs every voice session from the remote's audio start to its end, holds the dictation key,
// keeps the published state the windows show and the local history of transcripts and
// recordings. Everything runs on the main queue; the archive and playback work runs on the
// model's serial queues and comes back to the main queue while the model lives. It is also what
// the audio routing asks about its voice sources and remotes.
class BridgeAppModel final : public CoreModel,
                             public history::TranscriptHistoryModel,
                             public voice::AudioRouterHost,
                             public remote::ButtonMappingHost,
                             public transports::ui::WebRemoteSessionModel {
  public:
    struct Dependencies {
        foundation::AppSettings& settings;
        AIFeature& privateFeature;
        MacroFeature& macroFeature;
        foundation::LoginItemService& loginItemService;
        history::TranscriptArchiveStore& transcriptArchiveStore;
        history::RecordingAssetStore& recordingAssetStore;
        // The microphone-extension test mode, fixed for the process.
        bool rc003VoiceExtensionTestEnabled = false;
        // The short version for "APP START"; "development" when empty.
        std::string version;

        core::Scheduler& mainQueue;
        // "Farvox.transcriptArchive.operations": archive operations and reloads, one at a time.
        core::Scheduler& transcriptArchiveOperationQueue;
        // "Farvox.recordingPlayback.diagnostics": integrity checks after a failed playback.
        core::Scheduler& recordingPlaybackDiagnosticQueue;
        // Where recordings are listed and deleted.
        core::Scheduler& recordingListQueue;
        core::Logger& logger;

        voice::VirtualAudioOutput& audioOutput;
        AudioRouting& audioRouting;
        ButtonMappingControl& buttonMapping;
        remote::RemoteVoiceFunctionMapper& voiceFunctionMapper;
        remote::BluetoothCentralFactory& bluetoothCentrals;
        desktop::KeyEventPoster& keyPoster;
        desktop::PermissionSource& permissions;
        // The input-source monitor's system functions (its voice tool reader is the model's).
        voice::PreferredInputSourceMonitor::Operations inputSourceOperations;
        voice::VoiceInputDestinationSnapshotReader& destinationReader;
        const automation::ApplicationAliases& applicationAliases;
        history::FocusedTextReader& focusedTextReader;
        // The frontmost application other than this one, or none.
        std::function<std::optional<history::RecordingApplication>()> frontmostApplication;
        // Opens one recording for playback; throws when it cannot be opened or decoded.
        std::function<std::unique_ptr<history::RecordingPlayer>(const std::filesystem::path&)>
            makeRecordingPlayer;
        // Where the user chooses the place of an exported recording; none: no export.
        history::RecordingExportPanel* exportPanel = nullptr;
        // Where an exported recording's predecessor at the chosen place goes.
        history::TrashOperation trashItem = history::userTrashOperation();
        // Empty: the recording coordinator's default writer.
        history::RecordingAssetCoordinator::WriterFactory makeRecordingWriter;
        std::function<history::LocalCalendar()> localCalendar = &history::LocalCalendar::current;
        std::function<foundation::UsageCalendar()> usageCalendar =
            &foundation::UsageCalendar::current;
        // The buttons' keys, scrolls and media keys.
        automation::KeyboardInjector& keyboardInjector;
        // The buttons' applications and the focusing of text inputs.
        automation::ApplicationFocusService& applicationFocus;

        // The phone, watch and web remotes; a model without one leaves it out.
        transports::NearbyRemoteTransport* phoneRemote = nullptr;
        transports::NearbyRemoteTransport* watchRemote = nullptr;
        transports::WebRemoteTransport* webRemote = nullptr;
        // Where approval requests are shown; without it every request is refused.
        ApprovalDialogs* approvalDialogs = nullptr;
        // The web remote's relay address, or why there is none; empty: the process
        // environment's, else the one the build ships.
        std::function<transports::WebRelaySetting()> webRelay;
        // The computer's name that the web page shows; "Mac" when empty.
        std::string computerName;
    };

    explicit BridgeAppModel(Dependencies dependencies);
    ~BridgeAppModel() override;
    BridgeAppModel(const BridgeAppModel&) = delete;
    BridgeAppModel& operator=(const BridgeAppModel&) = delete;

    // CoreModel
    foundation::AppSettings& settings() override { return settings_; }
    AIFeature& privateFeature() override { return privateFeature_; }
    MacroFeature& macroFeature() override { return macroFeature_; }
    foundation::LoginItemService& loginItemService() override { return loginItemService_; }
    foundation::LocalizedMessage connectionStatus() const override {
        return connectionStatus_.value();
    }
    foundation::LocalizedMessage audioStatus() const override;
    foundation::LocalizedMessage hidStatus() const override { return hidStatus_.value(); }
    bool isStreaming() const override { return isStreaming_.value(); }
    bool isPhoneRemoteSwitchedOn() const override {
        return isPhoneRemoteConnectionEnabled_.value();
    }
    bool isPhoneConnected() const override { return isPhoneRemoteConnected_.value(); }
    // Whether the process runs in the long-voice test mode; fixed for its life.
    bool rc003VoiceExtensionTestEnabled() const { return deps_.rc003VoiceExtensionTestEnabled; }
    void start() override;
    void stop() override;
    void scheduleHIDRecoveryAfterUpdate(double delaySeconds) override;
    void handlePermissionChange() override;
    void handleSystemAudioLifecycleEvent(voice::SystemAudioLifecycleEvent event) override;
    void updateRemoteButtonTitles(
        const foundation::ButtonBindings& bindings, const foundation::ButtonShortcuts& shortcuts,
        const foundation::ButtonApplicationProfileIDs& applicationProfileIDs,
        const std::vector<foundation::CustomApplicationProfile>& profiles,
        const foundation::LocalizationStore& localization) override;
    void startMissingBluetoothBridges() override;

    // transports::ui::WebRemoteSessionModel
    transports::WebRemoteSessionState webRemoteState() const override { return webRemoteState_; }
    void enableWebRemote() override;
    void disableWebRemote() override;
    // REMOTE_WEB_RELAY_URL, else the build's; without one the web remote is unavailable.
    foundation::WebRelayAvailability webRemoteRelayAvailability() const override;

    // The phone and watch remotes (one switch for both) and the approval of their devices.
    enum class ApprovalAlertKind : std::uint8_t { phone, web };
    void enablePhoneRemote() override;
    void disablePhoneRemote();
    // While the onboarding watches the phone's, the watch's and the web page's buttons, a press
    // is published (lastMobileRemoteButtonObservation) and not carried out: its key would land
    // in the onboarding's own window and could press the step's button.
    void setMobileButtonsObservedOnly(bool observedOnly);
    void presentPhoneApprovalAlert(const transports::ApprovalRequest& request,
                                   transports::Decision decide);
    void presentWebApprovalAlert(const transports::ApprovalRequest& request,
                                 transports::Decision decide);
    void dismissApprovalAlert(ApprovalAlertKind kind);
    const foundation::Published<bool>& isPhoneRemoteConnectionEnabled() const {
        return isPhoneRemoteConnectionEnabled_;
    }
    const foundation::Published<bool>& isPhoneRemoteConnected() const {
        return isPhoneRemoteConnected_;
    }
    const foundation::Published<bool>& isWatchRemoteConnected() const {
        return isWatchRemoteConnected_;
    }
    // True while a phone or watch that asked to connect waits for the user's answer.
    const foundation::Published<bool>& isPhoneRemoteAwaitingApproval() const {
        return isPhoneRemoteAwaitingApproval_;
    }
    const foundation::Published<std::optional<transports::PhoneRemoteInvitation>>&
    phoneRemoteInvitation() const {
        return phoneRemoteInvitation_;
    }
    // False while the phone remote runs but cannot announce this computer by name on the
    // network (no Avahi daemon); phones still connect through the invitation.
    const foundation::Published<bool>& isPhoneRemoteDiscoverable() const {
        return isPhoneRemoteDiscoverable_;
    }
    // True once the phone remote found the crypto plugin missing: no phone can connect until the
    // installation is repaired.
    const foundation::Published<bool>& isPhoneRemoteInstallationBroken() const {
        return isPhoneRemoteInstallationBroken_;
    }
    // The titles by button raw value, as last pushed to the transports.
    const transports::ButtonTitles& remoteButtonTitles() const { return remoteButtonTitles_; }

    // history::TranscriptHistoryModel
    const std::vector<history::TranscriptRecord>& transcriptRecords() const override {
        return transcriptRecords_.value();
    }
    const std::vector<history::RecordingAssetManifest>& recordingAssets() const override {
        return recordingAssets_.value();
    }
    std::optional<history::RecordingPlaybackFailure> recordingPlaybackError() const override {
        return recordingPlaybackError_.value();
    }
    const std::vector<std::string>& unreadableApplications() const override {
        return unreadableApplications_.value();
    }
    void dismissRecordingPlaybackError() override;
    void observeHistorySettings() override { reloadHistory(); }
    void refreshRecordingAssets() override;
    void playRecording(const history::RecordingAssetManifest& manifest) override;
    void presentRecordingExportPanel(const history::RecordingAssetManifest& manifest) override;
    void deleteTranscriptRecord(const history::TranscriptRecord& record) override;
    void deleteTranscriptApplication(const std::string& applicationKey) override;
    void deleteAllTranscripts() override;
    void deleteRecording(const history::RecordingAssetManifest& manifest) override;
    void deleteRecordings(const std::string& applicationKey) override;
    void deleteAllRecordings() override;

    // Published state.
    const foundation::Published<foundation::LocalizedMessage>& connectionStatusState() const {
        return connectionStatus_;
    }
    const foundation::Published<bool>& isConnected() const { return isConnected_; }
    const foundation::Published<bool>& isVoiceTriggerEnabled() const {
        return isVoiceTriggerEnabled_;
    }
    const foundation::Published<foundation::LocalizedMessage>& voiceShortcutStatus() const {
        return voiceShortcutStatus_;
    }
    const foundation::Published<std::set<core::Uuid>>& connectedRemoteProfileIDs() const {
        return connectedRemoteProfileIDs_;
    }
    const foundation::Published<std::map<core::Uuid, int>>& remoteBatteryLevels() const {
        return remoteBatteryLevels_;
    }
    const foundation::Published<std::map<core::Uuid, foundation::RemotePowerState>>&
    remotePowerStates() const {
        return remotePowerStates_;
    }
    const foundation::Published<bool>& hasReceivedCurrentVoiceSamples() const {
        return hasReceivedCurrentVoiceSamples_;
    }
    const foundation::Published<std::optional<foundation::UsageEventSource>>& activeVoiceSource()
        const {
        return activeVoiceSource_;
    }
    const foundation::Published<bool>& isStreamingState() const { return isStreaming_; }

    // Voice trigger and voice key.
    void refreshVoiceTrigger(bool allowModeFallback) override;
    bool applyVoiceKeyMapping(bool neutralizeVoiceKey);
    bool setVoiceKeyHeld(bool held, bool includeFunctionKey,
                         foundation::VoiceFunctionKeyLatch::Owner owner);
    bool forceReleaseVoiceKey();
    void setVoiceKeyMode(foundation::VoiceKeyMode mode);
    void setVoiceFnTapModeEnabled(bool enabled);
    void updateVoiceInputDestinationStatus(const voice::VoiceInputDestinationState& state);
    const foundation::VoiceFunctionKeyLatch& voiceKeyLatch() const { return voiceKeyLatch_; }
    std::optional<foundation::VoiceKeyMode> heldVoiceKeyMode() const { return heldVoiceKeyMode_; }

    // Voice session.
    void beginVoiceSession();
    void endVoiceSession(bool interruptPlayback);
    const voice::VoiceAudioDeliveryDiagnostic& voiceAudioDeliveryDiagnostic() const {
        return voiceAudioDeliveryDiagnostic_;
    }
    std::int64_t voiceAudioDeliveryGeneration() const { return voiceAudioDeliveryGeneration_; }
    const std::optional<core::Uuid>& voiceSessionID() const { return voiceSessionID_; }
    // The mobile voice path's source mark (kept by the mobile voice sessions).
    MobileVoiceLifecycleState& mobileVoiceLifecycle() { return mobileVoiceLifecycle_; }

    // Mobile voice sessions (phone, watch, web), on the main thread.
    using VoiceStartReply = std::function<void(transports::RemoteVoiceStartResult)>;
    void handleMobileVoiceStart(MobileVoiceSource source, VoiceStartReply completion);
    void handleWebVoiceStart(std::function<void(bool)> completion);
    transports::RemoteVoiceStartResult startMobileVoice(MobileVoiceSource source);
    void handleMobileVoiceStop(MobileVoiceSource source);
    void handleMobileVoiceAudio(std::span<const std::int16_t> samples, MobileVoiceSource source);
    const WatchBluetoothAudioSignalMetrics& mobileVoiceAudioSignalMetrics() const {
        return mobileVoiceAudioSignalMetrics_;
    }

    // Bluetooth remotes.
    void startBridgesForRemoteProfiles();
    void startDiscoveryBridge();
    remote::XiaomiBluetoothBridge* selectedBluetoothBridge() const;
    std::int64_t readyBluetoothBridgeCount() const override;
    void recoverBluetoothAfterWake() override;
    // Starts the remotes' bridges while the model is started (the end of the audio start-up).
    void startBluetoothBridges() override;
    bool isBluetoothVoiceActive() const override { return bluetoothVoiceActive_; }
    bool hasActiveMobileVoiceSource() const override {
        return mobileVoiceLifecycle_.activeSource.has_value();
    }
    void stopLongRecording(const std::string& reason) override;
    // Long recording and the microphone-extension test.
    bool performInternalAction(foundation::ButtonAction action);
    bool toggleLongRecording();
    void finishRC003Extension(const std::string& reason);
    bool isLongRecordingRequested() const { return longRecordingRequested_; }
    bool isRC003ExtensionActive() const { return rc003VoiceExtensionActive_; }
    // Applies an exported configuration document; refused (AppConfigurationError
    // unsafeVoiceKeyChange, nothing changed) when it would change the voice key under a session.
    // Decoding and validation errors pass through unchanged.
    void importConfiguration(std::string_view configurationData);
    std::optional<core::Uuid> bluetoothIdentifier(
        const remote::XiaomiBluetoothBridge& bridge) const;
    std::optional<core::Uuid> claimRemoteProfile(remote::XiaomiBluetoothBridge& bridge);
    std::optional<core::Uuid> remoteProfileID(const remote::XiaomiBluetoothBridge& bridge);
    void refreshConnectionStatus();
    const std::map<core::Uuid, std::unique_ptr<remote::XiaomiBluetoothBridge>>& bluetoothBridges()
        const {
        return bluetoothBridges_;
    }
    remote::XiaomiBluetoothBridge* discoveryBluetoothBridge() const {
        return discoveryBluetoothBridge_.get();
    }
    const BluetoothVoiceTrace& bluetoothVoiceTrace() const { return bluetoothVoiceTrace_; }
    bool bluetoothVoiceActive() const { return bluetoothVoiceActive_; }

    // History.
    void handleCapturedTranscript(const history::CapturedTranscript& capture);
    // A dictation began in a field that could not be read: the frontmost application joins the
    // ones the history page names.
    void noteUnreadableApplication();
    // Runs `operation` on the archive queue, then loads the archive and publishes it.
    void performTranscriptArchiveOperation(std::function<void()> operation);
    void reloadHistory();
    void exportRecording(const history::RecordingAssetManifest& manifest,
                         const std::filesystem::path& destination);
    history::TranscriptCaptureCoordinator& transcriptCaptureCoordinator();
    history::RecordingAssetCoordinator& recordingAssetCoordinator();

    bool isStarted() const override { return started_; }

    // Button actions. True when the action was carried out, started, or passed over with a log
    // line; false when it was not carried out (a destination wait it registered is then
    // cancelled).
    bool performButtonAction(const foundation::ConfiguredButtonAction& action);
    std::optional<foundation::ButtonActionUnavailableReason> buttonActionUnavailableReason(
        foundation::ButtonAction action);
    // The HID monitors' action performer: false only when a permission the action needs is
    // missing, which is what a monitor's false answer means.
    bool performHIDButtonAction(foundation::RemoteButton button, foundation::ButtonTrigger trigger,
                                const foundation::ConfiguredButtonAction& action) override;

    // The HID monitors' reports (the button mapping hands them on).
    bool executeBoundMacro(const std::optional<core::Uuid>& profileID,
                           foundation::RemoteButton button,
                           foundation::ButtonTrigger trigger) override;
    bool hasBoundMacro(const std::optional<core::Uuid>& profileID, foundation::RemoteButton button,
                       foundation::ButtonTrigger trigger) override;
    void handleHIDStatus(const std::optional<core::Uuid>& monitorProfileID,
                         const foundation::LocalizedMessage& status) override;
    void handleHIDActiveButtons(const std::optional<core::Uuid>& profileID,
                                const std::set<foundation::RemoteButton>& buttons) override;
    std::optional<PressAnswer> handleHIDButtonPress(const std::optional<core::Uuid>& profileID,
                                                    const std::string& fingerprint,
                                                    foundation::RemoteButton button) override;
    void handleHIDInternalAction(const std::optional<core::Uuid>& profileID,
                                 foundation::ButtonAction action) override;
    void hidMonitorsStopped() override;
    const foundation::Published<std::set<foundation::RemoteButton>>& activeRemoteButtons() const {
        return activeRemoteButtons_;
    }
    const foundation::Published<std::optional<foundation::RemoteButton>>& lastRemoteButtonPress()
        const {
        return lastRemoteButtonPress_;
    }
    // Mobile remote buttons: the phone and the watch share the source nearbyPhone, the web page
    // is webRemote. Commands are finished clicks; button events are edges from which the model
    // recognises clicks, double clicks and long presses per source. Main thread.
    bool handleMobileRemoteCommand(foundation::RemoteButton button,
                                   foundation::ButtonTrigger trigger,
                                   foundation::UsageEventSource source);
    bool handleMobileButtonEvent(foundation::RemoteButton button,
                                 transports::RemoteButtonPhase phase,
                                 foundation::UsageEventSource source);
    void resetMobileButtonGestures(foundation::UsageEventSource source);
    // What the transports' command and button-event callbacks do: note the button (an event
    // only on its press), then handle it.
    bool receiveMobileCommand(foundation::RemoteButton button, foundation::UsageEventSource source);
    bool receiveMobileButtonEvent(foundation::RemoteButton button,
                                  transports::RemoteButtonPhase phase,
                                  foundation::UsageEventSource source);
    const foundation::Published<std::optional<MobileRemoteButtonObservation>>&
    lastMobileRemoteButtonObservation() const {
        return lastMobileRemoteButtonObservation_;
    }
    const std::map<foundation::UsageEventSource, remote::RemoteButtonGestureRecognizer>&
    mobileButtonGestureRecognizers() const {
        return mobileButtonGestureRecognizers_;
    }

    // Where the save panel proposes to export a recording ("vu-<day>.m4a").
    static std::string proposedExportFileName(const history::RecordingAssetManifest& manifest);

  private:
    class BridgeDelegate;
    friend class BridgeDelegate;
    using Owner = foundation::VoiceFunctionKeyLatch::Owner;

    template <typename T>
    void publish(foundation::Published<T>& property, T value) {
        property.assign(std::move(value));
    }
    template <typename T>
    void publishStatus(foundation::Published<T>& property, T value) {
        if (property.value() == value) {
            return;
        }
        property.assign(std::move(value));
        statusChanged.notify();
    }
    void log(const std::string& line) { logger_.log(line); }
    // Posts `task` on the main queue; it runs only while the model lives.
    void onMain(std::function<void()> task);

    // Permissions.
    bool inputMonitoringGranted() const;
    bool accessibilityGranted() const;

    // Voice key.
    bool postVoiceKey(foundation::VoiceKeyMode mode, bool down);
    void stopTapSession(std::function<void()> completion = {});
    void applyVoiceFnTapMode();
    void completeVoiceKeyModeChange(foundation::VoiceKeyMode to, foundation::VoiceKeyMode from);
    bool postVoiceFnTapKey(bool pressed);
    void writeVoiceFnTapAudio(std::span<const std::int16_t> samples);
    void drainVoiceFnTapAudio(std::function<void()> completion);
    void handleVoiceFnTapFailure(voice::VoiceFnTapFailure failure);
    voice::PreferredInputSourceMonitor& preferredInputSourceMonitor();
    voice::VoiceInputDestinationCoordinator& voiceInputDestinationCoordinator();
    voice::VoiceFnTapSessionController& voiceFnTapSession();

    // Bluetooth.
    void startBridge(remote::XiaomiBluetoothBridge& bridge);
    std::unique_ptr<remote::XiaomiBluetoothBridge> makeBridge(
        std::optional<core::Uuid> target, remote::XiaomiBluetoothBridge::ExcludedIdentifiers skip);
    std::optional<core::Uuid> streamIdentifier(const remote::XiaomiBluetoothBridge& bridge) const;
    foundation::XiaomiRemoteModel profileModel(const std::optional<core::Uuid>& profileID) const;
    void bluetoothBridgeStateDidChange(remote::XiaomiBluetoothBridge& bridge,
                                       const remote::BluetoothBridgeState& state);
    void bluetoothBridgeDidStartVoiceStream(remote::XiaomiBluetoothBridge& bridge);
    void bluetoothBridgeDidEndVoiceStream(remote::XiaomiBluetoothBridge& bridge);
    void bluetoothBridgeDidReceiveAudio(remote::XiaomiBluetoothBridge& bridge,
                                        std::vector<std::int16_t> samples);
    void bluetoothBridgeDidUpdateBatteryLevel(remote::XiaomiBluetoothBridge& bridge,
                                              std::optional<int> level);
    void bluetoothBridgeDidUpdatePowerState(remote::XiaomiBluetoothBridge& bridge,
                                            std::optional<foundation::RemotePowerState> state);
    void bluetoothBridgeDidIdentifyModel(remote::XiaomiBluetoothBridge& bridge,
                                         foundation::XiaomiRemoteModel model);

    // Button actions.
    enum class ButtonActionOutcome : std::uint8_t { handled, failed, permissionMissing };
    ButtonActionOutcome carryOutButtonAction(const foundation::ConfiguredButtonAction& action);
    ButtonActionOutcome dispatchButtonAction(
        const foundation::ConfiguredButtonAction& action,
        const std::optional<foundation::CustomApplicationProfile>& profile);
    ButtonActionOutcome postRecordedShortcut(const foundation::CustomKeyboardShortcut& shortcut);
    // What the remote's button profile binds to the press, carried out: a macro is started, a
    // host action (a ButtonAction's raw value) goes through `perform`, a shortcut is posted.
    bool executeProfileBinding(
        const std::optional<core::Uuid>& profileID, foundation::RemoteButton button,
        foundation::ButtonTrigger trigger,
        const std::function<bool(const foundation::ConfiguredButtonAction&)>& perform);
    // A binding editor (the macro page's or the button-profile page's) takes the presses.
    bool bindingEditorActive() const;

    // Mobile remote buttons.
    bool performMobileGestureCommands(
        const remote::RemoteButtonGestureRecognizer::Commands& commands,
        foundation::UsageEventSource source);
    void scheduleMobileDoubleClickTimeout(foundation::RemoteButton button,
                                          foundation::UsageEventSource source);
    void scheduleMobileLongPressTimeout(foundation::RemoteButton button,
                                        foundation::UsageEventSource source);
    void handleMobileDoubleClickTimeout(foundation::UsageEventSource source,
                                        foundation::RemoteButton button);
    void handleMobileLongPressTimeout(foundation::UsageEventSource source,
                                      foundation::RemoteButton button);
    void countMobileButtonPress(foundation::RemoteButton button,
                                foundation::UsageEventSource source);

    // History.
    void handleTranscriptHistorySettingChange(bool enabled);
    void handleRecordingSettingChange(bool enabled);
    void loadTranscriptRecords();
    void loadRecordingAssets();
    void checkRecordingPlaybackIntegrity(const history::RecordingAssetManifest& manifest);
    void stopRecordingPlayback();

    Dependencies deps_;
    foundation::AppSettings& settings_;
    AIFeature& privateFeature_;
    MacroFeature& macroFeature_;
    foundation::LoginItemService& loginItemService_;
    core::Logger& logger_;
    core::Scheduler& mainQueue_;
    voice::VirtualAudioOutput& audioOutput_;
    AudioRouting& audioRouting_;

    // Published state.
    foundation::Published<foundation::LocalizedMessage> connectionStatus_{
        {"bluetooth.status.initializing", {}}};
    foundation::Published<foundation::LocalizedMessage> hidStatus_{
        {"button_mapping.status.disabled", {}}};
    foundation::Published<bool> isStreaming_{false};
    foundation::Published<bool> isConnected_{false};
    foundation::Published<bool> isVoiceTriggerEnabled_{false};
    foundation::Published<std::set<core::Uuid>> connectedRemoteProfileIDs_;
    foundation::Published<std::map<core::Uuid, int>> remoteBatteryLevels_;
    foundation::Published<std::map<core::Uuid, foundation::RemotePowerState>> remotePowerStates_;
    foundation::Published<bool> hasReceivedCurrentVoiceSamples_{false};
    foundation::Published<std::optional<foundation::UsageEventSource>> activeVoiceSource_;
    foundation::Published<foundation::LocalizedMessage> voiceShortcutStatus_{
        {"voice_button.status.preparing", {}}};
    foundation::Published<std::vector<history::TranscriptRecord>> transcriptRecords_;
    foundation::Published<std::vector<history::RecordingAssetManifest>> recordingAssets_;
    foundation::Published<std::optional<history::RecordingPlaybackFailure>> recordingPlaybackError_;
    foundation::Published<std::vector<std::string>> unreadableApplications_;
    foundation::Published<std::set<foundation::RemoteButton>> activeRemoteButtons_;
    foundation::Published<std::optional<foundation::RemoteButton>> lastRemoteButtonPress_;
    foundation::Published<std::optional<MobileRemoteButtonObservation>>
        lastMobileRemoteButtonObservation_;

    // Mobile remote buttons: one recogniser per source, the timers per source and button.
    std::map<foundation::UsageEventSource, remote::RemoteButtonGestureRecognizer>
        mobileButtonGestureRecognizers_;
    std::map<MobileButtonGestureKey, core::ScheduledTask> mobileDoubleClickTimers_;
    std::map<MobileButtonGestureKey, core::ScheduledTask> mobileLongPressTimers_;

    // Lazily made members.
    std::unique_ptr<voice::PreferredInputSourceMonitor> preferredInputSourceMonitor_;
    std::unique_ptr<voice::VoiceInputDestinationCoordinator> voiceInputDestinationCoordinator_;
    std::unique_ptr<voice::VoiceFnTapSessionController> voiceFnTapSession_;
    std::unique_ptr<history::TranscriptCaptureCoordinator> transcriptCaptureCoordinator_;
    std::unique_ptr<history::RecordingAssetCoordinator> recordingAssetCoordinator_;

    // Voice key and session.
    foundation::VoiceFunctionKeyLatch voiceKeyLatch_;
    std::optional<foundation::VoiceKeyMode> heldVoiceKeyMode_;
    std::optional<core::WallTime> voiceSessionStartedAt_;
    std::optional<core::Uuid> voiceSessionID_;
    std::int64_t voiceAudioDeliveryGeneration_ = 0;
    voice::VoiceAudioDeliveryDiagnostic voiceAudioDeliveryDiagnostic_;
    std::optional<foundation::UsageEventSource> voiceSessionUsageSource_;
    MobileVoiceLifecycleState mobileVoiceLifecycle_;

    // Bluetooth stream.
    bool bluetoothVoiceActive_ = false;
    std::optional<core::Uuid> activeBluetoothVoiceDeviceIdentifier_;
    std::optional<core::Uuid> loggedBluetoothVoiceAudioDeviceIdentifier_;
    BluetoothVoiceTrace bluetoothVoiceTrace_;
    BluetoothVoiceTailDiagnostics bluetoothVoiceTailDiagnostics_;

    // Long recording on the selected remote (started by its button action, not built here yet).
    bool longRecordingRequested_ = false;
    std::uint64_t longRecordingGeneration_ = 0;
    core::ScheduledTask longRecordingOpenTimer_;
    core::ScheduledTask longRecordingCloseTimer_;

    // Bluetooth remotes.
    std::shared_ptr<remote::XiaomiBluetoothBridgeDelegate> bridgeDelegate_;
    std::map<core::Uuid, std::unique_ptr<remote::XiaomiBluetoothBridge>> bluetoothBridges_;
    // The last state each bridge reported, by the bridge's identity; discovery bridges included.
    std::map<const remote::XiaomiBluetoothBridge*, remote::BluetoothBridgeState>
        bluetoothBridgeStates_;
    std::unique_ptr<remote::XiaomiBluetoothBridge> discoveryBluetoothBridge_;
    // Bridges taken out of service while one of their own calls may still be running.
    std::vector<std::unique_ptr<remote::XiaomiBluetoothBridge>> retiredBridges_;

    // Life cycle.
    bool started_ = false;
    std::optional<HIDPermissionSnapshot> appliedHIDPermissionSnapshot_;
    core::ScheduledTask completedUpdateHIDRecoveryWorkItem_;

    // History.
    core::Subscription transcriptHistoryToggleSubscription_;
    core::Subscription recordingToggleSubscription_;
    core::Subscription audioRoutingSubscription_;
    std::vector<core::Subscription> mobileStatusSubscriptions_;
    bool mobileButtonsObservedOnly_ = false;
    // The history section hears the three published history values through its own signals.
    std::vector<core::Subscription> historySignalSubscriptions_;
    std::unique_ptr<history::RecordingPlayer> recordingPlayback_;

    // Remote transports.
    struct ApprovalAlert {
        ApprovalDialogs::DialogId dialog = 0;
        transports::ApprovalRequestId request = 0;
        std::uint64_t number = 0;
    };
    // What a transport's queue may read of the model: the trusted identities and the switch.
    struct TransportGate;
    void installRemoteTransportCallbacks();
    transports::RemoteTransportCallbacks remoteTransportCallbacks(MobileVoiceSource source);
    void stopRemoteTransports();
    void setWebRemoteState(transports::WebRemoteSessionState state);
    std::optional<ApprovalAlert>& approvalAlert(ApprovalAlertKind kind) {
        return kind == ApprovalAlertKind::phone ? phoneApprovalAlert_ : webApprovalAlert_;
    }
    // Shows the dialog as the alert of its kind, replacing (and closing) the one shown before;
    // `answered` gets the button when the dialog is still that alert as it returns.
    void presentApprovalAlert(ApprovalAlertKind kind, transports::ApprovalRequestId request,
                              const ApprovalDialogContent& content,
                              std::function<void(std::optional<int>)> answered);
    void publishAwaitingApproval(ApprovalAlertKind kind);
    foundation::Published<bool> isPhoneRemoteConnectionEnabled_{false};
    foundation::Published<bool> isPhoneRemoteConnected_{false};
    foundation::Published<bool> isWatchRemoteConnected_{false};
    foundation::Published<bool> isPhoneRemoteAwaitingApproval_{false};
    foundation::Published<std::optional<transports::PhoneRemoteInvitation>> phoneRemoteInvitation_;
    foundation::Published<bool> isPhoneRemoteDiscoverable_{true};
    foundation::Published<bool> isPhoneRemoteInstallationBroken_{false};
    transports::WebRemoteSessionState webRemoteState_;
    transports::ButtonTitles remoteButtonTitles_;
    std::optional<ApprovalAlert> phoneApprovalAlert_;
    std::optional<ApprovalAlert> webApprovalAlert_;
    std::uint64_t approvalAlertCounter_ = 0;
    std::shared_ptr<TransportGate> transportGate_;
    core::Subscription trustedIdentitiesSubscription_;

    // Long recording and the microphone-extension test.
    void scheduleLongRecordingOpenTimeout(std::uint64_t generation);
    remote::XiaomiBluetoothBridge* rc003VoiceExtensionBridge() const;
    void startRC003Extension(remote::XiaomiBluetoothBridge& bridge);
    bool isAwaitedRC003Reopen(const remote::XiaomiBluetoothBridge& bridge) const;
    void continueRC003ExtensionSegment();
    void noteRC003ExtensionAudio(const remote::XiaomiBluetoothBridge& bridge,
                                 std::size_t sampleCount);
    // The test's remote stopped its stream: true when the stop was taken as a physical stop.
    bool handleRC003ExtensionPhysicalStop(remote::XiaomiBluetoothBridge& bridge);
    void scheduleRC003ExtensionTimer();
    void sendRC003MicExtend(std::uint64_t generation);
    // The remote under test, by identity only (it is looked up among the live bridges).
    const remote::XiaomiBluetoothBridge* rc003VoiceExtensionBridge_ = nullptr;
    bool rc003VoiceExtensionActive_ = false;
    bool rc003VoiceExtensionAwaitingReopen_ = false;
    bool rc003VoiceExtensionDidReceiveAudio_ = false;
    std::uint64_t rc003VoiceExtensionGeneration_ = 0;
    core::ScheduledTask rc003VoiceExtensionTimer_;
    core::ScheduledTask rc003VoiceExtensionOpenTimer_;
    core::ScheduledTask rc003VoiceExtensionDeadlineTimer_;

    // Mobile voice sessions.
    void finishMobileVoiceStop(MobileVoiceSource source, std::uint64_t generation);
    void logMobileVoiceAudioSummary(MobileVoiceSource source, const std::string& reason);
    VoiceStartReply pendingMobileVoiceRestartCompletion_;
    std::int64_t mobileVoiceAudioBatchCount_ = 0;
    std::int64_t mobileVoiceAudioEnqueueFailureCount_ = 0;
    std::int64_t mobileVoiceAudioSourceMismatchCount_ = 0;
    WatchBluetoothAudioSignalMetrics mobileVoiceAudioSignalMetrics_;

    core::LivenessGuard guard_;
};

}  // namespace farvox::model
