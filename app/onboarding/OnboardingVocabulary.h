#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/foundation/FirstUseEvent.h"
#include "app/foundation/OnboardingVocabulary.h"
#include "app/foundation/RawValueJson.h"
#include "app/foundation/RemoteButton.h"
#include "app/foundation/VoiceKeyMode.h"

namespace farvox::onboarding {

using foundation::OnboardingCapabilities;
using foundation::OnboardingControlMethod;
using foundation::OnboardingInputSourceSwitchResult;
using foundation::OnboardingPhase;
using foundation::OnboardingRemoteAvailability;
using foundation::OnboardingStep;
using foundation::OnboardingVoiceTool;

// Whether a probed voice tool is on this computer; the probes give only the first two, unknown
// comes only from an availability given by the caller.
enum class OnboardingVoiceToolAvailability : std::uint8_t { available, notInstalled, unknown };

// What the desktop does with the fn key.
enum class OnboardingSystemFunctionKeyUsage : std::uint8_t { available, assigned, unknown };

}  // namespace farvox::onboarding

template <>
struct farvox::core::RawValueTable<farvox::onboarding::OnboardingVoiceToolAvailability> {
    using A = onboarding::OnboardingVoiceToolAvailability;
    static constexpr std::array<std::pair<A, std::string_view>, 3> entries{{
        {A::available, "available"},
        {A::notInstalled, "notInstalled"},
        {A::unknown, "unknown"},
    }};
};

namespace farvox::onboarding {

// The localisation keys built from the vocabulary's raw values.
std::string titleKey(OnboardingPhase phase);
std::string titleKey(OnboardingVoiceTool tool);
std::string detailKey(OnboardingVoiceTool tool);
std::string titleKey(OnboardingRemoteAvailability availability);
std::string detailKey(OnboardingRemoteAvailability availability);
std::string titleKey(OnboardingControlMethod method);
std::string detailKey(OnboardingControlMethod method);
// "onboarding.recovery.<code>.title|.detail|.action".
std::string recoveryTitleKey(foundation::FirstUseFailureReason reason);
std::string recoveryDetailKey(foundation::FirstUseFailureReason reason);
std::string recoveryActionKey(foundation::FirstUseFailureReason reason);
// Where a reason's texts speak of the voice remote, a phone or web user reads of the phone app or
// the web page instead ("onboarding.recovery.<code>.<method>.title|.detail|.action").
std::string recoveryTitleKey(foundation::FirstUseFailureReason reason,
                             OnboardingControlMethod method);
std::string recoveryDetailKey(foundation::FirstUseFailureReason reason,
                              OnboardingControlMethod method);
std::string recoveryActionKey(foundation::FirstUseFailureReason reason,
                              OnboardingControlMethod method);

// The step after and before, none past either end.
std::optional<OnboardingStep> nextStep(OnboardingStep step);
std::optional<OnboardingStep> previousStep(OnboardingStep step);

}  // namespace farvox::onboarding
