/*
 * Maps each page of the main window to a fixed text and back. The lookup by text compares against
 * rawValue() itself, so the two directions cannot disagree.
 */
#include "app/ui/SettingsSection.h"

namespace farvox::ui {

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
    // Reached only by a value outside the enumerators, which then reads as the first page.
    return "connection";
}

std::optional<SettingsSection> settingsSectionFromRawValue(std::string_view text) {
    // A section left out of the array is not found here, even if rawValue() names it.
    for (const auto section : kAllSettingsSections) {
        if (rawValue(section) == text) {
            return section;
        }
    }
    return std::nullopt;
}

}  // namespace farvox::ui
