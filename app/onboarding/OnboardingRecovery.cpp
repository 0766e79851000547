/*
 * Turns a failure reason of the onboarding into the action that may clear it, and carries that
 * action out. The free functions are plain mappings from a reason to an action, an audio reason or
 * a step; performRecoveryAction() records the retry, picks the action through them and hands over
 * to the controller's refresh, reset and permission methods. When the final step no longer holds,
 * the reason is derived afresh from the settings and capabilities to find the step to go back to.
 * The rest puts the phone invitation link or a diagnostics report on the clipboard.
 */
#include "app/onboarding/OnboardingRecovery.h"

#include "app/onboarding/OnboardingController.h"

namespace farvox::onboarding {

using foundation::FirstUseEventKind;
using R = foundation::FirstUseFailureReason;
using A = OnboardingRecoveryAction;

// Several reasons share an action. The voice reasons split in two: where samples or their delivery
// failed, the audio is reconfigured before the test is reset, while the others need only the
// reset.
OnboardingRecoveryAction recoveryAction(R reason) {
    switch (reason) {
        case R::bluetoothPermissionDenied:
            return A::bluetoothRequest;
        case R::inputMonitoringPermissionDenied:
            return A::inputMonitoringRequest;
        case R::accessibilityPermissionDenied:
            return A::accessibilityRequest;
        case R::remoteNotFound:
            return A::connectionRefresh;
        case R::remoteButtonNotReady:
        case R::controlsNotConfirmed:
            return A::buttonRefresh;
        case R::audioNoOutputDevice:
        case R::audioSelectedDeviceMissing:
            return A::deviceListRefresh;
        case R::audioOutputNotReady:
            return A::audioReconfiguration;
        case R::voiceNoSamples:
        case R::voiceAudioDeliveryFailed:
            return A::audioReconfigurationThenVoiceTestReset;
        case R::voiceSessionNotStarted:
        case R::voiceSessionNotEnded:
        case R::voiceManualInput:
        case R::voiceNoTranscript:
        case R::voiceInputTargetNotReady:
        case R::voiceInputTargetFocusLost:
        case R::voiceExternalToolNoCommit:
            return A::voiceTestReset;
        case R::completeRuntimeRegressed:
            return A::returnToStepNeedingAttention;
    }
    // A reason without a case above falls back to resetting the voice test.
    return A::voiceTestReset;
}

// Goes through recoveryAction(), so the two mappings cannot drift apart. For example
// audioOutputNotReady maps to audioReconfiguration and gives "onboarding_recovery", voiceNoSamples
// gives "onboarding_voice_retry", and remoteNotFound gives an empty string.
std::string recoveryAudioReason(R reason) {
    switch (recoveryAction(reason)) {
        case A::audioReconfiguration:
            return "onboarding_recovery";
        case A::audioReconfigurationThenVoiceTestReset:
            return "onboarding_voice_retry";
        default:
            return {};
    }
}

foundation::OnboardingStep stepOfFailureReason(R reason) {
    using S = foundation::OnboardingStep;
    switch (reason) {
        case R::bluetoothPermissionDenied:
        case R::inputMonitoringPermissionDenied:
        case R::accessibilityPermissionDenied:
        // A fixed answer for callers that have only the reason. returnToStepNeedingAttention()
        // does not use it for this reason but looks closer at what regressed.
        case R::completeRuntimeRegressed:
            return S::permissions;
        case R::remoteNotFound:
        case R::remoteButtonNotReady:
            return S::remote;
        case R::audioNoOutputDevice:
        case R::audioSelectedDeviceMissing:
        case R::audioOutputNotReady:
            return S::audio;
        case R::controlsNotConfirmed:
            return S::controls;
        // The voice reasons are not listed, so a new reason belongs to the voice test until it
        // gets a case of its own.
        default:
            return S::voiceTest;
    }
}

void OnboardingController::performRecoveryAction(foundation::FirstUseFailureReason reason) {
    act([this, reason] {
        // Recorded before the action runs, since the action may change the step and the retry
        // belongs to the one it was asked for on.
        record(FirstUseEventKind::retry, step(), reason);
        switch (recoveryAction(reason)) {
            case A::bluetoothRequest:
                requestBluetoothAccess();
                break;
            case A::inputMonitoringRequest:
                requestInputMonitoringAccess();
                break;
            case A::accessibilityRequest:
                requestAccessibilityAccess();
                break;
            case A::connectionRefresh:
                refreshFromForeground();
                break;
            case A::buttonRefresh:
                // For the physical remote only the voice trigger is refreshed;
                // refreshFromForeground() would also restart the discovery of remotes. For the
                // phone and web remotes that method is what enables them again.
                if (settings_.onboardingControlMethod() ==
                    foundation::OnboardingControlMethod::physicalRemote) {
                    model_.refreshVoiceTrigger(true);
                } else {
                    refreshFromForeground();
                }
                break;
            case A::deviceListRefresh:
                model_.requestAudioDeviceRefresh();
                break;
            case A::audioReconfiguration:
                reconfigureAudio(recoveryAudioReason(reason));
                break;
            case A::audioReconfigurationThenVoiceTestReset:
                // The audio goes first, so the test is reset only after the reconfiguration has
                // been requested.
                reconfigureAudio(recoveryAudioReason(reason));
                resetVoiceTest();
                break;
            case A::voiceTestReset:
                resetVoiceTest();
                break;
            case A::returnToStepNeedingAttention:
                returnToStepNeedingAttention();
                break;
        }
    });
}

// Finds the earliest cause behind a final step that no longer holds and goes to the step where it
// can be dealt with.
void OnboardingController::returnToStepNeedingAttention() {
    voice::FirstUseDiagnosticContext context;
    // The step is set to complete by hand, so the reason is derived as for the final step whatever
    // step() gives at the moment.
    context.step = OnboardingStep::complete;
    context.remoteAvailability = settings_.onboardingRemoteAvailability();
    context.controlMethod = settings_.onboardingControlMethod();
    context.capabilities = capabilities();
    context.hasSelectedAudioUID = !settings_.selectedAudioDeviceUID().empty();
    const auto derived = voice::deriveFirstUseFailureReason(context);
    // Nothing to repair, so the step stays.
    if (!derived) {
        return;
    }
    OnboardingStep target;
    // A specific reason knows its step. The general one is narrowed down below in the order of the
    // onboarding: method, permissions, remote, audio. An earlier cause has to win, because the
    // later steps depend on it.
    if (*derived != R::completeRuntimeRegressed) {
        target = stepOfFailureReason(*derived);
    } else if (!foundation::isAvailable(context.controlMethod, context.remoteAvailability)) {
        // Without a remote the method is chosen on its own step; in the other cases it follows
        // from the answer about the remote, so that question is where to return.
        target = context.remoteAvailability == OnboardingRemoteAvailability::noRemote
                     ? OnboardingStep::controlMethod
                     : OnboardingStep::remoteAvailability;
    } else if (!context.capabilities.bluetoothGranted ||
               !context.capabilities.inputMonitoringGranted ||
               !context.capabilities.accessibilityGranted) {
        target = OnboardingStep::permissions;
    } else {
        // Method and permissions hold at this point. A remote that is not connected leads to its
        // own step; with a connected one, audio is what remains.
        target =
            context.capabilities.remoteConnected ? OnboardingStep::audio : OnboardingStep::remote;
    }
    settings_.setOnboardingStep(target);
}

// What happens depends on the access known so far. Granted or unavailable only opens the settings
// pane, denied starts the missing bridges and opens the pane, and notDetermined only starts the
// bridges.
void OnboardingController::requestBluetoothAccess() {
    act([this] {
        const auto open = [this] {
            // The desktop hooks are optional; without this one the request goes on and no pane
            // opens.
            if (desktop_.openSettingsPane) {
                desktop_.openSettingsPane("Privacy_Bluetooth");
            }
        };
        if (bluetoothAccess_ == OnboardingBluetoothAccess::granted ||
            bluetoothAccess_ == OnboardingBluetoothAccess::unavailable) {
            open();
            return;
        }
        model_.startMissingBluetoothBridges();
        if (bluetoothAccess_ == OnboardingBluetoothAccess::denied) {
            open();
        }
    });
}

void OnboardingController::requestInputMonitoringAccess() {
    act([this] {
        // No desktop prompt exists: the page tells how the remote's devices become readable.
        desktop_.permissions.refresh();
        if (desktop_.openSettingsPane) {
            desktop_.openSettingsPane("Privacy_ListenEvent");
        }
    });
}

void OnboardingController::requestAccessibilityAccess() {
    act([this] {
        if (desktop_.enableAccessibility) {
            desktop_.enableAccessibility();
        }
        // Refreshed after the enabling, so the new reading can already reflect it.
        desktop_.permissions.refresh();
        if (desktop_.openSettingsPane) {
            desktop_.openSettingsPane("Privacy_Accessibility");
        }
    });
}

// Gives true only when there was a link and a clipboard to put it on. Otherwise the clipboard
// keeps what it held.
bool OnboardingController::copyPhoneInvitationLink() {
    const auto link = model_.phoneRemoteInvitationURL();
    if (!link || desktop_.clipboard == nullptr) {
        return false;
    }
    desktop_.clipboard->clear();
    desktop_.clipboard->setText(*link);
    return true;
}

void OnboardingController::copyOnboardingDiagnostics() {
    act([this] {
        // A copy, so the delivery observed right now goes into the report without changing the
        // running attempt.
        auto attempt = voiceAttempt_;
        attempt.audioDelivery = observedDelivery();
        voice::FirstUseDiagnosticSnapshot snapshot;
        snapshot.appVersion = desktop_.appVersion.value_or("unknown");
        snapshot.appBuild = desktop_.appBuild.value_or("unknown");
        // Without a source of system facts the report is made from default ones rather than not at
        // all.
        const auto facts =
            desktop_.systemFacts ? desktop_.systemFacts() : voice::DiagnosticSystemFacts{};
        snapshot.architecture = std::string(voice::builtArchitecture());
        snapshot.voiceTool = settings_.onboardingVoiceTool();
        snapshot.voiceKeyMode = settings_.voiceKeyMode();
        snapshot.context = diagnosticContext();
        snapshot.voiceAttempt = attempt;
        // The three statuses go in as text keys, which read the same in every language; the
        // language in use is reported on its own.
        snapshot.bluetoothStatus = model_.connectionStatus().key;
        snapshot.buttonStatus = model_.hidStatus().key;
        snapshot.audioStatus = model_.audioStatus().key;
        snapshot.events = settings_.firstUseEvents();
        snapshot.appLanguage = localization_.locale();
        snapshot.generatedAt = mainQueue_.clock().now();
        // The same policy name that applyVoiceKeyPolicy() writes to the log, so report and log can
        // be matched.
        snapshot.onboardingVoiceKeyPolicy = "fn_only";
        if (desktop_.clipboard != nullptr) {
            desktop_.clipboard->clear();
            desktop_.clipboard->setText(voice::makeFirstUseDiagnosticsReport(snapshot, facts));
        }
        const auto reason = currentFailureReason();
        log("ONBOARDING DIAGNOSTICS copied step=" + std::string(core::rawValue(step())) +
            " failure=" + (reason ? std::string(core::rawValue(*reason)) : std::string("none")));
    });
}

}  // namespace farvox::onboarding
