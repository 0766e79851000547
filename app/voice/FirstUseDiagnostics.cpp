/*
 * Turns the onboarding's recorded state into the reason a step cannot be passed and into the fixed
 * texts that describe a voice-test result. The derivation branches on the current step and hands
 * the voice test and the completion step to two local helpers; for a failed attempt the voice
 * helper uses the same result mapping that callers can reach directly. Checks run in a fixed order
 * and the first unmet requirement is returned, so reordering them changes which reason is
 * reported. Nothing is stored here: each answer depends on the arguments alone.
 */
#include "app/voice/FirstUseDiagnostics.h"

namespace farvox::voice {

using foundation::FirstUseFailureReason;
using foundation::FirstUseVoiceAttemptResult;
using foundation::OnboardingStep;

std::optional<FirstUseFailureReason> failureReason(FirstUseVoiceAttemptResult result) {
    switch (result) {
        case FirstUseVoiceAttemptResult::none:
        case FirstUseVoiceAttemptResult::passed:
            return std::nullopt;
        case FirstUseVoiceAttemptResult::inputTargetNotReady:
            return FirstUseFailureReason::voiceInputTargetNotReady;
        case FirstUseVoiceAttemptResult::inputTargetFocusLost:
            return FirstUseFailureReason::voiceInputTargetFocusLost;
        case FirstUseVoiceAttemptResult::audioDeliveryFailed:
            return FirstUseFailureReason::voiceAudioDeliveryFailed;
        case FirstUseVoiceAttemptResult::noSamples:
            return FirstUseFailureReason::voiceNoSamples;
        case FirstUseVoiceAttemptResult::manualInput:
            return FirstUseFailureReason::voiceManualInput;
        case FirstUseVoiceAttemptResult::externalToolNoCommit:
            return FirstUseFailureReason::voiceExternalToolNoCommit;
    }
    // Reached only by a value that no case names; it is then treated like a result without a
    // failure.
    return std::nullopt;
}

// These texts are separate from the enumerator names and cannot be derived from them:
// inputTargetFocusLost, for example, reads "input_target_not_ready_at_deadline".
std::string_view observedFailure(FirstUseVoiceAttemptResult result) {
    switch (result) {
        case FirstUseVoiceAttemptResult::none:
        case FirstUseVoiceAttemptResult::passed:
            return "none";
        case FirstUseVoiceAttemptResult::inputTargetNotReady:
            return "input_target_not_ready";
        case FirstUseVoiceAttemptResult::inputTargetFocusLost:
            return "input_target_not_ready_at_deadline";
        case FirstUseVoiceAttemptResult::audioDeliveryFailed:
            return "audio_not_delivered_to_selected_device";
        case FirstUseVoiceAttemptResult::noSamples:
            return "audio_samples_not_received";
        case FirstUseVoiceAttemptResult::manualInput:
            return "manual_input_observed";
        case FirstUseVoiceAttemptResult::externalToolNoCommit:
            return "transcript_commit_not_observed";
    }
    return "none";
}

std::string_view diagnosticBoundary(FirstUseVoiceAttemptResult result) {
    // A single result points outside the application; none and passed also fall on the observable
    // side.
    return result == FirstUseVoiceAttemptResult::externalToolNoCommit
               ? "external_tool_internal_state_unavailable"
               : "parlivo_observable_state";
}

std::string FirstUseVoiceAttemptDiagnostic::probableCause() const {
    switch (result) {
        case FirstUseVoiceAttemptResult::audioDeliveryFailed:
            // The suffix comes from the delivery record, so two attempts with the same result can
            // name different causes.
            return "audio_" + std::string(code(audioDelivery.result()));
        case FirstUseVoiceAttemptResult::externalToolNoCommit:
            // Without the user's confirmation the microphone choice is still open, so that is
            // named before the tool itself.
            return externalToolMicrophoneUserConfirmed ? "external_tool_no_commit"
                                                       : "external_tool_microphone_not_confirmed";
        default:
            // This also covers none and passed, so a non-empty cause does not by itself mean that
            // the attempt failed.
            return std::string(foundation::rawValue(result));
    }
}

bool FirstUseVoiceAttemptDiagnostic::resultIsNotExternalToolNoCommit() const {
    return result != FirstUseVoiceAttemptResult::externalToolNoCommit;
}

namespace {

std::optional<FirstUseFailureReason> voiceTestFailure(const FirstUseDiagnosticContext& context) {
    // A present attempt decides alone and the capability flags are not consulted. While it is
    // awaitingTranscript, for example, there is no failure yet, even though transcriptionAppeared
    // is still false.
    if (const auto& attempt = context.voiceAttempt) {
        return attempt->phase == FirstUseVoiceAttemptPhase::failed ? failureReason(attempt->result)
                                                                   : std::nullopt;
    }
    const auto& c = context.capabilities;
    // Without an attempt, the flags are checked in the order a session runs. A session that
    // started and received samples but has not ended gives voiceSessionNotEnded, whatever the
    // transcript flags say.
    if (!c.voiceSessionStarted) {
        return FirstUseFailureReason::voiceSessionNotStarted;
    }
    if (!c.voiceSamplesReceived) {
        return FirstUseFailureReason::voiceNoSamples;
    }
    if (!c.voiceSessionEnded) {
        return FirstUseFailureReason::voiceSessionNotEnded;
    }
    // Tested before the transcript, so typed input is reported even when transcriptionAppeared is
    // also true.
    if (c.manualTranscriptInputObserved) {
        return FirstUseFailureReason::voiceManualInput;
    }
    if (!c.transcriptionAppeared) {
        return FirstUseFailureReason::voiceNoTranscript;
    }
    return std::nullopt;
}

// Checks requirements of earlier steps once more, as one yes or no. The voice-test flags, the
// observed remote button and the tested button count are not part of it.
bool completeStepHolds(const FirstUseDiagnosticContext& context, bool methodSelected) {
    const auto& c = context.capabilities;
    if (!foundation::isAvailable(context.controlMethod, context.remoteAvailability) ||
        (methodSelected && !c.bluetoothGranted) || (methodSelected && !c.inputMonitoringGranted) ||
        !c.accessibilityGranted || !c.remoteConnected || !c.audioOutputSelected) {
        return false;
    }
    // A phone or web remote passes without audioReady, but it still needs the selected output
    // checked above.
    return foundation::usesPhoneOrWebRemote(context.controlMethod) || c.audioReady;
}

}  // namespace

std::optional<FirstUseFailureReason> deriveFirstUseFailureReason(
    const FirstUseDiagnosticContext& context) {
    const auto& c = context.capabilities;
    // With no control method chosen, Bluetooth and input monitoring are not demanded;
    // accessibility is required either way.
    const bool methodSelected =
        context.controlMethod != foundation::OnboardingControlMethod::unselected;
    switch (context.step) {
        // The choice steps give no reason here, even while their choice is still unselected.
        case OnboardingStep::welcome:
        case OnboardingStep::voiceTool:
        case OnboardingStep::remoteAvailability:
        case OnboardingStep::controlMethod:
            return std::nullopt;
        case OnboardingStep::permissions:
            // One reason at a time: with all three permissions missing the answer is Bluetooth,
            // and input monitoring shows up only once Bluetooth is granted.
            if (methodSelected && !c.bluetoothGranted) {
                return FirstUseFailureReason::bluetoothPermissionDenied;
            }
            if (methodSelected && !c.inputMonitoringGranted) {
                return FirstUseFailureReason::inputMonitoringPermissionDenied;
            }
            if (!c.accessibilityGranted) {
                return FirstUseFailureReason::accessibilityPermissionDenied;
            }
            return std::nullopt;
        case OnboardingStep::remote:
            if (!c.remoteConnected) {
                return FirstUseFailureReason::remoteNotFound;
            }
            if (!c.remoteButtonObserved) {
                return FirstUseFailureReason::remoteButtonNotReady;
            }
            return std::nullopt;
        case OnboardingStep::audio:
            // Separates no device chosen in the settings from a chosen one that does not count as
            // selected now. Swapping the two checks would report the first case as a missing
            // device.
            if (!context.hasSelectedAudioUID) {
                return FirstUseFailureReason::audioNoOutputDevice;
            }
            if (!c.audioOutputSelected) {
                return FirstUseFailureReason::audioSelectedDeviceMissing;
            }
            if (foundation::usesPhoneOrWebRemote(context.controlMethod) || c.audioReady) {
                return std::nullopt;
            }
            return FirstUseFailureReason::audioOutputNotReady;
        case OnboardingStep::voiceTest:
            return voiceTestFailure(context);
        case OnboardingStep::controls:
            // Two tested buttons still give controlsNotConfirmed; the third clears it.
            if (c.testedRemoteButtonCount < 3) {
                return FirstUseFailureReason::controlsNotConfirmed;
            }
            return std::nullopt;
        case OnboardingStep::complete:
            // Whichever requirement no longer holds, the reason is the same one.
            if (!completeStepHolds(context, methodSelected)) {
                return FirstUseFailureReason::completeRuntimeRegressed;
            }
            return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace farvox::voice
