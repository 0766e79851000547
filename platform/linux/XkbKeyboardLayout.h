#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/desktop/KeyboardLayout.h"

struct xkb_keymap;

namespace farvox::linux_desktop {

// What each key of an XKB keymap types: the keysyms of every level of every layout, with
// `activeGroup` the active layout.
desktop::KeyboardLayout keyboardLayoutOf(xkb_keymap* keymap, std::uint32_t activeGroup = 0);

// The layout that XKB's rule names compile to ("de"; "us" with the variant "dvorak"). Empty names
// stand for the XKB_DEFAULT_* variables of the environment, else the system's default. None when
// they compile to nothing.
std::shared_ptr<const desktop::KeyboardLayout> keyboardLayoutOfNames(
    const std::string& layout = {}, const std::string& variant = {});

}  // namespace farvox::linux_desktop
