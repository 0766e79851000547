#pragma once

#include <memory>
#include <string>

#include "platform/core/Clock.h"
#include "platform/desktop/KeyEventPoster.h"

namespace farvox::linux_desktop {

// The poster of an X display, through the XTest extension: key events by keycode (the Linux
// input-event code plus 8, as X servers with the evdev keycodes number them), pointer motion,
// the left button and the wheel (buttons 4 and 5). Opens its own connection to `display`, or to
// $DISPLAY when it is empty. None when the display cannot be opened or has no XTest.
std::unique_ptr<desktop::KeyEventPoster> makeXcbKeyEventPoster(const core::Clock& clock,
                                                               const std::string& display = {});

}  // namespace farvox::linux_desktop
