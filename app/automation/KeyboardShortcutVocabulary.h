#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/automation/KeyTable.h"
#include "app/foundation/CustomKeyboardShortcut.h"
#include "app/foundation/LocalizationStore.h"
#include "platform/core/RawValueTable.h"

namespace farvox::automation {

// What a keyboard shortcut can be made of: modifiers, modifier keys pressed alone, the keys of a
// standard keyboard and ready-made shortcuts. Constant data in the stored form (virtual key
// codes, modifier flags) and pure functions.

// The modifier flags a shortcut keeps (shift, control, option, command, function); caps lock,
// number pad and device bits are dropped wherever flags are compared or stored.
inline constexpr std::uint64_t kShortcutModifierMask = 0x9e0000;

// A modifier that combines with a key.
enum class KeyboardShortcutModifier : std::uint8_t { control, option, shift, command, function };

// A modifier key that is by itself the whole shortcut.
enum class StandaloneKeyboardModifier : std::uint8_t {
    leftCommand,
    rightCommand,
    leftOption,
    rightOption,
    leftControl,
    rightControl,
    leftShift,
    rightShift,
    function,
};

// A ready-made shortcut: what the common commands are on a Linux desktop.
enum class KeyboardShortcutPreset : std::uint8_t {
    copy,
    paste,
    cut,
    undo,
    redo,
    selectAll,
    save,
    find,
    appSwitcher,
    spotlight,
    closeWindow,
    quitApplication,
    lockScreen,
    captureArea,
};

// The two ways of choosing a shortcut in the picker.
enum class KeyboardShortcutSelectionMode : std::uint8_t { presets, keyboard };

}  // namespace farvox::automation

namespace farvox::core {

template <>
struct RawValueTable<automation::KeyboardShortcutModifier> {
    using E = automation::KeyboardShortcutModifier;
    static constexpr std::array<std::pair<E, std::string_view>, 5> entries{{
        {E::control, "control"},
        {E::option, "option"},
        {E::shift, "shift"},
        {E::command, "command"},
        {E::function, "function"},
    }};
};

template <>
struct RawValueTable<automation::StandaloneKeyboardModifier> {
    using E = automation::StandaloneKeyboardModifier;
    static constexpr std::array<std::pair<E, std::string_view>, 9> entries{{
        {E::leftCommand, "left_command"},
        {E::rightCommand, "right_command"},
        {E::leftOption, "left_option"},
        {E::rightOption, "right_option"},
        {E::leftControl, "left_control"},
        {E::rightControl, "right_control"},
        {E::leftShift, "left_shift"},
        {E::rightShift, "right_shift"},
        {E::function, "function"},
    }};
};

template <>
struct RawValueTable<automation::KeyboardShortcutPreset> {
    using E = automation::KeyboardShortcutPreset;
    static constexpr std::array<std::pair<E, std::string_view>, 14> entries{{
        {E::copy, "copy"},
        {E::paste, "paste"},
        {E::cut, "cut"},
        {E::undo, "undo"},
        {E::redo, "redo"},
        {E::selectAll, "select_all"},
        {E::save, "save"},
        {E::find, "find"},
        {E::appSwitcher, "app_switcher"},
        {E::spotlight, "spotlight"},
        {E::closeWindow, "close_window"},
        {E::quitApplication, "quit_application"},
        {E::lockScreen, "lock_screen"},
        {E::captureArea, "capture_area"},
    }};
};

template <>
struct RawValueTable<automation::KeyboardShortcutSelectionMode> {
    using E = automation::KeyboardShortcutSelectionMode;
    static constexpr std::array<std::pair<E, std::string_view>, 2> entries{{
        {E::presets, "presets"},
        {E::keyboard, "keyboard"},
    }};
};

}  // namespace farvox::core

namespace farvox::automation {

// One key of a keyboard grid. `id` is unique among all grids.
struct StandardKeyboardKey {
    std::string_view id;
    std::uint16_t keyCode = 0;
    std::string_view keyLabel;
    double widthUnits = 1;  // relative to a standard key
    friend bool operator==(const StandardKeyboardKey&, const StandardKeyboardKey&) = default;

    using Rows = std::vector<std::vector<StandardKeyboardKey>>;
    // The four grids, each a list of rows of keys from left to right.
    static const Rows& mainRows();
    static const Rows& navigationRows();
    static const Rows& extendedFunctionRows();
    static const Rows& numberPadRows();
};

// A grid with the key of its title, as the picker shows it.
struct StandardKeyboardGrid {
    std::string_view titleKey;
    const StandardKeyboardKey::Rows& rows;
};
// main, navigation, extended functions, number pad.
const std::array<StandardKeyboardGrid, 4>& standardKeyboardGrids();

// The flags with only the modifier bits kept.
constexpr std::uint64_t maskedModifierFlags(std::uint64_t flags) {
    return flags & kShortcutModifierMask;
}

std::uint64_t modifierFlag(KeyboardShortcutModifier modifier);
// "shortcut.modifier." followed by the raw value.
std::string titleKey(KeyboardShortcutModifier modifier);
std::string localizedTitle(KeyboardShortcutModifier modifier,
                           const foundation::LocalizationStore& localization);

std::uint16_t keyCode(StandaloneKeyboardModifier modifier);
std::uint64_t modifierFlag(StandaloneKeyboardModifier modifier);
// The shortcut of the key pressed alone: its key code, its one flag and its key label.
foundation::CustomKeyboardShortcut shortcut(StandaloneKeyboardModifier modifier);
// The modifier key that a key code and flags (of a stored shortcut or a key event) describe:
// its key code, and its own flag as the only modifier flag set. None for anything else.
std::optional<StandaloneKeyboardModifier> standaloneModifier(std::uint16_t keyCode,
                                                             std::uint64_t flags);
// "shortcut.standalone_modifier." followed by the raw value.
std::string titleKey(StandaloneKeyboardModifier modifier);
// fn's title names the dictation key it posts ("Dictation key (F18)").
std::string localizedTitle(StandaloneKeyboardModifier modifier,
                           const foundation::LocalizationStore& localization,
                           std::uint16_t dictationKey = kDefaultDictationKey);

foundation::CustomKeyboardShortcut shortcut(KeyboardShortcutPreset preset);
// "shortcut.preset." followed by the raw value.
std::string titleKey(KeyboardShortcutPreset preset);

// "shortcut.picker.mode." followed by the raw value.
std::string titleKey(KeyboardShortcutSelectionMode mode);

}  // namespace farvox::automation
