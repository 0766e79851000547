#pragma once

#include "app/foundation/VoiceKeyMode.h"
#include "app/onboarding/OnboardingVocabulary.h"

namespace farvox::onboarding {

// Whether the step may be left forward with these choices and facts: never while the voice key
// is not fn, else by the step's own requirement. A pure function.
bool canContinue(OnboardingStep step, OnboardingVoiceTool voiceTool,
                 OnboardingRemoteAvailability remoteAvailability,
                 OnboardingControlMethod controlMethod, foundation::VoiceKeyMode voiceKeyMode,
                 const OnboardingCapabilities& capabilities);

}  // namespace farvox::onboarding
