#pragma once

#include <memory>
#include <string>

#include "platform/core/Clock.h"
#include "platform/desktop/KeyEventPoster.h"

namespace farvox::linux_desktop {

// A poster for Wayland compositors that offer the virtual keyboard protocol
// (zwp_virtual_keyboard_manager_v1: sway, Hyprland, river) or why there is none.
struct WaylandKeyPosterOpening {
    // None when the compositor cannot be reached or offers no virtual keyboard.
    std::unique_ptr<desktop::KeyEventPoster> poster;
    // Why there is no poster, for the log and the unavailable state; empty with a poster.
    std::string unavailableReason;
};

// Key events through a virtual keyboard of the compositor's first seat. The keyboard carries
// an XKB keymap of the user's layout (the XKB_DEFAULT_* variables, else the system's default),
// whose keycodes are the Linux input-event codes plus 8; the modifier state follows the keys as
// they go down and up. Pointer motion, clicks and the wheel have no such protocol here: they
// answer false and no position. Opens its own connection to `display` (a socket name or path),
// or to $WAYLAND_DISPLAY when it is empty.
WaylandKeyPosterOpening makeWaylandVirtualKeyboardPoster(const core::Clock& clock,
                                                         const std::string& display = {});

}  // namespace farvox::linux_desktop
