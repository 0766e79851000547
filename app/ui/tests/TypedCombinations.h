#pragma once

// The combinations that the capture tests type on each desktop, and what a recording of each
// stores: the same on X11 and on Wayland.
#include <linux/input-event-codes.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace farvox::ui::capturetest {

struct Capture {
    std::uint16_t keyCode;
    std::uint64_t flags;
    std::string label;
    friend bool operator==(const Capture&, const Capture&) = default;
    friend void PrintTo(const Capture& capture, std::ostream* out) {
        *out << "{" << capture.keyCode << ", 0x" << std::hex << capture.flags << std::dec << ", \""
             << capture.label << "\"}";
    }
};

struct TypedCombination {
    const char* name;
    // Pressed in order, released in reverse order.
    std::vector<std::uint16_t> keys;
    Capture captured;
};

// Control stands for command, Super for control; Alt+Tab is the application switcher, whose
// command key is Alt; F18 is the dictation key.
inline const std::vector<TypedCombination>& typedCombinations() {
    static const std::vector<TypedCombination> combinations = {
        {"Ctrl+C", {KEY_LEFTCTRL, KEY_C}, {8, 0x100000, "C"}},
        {"Shift+Ctrl+Z", {KEY_LEFTSHIFT, KEY_LEFTCTRL, KEY_Z}, {6, 0x120000, "Z"}},
        {"Super+L", {KEY_LEFTMETA, KEY_L}, {37, 0x40000, "L"}},
        {"F18", {KEY_F18}, {79, 0, "F18"}},
        {"Alt+Tab", {KEY_LEFTALT, KEY_TAB}, {48, 0x100000, "Tab"}},
        {"Ctrl+Alt+T", {KEY_LEFTCTRL, KEY_LEFTALT, KEY_T}, {17, 0x180000, "T"}},
        {"Shift+Ctrl+K", {KEY_LEFTSHIFT, KEY_LEFTCTRL, KEY_K}, {40, 0x120000, "K"}},
    };
    return combinations;
}

}  // namespace farvox::ui::capturetest
