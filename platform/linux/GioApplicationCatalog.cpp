/*
 * Links installed desktop entries to running processes, and activates or starts applications.
 * WindowClasses reads each window's process and WM_CLASS over an X connection of its own;
 * GioApplicationCatalog compares these with the entries and with launched_, its record of the
 * processes it started. That record is asked before the window classes, since it ties a process to
 * its entry without comparing names. Opening runs on the serial queue, so two requests for one
 * application do not overlap. The mutex guards the X connection and the record, and is released
 * before the window system is called or an entry is launched.
 */
#include "platform/linux/GioApplicationCatalog.h"

#include <gio/gdesktopappinfo.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

#include "platform/core/SerialQueue.h"
#include "platform/linux/GioDesktopEntries.h"
#include "platform/linux/XcbReply.h"

namespace farvox::linux_desktop {
namespace {

// Works byte by byte. The lambda takes unsigned char because std::tolower is undefined for
// negative values, which a plain char can hold.
std::string lowered(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// The top-level windows of the display with their process and WM_CLASS, as the window manager
// lists them.
class WindowClasses {
  public:
    // Both names are empty when the window has no WM_CLASS, and processId is none when it has no
    // usable _NET_WM_PID.
    struct Window {
        xcb_window_t id = 0;
        std::optional<std::int32_t> processId;
        std::string instance;
        std::string windowClass;
    };

    explicit WindowClasses(const std::string& display)
        : connection_(xcb_connect(display.empty() ? nullptr : display.c_str(), nullptr)) {
        // Leaves root_ at XCB_NONE, by which windows() knows that there is no display and returns
        // an empty list.
        if (xcb_connection_has_error(connection_)) {
            return;
        }
        // The root of the display's first screen.
        root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
        clientList_ = atom("_NET_CLIENT_LIST");
        pid_ = atom("_NET_WM_PID");
    }
    ~WindowClasses() { xcb_disconnect(connection_); }

    std::vector<Window> windows() {
        std::vector<Window> result;
        if (root_ == XCB_NONE) {
            return result;
        }
        // The length is counted in 32-bit units, so at most 4096 windows are read.
        XcbReply<xcb_get_property_reply_t> list(xcb_get_property_reply(
            connection_,
            xcb_get_property(connection_, 0, root_, clientList_, XCB_ATOM_WINDOW, 0, 4096),
            nullptr));
        // A property that is not set comes back with format 0, so this covers a missing client
        // list as well.
        if (!list || list->format != 32) {
            return result;
        }
        const auto* ids = static_cast<const xcb_window_t*>(xcb_get_property_value(list.get()));
        // The length is in bytes and each window ID takes four: 12 bytes are 3 windows.
        const int count = xcb_get_property_value_length(list.get()) / 4;
        for (int i = 0; i < count; ++i) {
            result.push_back(describe(ids[i]));
        }
        return result;
    }

    Window describe(xcb_window_t id) {
        Window window{id, std::nullopt, {}, {}};
        XcbReply<xcb_get_property_reply_t> pid(xcb_get_property_reply(
            connection_, xcb_get_property(connection_, 0, id, pid_, XCB_ATOM_CARDINAL, 0, 1),
            nullptr));
        // Exactly one 32-bit value is accepted, so the read below stays inside the reply.
        if (pid && pid->format == 32 && xcb_get_property_value_length(pid.get()) == 4) {
            window.processId = *static_cast<const std::int32_t*>(xcb_get_property_value(pid.get()));
        }
        XcbReply<xcb_get_property_reply_t> wmClass(xcb_get_property_reply(
            connection_,
            xcb_get_property(connection_, 0, id, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 256),
            nullptr));
        if (wmClass && wmClass->format == 8) {
            const auto* text = static_cast<const char*>(xcb_get_property_value(wmClass.get()));
            // Built with an explicit length because the value holds zero bytes, at which a plain C
            // string would end.
            const std::string both(text, xcb_get_property_value_length(wmClass.get()));
            // WM_CLASS is two zero-terminated strings in a row. "gedit\0Gedit\0" splits at 5 into
            // the instance "gedit" and the class "Gedit" with its zero, which is then cut off. If
            // only zeros follow, find_last_not_of returns npos, npos + 1 is 0 and the class
            // becomes empty.
            const auto split = both.find('\0');
            window.instance = both.substr(0, split);
            if (split != std::string::npos) {
                window.windowClass = both.substr(split + 1);
                window.windowClass.erase(window.windowClass.find_last_not_of('\0') + 1);
            }
        }
        return window;
    }

  private:
    xcb_atom_t atom(const char* name) {
        XcbReply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
            connection_, xcb_intern_atom(connection_, 1, std::strlen(name), name), nullptr));
        return reply ? reply->atom : XCB_NONE;
    }

