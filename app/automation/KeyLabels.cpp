/*
 * Turns stored key combinations and single input-event codes into the text shown to the user.
 * keyCombinationLabel() first looks for the cases with a title of their own, then asks
 * KeyTable::combination() which keys would be pressed and names those, so label and posting follow
 * one set of rules. A key's name is found in two steps: KeyTable::mappings() gives the keysym of
 * the input-event code, and keysymName() gives the text, from the localization store or from fixed
 * names. When these steps yield nothing, the label stored with the combination is used. Nothing is
 * kept between calls.
 */
#include "app/automation/KeyLabels.h"

#include <X11/keysym.h>
#include <linux/input-event-codes.h>

#include <algorithm>
#include <array>
#include <vector>

#include "app/automation/KeyTable.h"
#include "app/automation/KeyboardShortcutVocabulary.h"

namespace farvox::automation {
namespace {

using foundation::kCommandModifierFlag;
using foundation::kControlModifierFlag;
using foundation::kFunctionModifierFlag;
using foundation::kOptionModifierFlag;
using foundation::kShiftModifierFlag;

// The modifier keys a combination presses, in the order their names are written.
struct ModifierName {
    std::uint16_t key;
    std::uint64_t storedFlag;  // the stored flag that presses it
    std::string_view name;
};
// Both loops in keyCombinationLabel() walk this array, so its order alone decides the order in the
// text, whatever order the keys are pressed in. The flags are paired as posting pairs them: the
// stored command flag reads "Ctrl" and the stored control flag "Super".
constexpr std::array<ModifierName, 4> kModifierNames{{
    {KEY_LEFTSHIFT, kShiftModifierFlag, "Shift"},
    {KEY_LEFTCTRL, kCommandModifierFlag, "Ctrl"},
    {KEY_LEFTALT, kOptionModifierFlag, "Alt"},
    {KEY_LEFTMETA, kControlModifierFlag, "Super"},
}};

// Keys named by a string table, by their X keysym.
constexpr std::array<std::pair<std::uint32_t, std::string_view>, 10> kLocalizedKeys{{
    {XK_Return, "keyboard.key.return"},
    {XK_Tab, "keyboard.key.tab"},
    {XK_space, "keyboard.key.space"},
    {XK_Num_Lock, "keyboard.key.num_lock"},
    {XK_KP_Enter, "keyboard.key.enter"},
    {XK_Insert, "keyboard.key.insert"},
    {XK_Home, "keyboard.key.home"},
    {XK_Prior, "keyboard.key.page_up"},
    {XK_End, "keyboard.key.end"},
    {XK_Next, "keyboard.key.page_down"},
}};

// Keys with a fixed name that is not their character.
constexpr std::array<std::pair<std::uint32_t, std::string_view>, 24> kNamedKeys{{
    {XK_BackSpace, "Backspace"},
    {XK_Escape, "Esc"},
    {XK_Delete, "Delete"},
    {XK_Caps_Lock, "Caps Lock"},
    {XK_Menu, "Menu"},
    {XK_Print, "Print"},
    {XK_Left, "Left"},
    {XK_Right, "Right"},
    {XK_Up, "Up"},
    {XK_Down, "Down"},
    {XK_Super_L, "Super"},
    {XK_Super_R, "Super"},
    {XK_Shift_L, "Shift"},
    {XK_Shift_R, "Shift"},
    {XK_Control_L, "Ctrl"},
    {XK_Control_R, "Ctrl"},
    {XK_Alt_L, "Alt"},
    {XK_Alt_R, "Alt"},
    {XK_KP_Decimal, "Keypad ."},
    {XK_KP_Multiply, "Keypad *"},
    {XK_KP_Add, "Keypad +"},
    {XK_KP_Divide, "Keypad /"},
    {XK_KP_Subtract, "Keypad -"},
    {XK_KP_Equal, "Keypad ="},
}};

std::optional<std::string> keysymName(std::uint32_t keysym,
                                      const foundation::LocalizationStore& localization) {
    for (const auto& [sym, key] : kLocalizedKeys) {
        if (sym == keysym) {
            return localization.string(key);
        }
    }
    for (const auto& [sym, name] : kNamedKeys) {
        if (sym == keysym) {
            return std::string(name);
        }
    }
    if (keysym >= XK_F1 && keysym <= XK_F35) {
        // Appended rather than "F" + text: GCC 12 warns falsely (-Wrestrict) on the latter.
        std::string label = "F";
        // The function-key keysyms are consecutive, so the distance from XK_F1 gives the number:
        // XK_F18 is 17 above it and becomes "F18".
        label += std::to_string(keysym - XK_F1 + 1);
        return label;
    }
    if (keysym >= XK_KP_0 && keysym <= XK_KP_9) {
        std::string label = "Keypad ";
        label += std::to_string(keysym - XK_KP_0);
        return label;
    }
    // This has to come before the printable range below, which also covers the letters and would
    // return them in lower case. XK_c is 2 above XK_a and gives "C".
    if (keysym >= XK_a && keysym <= XK_z) {
        return std::string(1, static_cast<char>(keysym - XK_a + 'A'));
    }
    // In this range a keysym equals its ASCII code, so the cast yields the character itself:
    // XK_bracketleft becomes "[". Space is excluded because it would be invisible in a label;
    // kLocalizedKeys names it.
    if (keysym > XK_space && keysym <= XK_asciitilde) {
        return std::string(1, static_cast<char>(keysym));
    }
    return std::nullopt;
}

std::optional<std::uint32_t> keysymOfEvdev(std::uint16_t evdevCode) {
    // A plain scan, since the table is sorted by stored key code and not by input-event code. fn
    // has no row, so a dictation key outside the table ends up with no keysym and no name.
    for (const auto& mapping : KeyTable::mappings()) {
        if (mapping.evdevCode == evdevCode) {
            return mapping.keysym;
        }
    }
    return std::nullopt;
}

// The label kept for a key the table does not know.
std::string storedLabel(std::uint16_t keyCode, std::string_view keyLabel,
                        const foundation::LocalizationStore& localization) {
    // Both prefixes are tested whatever the current language, because the label may have been
    // recorded in the other one. The number is taken from keyCode, not parsed from the label; a
    // label without these prefixes is returned unchanged, even when empty.
    if (keyLabel.starts_with("Key Code ") || keyLabel.starts_with("键码 ")) {
        return localization.format("keyboard.key_code", {std::to_string(keyCode)});
    }
    return std::string(keyLabel);
}

// Whether a stored label is the one character another layout gave a key of the table that
// stands for a US sign it lacks (Ü where US has "["), recorded at that key's position; a label
// naming a character key of the table itself ("Z" at the US position of Y, as keys were recorded
// before they stood for their characters) says nothing the key code does not.
bool namesALayoutsOwnCharacter(std::string_view label) {
    const auto lead = static_cast<unsigned char>(label.empty() ? 0 : label.front());
    // The UTF-8 lead byte tells how many bytes one character takes. "Ü" starts with 0xC3, so 2
    // bytes are expected and the label has 2; "Tab" starts with an ASCII byte, so 1 is expected
    // and its 3 bytes rule it out. An empty label gets length 1 against size 0 and fails too.
    const std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    if (label.size() != length || lead <= 0x20 || lead == 0x7F) {
        return false;
    }
    return std::none_of(
        KeyTable::mappings().begin(), KeyTable::mappings().end(), [&](const KeyMapping& mapping) {
            // Letters are raised to upper case here just as keysymName() does, so that the
            // comparison is made against the names the table itself would show. The two
            // conversions have to stay alike.
            return mapping.keysym > XK_space && mapping.keysym <= XK_asciitilde &&
                   label == std::string(1, char(mapping.keysym >= XK_a && mapping.keysym <= XK_z
                                                    ? mapping.keysym - XK_a + 'A'
                                                    : mapping.keysym));
        });
}

std::string joined(const std::vector<std::string_view>& modifiers, const std::string& key) {
    std::string text;
    for (const auto modifier : modifiers) {
        text.append(modifier).append("+");
    }
    return text + key;
}

}  // namespace

std::optional<std::string> evdevKeyName(std::uint16_t evdevCode,
                                        const foundation::LocalizationStore& localization) {
    const auto keysym = keysymOfEvdev(evdevCode);
    return keysym ? keysymName(*keysym, localization) : std::nullopt;
}

std::string dictationKeyName(std::uint16_t dictationKey,
                             const foundation::LocalizationStore& localization) {
    if (auto name = evdevKeyName(dictationKey, localization)) {
        return *name;
    }
    return localization.format("keyboard.key_code", {std::to_string(dictationKey)});
}

std::string keyCombinationLabel(std::uint16_t keyCode, std::uint64_t modifierFlags,
                                std::string_view storedKeyLabel,
                                const foundation::LocalizationStore& localization,
                                std::uint16_t dictationKey) {
    const std::uint64_t flags = maskedModifierFlags(modifierFlags);
    // Tested before the table is asked, because the fixed key names do not tell the sides apart:
    // both Shift keys would come out as plain "Shift".
    if (const auto modifier = standaloneModifier(keyCode, flags)) {
        return localizedTitle(*modifier, localization, dictationKey);
    }
    const KeyTable table(dictationKey);
    // No layout is passed, so the modifiers come back as the left-hand codes listed in
    // kModifierNames. On a layout they could be moved to other keys, and the search below would
    // miss them.
    const auto combination = table.combination(keyCode, flags);
    if (combination && combination->showsDesktop) {
        return localization.string("action.show_desktop");
    }
    std::vector<std::string_view> modifiers;
    if (combination) {
        for (const auto& modifier : kModifierNames) {
            if (std::find(combination->modifiers.begin(), combination->modifiers.end(),
                          modifier.key) != combination->modifiers.end()) {
                modifiers.push_back(modifier.name);
            }
        }
        const auto sym = table.keysym(keyCode);
        // Code 33 is "[" in the table; with the command flag and the stored label "Ü" the result
        // is "Ctrl+Ü". Keys that type no character skip this, so a one-character label cannot
        // replace a name such as "F5".
        if (sym && *sym > XK_space && *sym <= XK_asciitilde &&
            namesALayoutsOwnCharacter(storedKeyLabel)) {
            return joined(modifiers, std::string(storedKeyLabel));
        }
        if (const auto name = evdevKeyName(combination->key, localization)) {
            return joined(modifiers, *name);
        }
        // fn gets here when the dictation key has no row in the table. Its text then carries the
        // dictation key's input-event code, not the stored code 63.
        return joined(modifiers, keyCode == kFunctionKeyCode
                                     ? dictationKeyName(dictationKey, localization)
                                     : storedLabel(keyCode, storedKeyLabel, localization));
    }
    // Nothing can be posted for it; name the keys the same rule would press.
    for (const auto& modifier : kModifierNames) {
        // With no combination to read, the flags are tested directly. Code 200 has no row, so with
        // shift and command it reads "Shift+Ctrl+" and then its stored label. The fn flag has no
        // entry in kModifierNames and adds nothing.
        if (flags & modifier.storedFlag) {
            modifiers.push_back(modifier.name);
        }
    }
    return joined(modifiers, storedLabel(keyCode, storedKeyLabel, localization));
}

std::string keyCombinationLabel(const foundation::CustomKeyboardShortcut& shortcut,
                                const foundation::LocalizationStore& localization,
                                std::uint16_t dictationKey) {
    return keyCombinationLabel(shortcut.keyCode, shortcut.modifierFlagsRawValue, shortcut.keyLabel,
                               localization, dictationKey);
}

}  // namespace farvox::automation
