#pragma once

#include "app/ui/SettingsSection.h"

namespace farvox::settings {

// The sections of the window come from the settings kit.
using ui::kAllSettingsSections;
using ui::rawValue;
using ui::SettingsSection;
using ui::settingsSectionFromRawValue;

}  // namespace farvox::settings
