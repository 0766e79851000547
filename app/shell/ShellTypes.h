#pragma once

#include <array>
#include <optional>
#include <string_view>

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

// Why an update check runs: to inform the window, or because the user asked.
enum class UpdateCheckPurpose { information, userInitiated };

}  // namespace farvox::shell
