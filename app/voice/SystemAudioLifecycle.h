#pragma once

#include <array>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace farvox::voice {

// Session and power events that the system-audio handling follows.
enum class SystemAudioLifecycleEvent {
    screenDidSleep,
    screenDidWake,
    sessionDidResignActive,
    sessionDidBecomeActive,
    systemWillSleep,
    systemDidWake
};
inline constexpr std::array<SystemAudioLifecycleEvent, 6> kAllSystemAudioLifecycleEvents = {
    SystemAudioLifecycleEvent::screenDidSleep,
    SystemAudioLifecycleEvent::screenDidWake,
    SystemAudioLifecycleEvent::sessionDidResignActive,
    SystemAudioLifecycleEvent::sessionDidBecomeActive,
    SystemAudioLifecycleEvent::systemWillSleep,
    SystemAudioLifecycleEvent::systemDidWake};
// "screen_did_sleep", "screen_did_wake", "session_did_resign_active",
// "session_did_become_active", "system_will_sleep", "system_did_wake".
std::string_view rawValue(SystemAudioLifecycleEvent event);
std::optional<SystemAudioLifecycleEvent> systemAudioLifecycleEventFromRawValue(
    std::string_view text);

// Why the system audio is suspended: "screen_sleeping", "session_inactive", "system_sleeping".
enum class SystemAudioSuspensionReason { screenSleeping, sessionInactive, systemSleeping };
std::string_view rawValue(SystemAudioSuspensionReason reason);
std::optional<SystemAudioSuspensionReason> systemAudioSuspensionReasonFromRawValue(
    std::string_view text);

// The reasons for which the system audio is suspended now; suspended while there is one.
struct SystemAudioSuspensionState {
    std::set<SystemAudioSuspensionReason> reasons;

    // A sleeping event adds its reason, a waking one removes it; true when that changed the set.
    bool apply(SystemAudioLifecycleEvent event);
    bool isSuspended() const { return !reasons.empty(); }
    // "none", or the reasons' raw values sorted as texts and joined with ",".
    std::string reasonsDescription() const;

    friend bool operator==(const SystemAudioSuspensionState&,
                           const SystemAudioSuspensionState&) = default;
};

}  // namespace farvox::voice
