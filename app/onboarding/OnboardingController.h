#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/foundation/AppSettings.h"
#include "app/foundation/LocalizationStore.h"
#include "app/onboarding/OnboardingGates.h"
#include "app/onboarding/OnboardingModelPort.h"
#include "app/onboarding/OnboardingVocabulary.h"
#include "app/onboarding/VoiceAttemptLog.h"
#include "app/voice/FirstUseDiagnosticReport.h"
#include "app/voice/FirstUseDiagnostics.h"
#include "platform/core/Logger.h"
#include "platform/core/Scheduler.h"
#include "platform/core/Signal.h"
#include "platform/core/Uuid.h"
#include "platform/desktop/ApplicationCatalog.h"
#include "platform/desktop/InputSourceService.h"
#include "platform/desktop/PermissionSource.h"

namespace farvox::onboarding {

// The Bluetooth permission as the onboarding judges it: not yet read, granted, refused, or the
// desktop has no Bluetooth to grant (which refuses nothing).
enum class OnboardingBluetoothAccess : std::uint8_t { notDetermined, granted, denied, unavailable };

// The general clipboard: cleared, then given plain text.
class OnboardingClipboard {
  public:
    virtual ~OnboardingClipboard() = default;
    virtual void clear() = 0;
    virtual void setText(const std::string& text) = 0;
};

// The desktop services the onboarding uses besides the model.
struct OnboardingDesktop {
    desktop::PermissionSource& permissions;
    // The input methods; none: no framework, so no input method is ever found.
    desktop::InputSourceService* inputSources = nullptr;
    // Where Typeless is looked for, by the desktop IDs the application aliases give it.
    desktop::ApplicationCatalog* applications = nullptr;
    std::vector<std::string> typelessDesktopIds{"now.typeless.desktop", "typeless"};
    // Opens the settings page of an anchor ("Privacy_ListenEvent", "Privacy_Accessibility",
    // "Privacy_Bluetooth", "BluetoothSettings"); our help page says where each one is.
    std::function<void(const std::string& anchor)> openSettingsPane;
    // Switches the desktop's accessibility (the AT-SPI bus) on, as its own switch does.
    std::function<void()> enableAccessibility;
    OnboardingClipboard* clipboard = nullptr;
    // The build's version and build number; none prints "unknown".
    std::optional<std::string> appVersion;
    std::optional<std::string> appBuild;
    // The system facts of the diagnostic report, read when the report is made.
    std::function<voice::DiagnosticSystemFacts()> systemFacts;
};

// The web remote's pairing code as the page shows it: one space after each character but the
// last ("AB12" shows "A B 1 2").
std::string spacedPairingCode(std::string_view code);

// One row of the side panel's checklist.
struct OnboardingChecklistRow {
    std::string textKey;
    bool done = false;
    friend bool operator==(const OnboardingChecklistRow&, const OnboardingChecklistRow&) = default;
};

// What the caller fixes when the controller is made (the screenshot renderer sets them).
struct OnboardingOptions {
    // When set, the complete step's gate and failure reason use it.
    std::optional<bool> completeRuntimeReadyOverride;
    // False: the input-method switch is not performed (it counts as done).
    bool allowsInputSourceSwitching = true;
    // When set, replaces the fn-key usage reading.
    std::optional<bool> systemFunctionKeyAvailableOverride;
    // When set, replaces the voice-tool probes.
    std::optional<std::map<OnboardingVoiceTool, OnboardingVoiceToolAvailability>>
        voiceToolAvailabilityOverride;
    int selectedInputMethodGuideStep = 0;
};

// The first-run flow without its window: the step, the choices and the completion live in the
// settings; everything else here, created with the controller and lost with it. Every entry
// point runs on the main queue. Handlers run one at a time in arrival order: a change made
// inside a handler (a new step, a choice) is handled after it. After every batch of handlers
// the derived facts (text in the editor, the current failure reason) are compared with their
// last values, and a change runs its own handler.
class OnboardingController {
  public:
    using TokenSource = std::function<core::Uuid()>;

    using Options = OnboardingOptions;

