/*
 * Turns the picker's enums into stored shortcuts and localization keys, and holds the keyboard
 * grids that the picker shows. Lookups index two constant tables by enum position, so table rows
 * and enumerators must stay in the same order; standaloneModifier goes the other way, from a key
 * code and flags back to an enumerator. The grids are built on first use, live until the program
 * ends and are handed out by reference.
 */
#include "app/automation/KeyboardShortcutVocabulary.h"

#include "app/automation/KeyLabels.h"

namespace farvox::automation {
namespace {

using foundation::CustomKeyboardShortcut;
using foundation::kCommandModifierFlag;
using foundation::kControlModifierFlag;
using foundation::kFunctionModifierFlag;
using foundation::kOptionModifierFlag;
using foundation::kShiftModifierFlag;
using Rows = StandardKeyboardKey::Rows;

// A table row that can be constexpr because its label is a view of a literal; the shortcut
// functions copy the label into a std::string. `flag` may combine several bits, as in the redo row
// with Command and Shift.
struct FixedShortcut {
    std::uint16_t keyCode;
    std::uint64_t flag;
    std::string_view keyLabel;
};

// In the order of StandaloneKeyboardModifier.
constexpr std::array<FixedShortcut, 9> kStandaloneKeys{{
    {55, kCommandModifierFlag, "Left Command"},
    {54, kCommandModifierFlag, "Right Command"},
    {58, kOptionModifierFlag, "Left Option"},
    {61, kOptionModifierFlag, "Right Option"},
    {59, kControlModifierFlag, "Left Control"},
    {62, kControlModifierFlag, "Right Control"},
    {56, kShiftModifierFlag, "Left Shift"},
    {60, kShiftModifierFlag, "Right Shift"},
    {63, kFunctionModifierFlag, "Fn"},
}};

// In the order of KeyboardShortcutPreset, in the stored form of the keys they post: Close
// Window is Alt+F4, Search the Super key alone, Lock Screen Super+L and Capture Area Shift+Print.
constexpr std::array<FixedShortcut, 14> kPresets{{
    {8, kCommandModifierFlag, "C"},
    {9, kCommandModifierFlag, "V"},
    {7, kCommandModifierFlag, "X"},
    {6, kCommandModifierFlag, "Z"},
    {6, kCommandModifierFlag | kShiftModifierFlag, "Z"},
    {0, kCommandModifierFlag, "A"},
    {1, kCommandModifierFlag, "S"},
    {3, kCommandModifierFlag, "F"},
    {48, kCommandModifierFlag, "Tab"},
    {55, kCommandModifierFlag, "Left Command"},
    {118, kOptionModifierFlag, "F4"},
    {12, kCommandModifierFlag, "Q"},
    {37, kControlModifierFlag, "L"},
    {108, kShiftModifierFlag, "Print"},
}};

// Builds a localization key, for example "shortcut.preset." and selectAll give
// "shortcut.preset.select_all". Renaming a raw value therefore also changes the key that the
// translations must contain.
template <typename E>
std::string prefixedRawValue(std::string_view prefix, E value) {
    return std::string(prefix) + std::string(core::rawValue(value));
}

}  // namespace

// Six rows from the Escape row down to Space. A key without a fourth value is 1 unit wide, so the
// number row measures 13 + 1.55 = 14.55 units, the same as the Tab row. Key code 0 is the A key,
// so 0 cannot serve as a mark for "no key". The label given here is also the one stored in a
// shortcut made from the key.
const Rows& StandardKeyboardKey::mainRows() {
    static const Rows rows{
        {{"escape", 53, "Esc", 1.35},
         {"f1", 122, "F1"},
         {"f2", 120, "F2"},
         {"f3", 99, "F3"},
         {"f4", 118, "F4"},
         {"f5", 96, "F5"},
         {"f6", 97, "F6"},
         {"f7", 98, "F7"},
         {"f8", 100, "F8"},
         {"f9", 101, "F9"},
         {"f10", 109, "F10"},
         {"f11", 103, "F11"},
         {"f12", 111, "F12"}},
        {{"grave", 50, "`"},
         {"1", 18, "1"},
         {"2", 19, "2"},
         {"3", 20, "3"},
         {"4", 21, "4"},
         {"5", 23, "5"},
         {"6", 22, "6"},
         {"7", 26, "7"},
         {"8", 28, "8"},
         {"9", 25, "9"},
         {"0", 29, "0"},
         {"minus", 27, "\u2212"},
         {"equal", 24, "="},
         {"delete_backward", 51, "Backspace", 1.55}},
        {{"tab", 48, "Tab", 1.55},
         {"q", 12, "Q"},
         {"w", 13, "W"},
         {"e", 14, "E"},
         {"r", 15, "R"},
         {"t", 17, "T"},
         {"y", 16, "Y"},
         {"u", 32, "U"},
         {"i", 34, "I"},
         {"o", 31, "O"},
         {"p", 35, "P"},
         {"left_bracket", 33, "["},
         {"right_bracket", 30, "]"},
         {"backslash", 42, "\\"}},
        {{"caps_lock", 57, "Caps", 1.75},
         {"a", 0, "A"},
         {"s", 1, "S"},
         {"d", 2, "D"},
         {"f", 3, "F"},
         {"g", 5, "G"},
         {"h", 4, "H"},
         {"j", 38, "J"},
         {"k", 40, "K"},
         {"l", 37, "L"},
         {"semicolon", 41, ";"},
         {"quote", 39, "'"},
         {"return", 36, "Return", 1.75}},
        {{"z", 6, "Z"},
         {"x", 7, "X"},
         {"c", 8, "C"},
         {"v", 9, "V"},
         {"b", 11, "B"},
         {"n", 45, "N"},
         {"m", 46, "M"},
         {"comma", 43, ","},
         {"period", 47, "."},
         {"slash", 44, "/"}},
        {{"space", 49, "Space", 6}},
    };
    return rows;
}

// The first row measures 4 + 2 × 1.45 = 6.9 units. The arrows are listed in the order they are
// shown, left, down, up, right, which is not the order of their key codes.
const Rows& StandardKeyboardKey::navigationRows() {
    static const Rows rows{
        {{"help", 114, "Insert"},
         {"home", 115, "Home"},
         {"page_up", 116, "Page Up", 1.45},
         {"delete_forward", 117, "Delete"},
         {"end", 119, "End"},
         {"page_down", 121, "Page Down", 1.45}},
        {{"arrow_left", 123, "\u2190"},
         {"arrow_down", 125, "\u2193"},
         {"arrow_up", 126, "\u2191"},
         {"arrow_right", 124, "\u2192"}},
    };
    return rows;
}

// One row of eight keys. The codes follow no sequence (F16 is 106, F17 is 64), so they have to be
// listed rather than computed.
const Rows& StandardKeyboardKey::extendedFunctionRows() {
    static const Rows rows{
        {{"f13", 105, "F13"},
         {"f14", 107, "F14"},
         {"f15", 113, "F15"},
         {"f16", 106, "F16"},
         {"f17", 64, "F17"},
         {"f18", 79, "F18"},
         {"f19", 80, "F19"},
         {"f20", 90, "F20"}},
    };
    return rows;
}

// Labels repeat those of the main grid: "7" is code 89 here and 26 there. Only the id or the key
// code tells such keys apart, which is why the picker's marks compare codes and not labels.
const Rows& StandardKeyboardKey::numberPadRows() {
    static const Rows rows{
        {{"keypad_clear", 71, "Num Lock"},
         {"keypad_equal", 81, "="},
         {"keypad_divide", 75, "/"},
         {"keypad_multiply", 67, "\u00D7"}},
        {{"keypad_7", 89, "7"},
         {"keypad_8", 91, "8"},
         {"keypad_9", 92, "9"},
         {"keypad_minus", 78, "\u2212"}},
        {{"keypad_4", 86, "4"},
         {"keypad_5", 87, "5"},
         {"keypad_6", 88, "6"},
         {"keypad_plus", 69, "+"}},
        {{"keypad_1", 83, "1"},
         {"keypad_2", 84, "2"},
         {"keypad_3", 85, "3"},
         {"keypad_enter", 76, "Enter"}},
        {{"keypad_0", 82, "0", 2.1}, {"keypad_decimal", 65, "."}},
    };
    return rows;
}

// Each grid keeps a reference to its rows, which stays valid because the row functions return
// function-local statics. Those are built while this array is initialized, so they are also
// destroyed after it.
const std::array<StandardKeyboardGrid, 4>& standardKeyboardGrids() {
    static const std::array<StandardKeyboardGrid, 4> grids{{
        {"shortcut.picker.keyboard.main", StandardKeyboardKey::mainRows()},
        {"shortcut.picker.keyboard.navigation", StandardKeyboardKey::navigationRows()},
        {"shortcut.picker.keyboard.extended_functions",
         StandardKeyboardKey::extendedFunctionRows()},
        {"shortcut.picker.keyboard.number_pad", StandardKeyboardKey::numberPadRows()},
    }};
    return grids;
}

std::uint64_t modifierFlag(KeyboardShortcutModifier modifier) {
    switch (modifier) {
        case KeyboardShortcutModifier::control:
            return kControlModifierFlag;
        case KeyboardShortcutModifier::option:
            return kOptionModifierFlag;
        case KeyboardShortcutModifier::shift:
            return kShiftModifierFlag;
        case KeyboardShortcutModifier::command:
            return kCommandModifierFlag;
        case KeyboardShortcutModifier::function:
            return kFunctionModifierFlag;
    }
    // Reached only by a value outside the enum. With 0, isOn answers false and toggle changes
    // nothing.
    return 0;
}

std::string titleKey(KeyboardShortcutModifier modifier) {
    return prefixedRawValue("shortcut.modifier.", modifier);
}

std::string localizedTitle(KeyboardShortcutModifier modifier,
                           const foundation::LocalizationStore& localization) {
    return localization.string(titleKey(modifier));
}

// The enumerator's position picks the row: rightOption is at index 3, which gives key code 61. The
// array access has no bounds check, so a new enumerator needs its row at the same position.
std::uint16_t keyCode(StandaloneKeyboardModifier modifier) {
    return kStandaloneKeys[foundation::caseIndex(modifier)].keyCode;
}

std::uint64_t modifierFlag(StandaloneKeyboardModifier modifier) {
    return kStandaloneKeys[foundation::caseIndex(modifier)].flag;
}

CustomKeyboardShortcut shortcut(StandaloneKeyboardModifier modifier) {
    const auto& key = kStandaloneKeys[foundation::caseIndex(modifier)];
    return {key.keyCode, key.flag, std::string(key.keyLabel)};
}

// Left and right keys share a flag, so the key code decides the side: 55 with Command is
// leftCommand, 54 with Command is rightCommand. 55 with Command and Shift, or with no modifier
// flag, matches nothing.
std::optional<StandaloneKeyboardModifier> standaloneModifier(std::uint16_t keyCode,
                                                             std::uint64_t flags) {
    // Masking first lets a key event match while caps lock is on, since that bit would otherwise
    // break the exact comparison below.
    const std::uint64_t kept = maskedModifierFlags(flags);
    for (const auto modifier : core::allCases<StandaloneKeyboardModifier>()) {
        const auto& key = kStandaloneKeys[foundation::caseIndex(modifier)];
        if (key.keyCode == keyCode && key.flag == kept) {
            return modifier;
        }
    }
    return std::nullopt;
}

std::string titleKey(StandaloneKeyboardModifier modifier) {
    return prefixedRawValue("shortcut.standalone_modifier.", modifier);
}

std::string localizedTitle(StandaloneKeyboardModifier modifier,
                           const foundation::LocalizationStore& localization,
                           std::uint16_t dictationKey) {
    // Only this title has a placeholder to fill, so `dictationKey` has no effect for the other
    // modifiers.
    if (modifier == StandaloneKeyboardModifier::function) {
        return localization.format(titleKey(modifier),
                                   {dictationKeyName(dictationKey, localization)});
    }
    return localization.string(titleKey(modifier));
}

// The redo preset, at index 4, gives key code 6 with Command and Shift. The spotlight preset has
// the same code and flag as the left Command key, so standaloneModifier reports its shortcut as
// leftCommand.
CustomKeyboardShortcut shortcut(KeyboardShortcutPreset preset) {
    const auto& key = kPresets[foundation::caseIndex(preset)];
    return {key.keyCode, key.flag, std::string(key.keyLabel)};
}

std::string titleKey(KeyboardShortcutPreset preset) {
    return prefixedRawValue("shortcut.preset.", preset);
}

std::string titleKey(KeyboardShortcutSelectionMode mode) {
    return prefixedRawValue("shortcut.picker.mode.", mode);
}

}  // namespace farvox::automation
