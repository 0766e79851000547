#pragma once

#include <string>
#include <string_view>

#include "app/foundation/LocalizationStore.h"

namespace farvox::automation {

// A key combination's label as assistive technologies say it: each key drawn as a symbol or a
// sign ("↑", "Up", "⌫", "-", "−") named in words ("Up Arrow", "Backspace", "Minus"), in the
// current language; the other keys and the "+" between them stay as they are ("Ctrl+Up Arrow").
std::string spokenKeyLabel(std::string_view label,
                           const foundation::LocalizationStore& localization);

}  // namespace farvox::automation