    // `mainQueue` runs the deferred work, the one-second permission refresh and the transcript
    // deadline; its clock gives the uptime and the time of the journal's events. Everything
    // given outlives the controller.
    OnboardingController(OnboardingModelPort& model, foundation::AppSettings& settings,
                         const foundation::LocalizationStore& localization,
                         OnboardingDesktop desktop, core::Scheduler& mainQueue,
                         core::Logger& logger, Options options = {},
                         TokenSource tokens = &core::Uuid::random);
    ~OnboardingController();
    OnboardingController(const OnboardingController&) = delete;
    OnboardingController& operator=(const OnboardingController&) = delete;

    // --- Lifecycle (the window's events) ---
    // The page comes on screen: subscribes to the model and the settings (the model's current
    // values reach their handlers at once), enters the step and starts the permission refresh
    // where the step shows them. Coming back on screen later reads the permissions at once and
    // refreshes them again.
    void handleAppear();
    // The page leaves the screen (the window closed or another page shown): the permissions are
    // no longer read while nobody sees them.
    void handleDisappear();
    void handlePermissionRefreshTick();
    void handleApplicationDidBecomeActive();

    // --- Step work ---
    void stepEntered(OnboardingStep step);
    void applyVoiceKeyPolicy();
    void refreshPermissionState();
    void refreshVoiceToolAvailability();
    void switchInputSourceForVoiceTool();
    void requestTranscriptFocus();
    void autoRouteConnectedPhysicalRemote();
    void refreshFromForeground();
    void recoverRemoteConnectionIfNeeded();
    bool mobileSourceMatchesControlMethod(foundation::UsageEventSource source) const;
    void handleActiveRemoteButtons(const std::set<foundation::RemoteButton>& buttons);
    void handleRemoteButtonPress(foundation::RemoteButton button);
    void handleMobileRemoteButtonObservation(const OnboardingMobileButtonObservation& observation);

    // --- Navigation and choices ---
    void continueFromStep();
    std::optional<OnboardingStep> goBack() const;
    void backAction(OnboardingStep target);
    void selectControlMethod(OnboardingControlMethod method);
    void selectRemoteAvailability(OnboardingRemoteAvailability availability);
    void selectVoiceTool(OnboardingVoiceTool tool);
    void selectAudioDevice(const voice::AudioDeviceInfo& device);
    // A tile of the input-method guide was chosen: its position in the guide, from 0.
    void selectInputMethodGuideStep(int position);
    std::string continueButtonLabelKey() const;

    // --- Gates and derived facts ---
    OnboardingCapabilities capabilities() const;
    bool canContinue() const;
    bool isSelectedVoiceToolAvailable() const;
    bool isVoiceToolNotInstalled(OnboardingVoiceTool tool) const;
    bool isRemoteConnected() const;
    bool hasTranscriptText() const;
    std::optional<foundation::FirstUseFailureReason> currentFailureReason() const;
    voice::FirstUseDiagnosticContext diagnosticContext() const;
    std::vector<voice::AudioDeviceInfo> supportedAudioDevices() const;
    bool isAudioOutputSelected() const;
    bool isAudioStepReady() const;
    bool isSelectedAudioDevice(const voice::AudioDeviceInfo& device) const;
    std::string audioStatusTitle() const;
    std::string audioStatusDetail() const;
    // The guide button of the audio step shows for a missing device.
    bool showsAudioInstallGuide() const;
    // --- The virtual microphone on the audio step ---
    // While no device is listed and no request runs.
    bool offersVirtualMicrophoneSetup() const;
    // Whether the request also keeps the device for later logins (on until unticked).
    bool keepsVirtualMicrophone() const { return keepsVirtualMicrophone_; }
    void setKeepsVirtualMicrophone(bool keep);
    // Once the device is listed it is selected.
    void setUpVirtualMicrophone();
    bool isSettingUpVirtualMicrophone() const { return settingUpVirtualMicrophone_; }
    // The outcome of the last request, none before one ended.
    const std::optional<voice::VirtualMicrophoneSetup>& virtualMicrophoneSetup() const {
        return virtualMicrophoneSetup_;
    }
    // The outcome as the step says it; none before a request ended.
    struct SetupReport {
        std::string title;
        std::string detail;
        bool succeeded = false;
    };
    std::optional<SetupReport> virtualMicrophoneSetupReport() const;
    // The microphone the dictation tool must listen to, as its microphone list names it: the
    // selected device's monitor; the select-a-device text without one.
    std::string dictationMicrophoneName() const;
    // The chosen voice tool inside a sentence and as a subject: its title, or for another tool a
    // description rather than the option's label.
    std::string voiceToolInSentence() const;
    std::string voiceToolAsSubject() const;
    std::vector<OnboardingVoiceTool> displayedVoiceTools() const;
    bool showsVoiceToolNoneDetectedNotice() const;
    std::string voiceTestStatusKey() const;
    std::string voiceTestTargetLine() const;
    // The phone step's connection card: waiting for a phone, a phone that waits for the user's
    // answer in the approval prompt, or connected.
    std::string iPhoneRemoteStatusTitleKey() const;
    std::string iPhoneRemoteConnectionDetailKey() const;
    // The title key of the web remote's connection card, and whether Retry shows.
    std::string webRemoteStatusTitleKey() const;
    bool showsWebRemoteRetry() const;
    // Without a relay, these say why (not set, or set and refused).
    std::string webRemoteConnectionDetailKey() const;
    std::string controlMethodDetailKey(OnboardingControlMethod method) const;
    // The web remote only with a relay.
    bool isControlMethodChoosable(OnboardingControlMethod method) const;
    // The failure the recovery card shows: one the user can act on (a failed voice attempt, a wait
    // that ran out, a failure that came back), never as a step opens, nor at the web remote's step
    // without a relay, which says itself what is missing.
    std::optional<foundation::FirstUseFailureReason> recoveryCardReason() const;
    // How long a step waits with a failure before its card shows (a voice attempt's shows at
    // once).
    static core::Duration recoveryCardWait(foundation::FirstUseFailureReason reason);
    // The checklist of the side panel: its title key (none: no card) and rows.
    std::optional<std::string> progressChecklistTitleKey() const;
    std::vector<OnboardingChecklistRow> progressChecklistRows() const;

