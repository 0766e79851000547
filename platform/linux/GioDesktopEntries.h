#pragma once

// What the application catalogs of X11 and Wayland share of GIO's desktop entries: looking an
// entry up by its desktop-file ID, reading IDs back, launching, and whether a process runs.
#include <gio/gdesktopappinfo.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/desktop/ApplicationCatalog.h"
#include "platform/linux/DesktopEntryMatching.h"

namespace farvox::linux_desktop {

inline constexpr const char* kApplicationsErrorDomain = "farvox.applications";
inline constexpr long long kNotInstalled = 1;

struct GObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
using DesktopAppInfo = std::unique_ptr<GDesktopAppInfo, GObjectUnref>;

// Only names of entries in the data folders' applications/ trees: never a path.
DesktopAppInfo lookUpDesktopEntry(const std::string& desktopId);
// The entry's desktop-file ID without the ".desktop" suffix.
std::string desktopIdOf(GAppInfo* info);
// The installed entries, as the catalogs list them.
std::vector<desktop::InstalledApplication> installedDesktopEntries();
// The installed entry with exactly this ID, as the catalogs name it; none when there is none.
std::optional<desktop::InstalledApplication> installedDesktopEntry(const std::string& desktopId);
// Every installed entry with what names it besides its ID.
std::vector<DesktopEntryKeys> installedDesktopEntryKeys();
// A process that still runs (not gone, not a zombie).
bool processIsAlive(std::int32_t processId);
// The error of an entry that is not installed.
desktop::OpenApplicationResult notInstalled(const std::string& desktopId);

// Starts the entry through GIO with these variables set for it; the result holds its process
// (none when GIO does not say) or GIO's error.
desktop::OpenApplicationResult launchDesktopEntry(
    GDesktopAppInfo* info, const std::vector<std::pair<std::string, std::string>>& variables);

}  // namespace farvox::linux_desktop
