/*
 * Translates stored key codes and modifier flags into Linux input-event codes and back, using one
 * constant table. On the way out, combination() finds the key, turns the flags into modifier keys
 * and, given a layout, lets keyOn() move them to where that layout has them. On the way in,
 * storedKeyPress() identifies the pressed key by the character it types, then by its position, and
 * builds the flags from the held keys. The command and control swap is written once for each
 * direction, in kCombinationModifiers and combinationFlag(), so a change to one needs the matching
 * change in the other. The only state is the dictation key given to the constructor, which stands
 * for fn.
 */
#include "app/automation/KeyTable.h"

#include <X11/keysym.h>
#include <linux/input-event-codes.h>

#include <algorithm>
#include <array>

#include "app/foundation/CustomKeyboardShortcut.h"

namespace farvox::automation {
namespace {

using foundation::kCommandModifierFlag;
using foundation::kControlModifierFlag;
using foundation::kFunctionModifierFlag;
using foundation::kOptionModifierFlag;
using foundation::kShiftModifierFlag;

constexpr std::uint16_t kTabKeyCode = 48;
constexpr std::uint16_t kF11KeyCode = 103;
// Stored flags are cut down to these five before use. The show-desktop test compares the flags for
// equality, so a stray bit would defeat it.
constexpr std::uint64_t kModifierMask = kShiftModifierFlag | kControlModifierFlag |
                                        kOptionModifierFlag | kCommandModifierFlag |
                                        kFunctionModifierFlag;

// By virtual key code. Keys are matched by their position on an ANSI keyboard: the stored Help
// key is Insert here, and the keypad's Clear is Num Lock. Print has no virtual key code of its
// own (F13 sits where it does), so it takes the free code 108 between F14 and F10. The key an ISO
// keyboard has left of Z (or Y) takes the ISO keyboards' own code 10; it types "<" on most
// layouts, US included.
constexpr std::array<KeyMapping, 112> kMappings{{
    {0, KEY_A, XK_a},
    {1, KEY_S, XK_s},
    {2, KEY_D, XK_d},
    {3, KEY_F, XK_f},
    {4, KEY_H, XK_h},
    {5, KEY_G, XK_g},
    {6, KEY_Z, XK_z},
    {7, KEY_X, XK_x},
    {8, KEY_C, XK_c},
    {9, KEY_V, XK_v},
    {10, KEY_102ND, XK_less},
    {11, KEY_B, XK_b},
    {12, KEY_Q, XK_q},
    {13, KEY_W, XK_w},
    {14, KEY_E, XK_e},
    {15, KEY_R, XK_r},
    {16, KEY_Y, XK_y},
    {17, KEY_T, XK_t},
    {18, KEY_1, XK_1},
    {19, KEY_2, XK_2},
    {20, KEY_3, XK_3},
    {21, KEY_4, XK_4},
    {22, KEY_6, XK_6},
    {23, KEY_5, XK_5},
    {24, KEY_EQUAL, XK_equal},
    {25, KEY_9, XK_9},
    {26, KEY_7, XK_7},
    {27, KEY_MINUS, XK_minus},
    {28, KEY_8, XK_8},
    {29, KEY_0, XK_0},
    {30, KEY_RIGHTBRACE, XK_bracketright},
    {31, KEY_O, XK_o},
    {32, KEY_U, XK_u},
    {33, KEY_LEFTBRACE, XK_bracketleft},
    {34, KEY_I, XK_i},
    {35, KEY_P, XK_p},
    {36, KEY_ENTER, XK_Return},
    {37, KEY_L, XK_l},
    {38, KEY_J, XK_j},
    {39, KEY_APOSTROPHE, XK_apostrophe},
    {40, KEY_K, XK_k},
    {41, KEY_SEMICOLON, XK_semicolon},
    {42, KEY_BACKSLASH, XK_backslash},
    {43, KEY_COMMA, XK_comma},
    {44, KEY_SLASH, XK_slash},
    {45, KEY_N, XK_n},
    {46, KEY_M, XK_m},
    {47, KEY_DOT, XK_period},
    {48, KEY_TAB, XK_Tab},
    {49, KEY_SPACE, XK_space},
    {50, KEY_GRAVE, XK_grave},
    {51, KEY_BACKSPACE, XK_BackSpace},
    {53, KEY_ESC, XK_Escape},
    {54, KEY_RIGHTMETA, XK_Super_R},
    {55, KEY_LEFTMETA, XK_Super_L},
    {56, KEY_LEFTSHIFT, XK_Shift_L},
    {57, KEY_CAPSLOCK, XK_Caps_Lock},
    {58, KEY_LEFTALT, XK_Alt_L},
    {59, KEY_LEFTCTRL, XK_Control_L},
    {60, KEY_RIGHTSHIFT, XK_Shift_R},
    {61, KEY_RIGHTALT, XK_Alt_R},
    {62, KEY_RIGHTCTRL, XK_Control_R},
    {64, KEY_F17, XK_F17},
    {65, KEY_KPDOT, XK_KP_Decimal},
    {67, KEY_KPASTERISK, XK_KP_Multiply},
    {69, KEY_KPPLUS, XK_KP_Add},
    {71, KEY_NUMLOCK, XK_Num_Lock},
    {75, KEY_KPSLASH, XK_KP_Divide},
    {76, KEY_KPENTER, XK_KP_Enter},
    {78, KEY_KPMINUS, XK_KP_Subtract},
    {79, KEY_F18, XK_F18},
    {80, KEY_F19, XK_F19},
    {81, KEY_KPEQUAL, XK_KP_Equal},
    {82, KEY_KP0, XK_KP_0},
    {83, KEY_KP1, XK_KP_1},
    {84, KEY_KP2, XK_KP_2},
    {85, KEY_KP3, XK_KP_3},
    {86, KEY_KP4, XK_KP_4},
    {87, KEY_KP5, XK_KP_5},
    {88, KEY_KP6, XK_KP_6},
    {89, KEY_KP7, XK_KP_7},
    {90, KEY_F20, XK_F20},
    {91, KEY_KP8, XK_KP_8},
    {92, KEY_KP9, XK_KP_9},
    {96, KEY_F5, XK_F5},
    {97, KEY_F6, XK_F6},
    {98, KEY_F7, XK_F7},
    {99, KEY_F3, XK_F3},
    {100, KEY_F8, XK_F8},
    {101, KEY_F9, XK_F9},
    {103, KEY_F11, XK_F11},
    {105, KEY_F13, XK_F13},
    {106, KEY_F16, XK_F16},
    {107, KEY_F14, XK_F14},
    {108, KEY_SYSRQ, XK_Print},
    {109, KEY_F10, XK_F10},
    {110, KEY_COMPOSE, XK_Menu},
    {111, KEY_F12, XK_F12},
    {113, KEY_F15, XK_F15},
    {114, KEY_INSERT, XK_Insert},
    {115, KEY_HOME, XK_Home},
    {116, KEY_PAGEUP, XK_Prior},
    {117, KEY_DELETE, XK_Delete},
    {118, KEY_F4, XK_F4},
    {119, KEY_END, XK_End},
    {120, KEY_F2, XK_F2},
    {121, KEY_PAGEDOWN, XK_Next},
    {122, KEY_F1, XK_F1},
    {123, KEY_LEFT, XK_Left},
    {124, KEY_RIGHT, XK_Right},
    {125, KEY_DOWN, XK_Down},
    {126, KEY_UP, XK_Up},
}};

// findByKeyCode() does a binary search, so a row added out of order would make keys impossible to
// find; this stops the build instead. Two rows with the same code would still pass, and the search
// would return the first of them.
static_assert(std::is_sorted(kMappings.begin(), kMappings.end(),
                             [](const KeyMapping& a, const KeyMapping& b) {
                                 return a.keyCode < b.keyCode;
                             }));

// The modifier keys: the flag each stands for alone, and the keys of both sides.
struct ModifierKind {
    std::uint64_t flag;
    std::uint16_t leftKey;
    std::uint16_t rightKey;
};
// These are the unswapped meanings, command being the Super keys. combinationFlag() uses the table
// to recognise a held key of either side and applies the swap itself.
constexpr std::array<ModifierKind, 4> kModifierKeys{{
    {kCommandModifierFlag, KEY_LEFTMETA, KEY_RIGHTMETA},
    {kOptionModifierFlag, KEY_LEFTALT, KEY_RIGHTALT},
    {kControlModifierFlag, KEY_LEFTCTRL, KEY_RIGHTCTRL},
    {kShiftModifierFlag, KEY_LEFTSHIFT, KEY_RIGHTSHIFT},
}};

// In combinations, in the order they are pressed: the flag and the key that posts it.
struct CombinationModifier {
    std::uint64_t flag;
    std::uint16_t key;
};
// The order here becomes the order of DesktopCombination::modifiers, and so the order of pressing.
// Only left-hand keys are used. The fn flag has no entry, which is how fn is dropped from a
// combination.
constexpr std::array<CombinationModifier, 4> kCombinationModifiers{{
    {kControlModifierFlag, KEY_LEFTMETA},
    {kOptionModifierFlag, KEY_LEFTALT},
    {kShiftModifierFlag, KEY_LEFTSHIFT},
    {kCommandModifierFlag, KEY_LEFTCTRL},
}};

const KeyMapping* findByKeyCode(std::uint16_t keyCode) {
    // lower_bound stops at the first code that is not smaller, so the equality test is needed: 52
    // has no row and lands on 53, Escape. The pointer refers to the constant table and stays
    // valid; it is null for an unknown code.
    const auto it = std::lower_bound(
        kMappings.begin(), kMappings.end(), keyCode,
        [](const KeyMapping& mapping, std::uint16_t code) { return mapping.keyCode < code; });
    return it != kMappings.end() && it->keyCode == keyCode ? &*it : nullptr;
}

const KeyMapping* findByEvdevCode(std::uint16_t evdevCode) {
    const auto it = std::find_if(kMappings.begin(), kMappings.end(),
                                 [&](const KeyMapping& m) { return m.evdevCode == evdevCode; });
    return it == kMappings.end() ? nullptr : &*it;
}

// The flag a modifier key stands for by itself (fn for the dictation key), or 0.
std::uint64_t ownFlag(std::uint16_t keyCode) {
    // The codes repeat those of the modifier rows in kMappings and have to stay in step with them.
    // Caps Lock (57) is left out and so is treated as an ordinary key. The flags are not swapped:
    // Ctrl pressed by itself is control, while Ctrl held with another key is stored as command.
    static constexpr std::array<std::pair<std::uint16_t, std::uint64_t>, 9> kOwnFlags{{
        {54, kCommandModifierFlag},
        {55, kCommandModifierFlag},
        {56, kShiftModifierFlag},
        {58, kOptionModifierFlag},
        {59, kControlModifierFlag},
        {60, kShiftModifierFlag},
        {61, kOptionModifierFlag},
        {62, kControlModifierFlag},
        {kFunctionKeyCode, kFunctionModifierFlag},
    }};
    for (const auto& [code, flag] : kOwnFlags) {
        if (code == keyCode) {
            return flag;
        }
    }
    return 0;
}

// The stored flag of a held key in a combination with the given key, or 0 for other keys.
std::uint64_t combinationFlag(std::uint16_t heldKey, std::uint16_t keyCode) {
    for (const auto& kind : kModifierKeys) {
        if (heldKey != kind.leftKey && heldKey != kind.rightKey) {
            continue;
        }
        // Alt held with Tab is stored as command, which combination() turns into Alt again for
        // this key. The test has to come before the general return, which would give the option
        // flag.
        if (kind.flag == kOptionModifierFlag && keyCode == kTabKeyCode) {
            return kCommandModifierFlag;
        }
        // Posting presses Control for command and Super for control; capture swaps them back.
        if (kind.flag == kCommandModifierFlag) {
            return kControlModifierFlag;
        }
        // Ctrl held with C is stored as code 8 with command, and combination() presses
        // KEY_LEFTCTRL for that flag again. Option and shift are not swapped and fall through to
        // their own flag.
        if (kind.flag == kControlModifierFlag) {
            return kCommandModifierFlag;
        }
        return kind.flag;
    }
    return 0;
}

}  // namespace

KeyTable::KeyTable(std::uint16_t dictationKey) : dictationKey_(dictationKey) {}

std::optional<std::uint16_t> KeyTable::evdevCode(std::uint16_t keyCode) const {
    // fn has to be handled first because 63 has no row. The dictation key is returned even if the
    // table does not know it, so a combination with fn as its key can still be posted.
    if (keyCode == kFunctionKeyCode) {
        return dictationKey_;
    }
    const KeyMapping* mapping = findByKeyCode(keyCode);
    return mapping ? std::optional(mapping->evdevCode) : std::nullopt;
}

std::optional<std::uint32_t> KeyTable::keysym(std::uint16_t keyCode) const {
    const KeyMapping* mapping = findByKeyCode(keyCode);
    // fn takes the keysym of the dictation key's row. A dictation key without a row has no keysym
    // here, although evdevCode() still returns its code.
    if (keyCode == kFunctionKeyCode) {
        mapping = findByEvdevCode(dictationKey_);
    }
    return mapping ? std::optional(mapping->keysym) : std::nullopt;
}

std::optional<std::uint16_t> KeyTable::keyCodeForEvdev(std::uint16_t evdevCode) const {
    // The table is asked before the dictation key. With the default, 188, the F18 row matches and
    // the result is 79, not 63; only a dictation key without a row is reported as fn.
    if (const KeyMapping* mapping = findByEvdevCode(evdevCode)) {
        return mapping->keyCode;
    }
    return evdevCode == dictationKey_ ? std::optional(kFunctionKeyCode) : std::nullopt;
}

std::optional<std::uint16_t> KeyTable::keyCodeForKeysym(std::uint32_t keysym) const {
    // The table holds letters by their lower-case keysyms only, so an upper-case one is shifted by
    // the fixed distance between the two ranges. XK_Z becomes XK_z and finds code 6.
    if (keysym >= XK_A && keysym <= XK_Z) {
        keysym += XK_a - XK_A;
    }
    const auto it = std::find_if(kMappings.begin(), kMappings.end(),
                                 [&](const KeyMapping& m) { return m.keysym == keysym; });
    return it == kMappings.end() ? std::nullopt : std::optional(it->keyCode);
}

std::uint16_t KeyTable::keyOn(const desktop::KeyboardLayout* layout, std::uint16_t keyCode,
                              std::uint16_t position) const {
    if (layout == nullptr) {
        return position;
    }
    const auto sym = keysym(keyCode);
    // Characters move between layouts; the modifiers of a combination may too (Control on the
    // Caps Lock key). Function, editing and keypad keys, and the dictation key, stay in place.
    const bool character = sym && *sym > XK_space && *sym <= XK_asciitilde;
    // The left-hand keysyms are enough, because combination() adds no right-hand modifiers.
    const bool modifier = sym && (*sym == XK_Shift_L || *sym == XK_Control_L || *sym == XK_Alt_L ||
                                  *sym == XK_Super_L);
    if (!character && !modifier) {
        return position;
    }
    // If no key of the layout types the symbol, the US position is kept, so a known key always has
    // something to press.
    return layout->keyTyping(*sym, position).value_or(position);
}

std::optional<DesktopCombination> KeyTable::combination(
    std::uint16_t keyCode, std::uint64_t modifierFlags,
    const desktop::KeyboardLayout* layout) const {
    const auto key = evdevCode(keyCode);
    if (!key) {
        return std::nullopt;
    }
    const std::uint64_t flags = modifierFlags & kModifierMask;
    // The flags must be exactly fn. With fn and shift together, F11 goes on as an ordinary key and
    // is pressed with Shift.
    if (keyCode == kF11KeyCode && flags == kFunctionModifierFlag) {
        return DesktopCombination{.showsDesktop = true};
    }
    DesktopCombination result{.key = *key};
    const std::uint64_t own = ownFlag(keyCode);
    for (const auto& modifier : kCombinationModifiers) {
        // A modifier key stored by itself carries its own flag, which must not press a second key.
        // Code 55 with command is the left Super key alone; without this test the command flag
        // would add Ctrl to it.
        if ((flags & modifier.flag) == 0 || modifier.flag == own) {
            continue;
        }
        const bool switcher = keyCode == kTabKeyCode && modifier.flag == kCommandModifierFlag;
        const std::uint16_t press = switcher ? KEY_LEFTALT : modifier.key;
        // Two flags can lead to one key: option and command with Tab both mean Alt, which must be
        // pressed once. A modifier equal to the main key is left out too, as with code 59 and the
        // command flag, where both are the left Ctrl key.
        if (press != *key && std::find(result.modifiers.begin(), result.modifiers.end(), press) ==
                                 result.modifiers.end()) {
            result.modifiers.push_back(press);
        }
    }
    if (layout != nullptr) {
        for (auto& modifier : result.modifiers) {
            // keyOn() takes a stored key code, so the input-event code is translated back first.
            // The result is dereferenced unchecked, which holds because the keys in
            // kCombinationModifiers and the switcher's Alt all have rows; a modifier added there
            // needs one as well.
            modifier = keyOn(layout, *keyCodeForEvdev(modifier), modifier);
        }
        // A lone modifier key is that key wherever it is.
        if (own == 0) {
            result.key = keyOn(layout, keyCode, result.key);
        }
    }
    return result;
}

std::optional<StoredKeyPress> KeyTable::storedKeyPress(
    std::uint16_t evdevCode, std::span<const std::uint16_t> heldKeys) const {
    const auto keyCode = keyCodeForEvdev(evdevCode);
    if (!keyCode) {
        return std::nullopt;
    }
    StoredKeyPress press{*keyCode, ownFlag(*keyCode)};
    for (const std::uint16_t held : heldKeys) {
        // The pressed key may itself be among the held ones and must not count as a modifier of
        // itself. Left Ctrl alone starts with the control flag from ownFlag(); counting it as held
        // would add command through the swap.
        if (held != evdevCode) {
            press.modifierFlags |= combinationFlag(held, *keyCode);
        }
    }
    return press;
}

std::optional<StoredKeyPress> KeyTable::storedKeyPress(
    std::uint16_t evdevCode, std::uint32_t unmodifiedKeysym,
    std::span<const std::uint16_t> heldKeys, const desktop::KeyboardLayout* layout) const {
    // The character decides before the position. On a German layout the key at the US position of
    // Y types z, so the press is stored as code 6, the key of Z.
    auto named = keyCodeForKeysym(unmodifiedKeysym);
    if (!named && layout != nullptr) {
        // A layout without Latin letters: the key as toolkits match shortcuts on it.
        named = keyCodeForKeysym(layout->shortcutKeysym(evdevCode));
    }
    if (named) {
        // The parameter evdevCode hides the method of the same name, hence this->. The named key's
        // own input-event code is handed on, so the overload above finds the row of the character
        // and not that of the pressed position.
        if (const auto key = this->evdevCode(*named)) {
            return storedKeyPress(*key, heldKeys);
        }
    }
    auto press = storedKeyPress(evdevCode, heldKeys);
    // A press known only by its position is accepted only if posting it would press the same key
    // again. If the layout types the row's character on another key, the stored form would trigger
    // that key instead. Without a layout keyOn() returns the position unchanged, so the press is
    // kept.
    if (press && keyOn(layout, press->keyCode, evdevCode) != evdevCode) {
        return std::nullopt;
    }
    return press;
}

std::uint16_t KeyTable::mediaKeyEvdevCode(MediaKey key) {
    switch (key) {
        case MediaKey::soundUp:
            return KEY_VOLUMEUP;
        case MediaKey::soundDown:
            return KEY_VOLUMEDOWN;
        case MediaKey::mute:
            return KEY_MUTE;
        case MediaKey::play:
            return KEY_PLAYPAUSE;
        case MediaKey::next:
            return KEY_NEXTSONG;
        case MediaKey::previous:
            return KEY_PREVIOUSSONG;
    }
    // Reached by a value that is no enumerator, such as 3 cast from a stored number; it acts as
    // play/pause.
    return KEY_PLAYPAUSE;
}

std::span<const KeyMapping> KeyTable::mappings() {
    // The span refers to a constant with static storage, so callers may keep it.
    return kMappings;
}

}  // namespace farvox::automation
