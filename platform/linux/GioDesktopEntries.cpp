/*
 * Wraps GIO's desktop entries for the rest of the platform code: looking entries up, listing them
 * and launching them, and telling whether a process still runs. IDs are passed around without the
 * ".desktop" suffix; lookUpDesktopEntry adds it and desktopIdOf takes it off. No state is kept, so
 * listings show what GIO reports at that moment.
 */
#include "platform/linux/GioDesktopEntries.h"

#include <signal.h>

#include <fstream>

namespace farvox::linux_desktop {
namespace {

constexpr const char* kSuffix = ".desktop";

// Called by GIO during the launch, with the address of the launching function's local variable as
// data.
void rememberPid(GDesktopAppInfo*, GPid pid, gpointer data) {
    *static_cast<std::int32_t*>(data) = static_cast<std::int32_t>(pid);
}

}  // namespace

DesktopAppInfo lookUpDesktopEntry(const std::string& desktopId) {
    // An ID is a name and not a path, so anything with a slash is refused before GIO sees it.
    if (desktopId.empty() || desktopId.find('/') != std::string::npos) {
        return nullptr;
    }
    return DesktopAppInfo(g_desktop_app_info_new((desktopId + kSuffix).c_str()));
}

std::string desktopIdOf(GAppInfo* info) {
    std::string id = g_app_info_get_id(info) ? g_app_info_get_id(info) : "";
    const std::string suffix(kSuffix);
    // The strict comparison leaves an ID that is nothing but the suffix as it is. An entry without
    // an ID gives an empty string.
    if (id.size() > suffix.size() && id.ends_with(suffix)) {
        id.erase(id.size() - suffix.size());
    }
    return id;
}

std::optional<desktop::InstalledApplication> installedDesktopEntry(const std::string& desktopId) {
    const auto info = lookUpDesktopEntry(desktopId);
    if (!info) {
        return std::nullopt;
    }
    return desktop::InstalledApplication{desktopId, g_app_info_get_name(G_APP_INFO(info.get()))};
}

std::vector<desktop::InstalledApplication> installedDesktopEntries() {
    std::vector<desktop::InstalledApplication> result;
    GList* all = g_app_info_get_all();
    for (GList* item = all; item; item = item->next) {
        auto* info = G_APP_INFO(item->data);
        if (G_IS_DESKTOP_APP_INFO(info)) {
            result.push_back({desktopIdOf(info), g_app_info_get_name(info)});
        }
    }
    g_list_free_full(all, g_object_unref);
    return result;
}

std::vector<DesktopEntryKeys> installedDesktopEntryKeys() {
    std::vector<DesktopEntryKeys> result;
    GList* all = g_app_info_get_all();
    for (GList* item = all; item; item = item->next) {
        auto* info = G_APP_INFO(item->data);
        if (G_IS_DESKTOP_APP_INFO(info)) {
            // GIO returns null for a missing key, and a std::string must not be built from null.
            const char* windowClass =
                g_desktop_app_info_get_startup_wm_class(G_DESKTOP_APP_INFO(info));
            const char* exec = g_app_info_get_commandline(info);
            result.push_back({desktopIdOf(info), windowClass ? windowClass : "",
                              exec ? executableOfExecLine(exec) : ""});
        }
    }
    g_list_free_full(all, g_object_unref);
    return result;
}

bool processIsAlive(std::int32_t processId) {
    // Signal 0 sends nothing and only tests whether the process can be signalled. Zero and
    // negative numbers would address process groups.
    if (processId <= 0 || ::kill(processId, 0) != 0) {
        return false;
    }
    std::ifstream stat("/proc/" + std::to_string(processId) + "/stat");
    std::string line;
    std::getline(stat, line);
    // The command name stands in parentheses and may contain ")" itself, so the last one counts.
    // In "812 (a) b) Z 1" it is at 9, and the state at 11 is Z: a zombie, which has ended but is
    // not yet reaped. An unreadable file counts as alive.
    const auto close = line.rfind(')');
    return close == std::string::npos || close + 2 >= line.size() || line[close + 2] != 'Z';
}

desktop::OpenApplicationResult notInstalled(const std::string& desktopId) {
    return {std::nullopt, desktop::OpenApplicationError{kApplicationsErrorDomain, kNotInstalled,
                                                        "no installed entry " + desktopId}};
}

desktop::OpenApplicationResult launchDesktopEntry(
    GDesktopAppInfo* info, const std::vector<std::pair<std::string, std::string>>& variables) {
    GAppLaunchContext* context = g_app_launch_context_new();
    for (const auto& [name, value] : variables) {
        g_app_launch_context_setenv(context, name.c_str(), value.c_str());
    }
    // Stays 0 when GIO starts the application without spawning it, as with D-Bus activation. That
    // is still a success, returned without a process.
    std::int32_t processId = 0;
    GError* error = nullptr;
    const bool launched = g_desktop_app_info_launch_uris_as_manager(
        info, nullptr, context, G_SPAWN_SEARCH_PATH, nullptr, nullptr, rememberPid, &processId,
        &error);
    g_object_unref(context);
    if (!launched) {
        // The message is copied here, before the error that owns it is freed.
        desktop::OpenApplicationError failure{
            error ? g_quark_to_string(error->domain) : kApplicationsErrorDomain,
            error ? error->code : 0, error ? error->message : "launch failed"};
        g_clear_error(&error);
        return {std::nullopt, failure};
    }
    return {processId > 0 ? std::optional(processId) : std::nullopt, std::nullopt};
}

}  // namespace farvox::linux_desktop
