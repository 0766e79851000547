#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/desktop/WindowSystem.h"
#include "platform/linux/AtspiAccessibilityReader.h"

namespace farvox::linux_desktop {

// A toplevel window as a Wayland compositor lists it to a task bar.
struct WaylandToplevel {
    desktop::WindowId window = 0;
    std::string appId;
    std::string title;
    bool activated = false;
    friend bool operator==(const WaylandToplevel&, const WaylandToplevel&) = default;
};

// The windows of a Wayland session. Wayland shows a client nothing of the other clients'
// windows unless the compositor offers a protocol for it:
// - where it offers wlr-foreign-toplevel (sway, Hyprland, river, labwc), the toplevels with
//   their app-id, title and activated state, kept up to date on a connection and a thread of
//   their own ("Farvox.wayland-windows", which waits on the display's socket), and activating
//   one through the compositor on its first seat;
// - where it offers xdg-activation, tokens for the applications this program starts;
// - elsewhere (GNOME, KDE), the active window from the accessibility bus, which nothing can
//   activate.
// The process of the front window comes from the accessibility bus; a window of this program's
// own app-id is this process. Window frames, the list of windows on screen with their places and
// showing the desktop have no Wayland protocol: they answer none and false.
class WaylandWindowSystem : public desktop::WindowSystem {
  public:
    // The toplevels as the compositor lists them, oldest first; empty without wlr-foreign-toplevel.
    virtual std::vector<WaylandToplevel> toplevels() = 0;
    // Whether the compositor lists its toplevels.
    virtual bool listsToplevels() const = 0;
    // A token of the compositor's xdg-activation for starting the application of this app-id,
    // which lets its first window take the focus where the compositor allows it; none where the
    // compositor gives none.
    virtual std::optional<std::string> activationToken(const std::string& appId) = 0;
    // Why the window system does less than the X11 one, for the runtime log:
    // "no_foreign_toplevel" and/or "no_global_geometry".
    virtual std::string degradedReason() const = 0;
};

struct WaylandWindowSystemOptions {
    // The compositor's socket (a name or a path); $WAYLAND_DISPLAY when empty.
    std::string display;
    // The app-id this program's own windows carry (its desktop-file ID).
    std::string ownAppId;
    // The active window on the accessibility bus; none when there is no such source.
    std::function<std::optional<AccessibleActiveWindow>()> activeAccessibleWindow;
};

// Never null: without a compositor that answers, only the accessibility bus is asked.
std::unique_ptr<WaylandWindowSystem> makeWaylandWindowSystem(WaylandWindowSystemOptions options);

}  // namespace farvox::linux_desktop
