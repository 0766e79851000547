#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "app/automation/KeyTable.h"
#include "app/foundation/CustomKeyboardShortcut.h"
#include "app/foundation/LocalizationStore.h"

namespace farvox::automation {

// The one label of a stored key combination, as every screen shows it: the keys the key table
// posts for it, named as Linux desktops name them, modifiers first in the order Shift, Ctrl,
// Alt, Super, joined with "+" ("Ctrl+C", "Shift+Ctrl+Z", "Alt+Tab"). So stored command reads
// Ctrl, control Super, option Alt, and fn is left out. A key that types a character is named by
// that character, which is what it posts on every layout that has it; a key recorded at its
// position on a layout that has another character there (Ü where US has "[") keeps the
// character stored as its label. The key names are the same in every language except the few
// named keys the string tables translate ("keyboard.key.*").
// - A modifier key pressed alone is named by its own title ("Left Super"); fn alone is the
//   dictation key ("Dictation key (F18)").
// - fn with F11 shows the desktop and is named so.
// - A key code the table does not know keeps the label stored with it, or the localised
//   "keyboard.key_code" text for a label recorded as "Key Code <n>" or "键码 <n>".
std::string keyCombinationLabel(std::uint16_t keyCode, std::uint64_t modifierFlags,
                                std::string_view storedKeyLabel,
                                const foundation::LocalizationStore& localization,
                                std::uint16_t dictationKey = kDefaultDictationKey);
std::string keyCombinationLabel(const foundation::CustomKeyboardShortcut& shortcut,
                                const foundation::LocalizationStore& localization,
                                std::uint16_t dictationKey = kDefaultDictationKey);

// The name of a Linux input-event key ("F18", "Enter"), or none for a key the table does not
// know. The voice key is named by it wherever the user reads about it.
std::optional<std::string> evdevKeyName(std::uint16_t evdevCode,
                                        const foundation::LocalizationStore& localization);
// The dictation key's name: its key name, else the localised "keyboard.key_code" text of its
// input-event code.
std::string dictationKeyName(std::uint16_t dictationKey,
                             const foundation::LocalizationStore& localization);

}  // namespace farvox::automation
