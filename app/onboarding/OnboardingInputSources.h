#pragma once

#include "app/onboarding/OnboardingVocabulary.h"
#include "platform/desktop/InputSourceService.h"

namespace farvox::onboarding {

// Makes the tool's input method the current input source, enabling it first when it is only
// installed: notApplicable for a tool without one (nothing touched), selected when it is current
// already or the switch worked, unavailable when it is not installed, failed when enabling or
// selecting it did not work (a failed enable never selects). No service: unavailable.
OnboardingInputSourceSwitchResult switchToInputSource(desktop::InputSourceService* sources,
                                                      OnboardingVoiceTool tool);

// What the desktop does with the fn key. The Linux desktop gives fn no function of its own that
// the dictation key could collide with, so it is always available.
OnboardingSystemFunctionKeyUsage systemFunctionKeyUsage();

}  // namespace farvox::onboarding
