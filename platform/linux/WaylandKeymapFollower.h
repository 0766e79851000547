#pragma once

#include <memory>
#include <string>

#include "platform/desktop/KeyboardLayout.h"

namespace farvox::linux_desktop {

// The keymap a Wayland compositor gives its clients' keyboards, followed on a connection of its own
// to `display` (or $WAYLAND_DISPLAY when it is empty). A compositor hands every client the keymap
// of the keyboard that typed last, virtual keyboards included, each with keycodes of its own.
// Nothing ever waits on the compositor (a stalled one would freeze the caller): what has arrived is
// read whenever the layout is asked for, and as it arrives while a Qt event loop turns on the
// thread that made the follower. Until the compositor's keymap is here, and where no compositor
// answers, the layout is the one of the XKB_DEFAULT_* variables.
std::unique_ptr<desktop::KeymapFollower> makeWaylandKeymapFollower(const std::string& display = {});

}  // namespace farvox::linux_desktop
