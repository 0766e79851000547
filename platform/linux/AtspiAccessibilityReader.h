#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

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

// A top-level window of another application that the accessibility bus shows in the ACTIVE
// state: the window the user works in, where the desktop names no active window itself.
struct AccessibleActiveWindow {
    // Stable while the window lives: a hash of its address on the bus.
    std::uint64_t identity = 0;
    // The process of its application, as the bus daemon knows the application's connection.
    std::int32_t processId = 0;
    // The window's accessible name, its title for most toolkits.
    std::string name;
    friend bool operator==(const AccessibleActiveWindow&, const AccessibleActiveWindow&) = default;
};

// The active window on the accessibility bus, read on the reader's thread; none when the bus
// does not answer or no other application's window is active. This program's own windows are
// never asked (they answer the bus on the main thread, which may be the one waiting here).
std::optional<AccessibleActiveWindow> readAtspiActiveWindow();

}  // namespace farvox::linux_desktop
