/*
 * Turns session and power events into a set of suspension reasons, and converts events and reasons
 * to and from their log texts. Each sleeping or resigning event has a counterpart that removes the
 * same reason, so overlapping causes are tracked separately.
 */
#include "app/voice/SystemAudioLifecycle.h"

#include <algorithm>
#include <vector>

namespace farvox::voice {

std::string_view rawValue(SystemAudioLifecycleEvent event) {
    switch (event) {
        case SystemAudioLifecycleEvent::screenDidSleep:
            return "screen_did_sleep";
        case SystemAudioLifecycleEvent::screenDidWake:
            return "screen_did_wake";
        case SystemAudioLifecycleEvent::sessionDidResignActive:
            return "session_did_resign_active";
        case SystemAudioLifecycleEvent::sessionDidBecomeActive:
            return "session_did_become_active";
        case SystemAudioLifecycleEvent::systemWillSleep:
            return "system_will_sleep";
        case SystemAudioLifecycleEvent::systemDidWake:
            return "system_did_wake";
    }
    // Reached only by a value outside the enumerators; with no default label, a compiler can warn
    // about an unhandled one.
    return "";
}

std::optional<SystemAudioLifecycleEvent> systemAudioLifecycleEventFromRawValue(
    std::string_view text) {
    // Searching through rawValue keeps both directions in agreement, but a new event is found only
    // once it is in the array too. The match is exact, including case.
    for (const auto event : kAllSystemAudioLifecycleEvents) {
        if (rawValue(event) == text) {
            return event;
        }
    }
    return std::nullopt;
}

std::string_view rawValue(SystemAudioSuspensionReason reason) {
    switch (reason) {
        case SystemAudioSuspensionReason::screenSleeping:
            return "screen_sleeping";
        case SystemAudioSuspensionReason::sessionInactive:
            return "session_inactive";
        case SystemAudioSuspensionReason::systemSleeping:
            return "system_sleeping";
    }
    return "";
}

std::optional<SystemAudioSuspensionReason> systemAudioSuspensionReasonFromRawValue(
    std::string_view text) {
    // This list is written out by hand, so a new reason has to be added here as well.
    for (const auto reason :
         {SystemAudioSuspensionReason::screenSleeping, SystemAudioSuspensionReason::sessionInactive,
          SystemAudioSuspensionReason::systemSleeping}) {
        if (rawValue(reason) == text) {
            return reason;
        }
    }
    return std::nullopt;
}

bool SystemAudioSuspensionState::apply(SystemAudioLifecycleEvent event) {
    switch (event) {
        case SystemAudioLifecycleEvent::screenDidSleep:
            // insert tells whether the reason was new, so a second screenDidSleep in a row returns
            // false.
            return reasons.insert(SystemAudioSuspensionReason::screenSleeping).second;
        case SystemAudioLifecycleEvent::screenDidWake:
            return reasons.erase(SystemAudioSuspensionReason::screenSleeping) > 0;
        case SystemAudioLifecycleEvent::sessionDidResignActive:
            return reasons.insert(SystemAudioSuspensionReason::sessionInactive).second;
        case SystemAudioLifecycleEvent::sessionDidBecomeActive:
            return reasons.erase(SystemAudioSuspensionReason::sessionInactive) > 0;
        case SystemAudioLifecycleEvent::systemWillSleep:
            return reasons.insert(SystemAudioSuspensionReason::systemSleeping).second;
        case SystemAudioLifecycleEvent::systemDidWake:
            // A wake removes its own reason alone: with screenSleeping also present, the state
            // remains suspended after systemDidWake.
            return reasons.erase(SystemAudioSuspensionReason::systemSleeping) > 0;
    }
    return false;
}

std::string SystemAudioSuspensionState::reasonsDescription() const {
    if (reasons.empty()) {
        return "none";
    }
    std::vector<std::string_view> names;
    for (const auto reason : reasons) {
        names.push_back(rawValue(reason));
    }
    // The set iterates in enumerator order; sorting keeps the text stable if the enumerators are
    // ever reordered.
    std::sort(names.begin(), names.end());
    std::string text;
    for (const auto name : names) {
        // Two reasons give, for example, "screen_sleeping,system_sleeping".
        if (!text.empty()) {
            text += ",";
        }
        text += name;
    }
    return text;
}

}  // namespace farvox::voice
