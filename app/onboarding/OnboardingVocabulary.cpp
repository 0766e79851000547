/*
 * Turns enum values into localisation keys by joining a fixed prefix, the value's raw text and a
 * suffix, and steps through the onboarding in the order of the enum's case table. The keys exist
 * nowhere as whole strings, so changing a raw value or a prefix silently asks for other texts.
 * Recovery texts can also depend on the control method; the two forms share one builder and agree
 * wherever the method makes no difference.
 */
#include "app/onboarding/OnboardingVocabulary.h"

namespace farvox::onboarding {
namespace {

// E needs a raw value table. A tool's title becomes the prefix "onboarding.voice_tool.", the raw
// value, then ".title"; phases pass no suffix.
template <typename E>
std::string key(std::string_view prefix, E value, std::string_view suffix = {}) {
    std::string text(prefix);
    text += core::rawValue(value);
    text += suffix;
    return text;
}

// The reasons whose texts speak of the voice remote itself.
bool speaksOfTheRemote(foundation::FirstUseFailureReason reason) {
    using R = foundation::FirstUseFailureReason;
    // A reason added here needs its own texts for each phone or web method, since recoveryKey then
    // asks for the longer key.
    return reason == R::remoteNotFound || reason == R::remoteButtonNotReady ||
           reason == R::voiceSessionNotStarted;
}

std::string recoveryKey(foundation::FirstUseFailureReason reason, OnboardingControlMethod method,
                        std::string_view suffix) {
    // Both conditions must hold for the method to enter the key; otherwise it equals that of the
    // overload without a method.
    if (!foundation::usesPhoneOrWebRemote(method) || !speaksOfTheRemote(reason)) {
        return key("onboarding.recovery.", reason, suffix);
    }
    // The dot passed as suffix separates the reason from the method that follows.
    std::string text = key("onboarding.recovery.", reason, ".");
    text += core::rawValue(method);
    text += suffix;
    return text;
}

}  // namespace

std::string titleKey(OnboardingPhase phase) {
    return key("onboarding.phase.", phase);
}
std::string titleKey(OnboardingVoiceTool tool) {
    return key("onboarding.voice_tool.", tool, ".title");
}
std::string detailKey(OnboardingVoiceTool tool) {
    return key("onboarding.voice_tool.", tool, ".detail");
}
std::string titleKey(OnboardingRemoteAvailability availability) {
    return key("onboarding.remote_availability.", availability, ".title");
}
std::string detailKey(OnboardingRemoteAvailability availability) {
    return key("onboarding.remote_availability.", availability, ".detail");
}
std::string titleKey(OnboardingControlMethod method) {
    return key("onboarding.control_method.", method, ".title");
}
std::string detailKey(OnboardingControlMethod method) {
    return key("onboarding.control_method.", method, ".detail");
}
std::string recoveryTitleKey(foundation::FirstUseFailureReason reason) {
    return key("onboarding.recovery.", reason, ".title");
}
std::string recoveryDetailKey(foundation::FirstUseFailureReason reason) {
    return key("onboarding.recovery.", reason, ".detail");
}
std::string recoveryActionKey(foundation::FirstUseFailureReason reason) {
    return key("onboarding.recovery.", reason, ".action");
}

std::string recoveryTitleKey(foundation::FirstUseFailureReason reason,
                             OnboardingControlMethod method) {
    return recoveryKey(reason, method, ".title");
}
std::string recoveryDetailKey(foundation::FirstUseFailureReason reason,
                              OnboardingControlMethod method) {
    return recoveryKey(reason, method, ".detail");
}
std::string recoveryActionKey(foundation::FirstUseFailureReason reason,
                              OnboardingControlMethod method) {
    return recoveryKey(reason, method, ".action");
}

std::optional<OnboardingStep> nextStep(OnboardingStep step) {
    constexpr auto steps = core::allCases<OnboardingStep>();
    const auto index = core::caseIndex(step);
    // The last step has index size - 1, so index + 1 equals the size and the result is empty.
    return index + 1 < steps.size() ? std::optional(steps[index + 1]) : std::nullopt;
}

std::optional<OnboardingStep> previousStep(OnboardingStep step) {
    constexpr auto steps = core::allCases<OnboardingStep>();
    const auto index = core::caseIndex(step);
    // The test for zero guards index - 1 at the first step; the upper bound keeps an index outside
    // the table from being used.
    return index > 0 && index < steps.size() ? std::optional(steps[index - 1]) : std::nullopt;
}

}  // namespace farvox::onboarding