    // --- Voice test ---
    void handleStreamingChange(bool streaming);
    void handleVoiceSamplesReceived(bool received);
    void handleTranscriptFocusChange(const TranscriptFocus& snapshot);
    // Text of unknown origin counts as the dictation tool's while the session runs, while the
    // tool's text is awaited or its typing goes on, and when it comes late; otherwise as typed.
    void updateTranscript(std::string text, TranscriptEditOrigin origin);
    void setExternalToolMicrophoneConfirmed(bool confirmed);
    void resetVoiceTest();
    void resetExternalMicrophoneConfirmation(const std::string& reason);

    // --- Recovery and diagnostics ---
    void performRecoveryAction(foundation::FirstUseFailureReason reason);
    void requestBluetoothAccess();
    void requestInputMonitoringAccess();
    void requestAccessibilityAccess();
    void copyOnboardingDiagnostics();
    // Puts the phone's invitation link on the clipboard (for a user who cannot scan the code);
    // whether there was one to copy.
    bool copyPhoneInvitationLink();

    // --- View state ---
    OnboardingBluetoothAccess bluetoothAccess() const { return bluetoothAccess_; }
    // To a phone or web user, that only the voice remote uses Bluetooth; to the remote's user
    // without a usable Bluetooth, what is missing.
    std::string bluetoothDetailKey() const;
    // The complete step's line for a phone or web user: the phone is connected again after each
    // start of Farvox, and where. None for the voice remote, which connects by itself.
    std::optional<std::string> completeReconnectKey() const;
    bool inputMonitoringGranted() const { return inputMonitoringGranted_; }
    // Whether the permissions step asks for input monitoring: only for the physical remote,
    // whose input devices it is about.
    bool showsInputMonitoring() const;
    bool accessibilityGranted() const { return accessibilityGranted_; }
    const std::set<foundation::RemoteButton>& observedRemoteButtons() const {
        return observedRemoteButtons_;
    }
    const std::set<foundation::RemoteButton>& testedControlButtons() const {
        return testedControlButtons_;
    }
    bool voiceSessionStarted() const { return voiceSessionStarted_; }
    bool voiceSamplesReceived() const { return voiceSamplesReceived_; }
    bool voiceSessionEnded() const { return voiceSessionEnded_; }
    const std::string& transcript() const { return transcript_; }
    bool manualTranscriptInputObserved() const { return manualTranscriptInputObserved_; }
    OnboardingInputSourceSwitchResult inputSourceSwitchResult() const {
        return inputSourceSwitchResult_;
    }
    const std::map<OnboardingVoiceTool, OnboardingVoiceToolAvailability>& voiceToolAvailability()
        const {
        return voiceToolAvailability_;
    }
    OnboardingSystemFunctionKeyUsage systemFunctionKeyUsage() const {
        return systemFunctionKeyUsage_;
    }
    std::optional<foundation::VoiceKeyMode> voiceKeyMigrationSource() const {
        return voiceKeyMigrationSource_;
    }
    int selectedInputMethodGuideStep() const { return selectedInputMethodGuideStep_; }
    std::int64_t transcriptFocusRequest() const { return transcriptFocusRequest_; }
    const TranscriptFocus& transcriptFocus() const { return focus_; }
    const voice::FirstUseVoiceAttemptDiagnostic& voiceAttempt() const { return voiceAttempt_; }
    bool externalToolMicrophoneConfirmed() const { return externalToolMicrophoneConfirmed_; }
    std::optional<foundation::FirstUseFailureReason> lastRecordedFailure() const {
        return lastRecordedFailure_;
    }

