#pragma once

#include <cstdint>
#include <string>

#include "app/foundation/FirstUseEvent.h"

namespace farvox::onboarding {

// What the recovery card's action does for a failure reason.
enum class OnboardingRecoveryAction : std::uint8_t {
    bluetoothRequest,
    inputMonitoringRequest,
    accessibilityRequest,
    connectionRefresh,
    buttonRefresh,
    deviceListRefresh,
    // Rebinds or releases the virtual audio with the reason of recoveryAudioReason().
    audioReconfiguration,
    voiceTestReset,
    // Audio reconfiguration, then the voice-test reset.
    audioReconfigurationThenVoiceTestReset,
    returnToStepNeedingAttention,
};

OnboardingRecoveryAction recoveryAction(foundation::FirstUseFailureReason reason);
// "onboarding_recovery" or "onboarding_voice_retry"; empty for actions without audio.
std::string recoveryAudioReason(foundation::FirstUseFailureReason reason);
// The step a failure reason belongs to.
foundation::OnboardingStep stepOfFailureReason(foundation::FirstUseFailureReason reason);

}  // namespace farvox::onboarding
