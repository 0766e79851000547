#pragma once

#include <memory>
#include <string>

#include "platform/core/Clock.h"
#include "platform/desktop/KeyEventPoster.h"
#include "platform/linux/KeyPosterOpening.h"

namespace farvox::linux_desktop {

// Key events through a virtual keyboard of the compositor's first seat. The keyboard carries
// an XKB keymap of the user's layout (the XKB_DEFAULT_* variables, else the system's default),
// keycodes being input-event codes plus 8. Pointer motion, clicks and the wheel have no such
// protocol here: they answer false and no position. Opens its own connection to `display` (a
// socket name or path), or to $WAYLAND_DISPLAY when it is empty. Without one, the reason is one
// of "no_wayland_display", "wayland_unreachable", "no_virtual_keyboard", "no_seat", "no_keymap",
// "keymap_refused" and "virtual_keyboard_refused".
KeyPosterOpening makeWaylandVirtualKeyboardPoster(const core::Clock& clock,
                                                  const std::string& display = {});

}  // namespace farvox::linux_desktop
