#pragma once

#include <QColor>
#include <QPalette>

#include "app/settings/SettingsState.h"

namespace farvox::settings {

// The desktop colours of the pages' states: fixed greens, oranges, reds and blues that read on
// light and dark themes; the accent and the secondary text from the palette.
QColor tintColor(StatusTint tint, const QPalette& palette);

}  // namespace farvox::settings
