#pragma once

// The key table's cases that the desktop tests post through a real poster and compare with what
// the test window (platform/linux/tests/helper/TestWindow.cpp) reports, on X11 and on Wayland.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "app/automation/AppSwitcherSession.h"
#include "app/automation/KeyboardInjector.h"
#include "app/automation/tests/ModifierFlagBits.h"

namespace farvox::testing {

using automation::AppSwitcherKeys;
using automation::AppSwitcherSession;
using automation::DesktopCombination;
using automation::KeyboardInjector;
using automation::KeyTable;
using automation::MediaKey;

using Strings = std::vector<std::string>;

// The modifier each modifier key sets, as the test window names them.
inline const std::map<std::uint16_t, std::string> kModifierNames{
    {42, "shift"}, {54, "shift"}, {29, "ctrl"},   {97, "ctrl"},
    {56, "alt"},   {100, "alt"},  {125, "super"}, {126, "super"},
};

inline std::string modifierState(const std::vector<std::uint16_t>& held) {
    std::string state;
    for (const auto* name : {"shift", "ctrl", "alt", "super"}) {
        const bool down = std::any_of(held.begin(), held.end(), [&](std::uint16_t key) {
            const auto it = kModifierNames.find(key);
            return it != kModifierNames.end() && it->second == name;
        });
        if (down) {
            state += (state.empty() ? "" : "+") + std::string(name);
        }
    }
    return state.empty() ? "none" : state;
}

// The lines the window writes for keys pressed in this order: keycodes are the input-event codes
// plus 8, and each event carries the modifiers held before it.
inline Strings windowLines(const std::vector<desktop::KeyEvent>& events) {
    Strings lines;
    std::vector<std::uint16_t> held;
    for (const auto& event : events) {
        lines.push_back(std::string("key ") + (event.down ? "press " : "release ") +
                        std::to_string(event.code + 8) + " " + modifierState(held));
        std::erase(held, event.code);
        if (event.down) {
            held.push_back(event.code);
        }
    }
    return lines;
}

inline std::vector<desktop::KeyEvent> events(const DesktopCombination& combination) {
    std::vector<desktop::KeyEvent> result;
    for (const auto modifier : combination.modifiers) {
        result.push_back({modifier, true});
    }
    result.push_back({combination.key, true});
    result.push_back({combination.key, false});
    for (auto it = combination.modifiers.rbegin(); it != combination.modifiers.rend(); ++it) {
        result.push_back({*it, false});
    }
    return result;
}

// Posts every row of the key table on its own, a set of combinations and the media keys, and
// adds the lines the window should write for them to `expected`.
inline void postEveryTableCase(KeyboardInjector& injector, const KeyTable& table,
                               Strings& expected) {
    std::vector<std::pair<std::uint16_t, std::uint64_t>> rows;
    for (const auto& mapping : KeyTable::mappings()) {
        rows.emplace_back(mapping.keyCode, 0);
    }
    rows.insert(rows.end(), {{63, kFunction},
                             {8, kCommand},
                             {6, kCommand | kShift},
                             {12, kCommand | kControl},
                             {0, kOption},
                             {48, kCommand},
                             {48, kCommand | kShift},
                             {123, kCommand},
                             {36, kShift},
                             {21, kCommand | kShift | kFunction},
                             {55, kCommand},
                             {62, kControl}});
    for (const auto& [keyCode, flags] : rows) {
        const auto combination = table.combination(keyCode, flags);
        ASSERT_TRUE(combination) << keyCode;
        ASSERT_TRUE(injector.postKeyCombo(keyCode, flags)) << keyCode;
        const auto lines = windowLines(events(*combination));
        expected.insert(expected.end(), lines.begin(), lines.end());
    }
    for (const auto key : {MediaKey::soundUp, MediaKey::soundDown, MediaKey::mute, MediaKey::play,
                           MediaKey::next, MediaKey::previous}) {
        ASSERT_TRUE(injector.postMediaKey(key));
        const auto code = KeyTable::mediaKeyEvdevCode(key);
        const auto lines = windowLines({{code, true}, {code, false}});
        expected.insert(expected.end(), lines.begin(), lines.end());
    }
}

// One round of the application switcher: its command key down, Tab, Shift+Tab, the right arrow,
// and the command key up. `whileHeld` runs before the command key goes up.
template <typename WhileHeld>
void postSwitcherRound(KeyboardInjector& injector, Strings& expected, WhileHeld whileHeld) {
    AppSwitcherKeys keys(injector);
    AppSwitcherSession session{keys.keyStatePoster()};
    ASSERT_TRUE(session.keyStatePoster(automation::kAppSwitcherCommandKeyCode, true,
                                       automation::kAppSwitcherFlags));
    ASSERT_TRUE(keys.postTab());
    ASSERT_TRUE(keys.postTab(true));
    ASSERT_TRUE(session.keyStatePoster(automation::kAppSwitcherRightArrowKeyCode, true,
                                       automation::kAppSwitcherFlags));
    ASSERT_TRUE(session.keyStatePoster(automation::kAppSwitcherRightArrowKeyCode, false,
                                       automation::kAppSwitcherFlags));
    whileHeld();
    ASSERT_TRUE(session.keyStatePoster(automation::kAppSwitcherCommandKeyCode, false, 0));
    expected = windowLines({{56, true},
                            {15, true},
                            {15, false},
                            {42, true},
                            {15, true},
                            {15, false},
                            {42, false},
                            {106, true},
                            {106, false},
                            {56, false}});
}

}  // namespace farvox::testing
