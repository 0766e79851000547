#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/desktop/ApplicationCatalog.h"
#include "platform/linux/WaylandWindowSystem.h"

namespace farvox::linux_desktop {

// The desktop's applications on Wayland through GIO's desktop entries. A window names its
// application by its app-id (matched to the installed entries as desktopIdForAppId does); a
// process by the unit the desktop started it in, by the entry GIO launched it from, or by its
// program. The process of the window in front is the one the window system names (the
// accessibility bus), else the entry's process where the entry runs exactly one on this
// program's compositor, else none: the application is told all the same. The processes of
// another compositor (their WAYLAND_DISPLAY names another socket) are another desktop's and are
// left out; of an entry's processes, the one this catalog started answers first, then one on this
// program's compositor. Opening an entry with a window listed brings that window to the front; an
// entry whose application runs without a window the compositor lists starts no second instance
// unless it is D-Bus activatable (GIO then hands the request to the running one). Launching passes
// an activation token when one can be had, so that the compositor lets the application take the
// focus. Opening happens on the serial queue "Farvox.applications", which also calls the
// completions. Safe to call from any thread. `activationToken` asks for a token for the application
// of the given desktop-file ID; none when there is none to be had.
std::unique_ptr<desktop::ApplicationCatalog> makeWaylandApplicationCatalog(
    WaylandWindowSystem& windows, std::string ownIdentity,
    std::function<std::optional<std::string>(const std::string&)> activationToken = {});

}  // namespace farvox::linux_desktop
