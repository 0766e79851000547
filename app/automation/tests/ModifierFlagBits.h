#pragma once

// The stored modifier-flag bits under the short names of the key tests' tables.
#include <cstdint>

#include "app/foundation/CustomKeyboardShortcut.h"

namespace farvox::testing {

inline constexpr std::uint64_t kCapsLock = 0x10000;
inline constexpr std::uint64_t kShift = foundation::kShiftModifierFlag;
inline constexpr std::uint64_t kControl = foundation::kControlModifierFlag;
inline constexpr std::uint64_t kOption = foundation::kOptionModifierFlag;
inline constexpr std::uint64_t kCommand = foundation::kCommandModifierFlag;
inline constexpr std::uint64_t kFunction = foundation::kFunctionModifierFlag;

}  // namespace farvox::testing
