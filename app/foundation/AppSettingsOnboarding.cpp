// Onboarding state and first-use events of AppSettings.

#include <cmath>

#include "app/foundation/AppSettings.h"
#include "platform/core/Json.h"

namespace farvox::foundation {

namespace {
// Holds the recorded events as one compact JSON array, which recordFirstUseEvent reads, extends
// and writes back whole.
constexpr std::string_view kEventsKey = "onboarding.diagnostics.events";
constexpr std::string_view kStepStartedAtKey = "onboarding.diagnostics.stepStartedAt";
constexpr std::string_view kLastSignatureKey = "onboarding.diagnostics.lastSignature";
constexpr std::size_t kMaximumEventCount = 100;
}  // namespace

// Once a completed version is stored, calls here change nothing. completeOnboarding and
// resetOnboarding therefore call assignOnboardingStep directly, which passes by this guard.
void AppSettings::setOnboardingStep(OnboardingStep step) {
    if (onboardingCompletedVersion_.value_ > 0 || step == onboardingStep_.value_) {
        return;
    }
    assignOnboardingStep(step);
}

void AppSettings::recordFirstUseEvent(FirstUseEventKind kind, OnboardingStep step,
                                      std::optional<FirstUseFailureReason> failureReason,
                                      std::optional<std::int64_t> voiceAttemptID,
                                      std::optional<FirstUseVoiceAttemptResult> voiceResult,
                                      core::WallTime at) {
    // With no stored start, the event counts as its own start and its elapsed time is 0.
    const auto stepStart = defaults_.dateForKey(kStepStartedAtKey).value_or(at);
    const double milliseconds =
        std::trunc(std::chrono::duration<double, std::milli>(at - stepStart).count());
    // Keeps the cast to a 64-bit integer defined. A clock set back gives a negative span, which
    // becomes 0, and anything from 9.2e18 up, just under the type's limit of about 9.223e18,
    // becomes the maximum. A span of 1500.7 ms has already been cut to 1500.
    const std::int64_t elapsed =
        milliseconds <= 0 ? 0
                          : (milliseconds >= 9.2e18 ? std::numeric_limits<std::int64_t>::max()
                                                    : static_cast<std::int64_t>(milliseconds));
    const FirstUseEvent event{at, kind, step, elapsed, failureReason, voiceAttemptID, voiceResult};
    const auto signature = event.logDescription();
    // Only a blocked event can be dropped, and only when its description equals that of the last
    // event stored, whatever its kind. The early return leaves the list and the signature as they
    // were.
    if (kind == FirstUseEventKind::blocked &&
        defaults_.stringForKey(kLastSignatureKey) == signature) {
        return;
    }
    auto events = firstUseEvents();
    events.push_back(event);
    // Drops the oldest events from the front: with 101 in the list, one goes.
    if (events.size() > kMaximumEventCount) {
        events.erase(events.begin(), events.begin() + static_cast<std::ptrdiff_t>(
                                                          events.size() - kMaximumEventCount));
    }
    defaults_.setData(kEventsKey, core::toCompactJson(core::Json(events)));
    defaults_.setString(kLastSignatureKey, signature);
    // Moved only after the event is built, so an entered event still carries the time since the
    // previous start, and later events count from this one.
    if (kind == FirstUseEventKind::entered) {
        defaults_.setDate(kStepStartedAtKey, at);
    }
}

std::vector<FirstUseEvent> AppSettings::firstUseEvents() const {
    const auto data = defaults_.dataForKey(kEventsKey);
    if (!data) {
        return {};
    }
    // Reading is all or nothing: malformed JSON, a value that is not an array, or one entry that
    // fails to convert yields an empty list instead of an exception.
    const auto json = core::parseJson(*data);
    if (!json || !json->is_array()) {
        return {};
    }
    try {
        return json->get<std::vector<FirstUseEvent>>();
    } catch (const std::exception&) {
        return {};
    }
}

void AppSettings::setOnboardingVoiceTool(OnboardingVoiceTool tool) {
    if (voiceKeyMode_.value_ != VoiceKeyMode::function) {
        // The old mode must be saved before the next line replaces it. When the mode is already
        // function this block is skipped, so a second choice of tool keeps the mode remembered by
        // the first.
        setPendingOnboardingVoiceKeyMigration(voiceKeyMode_.value_);
        setVoiceKeyMode(VoiceKeyMode::function);
    }
    // Any tool but typeless turns tap mode off.
    const bool tap =
        tool == OnboardingVoiceTool::typeless && voiceKeyMode_.value_ == VoiceKeyMode::function;
    if (voiceFnTapModeEnabled_.value_ != tap) {
        setVoiceFnTapModeEnabled(tap);
    }
    if (onboardingVoiceTool_.value_ != tool) {
        assignOnboardingVoiceTool(tool);
    }
}

void AppSettings::setOnboardingRemoteAvailability(OnboardingRemoteAvailability availability) {
    if (onboardingRemoteAvailability_.value_ != availability) {
        assignOnboardingRemoteAvailability(availability);
    }
}

void AppSettings::completeOnboarding() {
    // Recorded while the step's start date is still stored, so the event carries the time spent
    // since the last entered event.
    recordFirstUseEvent(FirstUseEventKind::completed, OnboardingStep::complete, std::nullopt,
                        std::nullopt, std::nullopt, clock_.now());
    assignOnboardingStep(OnboardingStep::complete);
    // From here on setOnboardingStep ignores its calls, until resetOnboarding puts the version
    // back to 0.
    setOnboardingCompletedVersion(1);
    setPendingOnboardingVoiceKeyMigration(std::nullopt);
}

void AppSettings::resetOnboarding() {
    assignOnboardingVoiceTool(OnboardingVoiceTool::unselected);
    assignOnboardingRemoteAvailability(OnboardingRemoteAvailability::unselected);
    setOnboardingControlMethod(OnboardingControlMethod::unselected);
    // As in setOnboardingVoiceTool, the mode is remembered before it is overwritten, and a mode
    // that is already function leaves an earlier remembered one alone.
    if (voiceKeyMode_.value_ != VoiceKeyMode::function) {
        setPendingOnboardingVoiceKeyMigration(voiceKeyMode_.value_);
    }
    setVoiceKeyMode(VoiceKeyMode::function);
    setVoiceFnTapModeEnabled(false);
    assignOnboardingStep(OnboardingStep::welcome);
    setOnboardingCompletedVersion(0);
    // Clearing both keys starts the timing afresh and keeps the first blocked event after a reset
    // from matching one before it. The list of recorded events stays.
    defaults_.removeObject(kStepStartedAtKey);
    defaults_.removeObject(kLastSignatureKey);
}

}  // namespace farvox::foundation
