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
// program. The process of the window in front is the one the accessibility bus names, else the
// entry's where it runs exactly one on this compositor, else none. Processes of another compositor
// (another WAYLAND_DISPLAY) are left out. Opening an entry with a listed window brings it to the
// front; one running without a listed window starts no second instance unless it is D-Bus
// activatable. Launching passes an activation token when one can be had, so the compositor lets
// the application take the focus. Opening runs on the serial queue "Farvox.applications", which
// also calls the completions. Safe from any thread.
std::unique_ptr<desktop::ApplicationCatalog> makeWaylandApplicationCatalog(
    WaylandWindowSystem& windows, std::string ownIdentity,
    std::function<std::optional<std::string>(const std::string&)> activationToken = {});

}  // namespace farvox::linux_desktop
