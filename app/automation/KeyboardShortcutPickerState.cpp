/*
 * Keeps the picker's modifier toggles in step with the current shortcut and works out which
 * entries are marked. setShortcut derives the toggles from the shortcut, and the isSelected
 * overloads compare key codes and masked flags with it. A choose call returns a shortcut but
 * leaves shortcut_ alone, so the caller must pass the result to setShortcut to make it the current
 * one.
 */
#include "app/automation/KeyboardShortcutPickerState.h"

namespace farvox::automation {

using foundation::CustomKeyboardShortcut;

KeyboardShortcutPickerState::KeyboardShortcutPickerState(
    std::optional<CustomKeyboardShortcut> shortcut, KeyboardShortcutSelectionMode selectionMode)
    : selectionMode_(selectionMode) {
    setShortcut(std::move(shortcut));
}

void KeyboardShortcutPickerState::setShortcut(std::optional<CustomKeyboardShortcut> shortcut) {
    shortcut_ = std::move(shortcut);
    // A modifier key alone must not switch on its own toggle: key code 55 with the Command flag
    // gives toggles of 0, while 8 with Command gives Command.
    const bool keyWithModifiers =
        shortcut_ &&
        !standaloneModifier(shortcut_->keyCode, shortcut_->modifierFlagsRawValue).has_value();
    selectedModifierFlags_ =
        keyWithModifiers ? maskedModifierFlags(shortcut_->modifierFlagsRawValue) : 0;
}

bool KeyboardShortcutPickerState::isOn(KeyboardShortcutModifier modifier) const {
    return (selectedModifierFlags_ & modifierFlag(modifier)) != 0;
}

void KeyboardShortcutPickerState::toggle(KeyboardShortcutModifier modifier) {
    selectedModifierFlags_ = maskedModifierFlags(selectedModifierFlags_ ^ modifierFlag(modifier));
}

bool KeyboardShortcutPickerState::matchesShortcut(std::uint16_t keyCode,
                                                  std::uint64_t flags) const {
    // The key label takes no part, so two shortcuts that differ only in their label count as the
    // same.
    return shortcut_ && shortcut_->keyCode == keyCode &&
           maskedModifierFlags(shortcut_->modifierFlagsRawValue) == maskedModifierFlags(flags);
}

bool KeyboardShortcutPickerState::isSelected(KeyboardShortcutPreset preset) const {
    const auto presetShortcut = automation::shortcut(preset);
    return matchesShortcut(presetShortcut.keyCode, presetShortcut.modifierFlagsRawValue);
}

bool KeyboardShortcutPickerState::isSelected(const StandardKeyboardKey& key) const {
    // The toggles count here: with Command+C current, switching Shift on unmarks C, and switching
    // it off marks C again.
    return matchesShortcut(key.keyCode, selectedModifierFlags_);
}

bool KeyboardShortcutPickerState::isSelected(StandaloneKeyboardModifier modifier) const {
    const auto modifierShortcut = automation::shortcut(modifier);
    return matchesShortcut(modifierShortcut.keyCode, modifierShortcut.modifierFlagsRawValue);
}

CustomKeyboardShortcut KeyboardShortcutPickerState::shortcutFor(
    const StandardKeyboardKey& key) const {
    return {key.keyCode, maskedModifierFlags(selectedModifierFlags_), std::string(key.keyLabel)};
}

CustomKeyboardShortcut KeyboardShortcutPickerState::choose(KeyboardShortcutPreset preset) {
    auto chosen = automation::shortcut(preset);
    selectedModifierFlags_ = maskedModifierFlags(chosen.modifierFlagsRawValue);
    return chosen;
}

CustomKeyboardShortcut KeyboardShortcutPickerState::choose(const StandardKeyboardKey& key) {
    // The toggles stay as they are, because the reported shortcut already carries them.
    return shortcutFor(key);
}

CustomKeyboardShortcut KeyboardShortcutPickerState::choose(StandaloneKeyboardModifier modifier) {
    selectedModifierFlags_ = 0;
    return automation::shortcut(modifier);
}

}  // namespace farvox::automation