    xcb_connection_t* connection_;
    xcb_window_t root_ = XCB_NONE;
    xcb_atom_t clientList_ = XCB_NONE;
    xcb_atom_t pid_ = XCB_NONE;
};

// Holds the window system by reference, so that must outlive the catalog.
class GioApplicationCatalog final : public desktop::ApplicationCatalog {
  public:
    GioApplicationCatalog(desktop::WindowSystem& windows, std::string ownIdentity,
                          std::string display)
        : windows_(windows),
          ownIdentity_(std::move(ownIdentity)),
          display_(std::move(display)),
          classes_(display_) {}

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
        // Asked before the lock is taken, so the catalog's lock is not held while the window
        // system takes its own.
        const auto frontmost = windows_.frontmostWindow();
        if (!frontmost || !frontmost->processId) {
            return std::nullopt;
        }
        std::lock_guard lock(mutex_);
        // Reads this one window only, without going through the client list.
        const auto window = classes_.describe(static_cast<xcb_window_t>(frontmost->window));
        return desktop::RunningApplication{*frontmost->processId,
                                           identityOf(*frontmost->processId, window)};
    }

    std::optional<desktop::RunningApplication> runningApplication(std::int32_t processId) override {
        if (processId == ::getpid()) {
            return ownApplication();
        }
        // Checked first, so that neither a leftover window nor an old record can report a process
        // that has ended.
        if (!processIsAlive(processId)) {
            return std::nullopt;
        }
        std::lock_guard lock(mutex_);
        for (const auto& window : classes_.windows()) {
            if (window.processId == processId) {
                return desktop::RunningApplication{processId, identityOf(processId, window)};
            }
        }
        // Reached when the process has no listed window, for example just after its start. The
        // record still names its entry.
        for (const auto& [desktopId, launched] : launched_) {
            if (launched == processId) {
                return desktop::RunningApplication{processId, desktopId};
            }
        }
        return std::nullopt;
    }

    std::vector<desktop::RunningApplication> runningApplications(
        const std::string& desktopId) override {
        if (desktopId == ownIdentity_) {
            return {ownApplication()};
        }
        const auto info = lookUpDesktopEntry(desktopId);
        if (!info) {
            return {};
        }
        // Worked out once, before the lock, since it depends on the entry alone.
        const auto wanted = windowClassOf(desktopId, info.get());
        std::vector<desktop::RunningApplication> result;
        // A process can turn up through the record and through each of its windows. Three windows
        // of process 812 still give one result.
        const auto add = [&](std::int32_t processId) {
            if (std::none_of(result.begin(), result.end(),
                             [&](const auto& found) { return found.processId == processId; })) {
                result.push_back({processId, desktopId});
            }
        };
        std::lock_guard lock(mutex_);
        if (const auto found = launched_.find(desktopId); found != launched_.end()) {
            if (processIsAlive(found->second)) {
                add(found->second);
            } else {
                // Forgets an ended process, so that its number is not taken for this application
                // later.
                launched_.erase(found);
            }
        }
        for (const auto& window : classes_.windows()) {
            if (window.processId && matches(window, wanted)) {
                add(*window.processId);
            }
        }
        return result;
    }

    void open(const std::string& desktopId, OpenCompletion completion) override {
        // Captures copies, because the caller's string may be gone when the task runs. The
        // completion is called on the queue's thread and may be empty.
        queue_.post([this, desktopId, completion = std::move(completion)] {
            auto result = openNow(desktopId);
            if (completion) {
                completion(std::move(result));
            }
        });
    }

  private:
    desktop::OpenApplicationResult openNow(const std::string& desktopId) {
        if (desktopId == ownIdentity_) {
            const auto own = static_cast<std::int32_t>(::getpid());
            // With an empty class only windows of this very process can match.
            activate(own, {});
            return {own, std::nullopt};
        }
        const auto info = lookUpDesktopEntry(desktopId);
        if (!info) {
            return notInstalled(desktopId);
        }
        // Looked for before launching, so that a running application is brought forward instead of
        // started twice. The result carries its process even when no window was found to raise.
        if (const auto running = runningProcess(desktopId, info.get())) {
            activate(*running, windowClassOf(desktopId, info.get()));
            return {*running, std::nullopt};
        }
        return launch(desktopId, info.get());
    }

