#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "app/model/SystemAudioLifecycleEvent.h"

namespace farvox::shell {

// The pages of the main window, in their order; the raw values name screenshot files.
enum class SettingsSection {
    connection,
    privateFeature,
    macros,
    mapping,
    statistics,
    transcripts,
    permissions,
    about
};
inline constexpr std::array<SettingsSection, 8> kAllSettingsSections = {
    SettingsSection::connection,  SettingsSection::privateFeature, SettingsSection::macros,
    SettingsSection::mapping,     SettingsSection::statistics,     SettingsSection::transcripts,
    SettingsSection::permissions, SettingsSection::about};
std::string_view rawValue(SettingsSection section);
std::optional<SettingsSection> settingsSectionFromRawValue(std::string_view text);

using model::SystemAudioLifecycleEvent;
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

// Why an update check runs: to inform the window, or because the user asked.
enum class UpdateCheckPurpose { information, userInitiated };

}  // namespace farvox::shell
