#pragma once

#include <memory>
#include <string>

#include "platform/desktop/WindowSystem.h"

namespace farvox::linux_desktop {

// The windows of an X display as the window manager describes them through EWMH: the active
// window, the client list in stacking order, each window's process, type and state, and the
// show-desktop and activation requests. Without a window manager it falls back to the input
// focus and the root window's children. Opens its own connection to `display`, or to $DISPLAY
// when it is empty; none when the display cannot be opened.
std::unique_ptr<desktop::WindowSystem> makeEwmhWindowSystem(const std::string& display = {});

}  // namespace farvox::linux_desktop
