#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/desktop/Geometry.h"

namespace farvox::desktop {

// A top-level window of the desktop, as the window system names it.
using WindowId = std::uint64_t;

// The window that has the keyboard focus and the process that owns it.
struct FrontmostWindow {
    WindowId window = 0;
    std::optional<std::int32_t> processId;  // none when the window does not say
    friend bool operator==(const FrontmostWindow&, const FrontmostWindow&) = default;
};

// One window shown on screen. Layer 0 holds the ordinary application windows; panels, docks,
// menus, tool windows and the like lie on other layers; the desktop itself is never listed.
// Fields the window system could not read are left empty.
struct WindowListEntry {
    WindowId window = 0;
    std::optional<std::int32_t> ownerProcessId;
    std::optional<int> layer;
    std::optional<Rect> bounds;
    friend bool operator==(const WindowListEntry&, const WindowListEntry&) = default;
};

inline constexpr int kOrdinaryWindowLayer = 0;

// The desktop's windows: which one is in front, where they are, and the few requests the
// application makes of the window manager. Thread-safe.
class WindowSystem {
  public:
    virtual ~WindowSystem() = default;

    // None when no window has the focus.
    virtual std::optional<FrontmostWindow> frontmostWindow() = 0;
    // The window's frame on the desktop; none when it cannot be read.
    virtual std::optional<Rect> windowFrame(WindowId window) = 0;
    // The windows shown on screen, front to back; none when the list cannot be read.
    virtual std::optional<std::vector<WindowListEntry>> onScreenWindows() = 0;

    // Whether the desktop is shown with every window out of the way.
    virtual bool isShowingDesktop() = 0;
    // Asks the window manager to show the desktop or to bring the windows back; false when the
    // request could not be made.
    virtual bool setShowingDesktop(bool showing) = 0;
    // A Wayland compositor lets no program show the desktop: setShowingDesktop always fails.
    virtual bool canShowDesktop() { return true; }
    // Asks the window manager to raise the window and give it the focus.
    virtual bool activateWindow(WindowId window) = 0;
};

}  // namespace farvox::desktop
