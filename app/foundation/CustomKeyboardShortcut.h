#pragma once

#include <cstdint>
#include <string>

#include "platform/core/JsonFwd.h"

namespace farvox::foundation {

// A key combination recorded from the user's own key press. The key code and the modifier
// flags are kept in the stored form of the settings (virtual key codes, modifier-flag bits:
// shift 0x20000, control 0x40000, option 0x80000, command 0x100000, function 0x800000).
struct CustomKeyboardShortcut {
    std::uint16_t keyCode = 0;
    std::uint64_t modifierFlagsRawValue = 0;
    std::string keyLabel;

    friend bool operator==(const CustomKeyboardShortcut&, const CustomKeyboardShortcut&) = default;
};

inline constexpr std::uint64_t kShiftModifierFlag = 0x20000;
inline constexpr std::uint64_t kControlModifierFlag = 0x40000;
inline constexpr std::uint64_t kOptionModifierFlag = 0x80000;
inline constexpr std::uint64_t kCommandModifierFlag = 0x100000;
inline constexpr std::uint64_t kFunctionModifierFlag = 0x800000;

// Members "keyCode", "modifierFlagsRawValue", "keyLabel", all required.
void to_json(core::Json& json, const CustomKeyboardShortcut& shortcut);
void from_json(const core::Json& json, CustomKeyboardShortcut& shortcut);

// The label stored for a captured key: the fixed name of a named key, else the key's characters
// upper-cased, else "Key Code " and the code.
std::string fixedKeyName(std::uint16_t keyCode, const std::string& charactersIgnoringModifiers);

}  // namespace farvox::foundation
