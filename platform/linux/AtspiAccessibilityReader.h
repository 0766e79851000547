#pragma once

#include <functional>
#include <memory>

#include "platform/desktop/AccessibilityReader.h"

namespace farvox::linux_desktop {

// The accessibility trees of the desktop over AT-SPI2 (libatspi). Every libatspi call runs on
// one thread of the process, the queue "Farvox.accessibility", which also keeps the focused
// element up to date from the bus's focus events; readers made by this function share it.
// Available when the session's accessibility is enabled, its bus answers and synthetic input is
// available: `syntheticInput` says so (the key poster of a Wayland session), or else the X
// display ($DISPLAY) has the XTest extension.
std::unique_ptr<desktop::AccessibilityReader> makeAtspiAccessibilityReader(
    std::function<bool()> syntheticInput = {});

}  // namespace farvox::linux_desktop