    // After any change of the state above.
    core::Signal<> changed;

  private:
    // Runs the handler now, or after the one running; then the derived-fact handlers.
    void handle(std::function<void()> handler);
    // Runs the handler on a later turn of the main queue (after the change being announced
    // has been stored).
    void handleLater(std::function<void()> handler);
    // An operation of the page: runs inside the handler that called it, or as a handler.
    void act(std::function<void()> body);
    void drain();
    // Reads the permissions again every second while the page is on screen and its step shows
    // what the reading gives (the permissions, the function key's use); other steps read them as
    // they are entered and hear changes through the source's change stream.
    void updatePermissionRefresh();
    // The phone's and the web page's buttons are only watched while the page shows the steps
    // that wait for them (remote, controls) to a user of either.
    void updateMobileButtonObservation();
    OnboardingStep step() const { return settings_.onboardingStep(); }
    void log(const std::string& line);
    void record(foundation::FirstUseEventKind kind, OnboardingStep step,
                std::optional<foundation::FirstUseFailureReason> reason,
                std::optional<std::int64_t> attemptID = std::nullopt,
                std::optional<foundation::FirstUseVoiceAttemptResult> result = std::nullopt);
    void subscribe();
    void applyPermissions(const std::optional<desktop::PermissionSnapshot>& snapshot);
    void readSystemFunctionKeyUsage();
    // What the voice-tool step reads again when it is entered and when the application comes back:
    // the tools present, the input source, and the fn key's use unless a setting fixes it.
    void refreshVoiceToolStep();
    void recordFailureTransition(std::optional<foundation::FirstUseFailureReason> reason);
    void handleTranscriptChange(const std::string& text, TranscriptEditOrigin origin);
    // Whether an edit of unknown origin now counts as the dictation tool's; one that does
    // keeps the tool's typing open a little longer.
    bool takeUnknownEditForTheTools();
    void handleTranscriptTextAppeared(bool appeared);
    void passLateAttempt();
    // Within a minute of the key going up, as long a wait as a slow tool needs.
    bool withinLatePassBound() const;
    bool failedForWantOfText() const;
    // Follows the current step's failure for its card: when it began, whether it came back.
    void watchFailureForCard();
    bool remoteAwaitsApproval() const;
    void logExternalMicrophoneConfirmation(bool confirmed);

    // Voice-test bookkeeping.
    bool voiceSourceMatchesControlMethod(std::optional<foundation::UsageEventSource> source) const;
    void startVoiceAttempt(const std::string& triggerPath);
    void endVoiceSession();
    void scheduleTranscriptDeadline(std::int64_t attemptID);
    void transcriptDeadlineReached(const core::Uuid& token, std::int64_t attemptID);
    void updateFocusTracking(bool atDeadline);
    void finishVoiceAttempt(foundation::FirstUseVoiceAttemptResult result);
    void refreshAttemptAudioRecord();
    voice::VoiceAudioDeliveryDiagnostic observedDelivery() const;
    voice::FirstUseVoiceAttemptDiagnostic idleAttempt(std::int64_t attemptID) const;
    core::MonotonicTime uptime() const;
    std::int64_t elapsedMilliseconds(core::MonotonicTime since) const;
    void returnToStepNeedingAttention();
    void reconfigureAudio(const std::string& reason);
    std::optional<voice::AudioDeviceInfo> selectedSupportedDevice() const;
    void selectCreatedVirtualMicrophone();

