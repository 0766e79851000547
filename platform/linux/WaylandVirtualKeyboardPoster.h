#pragma once

#include <memory>
#include <string>

#include "platform/core/Clock.h"
#include "platform/desktop/KeyEventPoster.h"
#include "platform/linux/KeyPosterOpening.h"
#include "platform/linux/WaylandKeymapFollower.h"

namespace farvox::linux_desktop {

// Key events through a virtual keyboard of the compositor's first seat. The keyboard carries the
// session's keymap as `sessionKeymap` follows it, taken again before keys when it has changed,
// and posts in its active layout; until the compositor has sent one (and without a follower),
// the keymap of the XKB_DEFAULT_* variables, else the system's default. Pointer motion, clicks and
// the wheel have no such protocol here: they answer false and no position. Opens its own connection
// to `display` (a socket name or path), or to $WAYLAND_DISPLAY when it is empty. Without one, the
// reason is one of "no_wayland_display", "wayland_unreachable", "no_virtual_keyboard", "no_seat",
// "no_keymap", "keymap_refused" and "virtual_keyboard_refused".
KeyPosterOpening makeWaylandVirtualKeyboardPoster(const core::Clock& clock,
                                                  const std::string& display = {},
                                                  WaylandKeymapFollower* sessionKeymap = nullptr);

}  // namespace farvox::linux_desktop
