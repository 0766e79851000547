#pragma once

#include <optional>
#include <string>

namespace farvox::linux_desktop {

// What "accessibility" means on this desktop: the session's AT-SPI switch is on and synthetic
// input is available. The permission source and the accessibility reader both ask these, so the
// permissions page and the text-field finder never disagree. Both may block briefly (a session
// bus call, an X connection): never call them on the main thread.

// org.a11y.Status IsEnabled on the session bus; none when the bus does not answer within
// `timeoutMilliseconds`, so the caller can keep what it read before.
std::optional<bool> readAccessibilityBusEnabled(int timeoutMilliseconds);
// The same, with a time-out of two seconds read as off.
bool accessibilityBusEnabled();
// The XTest extension on `display` (the environment's DISPLAY when empty).
bool hasSyntheticInput(const std::string& display = {});

}  // namespace farvox::linux_desktop
