#include "platform/linux/WaylandApplicationCatalog.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <set>
#include <utility>

#include "platform/core/SerialQueue.h"
#include "platform/linux/GioDesktopEntries.h"

namespace farvox::linux_desktop {
namespace {

// At most this much of a /proc file is read.
constexpr std::size_t kProcFileLimit = 64 * 1024;

std::string procFile(std::int32_t processId, const char* name) {
    std::ifstream file("/proc/" + std::to_string(processId) + "/" + name, std::ios::binary);
    std::string text(kProcFileLimit, '\0');
    file.read(text.data(), std::streamsize(text.size()));
    text.resize(std::size_t(file.gcount()));
    return text;
}

// The value of a variable in a process's environment; empty when it is not set.
std::string environmentVariable(const std::string& environment, std::string_view name) {
    std::size_t start = 0;
    while (start < environment.size()) {
        const auto end = std::min(environment.find('\0', start), environment.size());
        const std::string_view entry(environment.data() + start, end - start);
        if (entry.size() > name.size() && entry.starts_with(name) && entry[name.size()] == '=') {
            return std::string(entry.substr(name.size() + 1));
        }
        start = end + 1;
    }
    return {};
}

// A variable of this process's environment; empty when it is not set.
std::string variable(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// The compositor socket a WAYLAND_DISPLAY names: a path, or a name in the runtime folder; empty
// when it names none.
std::string waylandSocket(const std::string& display, const std::string& runtimeFolder) {
    if (display.empty() || display.front() == '/') {
        return display;
    }
    return runtimeFolder.empty() ? std::string() : runtimeFolder + "/" + display;
}

// Whether two sockets are the same compositor's: one file (also reached through another path),
// else one path.
bool sameSocket(const std::string& a, const std::string& b) {
    struct stat first {};
    struct stat second {};
    if (::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0) {
        return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
    }
    return std::filesystem::path(a).lexically_normal() ==
           std::filesystem::path(b).lexically_normal();
}

std::optional<std::int32_t> parentOf(std::int32_t processId) {
    const auto stat = procFile(processId, "stat");
    const auto close = stat.rfind(')');
    int parent = 0;
    if (close == std::string::npos ||
        std::sscanf(stat.c_str() + close + 1, " %*c %d", &parent) != 1) {
        return std::nullopt;
    }
    return parent;
}

// The installed entry a process belongs to: the unit the desktop started it in, the entry GIO
// launched this very process from, else its program.
std::optional<std::string> entryOfProcess(std::int32_t processId,
                                          const std::vector<DesktopEntryKeys>& keys) {
    const auto installed = [&](const std::string& id) -> std::optional<std::string> {
        if (std::any_of(keys.begin(), keys.end(),
                        [&](const auto& entry) { return entry.desktopId == id; })) {
            return id;
        }
        return desktopIdForAppId(id, keys);
    };
    if (const auto unit = applicationIdFromCgroup(procFile(processId, "cgroup"))) {
        if (auto found = installed(*unit)) {
            return found;
        }
    }
    const auto environment = procFile(processId, "environ");
    const auto launchedFrom = environmentVariable(environment, "GIO_LAUNCHED_DESKTOP_FILE");
    if (!launchedFrom.empty() &&
        environmentVariable(environment, "GIO_LAUNCHED_DESKTOP_FILE_PID") ==
            std::to_string(processId)) {
        auto name = std::filesystem::path(launchedFrom).filename().string();
        if (name.ends_with(".desktop")) {
            name.erase(name.size() - 8);
            if (auto found = installed(name)) {
                return found;
            }
        }
    }
    std::error_code error;
    const auto program =
        std::filesystem::read_symlink("/proc/" + std::to_string(processId) + "/exe", error);
    if (error) {
        return std::nullopt;
    }
    const auto name = program.filename().string();
    for (const auto& entry : keys) {
        if (!entry.executable.empty() && entry.executable == name) {
            return desktopIdForAppId(name, keys);
        }
    }
    return std::nullopt;
}

class WaylandApplicationCatalog final : public desktop::ApplicationCatalog {
  public:
    WaylandApplicationCatalog(
        WaylandWindowSystem& windows, std::string ownIdentity,
        std::function<std::optional<std::string>(const std::string&)> activationToken)
        : windows_(windows),
          ownIdentity_(std::move(ownIdentity)),
          activationToken_(std::move(activationToken)) {}

    std::vector<desktop::InstalledApplication> installedApplications() override {
        return installedDesktopEntries();
    }

    std::optional<desktop::InstalledApplication> installedApplication(
        const std::string& desktopId) override {
        return installedDesktopEntry(desktopId);
    }

    desktop::RunningApplication ownApplication() override {
        return {static_cast<std::int32_t>(::getpid()), ownIdentity_};
    }

    std::optional<desktop::RunningApplication> frontmostApplication() override {
        const auto frontmost = windows_.frontmostWindow();
        if (!frontmost) {
            return std::nullopt;
        }
        if (frontmost->processId == ::getpid()) {
            return ownApplication();
        }
        // The window's own app-id names its application before anything its process says.
        const auto toplevels = windows_.toplevels();
        forgetClosedWindows(toplevels);
        for (const auto& toplevel : toplevels) {
            if (toplevel.window == frontmost->window && !toplevel.appId.empty()) {
                const auto [identity, processId] = applicationOf(toplevel);
                return desktop::RunningApplication{
                    frontmost->processId ? frontmost->processId : processId, identity};
            }
        }
        if (!frontmost->processId) {
            return std::nullopt;
        }
        return desktop::RunningApplication{frontmost->processId, identityOf(*frontmost->processId)};
    }

    std::optional<desktop::RunningApplication> runningApplication(std::int32_t processId) override {
        if (processId == ::getpid()) {
            return ownApplication();
        }
        if (!processIsAlive(processId)) {
            return std::nullopt;
        }
        if (const auto frontmost = frontmostApplication();
            frontmost && frontmost->processId == processId) {
            return frontmost;
        }
        if (auto identity = identityOf(processId)) {
            return desktop::RunningApplication{processId, std::move(identity)};
        }
        return std::nullopt;
    }

    std::vector<desktop::RunningApplication> runningApplications(
        const std::string& desktopId) override {
        if (desktopId == ownIdentity_) {
            return {ownApplication()};
        }
        if (!lookUpDesktopEntry(desktopId)) {
            return {};
        }
        std::vector<desktop::RunningApplication> result;
        for (const auto processId : processesOf(desktopId)) {
            result.push_back({processId, desktopId});
        }
        return result;
    }

    void open(const std::string& desktopId, OpenCompletion completion) override {
        queue_.post([this, desktopId, completion = std::move(completion)] {
            auto result = openNow(desktopId);
            if (completion) {
                completion(std::move(result));
            }
        });
    }

  private:
    desktop::OpenApplicationResult openNow(const std::string& desktopId) {
        const auto own = static_cast<std::int32_t>(::getpid());
        if (desktopId == ownIdentity_) {
            if (const auto window = windowOf(desktopId)) {
                windows_.activateWindow(*window);
            }
            return {own, std::nullopt};
        }
        const auto info = lookUpDesktopEntry(desktopId);
        if (!info) {
            return notInstalled(desktopId);
        }
        // The instance we started comes first, then one on our compositor (processesOf's order).
        const auto running = processesOf(desktopId);
        const auto first = running.empty() ? std::nullopt : std::optional(running.front());
        if (const auto window = windowOf(desktopId)) {
            windows_.activateWindow(*window);
            return {first, std::nullopt};
        }
        // Without a window the compositor lists, a running instance is left alone unless GIO can
        // hand it the request itself. Where the compositor lists windows, that is one of this
        // compositor's that shows none (a program that shows itself in the tray alone): one that
        // names no compositor may be another session's there.
        const bool activatable =
            g_desktop_app_info_get_boolean(info.get(), "DBusActivatable") != FALSE;
        const auto windowless = windows_.listsToplevels() ? processesOf(desktopId, true) : running;
        if (!windowless.empty() && !activatable) {
            return {windowless.front(), std::nullopt};
        }
        std::vector<std::pair<std::string, std::string>> variables;
        if (const auto token = activationToken_ ? activationToken_(desktopId) : std::nullopt) {
            variables.emplace_back("XDG_ACTIVATION_TOKEN", *token);
            variables.emplace_back("DESKTOP_STARTUP_ID", *token);
        }
        auto result = launchDesktopEntry(info.get(), variables);
        if (result.processId) {
            std::lock_guard lock(mutex_);
            launched_[*result.processId] = desktopId;
        }
        return result;
    }

    // The application a listed window's app-id names, and its process where the entry runs
    // exactly one on this compositor: with two, a guess would have the other instance's field read
    // and typed into. Kept per window while its app-id stays and its process runs; an unknown
    // process is looked for again when the window comes to the front anew.
    std::pair<std::string, std::optional<std::int32_t>> applicationOf(
        const WaylandToplevel& toplevel) {
        {
            std::lock_guard lock(mutex_);
            const bool cameToFront =
                std::exchange(frontWindow_, toplevel.window) != toplevel.window;
            if (const auto known = windowApplications_.find(toplevel.window);
                known != windowApplications_.end() && known->second.appId == toplevel.appId &&
                (known->second.processId ? processIsAlive(*known->second.processId)
                                         : !cameToFront)) {
                return {known->second.identity, known->second.processId};
            }
        }
        const auto id = desktopIdForAppId(toplevel.appId, installedDesktopEntryKeys());
        std::optional<std::int32_t> processId;
        if (id) {
            if (const auto running = processesOf(*id, true); running.size() == 1) {
                processId = running.front();
            }
        }
        const auto identity = id.value_or(toplevel.appId);
        std::lock_guard lock(mutex_);
        windowApplications_[toplevel.window] = {toplevel.appId, identity, processId};
        return {identity, processId};
    }

    void forgetClosedWindows(const std::vector<WaylandToplevel>& toplevels) {
        std::set<desktop::WindowId> listed;
        for (const auto& toplevel : toplevels) {
            listed.insert(toplevel.window);
        }
        std::lock_guard lock(mutex_);
        std::erase_if(windowApplications_,
                      [&](const auto& known) { return !listed.contains(known.first); });
        // A window opened or closed: an instance may have come or gone, so the processes that
        // were unknown are looked for again.
        if (listed != listedWindows_) {
            std::erase_if(windowApplications_,
                          [](const auto& known) { return !known.second.processId; });
            listedWindows_ = std::move(listed);
        }
    }

    // A listed window whose app-id names the entry.
    std::optional<desktop::WindowId> windowOf(const std::string& desktopId) {
        const auto toplevels = windows_.toplevels();
        if (toplevels.empty()) {
            return std::nullopt;
        }
        const auto keys = installedDesktopEntryKeys();
        for (const auto& toplevel : toplevels) {
            if (toplevel.appId == desktopId ||
                desktopIdForAppId(toplevel.appId, keys) == desktopId) {
                return toplevel.window;
            }
        }
        return std::nullopt;
    }

    // The entry we started the process from, else what the process says of itself.
    std::optional<std::string> identityOf(std::int32_t processId) {
        {
            std::lock_guard lock(mutex_);
            if (const auto found = launched_.find(processId); found != launched_.end()) {
                return found->second;
            }
        }
        return entryOfProcess(processId, installedDesktopEntryKeys());
    }

    // The running processes of the entry that are this user's and not of another compositor,
    // each the first of its tree (an application's helper processes share its unit and
    // program): those this catalog started first, then those on our compositor, then (unless
    // `onThisCompositor`) those that name none, each group by process ID.
    std::vector<std::int32_t> processesOf(const std::string& desktopId,
                                          bool onThisCompositor = false) {
        std::set<std::int32_t> ours;
        {
            std::lock_guard lock(mutex_);
            for (auto launched = launched_.begin(); launched != launched_.end();) {
                if (!processIsAlive(launched->first)) {
                    launched = launched_.erase(launched);
                    continue;
                }
                if (launched->second == desktopId) {
                    ours.insert(launched->first);
                }
                ++launched;
            }
        }
        std::set<std::int32_t> found = ours;
        std::set<std::int32_t> onOurCompositor;
        const auto keys = installedDesktopEntryKeys();
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
            const auto name = entry.path().filename().string();
            struct stat status {};
            if (name.find_first_not_of("0123456789") != std::string::npos ||
                ::stat(entry.path().c_str(), &status) != 0 || status.st_uid != ::geteuid()) {
                continue;
            }
            const auto processId = std::int32_t(std::stol(name));
            if (processId == ::getpid() || ours.contains(processId) ||
                entryOfProcess(processId, keys) != desktopId) {
                continue;
            }
            const auto environment = procFile(processId, "environ");
            const auto socket = waylandSocket(environmentVariable(environment, "WAYLAND_DISPLAY"),
                                              environmentVariable(environment, "XDG_RUNTIME_DIR"));
            if (!socket.empty() && !ownSocket_.empty()) {
                if (!sameSocket(socket, ownSocket_)) {
                    continue;  // a window of another session's desktop
                }
                onOurCompositor.insert(processId);
            } else if (onThisCompositor) {
                continue;
            }
            found.insert(processId);
        }
        std::vector<std::int32_t> tops;
        std::copy_if(found.begin(), found.end(), std::back_inserter(tops), [&](std::int32_t pid) {
            const auto parent = parentOf(pid);
            return !parent || !found.contains(*parent);
        });
        const auto rank = [&](std::int32_t pid) {
            return ours.contains(pid) ? 0 : onOurCompositor.contains(pid) ? 1 : 2;
        };
        std::stable_sort(tops.begin(), tops.end(),
                         [&](std::int32_t a, std::int32_t b) { return rank(a) < rank(b); });
        return tops;
    }

    WaylandWindowSystem& windows_;
    const std::string ownIdentity_;
    const std::function<std::optional<std::string>(const std::string&)> activationToken_;
    // The compositor this program runs on and starts applications on; empty when it names none.
    const std::string ownSocket_ =
        waylandSocket(variable("WAYLAND_DISPLAY"), variable("XDG_RUNTIME_DIR"));
    struct WindowApplication {
        std::string appId;
        std::string identity;
        std::optional<std::int32_t> processId;
    };
    std::mutex mutex_;
    std::map<std::int32_t, std::string> launched_;
    std::map<desktop::WindowId, WindowApplication> windowApplications_;
    std::set<desktop::WindowId> listedWindows_;
    std::optional<desktop::WindowId> frontWindow_;
    core::SerialQueue queue_{"Farvox.applications"};
};

}  // namespace

std::unique_ptr<desktop::ApplicationCatalog> makeWaylandApplicationCatalog(
    WaylandWindowSystem& windows, std::string ownIdentity,
    std::function<std::optional<std::string>(const std::string&)> activationToken) {
    return std::make_unique<WaylandApplicationCatalog>(windows, std::move(ownIdentity),
                                                       std::move(activationToken));
}

}  // namespace farvox::linux_desktop