    OnboardingModelPort& model_;
    foundation::AppSettings& settings_;
    const foundation::LocalizationStore& localization_;
    OnboardingDesktop desktop_;
    core::Scheduler& mainQueue_;
    core::Logger& logger_;
    Options options_;
    TokenSource tokens_;

    OnboardingBluetoothAccess bluetoothAccess_ = OnboardingBluetoothAccess::notDetermined;
    // The Bluetooth state of the newest permission reading; none before the first.
    std::optional<desktop::PermissionState> bluetoothReading_;
    desktop::BluetoothUnavailability bluetoothUnavailability_ =
        desktop::BluetoothUnavailability::none;
    bool inputMonitoringGranted_ = false;
    bool accessibilityGranted_ = false;
    std::set<foundation::RemoteButton> observedRemoteButtons_;
    bool requestedRemoteConnectionRecovery_ = false;
    std::set<foundation::RemoteButton> testedControlButtons_;
    bool voiceSessionStarted_ = false;
    bool voiceSamplesReceived_ = false;
    bool voiceSessionEnded_ = false;
    std::string transcript_;
    bool manualTranscriptInputObserved_ = false;
    std::optional<foundation::FirstUseFailureReason> lastRecordedFailure_;
    OnboardingInputSourceSwitchResult inputSourceSwitchResult_ =
        OnboardingInputSourceSwitchResult::notApplicable;
    std::map<OnboardingVoiceTool, OnboardingVoiceToolAvailability> voiceToolAvailability_;
    OnboardingSystemFunctionKeyUsage systemFunctionKeyUsage_ =
        OnboardingSystemFunctionKeyUsage::unknown;
    std::optional<foundation::VoiceKeyMode> voiceKeyMigrationSource_;
    int selectedInputMethodGuideStep_ = 0;
    std::int64_t transcriptFocusRequest_ = 0;
    TranscriptFocus focus_;
    voice::FirstUseVoiceAttemptDiagnostic voiceAttempt_;
    std::optional<core::MonotonicTime> voiceAttemptStartedAt_;
    std::optional<core::MonotonicTime> voiceTranscriptWaitStartedAt_;
    std::optional<core::MonotonicTime> activeFocusLossStartedAt_;
    // Until when text of unknown origin still counts as the dictation tool's once its attempt
    // passed: the tool may go on typing.
    std::optional<core::MonotonicTime> toolTypingOpenUntil_;
    bool externalToolMicrophoneConfirmed_ = false;
    core::Uuid voiceTranscriptDeadlineToken_;
    bool suppressConnectedPhysicalRemoteAutoRouteOnce_ = false;
    bool keepsVirtualMicrophone_ = true;
    bool settingUpVirtualMicrophone_ = false;
    bool selectsCreatedVirtualMicrophone_ = false;
    std::optional<voice::VirtualMicrophoneSetup> virtualMicrophoneSetup_;

    // The handler queue and the derived facts last compared.
    std::deque<std::function<void()>> pending_;
    bool handling_ = false;
    bool appeared_ = false;
    bool onScreen_ = false;
    bool observesMobileButtons_ = false;
    bool lastHasTranscriptText_ = false;
    std::optional<foundation::FirstUseFailureReason> lastFailureReason_;
    bool lastIsConnected_ = false;
    bool lastSamplesReceived_ = false;
    // The failure of the current step as its card follows it.
    struct CardWatch {
        OnboardingStep step = OnboardingStep::welcome;
        std::optional<foundation::FirstUseFailureReason> reason;
        core::MonotonicTime since{};
        bool returned = false;
        // A phone or browser asked to connect and waits for the user: its wait is not counted.
        bool awaitingApproval = false;
        std::set<foundation::FirstUseFailureReason> seen;
    };
    std::optional<CardWatch> cardWatch_;
    core::ScheduledTask cardTimer_;

    core::RepeatingTimer permissionTimer_;
    std::vector<core::Subscription> subscriptions_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace farvox::onboarding
