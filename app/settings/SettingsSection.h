#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace farvox::settings {

// The pages of the settings window, in their declaration order; the raw values name screenshot
// files.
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

}  // namespace farvox::settings
