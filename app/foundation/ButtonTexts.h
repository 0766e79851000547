#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "app/foundation/ButtonAction.h"
#include "app/foundation/CustomKeyboardShortcut.h"
#include "app/foundation/LocalizationStore.h"
#include "app/foundation/RemoteButton.h"
#include "app/foundation/VoiceKeyMode.h"

namespace farvox::foundation {

// The texts shown for buttons, actions and shortcuts in the current language.

// The button's full name ("remote.button.full.<raw value>").
std::string fullName(RemoteButton button, const LocalizationStore& localization);
// The action's title: its fixed text, or the text of its localisation key.
std::string titleText(ButtonAction action, const LocalizationStore& localization);
std::string titleText(VoiceKeyMode mode, const LocalizationStore& localization);

// The label shown for a stored key: the localised name of ten named keys (Return, Tab, Space,
// Clear, Enter, Help, Home, Page Up, End, Page Down), the localised "keyboard.key_code" text for
// a label recorded as "Key Code <n>" or "键码 <n>", otherwise the stored label unchanged. The
// modifier flags do not matter.
std::string keyboardKeyLabel(const LocalizationStore& localization, std::uint16_t keyCode,
                             std::uint64_t modifierFlagsRawValue, const std::string& keyLabel);

// The title of a shortcut that is one modifier key pressed alone (fn, right command...), or
// none; supplied by the keyboard automation, which knows the modifier keys.
using StandaloneModifierTitle = std::function<std::optional<std::string>(
    std::uint16_t keyCode, std::uint64_t modifierFlagsRawValue)>;

// The whole shortcut: a standalone modifier's title, else the symbols of its modifiers in the
// order ⌃ ⌥ ⇧ ⌘ "fn " followed by the key label.
std::string displayText(const CustomKeyboardShortcut& shortcut,
                        const LocalizationStore& localization,
                        const StandaloneModifierTitle& standaloneModifierTitle);

}  // namespace farvox::foundation