    desktop::OpenApplicationResult launch(const std::string& desktopId, GDesktopAppInfo* info) {
        std::vector<std::pair<std::string, std::string>> variables;
        // Set only for an explicit display; otherwise the application inherits this process's
        // DISPLAY.
        if (!display_.empty()) {
            variables.emplace_back("DISPLAY", display_);
        }
        auto result = launchDesktopEntry(info, variables);
        // GIO may start an application without giving its process. Nothing is recorded then, and
        // the application can be found only by its windows.
        if (result.processId) {
            std::lock_guard lock(mutex_);
            launched_[desktopId] = *result.processId;
        }
        return result;
    }

    // A process we started for the entry that still runs, else the process of a window whose
    // class is the entry's.
    std::optional<std::int32_t> runningProcess(const std::string& desktopId,
                                               GDesktopAppInfo* info) {
        // Takes the lock itself, so callers must not hold it; the same goes for launch and
        // activate.
        std::lock_guard lock(mutex_);
        if (const auto found = launched_.find(desktopId); found != launched_.end()) {
            if (processIsAlive(found->second)) {
                return found->second;
            }
            launched_.erase(found);
        }
        const auto wanted = windowClassOf(desktopId, info);
        for (const auto& window : classes_.windows()) {
            if (window.processId && matches(window, wanted)) {
                return window.processId;
            }
        }
        return std::nullopt;
    }

    // Raises a window of the process, or one of the class.
    void activate(std::int32_t processId, const std::string& windowClass) {
        // The window is chosen under the lock but activated after the inner block has released it.
        // The first window in list order that meets either test is taken, and without one nothing
        // happens.
        std::optional<desktop::WindowId> chosen;
        {
            std::lock_guard lock(mutex_);
            for (const auto& window : classes_.windows()) {
                if (window.processId == processId ||
                    (!windowClass.empty() && matches(window, windowClass))) {
                    chosen = window.id;
                    break;
                }
            }
        }
        if (chosen) {
            windows_.activateWindow(*chosen);
        }
    }

    static std::string windowClassOf(const std::string& desktopId, GDesktopAppInfo* info) {
        // Null when the entry declares no StartupWMClass. The ID then stands in, as many
        // applications use it for their windows: "org.gnome.gedit" is looked for under that very
        // name.
        const char* startup = g_desktop_app_info_get_startup_wm_class(info);
        return startup ? startup : desktopId;
    }

    static bool matches(const WindowClasses::Window& window, const std::string& wanted) {
        // Either half of WM_CLASS may match, in any case, because applications differ in which
        // half carries the name: "Gedit" fits the instance "gedit".
        const auto name = lowered(wanted);
        return lowered(window.windowClass) == name || lowered(window.instance) == name;
    }

    // Called with the lock held: the entry we started the process for, else the installed
    // entry whose window class or ID is the window's class, else the class itself.
    std::optional<std::string> identityOf(std::int32_t processId,
                                          const WindowClasses::Window& window) {
        if (processId == ::getpid()) {
            return ownIdentity_;
        }
        // Before the classes, because the window of a process we started may carry a class that
        // its entry does not declare.
        for (const auto& [desktopId, launched] : launched_) {
            if (launched == processId) {
                return desktopId;
            }
        }
        if (window.windowClass.empty() && window.instance.empty()) {
            return std::nullopt;
        }
        GList* all = g_app_info_get_all();
        std::optional<std::string> found;
        // Stops at the first entry that fits, in GIO's order. The ID is copied into found, so it
        // outlives the list freed below.
        for (GList* item = all; item && !found; item = item->next) {
            auto* info = G_APP_INFO(item->data);
            if (G_IS_DESKTOP_APP_INFO(info)) {
                const auto id = desktopIdOf(info);
                if (matches(window, windowClassOf(id, G_DESKTOP_APP_INFO(info)))) {
                    found = id;
                }
            }
        }
        g_list_free_full(all, g_object_unref);
        // With no matching entry the identity is the bare class, or the instance if the class is
        // empty, and not an installed ID.
        return found ? found
                     : std::optional<std::string>(window.windowClass.empty() ? window.instance
                                                                             : window.windowClass);
    }

    desktop::WindowSystem& windows_;
    const std::string ownIdentity_;
    const std::string display_;
    std::mutex mutex_;
    WindowClasses classes_;
    // Desktop ID to the process last started for it. Entries of ended processes are removed when
    // that ID is next looked up.
    std::map<std::string, std::int32_t> launched_;
    // Declared last, so it is destroyed before the members that its tasks use.
    core::SerialQueue queue_{"Farvox.applications"};
};

}  // namespace

std::unique_ptr<desktop::ApplicationCatalog> makeGioApplicationCatalog(
    desktop::WindowSystem& windows, std::string ownIdentity, const std::string& display) {
    return std::make_unique<GioApplicationCatalog>(windows, std::move(ownIdentity), display);
}

}  // namespace farvox::linux_desktop
