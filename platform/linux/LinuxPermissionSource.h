#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/Scheduler.h"
#include "platform/desktop/PermissionSource.h"

namespace farvox::linux_desktop {

// Where the permissions are read from.
struct PermissionPlaces {
    // Folders whose hidraw* and event* nodes the remote shows up as.
    std::vector<std::filesystem::path> deviceFolders{"/dev", "/dev/input"};
    // The kernel's device classes: <sysfsClasses>/{hidraw,input}/<node>/device leads to the HID
    // device the node belongs to, named like 0005:2717:32B8.0001 for the remote.
    std::filesystem::path sysfsClasses{"/sys/class"};
    // Our udev rule, in the places udev reads rules from: with the rule installed, the remote's
    // nodes become ours once it is plugged in.
    std::vector<std::filesystem::path> udevRules{"/etc/udev/rules.d/70-farvox-remote.rules",
                                                 "/usr/lib/udev/rules.d/70-farvox-remote.rules",
                                                 "/lib/udev/rules.d/70-farvox-remote.rules"};
    // The X display whose synthetic input is checked ($DISPLAY when empty).
    std::string display;
    // The backend of synthetic input and whether it can post, where the X display does not
    // decide it (on Wayland: the chosen key poster). Called on the permissions' queue.
    std::function<desktop::PostingBackend()> syntheticInput;
    // How long a bus peer may take to answer before its probe counts as timed out.
    int busTimeoutMilliseconds = 2000;
};

// Reads the permissions once, blocking: Bluetooth is granted with a switched-on adapter, denied
// when BlueZ refuses us (AccessDenied), and otherwise unavailable with what is missing; input
// monitoring is granted when one of the voice remote's hidraw or event nodes can be read (another
// device's does not count) or our udev rule is installed; accessibility is granted when the AT-SPI
// bus is enabled and synthetic input is available (`syntheticInput`, else XTest, whose backend is
// "xtest", unavailable with "no_xtest"). A probe whose bus peer does not answer in time keeps the
// `previous` reading (its default without one), so a slow peer never flips a permission back and
// forth. Needs a QCoreApplication; callable from any thread.
desktop::PermissionSnapshot readLinuxPermissions(
    const PermissionPlaces& places = {},
    const std::optional<desktop::PermissionSnapshot>& previous = std::nullopt);

// The permission source of the application: readLinuxPermissions on the serial queue
// "Farvox.permissions", each reading over the one before, published on `mainQueue`. It reads
// again by itself whenever the session's accessibility bus announces that IsEnabled or
// ScreenReaderEnabled changed (on the session bus, through Qt DBus: the thread that makes the
// source must run a Qt event loop).
std::unique_ptr<desktop::PermissionSource> makeLinuxPermissionSource(core::Scheduler& mainQueue,
                                                                     PermissionPlaces places = {});

}  // namespace farvox::linux_desktop
