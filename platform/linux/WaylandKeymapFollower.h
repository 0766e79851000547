#pragma once

#include <memory>
#include <string>

#include "platform/desktop/KeyboardLayout.h"

namespace farvox::linux_desktop {

// The keymap a Wayland compositor gives its clients, followed on a connection of its own to
// `display` (or $WAYLAND_DISPLAY). The compositor hands over the keymap of the keyboard that typed
// last, virtual keyboards included. Nothing waits on the compositor (a stalled one would freeze the
// caller): what has arrived is read when the layout is asked for, and by the Qt event loop of the
// thread that made it. Until then, the XKB_DEFAULT_* variables' layout.
std::unique_ptr<desktop::KeymapFollower> makeWaylandKeymapFollower(const std::string& display = {});

}  // namespace farvox::linux_desktop
