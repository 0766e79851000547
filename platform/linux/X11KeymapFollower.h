#pragma once

#include <memory>
#include <string>

#include "platform/desktop/KeyboardLayout.h"

namespace farvox::linux_desktop {

// The keyboard of an X display through XKB, on a connection of its own to `display` (or
// $DISPLAY): its keymap with every layout, and the layout active now. The display tells every
// change as it happens (a layout switch, setxkbmap, a typing tool lending itself a keycode); what
// has arrived is read when the layout is asked for, and by the Qt event loop of the thread that
// made it. None when the display cannot be opened or has no XKB.
std::unique_ptr<desktop::KeymapFollower> makeX11KeymapFollower(const std::string& display = {});

}  // namespace farvox::linux_desktop
