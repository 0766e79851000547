#pragma once

#include <cstdint>
#include <optional>

#include "app/automation/KeyboardShortcutVocabulary.h"
#include "app/foundation/CustomKeyboardShortcut.h"

namespace farvox::automation {

// What the keyboard shortcut picker shows and reports, apart from how it is drawn: the current
// shortcut that the embedding view passes in, which half is shown, and the modifier flags the
// on-screen keys combine with. Every flag it compares, keeps or reports is masked to the
// shortcut modifiers.
class KeyboardShortcutPickerState {
  public:
    explicit KeyboardShortcutPickerState(
        std::optional<foundation::CustomKeyboardShortcut> shortcut = std::nullopt,
        KeyboardShortcutSelectionMode selectionMode = KeyboardShortcutSelectionMode::presets);

    const std::optional<foundation::CustomKeyboardShortcut>& shortcut() const { return shortcut_; }
    // A new current shortcut moves the marks and sets the toggles to its flags, or clears them
    // when there is none or it is a modifier key pressed alone.
    void setShortcut(std::optional<foundation::CustomKeyboardShortcut> shortcut);

    KeyboardShortcutSelectionMode selectionMode() const { return selectionMode_; }
    void setSelectionMode(KeyboardShortcutSelectionMode mode) { selectionMode_ = mode; }

    std::uint64_t selectedModifierFlags() const { return selectedModifierFlags_; }
    bool isOn(KeyboardShortcutModifier modifier) const;
    // Switches the modifier's flag; reports nothing.
    void toggle(KeyboardShortcutModifier modifier);

    bool isSelected(KeyboardShortcutPreset preset) const;
    bool isSelected(const StandardKeyboardKey& key) const;
    bool isSelected(StandaloneKeyboardModifier modifier) const;

    // The shortcut that choosing the key reports: the key with the selected modifiers.
    foundation::CustomKeyboardShortcut shortcutFor(const StandardKeyboardKey& key) const;

    // Each choice updates the toggles and returns the shortcut to report.
    foundation::CustomKeyboardShortcut choose(KeyboardShortcutPreset preset);
    foundation::CustomKeyboardShortcut choose(const StandardKeyboardKey& key);
    foundation::CustomKeyboardShortcut choose(StandaloneKeyboardModifier modifier);

  private:
    bool matchesShortcut(std::uint16_t keyCode, std::uint64_t flags) const;

    std::optional<foundation::CustomKeyboardShortcut> shortcut_;
    KeyboardShortcutSelectionMode selectionMode_;
    std::uint64_t selectedModifierFlags_ = 0;
};

}  // namespace farvox::automation
