#pragma once

#include <memory>
#include <string>

#include "platform/desktop/ApplicationCatalog.h"
#include "platform/desktop/WindowSystem.h"

namespace farvox::linux_desktop {

// The desktop's applications through GIO's desktop entries: installed entries from the
// XDG data folders, launching through GIO (which gives the process), and the running instances
// found by their windows' WM_CLASS and process. Opening an entry whose application runs asks the
// window system to activate one of its windows instead of starting another; opening happens on a
// serial queue of its own, "Farvox.applications", which also calls the completions.
// Safe to call from any thread, as the interface asks: GIO's desktop-entry lookups take their own
// lock, the window classes and the launched processes are kept under the catalog's, and the
// window system is thread-safe itself. `ownIdentity` is this application's desktop-file ID;
// `display` the X display to read the windows of and to start applications on ($DISPLAY when
// empty).
std::unique_ptr<desktop::ApplicationCatalog> makeGioApplicationCatalog(
    desktop::WindowSystem& windows, std::string ownIdentity, const std::string& display = {});

}  // namespace farvox::linux_desktop
