/*
 * Gives settings sections and system audio events their fixed text names, and finds a section
 * again from its name. The search back compares against the same function that gives the names, so
 * the two directions cannot drift apart.
 */
#include "app/shell/ShellTypes.h"

namespace farvox::shell {

std::string_view rawValue(SettingsSection section) {
    switch (section) {
        case SettingsSection::connection:
            return "connection";
        case SettingsSection::privateFeature:
            return "privateFeature";
        case SettingsSection::macros:
            return "macros";
        case SettingsSection::mapping:
            return "mapping";
        case SettingsSection::statistics:
            return "statistics";
        case SettingsSection::transcripts:
            return "transcripts";
        case SettingsSection::permissions:
            return "permissions";
        case SettingsSection::about:
            return "about";
    }
    // Reached only by a value outside the cases above, such as one cast from a number; it is then
    // named like the connection section.
    return "connection";
}

// The match is exact and case-sensitive: "about" gives the about section, while "About" and an
// empty text give nothing. A section is found only if kAllSettingsSections lists it.
std::optional<SettingsSection> settingsSectionFromRawValue(std::string_view text) {
    for (const auto section : kAllSettingsSections) {
        if (rawValue(section) == text) {
            return section;
        }
    }
    return std::nullopt;
}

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
    return "";
}

}  // namespace farvox::shell
