/*
 * Rewrites a key combination's label so that symbol keys are spoken as words. spokenKeyLabel cuts
 * the label into keys, passes each through spokenKey and joins the results with "+" again.
 */
#include "app/automation/SpokenKeyLabel.h"

#include <array>
#include <utility>
#include <vector>

namespace farvox::automation {

namespace {

// Keys shown as a symbol or a sign, by every way a label writes them.
constexpr std::array<std::pair<std::string_view, std::string_view>, 17> kSpokenKeys{{
    {"\u2191", "keyboard.spoken.arrow_up"},
    {"Up", "keyboard.spoken.arrow_up"},
    {"\u2193", "keyboard.spoken.arrow_down"},
    {"Down", "keyboard.spoken.arrow_down"},
    {"\u2190", "keyboard.spoken.arrow_left"},
    {"Left", "keyboard.spoken.arrow_left"},
    {"\u2192", "keyboard.spoken.arrow_right"},
    {"Right", "keyboard.spoken.arrow_right"},
    {"\u232B", "keyboard.spoken.backspace"},
    {"Backspace", "keyboard.spoken.backspace"},
    {"\u2326", "keyboard.spoken.delete"},
    {"Delete", "keyboard.spoken.delete"},
    {"-", "keyboard.spoken.minus"},
    {"\u2212", "keyboard.spoken.minus"},
    {"+", "keyboard.spoken.plus"},
    {"=", "keyboard.spoken.equals"},
    {"\u00D7", "keyboard.spoken.multiply"},
}};

// Only a whole, exact match is replaced, so "Up" changes but "Page Up" is returned as it is. A
// "Keypad " prefix is kept untranslated and the rest is looked up by recursion, so "Keypad -"
// still gets the word for minus.
std::string spokenKey(std::string_view key, const foundation::LocalizationStore& localization) {
    constexpr std::string_view kKeypad = "Keypad ";
    if (key.starts_with(kKeypad)) {
        return std::string(kKeypad) + spokenKey(key.substr(kKeypad.size()), localization);
    }
    for (const auto& [shown, spoken] : kSpokenKeys) {
        if (key == shown) {
            return localization.string(spoken);
        }
    }
    return std::string(key);
}

}  // namespace

std::string spokenKeyLabel(std::string_view label,
                           const foundation::LocalizationStore& localization) {
    // Split at each "+" that joins two keys: a "+" that is a key itself stands alone or last.
    std::vector<std::string_view> keys;
    std::size_t start = 0;
    while (start < label.size()) {
        // Searching from start + 1 keeps a "+" at the start of a key as part of it, so no piece is
        // ever empty. "Ctrl++" splits at index 4 into "Ctrl" and "+".
        const auto plus = label.find('+', start + 1);
        // A "+" in last place belongs to the key, so "Keypad +" stays in one piece.
        if (plus == std::string_view::npos || plus + 1 >= label.size()) {
            keys.push_back(label.substr(start));
            break;
        }
        keys.push_back(label.substr(start, plus - start));
        start = plus + 1;
    }
    std::string spoken;
    for (const auto key : keys) {
        if (!spoken.empty()) {
            spoken += '+';
        }
        spoken += spokenKey(key, localization);
    }
    return spoken;
}

}  // namespace farvox::automation
