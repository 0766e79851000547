#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "platform/core/Scheduler.h"
#include "platform/desktop/KeyEventPoster.h"

namespace farvox::linux_desktop {

// Where the desktop portal's key poster keeps its grant and which bus it asks.
struct PortalPlaces {
    // Our state folder ($XDG_STATE_HOME/Farvox): the restore token of the last granted session
    // is kept there, owner-only, and offered at the next start so the user grants it once.
    std::filesystem::path stateFolder;
    // The bus the portal answers on; empty: the session bus.
    std::string busAddress;
};

// The file in the state folder that holds the restore token.
inline constexpr const char* kPortalRestoreTokenFile = "remote-desktop-token";

// Why the desktop portal cannot give a keyboard; empty when it can. "no_portal": its service is
// not on the bus (neither owned nor startable); "no_remote_desktop": the portal runs but the
// desktop's backend offers no RemoteDesktop (sway's and Hyprland's portals, for one);
// "no_portal_keyboard": it offers one without a keyboard. Asks the bus daemon, then the portal
// for the interface's AvailableDeviceTypes, which may start the portal.
std::string remoteDesktopPortalUnavailableReason(const std::string& busAddress = {});

// The poster of GNOME and KDE sessions: a RemoteDesktop session of the desktop portal with the
// keyboard (CreateSession, SelectDevices persisting the grant, Start), whose keys go out as
// NotifyKeyboardKeycode with their input-event codes (state 1 down, 0 up). The session is set up
// in the background on `mainQueue`, whose thread turns the Qt event loop: each portal request
// answers later through its Response signal, and the user may be asked first. postKeys fails
// until the session has started, and for good once the portal refused it, closed it or failed
// ("portal_starting", "portal_refused", "portal_session_closed", "portal_error"...); `changed`
// hears every such change on `mainQueue`. postKeys sends without waiting for the portal; the
// calls of one batch reach it in order.
std::unique_ptr<desktop::KeyEventPoster> makePortalKeyEventPoster(
    const core::Clock& clock, core::Scheduler& mainQueue, PortalPlaces places,
    std::function<void(const desktop::PostingBackend&)> changed = {});

}  // namespace farvox::linux_desktop
