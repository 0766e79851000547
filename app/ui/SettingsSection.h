#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace farvox::ui {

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
// The section whose raw value is exactly `text` (letter case counts); nullopt for any other text.
std::optional<SettingsSection> settingsSectionFromRawValue(std::string_view text);

}  // namespace farvox::ui
