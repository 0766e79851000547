#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace farvox::linux_desktop {

// What names an installed desktop entry besides its ID: the window class it declares
// (StartupWMClass) and the file name of the program its Exec line starts.
struct DesktopEntryKeys {
    std::string desktopId;
    std::string startupWmClass;
    std::string executable;
};

// The installed entry a Wayland app-id names, tried in this order: the desktop-file ID itself
// (also with a ".desktop" suffix), the ID in any case, the declared window class in any case,
// then, only where a single entry fits, the last part of a reverse-DNS ID ("gedit" for
// "org.gnome.gedit") or the program's file name. Where several entries fit one step, the first
// by ID. None when nothing fits.
std::optional<std::string> desktopIdForAppId(std::string_view appId,
                                             const std::vector<DesktopEntryKeys>& entries);

// The application ID in a process's control-group lines (the text of /proc/<pid>/cgroup) where
// the desktop started it in a unit of its own, as freedesktop desktops name them:
// "app[-<launcher>]-<ID>-<random>.scope" or "app[-<launcher>]-<ID>[@<random>].service", with
// "-" in the ID escaped as "\x2d". None for other units.
std::optional<std::string> applicationIdFromCgroup(std::string_view cgroupText);

// The file name of the program an Exec line starts ("/usr/bin/env A=1 foo %U" names "foo");
// empty when there is none or it is an interpreter or launcher that many applications' processes
// run ("python3 app.py", "flatpak run ...").
std::string executableOfExecLine(std::string_view exec);

}  // namespace farvox::linux_desktop
