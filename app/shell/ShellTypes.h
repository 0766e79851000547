#pragma once

#include "app/ui/SettingsSection.h"

namespace farvox::shell {

// The pages of the main window come from the settings kit.
using ui::kAllSettingsSections;
using ui::SettingsSection;

// Why an update check runs: to inform the window, or because the user asked.
enum class UpdateCheckPurpose { information, userInitiated };

}  // namespace farvox::shell
