#pragma once

#include <memory>
#include <string>

#include "platform/desktop/KeyboardLayout.h"

namespace farvox::linux_desktop {

// The keymap a Wayland compositor gives its clients and its active layout, followed on a
// connection of its own to `display` (or $WAYLAND_DISPLAY). The compositor hands over the keymap of
// the keyboard that typed last, virtual keyboards included, and the layout with each change of
// modifiers. Nothing waits on the compositor (a stalled one would freeze the caller): what has
// arrived is read when the layout is asked for, and by the Qt event loop of the thread that made
// it. Until then, the XKB_DEFAULT_* variables' layout, else the system's default.
class WaylandKeymapFollower : public desktop::KeymapFollower {
  public:
    // The keymap's text as the compositor sent it; none before it has.
    virtual std::shared_ptr<const std::string> keymapText() = 0;
    // The same, waiting for the compositor's answers first (a client that takes the keyboard is
    // sent the keymap at once): for a virtual keyboard about to be made, which would otherwise
    // be the keyboard whose keymap the compositor hands on. None when no keyboard has one.
    virtual std::shared_ptr<const std::string> awaitKeymapText() = 0;
};

std::unique_ptr<WaylandKeymapFollower> makeWaylandKeymapFollower(const std::string& display = {});

}  // namespace farvox::linux_desktop
