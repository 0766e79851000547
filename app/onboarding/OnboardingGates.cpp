/*
 * Decides from plain values whether an onboarding step may be left forward. Facts that several
 * steps share are combined first, then a switch picks the step's own condition. The complete step
 * checks permissions, connection and audio again, so one lost along the way still blocks the
 * finish.
 */
#include "app/onboarding/OnboardingGates.h"

namespace farvox::onboarding {

bool canContinue(OnboardingStep step, OnboardingVoiceTool voiceTool,
                 OnboardingRemoteAvailability remoteAvailability,
                 OnboardingControlMethod controlMethod, foundation::VoiceKeyMode voiceKeyMode,
                 const OnboardingCapabilities& c) {
    // Tested before the switch, so another key mode holds back even the welcome step, which asks
    // for nothing else.
    if (voiceKeyMode != foundation::VoiceKeyMode::function) {
        return false;
    }
    const bool permissions =
        c.bluetoothGranted && c.inputMonitoringGranted && c.accessibilityGranted;
    // A phone or web remote needs only a selected output; with audioReady false, another control
    // method fails here and at the complete step.
    const bool audio =
        c.audioOutputSelected && (c.audioReady || foundation::usesPhoneOrWebRemote(controlMethod));
    switch (step) {
        case OnboardingStep::welcome:
            return true;
        case OnboardingStep::voiceTool:
            // Typeless and other pass even when systemFunctionKeyAvailable is false; the remaining
            // tools need it.
            return voiceTool != OnboardingVoiceTool::unselected &&
                   (voiceTool == OnboardingVoiceTool::typeless ||
                    voiceTool == OnboardingVoiceTool::other || c.systemFunctionKeyAvailable);
        case OnboardingStep::remoteAvailability:
            return remoteAvailability != OnboardingRemoteAvailability::unselected;
        case OnboardingStep::controlMethod:
            return remoteAvailability == OnboardingRemoteAvailability::noRemote &&
                   foundation::usesPhoneOrWebRemote(controlMethod);
        case OnboardingStep::permissions:
            return foundation::isAvailable(controlMethod, remoteAvailability) && permissions;
        case OnboardingStep::remote:
            return c.remoteConnected && c.remoteButtonObserved;
        case OnboardingStep::audio:
            return audio;
        case OnboardingStep::voiceTest:
            // Text typed by hand fails the test even when a transcription appeared too.
            return c.voiceSessionStarted && c.voiceSamplesReceived && c.voiceSessionEnded &&
                   c.transcriptionAppeared && !c.manualTranscriptInputObserved;
        case OnboardingStep::controls:
            return c.testedRemoteButtonCount >= 3;
        case OnboardingStep::complete:
            return foundation::isAvailable(controlMethod, remoteAvailability) && permissions &&
                   c.remoteConnected && audio;
    }
    // A step value that matches no case cannot be left.
    return false;
}

}  // namespace farvox::onboarding
