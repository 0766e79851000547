#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "app/foundation/FirstUseEvent.h"
#include "app/foundation/OnboardingVocabulary.h"
#include "platform/core/Clock.h"
#include "platform/core/Signal.h"

namespace farvox::foundation {

// The onboarding's state and its first-use events. Each stream hears every newly assigned
// value before it is stored.
class OnboardingStateStore {
  public:
    virtual ~OnboardingStateStore() = default;

    // 0 until the onboarding is completed.
    virtual const std::int64_t& onboardingCompletedVersion() const = 0;
    virtual core::Signal<const std::int64_t&>& onboardingCompletedVersionChanges() const = 0;
    virtual const OnboardingStep& onboardingStep() const = 0;
    virtual core::Signal<const OnboardingStep&>& onboardingStepChanges() const = 0;
    virtual const OnboardingRemoteAvailability& onboardingRemoteAvailability() const = 0;
    virtual core::Signal<const OnboardingRemoteAvailability&>& onboardingRemoteAvailabilityChanges()
        const = 0;
    virtual const OnboardingControlMethod& onboardingControlMethod() const = 0;
    virtual core::Signal<const OnboardingControlMethod&>& onboardingControlMethodChanges()
        const = 0;
    virtual const OnboardingVoiceTool& onboardingVoiceTool() const = 0;
    virtual core::Signal<const OnboardingVoiceTool&>& onboardingVoiceToolChanges() const = 0;

    // Moves to the step unless the onboarding is completed or already there.
    virtual void setOnboardingStep(OnboardingStep step) = 0;
    virtual void setOnboardingControlMethod(OnboardingControlMethod method) = 0;
    // Also makes the fn key the voice key, parking another one for this process.
    virtual void setOnboardingVoiceTool(OnboardingVoiceTool tool) = 0;
    virtual void setOnboardingRemoteAvailability(OnboardingRemoteAvailability availability) = 0;
    virtual void completeOnboarding() = 0;
    virtual void resetOnboarding() = 0;

    // A "blocked" event like the last event recorded is not recorded again.
    virtual void recordFirstUseEvent(FirstUseEventKind kind, OnboardingStep step,
                                     std::optional<FirstUseFailureReason> failureReason,
                                     std::optional<std::int64_t> voiceAttemptID,
                                     std::optional<FirstUseVoiceAttemptResult> voiceResult,
                                     core::WallTime at) = 0;
    // The last hundred events, oldest first.
    virtual std::vector<FirstUseEvent> firstUseEvents() const = 0;
};

}  // namespace farvox::foundation
