/*
 * Answers which window is in front in a Wayland session, and activates one, over a connection of
 * its own to the compositor. Construction binds the globals and takes in the open toplevels with
 * blocking round trips, then hands the display to a serial queue whose idler reads the socket
 * between tasks. Event callbacks fill a table of toplevels on that queue's thread, and public
 * calls reach it through tasks on the same queue, so the table needs no lock. Where the compositor
 * lists no toplevels, the caller's accessibility source names the active window instead.
 */
#include "platform/linux/WaylandWindowSystem.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <mutex>
#include <utility>

#include "platform/core/SerialQueue.h"
#include "wlr-foreign-toplevel-management-unstable-v1-client-protocol.h"
#include "xdg-activation-v1-client-protocol.h"

namespace farvox::linux_desktop {
namespace {

// The handle listener ends with the parent event, which version 3 added, so binding is capped
// here: a compositor offering 4 is bound at 3, one offering 2 at 2.
constexpr std::uint32_t kForeignToplevelVersion = 3;

// The queue's thread waits on the display's socket and on a wake-up descriptor: it reads and
// dispatches the compositor's events as they come, and runs the queue's tasks in between.
class WaylandDisplayIdler final : public core::QueueIdler {
  public:
    explicit WaylandDisplayIdler(wl_display* display)
        : display_(display), wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
    ~WaylandDisplayIdler() override {
        if (wake_ >= 0) {
            ::close(wake_);
        }
    }
    WaylandDisplayIdler(const WaylandDisplayIdler&) = delete;
    WaylandDisplayIdler& operator=(const WaylandDisplayIdler&) = delete;

    // Sleeps until a wake-up, an event or the timeout, then dispatches what came. The display is
    // read in libwayland's two steps: a successful prepare_read announces a read and must be
    // followed by read_events or cancel_read, or a later reader could hang.
    void idle(std::optional<core::Duration> timeout) override {
        const bool watching = !lost_ && wl_display_get_error(display_) == 0;
        if (watching) {
            // prepare_read fails while events already wait in the queue; they are dispatched
            // first, since poll() does not report events that have left the socket.
            while (wl_display_prepare_read(display_) != 0) {
                wl_display_dispatch_pending(display_);
            }
            // Requests written by tasks may still be in the client's buffer; without this flush
            // the compositor would not see them while we sleep.
            wl_display_flush(display_);
        }
        // A display gone away is no longer watched, so its hang-up does not wake us forever.
        pollfd fds[2] = {{wake_, POLLIN, 0}, {wl_display_get_fd(display_), POLLIN, 0}};
        const int ready = ::poll(fds, watching ? 2 : 1, milliseconds(timeout));
        if (watching) {
            if (ready > 0 && (fds[1].revents & POLLIN) != 0) {
                if (wl_display_read_events(display_) != 0) {
                    lost_ = true;
                }
            } else {
                wl_display_cancel_read(display_);
                if ((fds[1].revents & (POLLERR | POLLHUP)) != 0) {
                    lost_ = true;
                }
            }
            wl_display_dispatch_pending(display_);
        }
        if ((fds[0].revents & POLLIN) != 0) {
            eventfd_t ignored = 0;
            ::eventfd_read(wake_, &ignored);
        }
    }

    // The counter keeps the signal, so a wake-up sent before poll() starts makes it return at once
    // instead of being missed.
    void wake() override { ::eventfd_write(wake_, 1); }

  private:
    // poll() takes whole milliseconds: no timeout becomes -1, an endless wait, and a negative one
    // 0. Rounding up turns 1.2 ms into 2; rounding down would end the wait before the time is due
    // and make the queue spin through empty passes.
    static int milliseconds(std::optional<core::Duration> timeout) {
        if (!timeout) {
            return -1;
        }
        const auto rounded = std::chrono::ceil<std::chrono::milliseconds>(
            std::max(*timeout, core::Duration::zero()));
        return int(std::min<std::int64_t>(rounded.count(), std::numeric_limits<int>::max()));
    }

    wl_display* display_;
    int wake_;
    bool lost_ = false;
};

// The toplevels the compositor lists, on the queue's thread only once the queue runs.
struct Toplevels {
    struct Entry {
        desktop::WindowId window = 0;
        // Events write here piece by piece; onDone() copies the whole to `current`, so readers do
        // not get a new title with an old activated state.
        WaylandToplevel pending;
        WaylandToplevel current;
        bool described = false;  // a first done has come
    };

    wl_seat* seat = nullptr;
    zwlr_foreign_toplevel_manager_v1* manager = nullptr;
    xdg_activation_v1* activation = nullptr;
    std::map<zwlr_foreign_toplevel_handle_v1*, Entry> entries;
    // Counts up and does not reuse a number: with 1, 2 and 3 listed and 2 closed, the next
    // toplevel is 4, so an old id kept by a caller cannot reach another window.
    desktop::WindowId nextWindow = 1;
};

void onTitle(void* data, zwlr_foreign_toplevel_handle_v1* handle, const char* title) {
    static_cast<Toplevels*>(data)->entries[handle].pending.title = title ? title : "";
}

void onAppId(void* data, zwlr_foreign_toplevel_handle_v1* handle, const char* appId) {
    static_cast<Toplevels*>(data)->entries[handle].pending.appId = appId ? appId : "";
}

void onOutput(void*, zwlr_foreign_toplevel_handle_v1*, wl_output*) {}

// Each event carries the full set of states, so a missing activated entry means the window is not
// active, and the search starts from false. The array's size is in bytes: 8 bytes are two states.
void onState(void* data, zwlr_foreign_toplevel_handle_v1* handle, wl_array* states) {
    bool activated = false;
    const auto* state = static_cast<const std::uint32_t*>(states->data);
    for (std::size_t i = 0; i < states->size / sizeof(std::uint32_t); ++i) {
        activated = activated || state[i] == ZWLR_FOREIGN_TOPLEVEL_HANDLE_V1_STATE_ACTIVATED;
    }
    static_cast<Toplevels*>(data)->entries[handle].pending.activated = activated;
}

// Ends a batch of changes. `pending` is kept rather than cleared, so a batch that holds only a
// title leaves app-id and state as they were; it does not carry the number, which has to be put
// back after the copy.
void onDone(void* data, zwlr_foreign_toplevel_handle_v1* handle) {
    auto& entry = static_cast<Toplevels*>(data)->entries[handle];
    entry.current = entry.pending;
    entry.current.window = entry.window;
    entry.described = true;
}

void onClosed(void* data, zwlr_foreign_toplevel_handle_v1* handle) {
    static_cast<Toplevels*>(data)->entries.erase(handle);
    zwlr_foreign_toplevel_handle_v1_destroy(handle);
}

void onParent(void*, zwlr_foreign_toplevel_handle_v1*, zwlr_foreign_toplevel_handle_v1*) {}

// Positions follow the protocol's event order; onOutput stands twice, for entering and leaving an
// output. The empty callbacks are needed, since libwayland aborts on an event whose listener entry
// is null.
const zwlr_foreign_toplevel_handle_v1_listener kHandleListener{
    onTitle, onAppId, onOutput, onOutput, onState, onDone, onClosed, onParent};

// A new toplevel gets its number and its listener within the dispatch that announced it, so its
// title, state and first done all find the entry. It stays out of toplevels() until that done.
void onToplevel(void* data, zwlr_foreign_toplevel_manager_v1*,
                zwlr_foreign_toplevel_handle_v1* handle) {
    auto& toplevels = *static_cast<Toplevels*>(data);
    toplevels.entries[handle].window = toplevels.nextWindow++;
    zwlr_foreign_toplevel_handle_v1_add_listener(handle, &kHandleListener, data);
}

// The compositor has ended the list. Handles and manager are released here, and clearing the map
// and the pointer keeps the destructor and disconnect() from destroying them a second time.
void onFinished(void* data, zwlr_foreign_toplevel_manager_v1* manager) {
    auto& toplevels = *static_cast<Toplevels*>(data);
    for (const auto& [handle, entry] : toplevels.entries) {
        zwlr_foreign_toplevel_handle_v1_destroy(handle);
    }
    toplevels.entries.clear();
    zwlr_foreign_toplevel_manager_v1_destroy(manager);
    toplevels.manager = nullptr;
}

const zwlr_foreign_toplevel_manager_v1_listener kManagerListener{onToplevel, onFinished};

void announceToplevelGlobal(void* data, wl_registry* registry, std::uint32_t name,
                            const char* interface, std::uint32_t version) {
    auto& toplevels = *static_cast<Toplevels*>(data);
    if (toplevels.seat == nullptr && std::strcmp(interface, wl_seat_interface.name) == 0) {
        toplevels.seat =
            static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    } else if (toplevels.manager == nullptr &&
               std::strcmp(interface, zwlr_foreign_toplevel_manager_v1_interface.name) == 0) {
        toplevels.manager = static_cast<zwlr_foreign_toplevel_manager_v1*>(
            wl_registry_bind(registry, name, &zwlr_foreign_toplevel_manager_v1_interface,
                             std::min(version, kForeignToplevelVersion)));
        zwlr_foreign_toplevel_manager_v1_add_listener(toplevels.manager, &kManagerListener, data);
    } else if (toplevels.activation == nullptr &&
               std::strcmp(interface, xdg_activation_v1_interface.name) == 0) {
        toplevels.activation = static_cast<xdg_activation_v1*>(
            wl_registry_bind(registry, name, &xdg_activation_v1_interface, 1));
    }
}

void removeToplevelGlobal(void*, wl_registry*, std::uint32_t) {}

const wl_registry_listener kToplevelRegistryListener{announceToplevelGlobal, removeToplevelGlobal};

void onTokenDone(void* data, xdg_activation_token_v1*, const char* token) {
    *static_cast<std::optional<std::string>*>(data) = std::string(token ? token : "");
}

const xdg_activation_token_v1_listener kTokenListener{onTokenDone};

class CompositorWindows final : public WaylandWindowSystem {
  public:
    explicit CompositorWindows(WaylandWindowSystemOptions options)
        : ownAppId_(std::move(options.ownAppId)),
          activeAccessibleWindow_(std::move(options.activeAccessibleWindow)) {
        if (const char* token = std::getenv("XDG_ACTIVATION_TOKEN"); token && *token) {
            inheritedToken_ = token;
        }
        const char* environment = std::getenv("WAYLAND_DISPLAY");
        // wl_display_connect(nullptr) would try the default socket "wayland-0" when the variable
        // is unset; this check prevents that, so no name means no connection.
        if (!options.display.empty() || (environment && *environment)) {
            display_ =
                wl_display_connect(options.display.empty() ? nullptr : options.display.c_str());
        }
        if (display_ == nullptr) {
            return;
        }
        registry_ = wl_display_get_registry(display_);
        wl_registry_add_listener(registry_, &kToplevelRegistryListener, &toplevels_);
        // The first round trip binds the globals, the second brings the toplevels open now.
        if (wl_display_roundtrip(display_) < 0 || wl_display_roundtrip(display_) < 0) {
            disconnect();
            return;
        }
        // Settled before the queue starts and left alone until destruction, so other threads may
        // read it without a lock.
        lists_ = toplevels_.manager != nullptr;
        if (!lists_ && toplevels_.activation == nullptr) {
            disconnect();
            return;
        }
        // Comes last, because the idler reads the display on the queue's thread and would compete
        // with the round trips above.
        queue_.emplace("Farvox.wayland-windows", std::make_unique<WaylandDisplayIdler>(display_));
    }

    ~CompositorWindows() override {
        if (queue_) {
            // Proxies are destroyed on the queue's thread, where their events are dispatched, so
            // no callback runs on a handle being freed. The queue then has to go before
            // disconnect() closes the display that its idler polls.
            queue_->sync([this] {
                for (const auto& [handle, entry] : toplevels_.entries) {
                    zwlr_foreign_toplevel_handle_v1_destroy(handle);
                }
                toplevels_.entries.clear();
                if (toplevels_.manager) {
                    zwlr_foreign_toplevel_manager_v1_stop(toplevels_.manager);
                    zwlr_foreign_toplevel_manager_v1_destroy(toplevels_.manager);
                    toplevels_.manager = nullptr;
                }
            });
            queue_.reset();
        }
        disconnect();
    }

    std::optional<desktop::FrontmostWindow> frontmostWindow() override {
        if (!lists_) {
            const auto active = activeAccessibleWindow();
            if (!active) {
                return std::nullopt;
            }
            return desktop::FrontmostWindow{active->identity, active->processId};
        }
        const auto all = toplevels();
        const auto front = std::find_if(all.begin(), all.end(),
                                        [](const auto& toplevel) { return toplevel.activated; });
        if (front == all.end()) {
            return std::nullopt;
        }
        return desktop::FrontmostWindow{front->window, processOf(*front)};
    }

    std::optional<desktop::Rect> windowFrame(desktop::WindowId) override { return std::nullopt; }
    std::optional<std::vector<desktop::WindowListEntry>> onScreenWindows() override {
        return std::nullopt;
    }
    bool isShowingDesktop() override { return false; }
    bool setShowingDesktop(bool) override { return false; }
    bool canShowDesktop() override { return false; }

    // True means that the request is on its way, not that the window has the focus: the compositor
    // decides, and a change shows up later as a state event.
    bool activateWindow(desktop::WindowId window) override {
        if (!lists_ || !queue_) {
            return false;
        }
        return queue_->syncResult([&] {
            if (toplevels_.seat == nullptr || wl_display_get_error(display_) != 0) {
                return false;
            }
            for (const auto& [handle, entry] : toplevels_.entries) {
                if (entry.window == window) {
                    zwlr_foreign_toplevel_handle_v1_activate(handle, toplevels_.seat);
                    // EAGAIN is a full socket: the request stays in the client's buffer and a
                    // later idle() flushes again, so it counts as sent.
                    return wl_display_flush(display_) >= 0 || errno == EAGAIN;
                }
            }
            return false;
        });
    }

    std::vector<WaylandToplevel> toplevels() override {
        if (!lists_ || !queue_) {
            return {};
        }
        return queue_->syncResult([&] {
            std::vector<WaylandToplevel> result;
            // A compositor that went away lists nothing.
            if (wl_display_get_error(display_) != 0) {
                return result;
            }
            for (const auto& [handle, entry] : toplevels_.entries) {
                if (entry.described) {
                    result.push_back(entry.current);
                }
            }
            std::sort(result.begin(), result.end(),
                      [](const auto& a, const auto& b) { return a.window < b.window; });
            return result;
        });
    }

    bool listsToplevels() const override { return lists_; }

    std::optional<std::string> activationToken(const std::string& appId) override {
        if (auto token = compositorToken(appId)) {
            return token;
        }
        // The token this program was started with serves once, where the compositor gives none.
        std::lock_guard lock(inheritedMutex_);
        return std::exchange(inheritedToken_, std::nullopt);
    }

    std::string degradedReason() const override {
        return lists_ ? "no_global_geometry" : "no_foreign_toplevel,no_global_geometry";
    }

  private:
    std::optional<std::string> compositorToken(const std::string& appId) {
        if (!queue_) {
            return std::nullopt;
        }
        return queue_->syncResult([&]() -> std::optional<std::string> {
            if (toplevels_.activation == nullptr || wl_display_get_error(display_) != 0) {
                return std::nullopt;
            }
            std::optional<std::string> token;
            auto* request = xdg_activation_v1_get_activation_token(toplevels_.activation);
            xdg_activation_token_v1_add_listener(request, &kTokenListener, &token);
            if (!appId.empty()) {
                xdg_activation_token_v1_set_app_id(request, appId.c_str());
            }
            xdg_activation_token_v1_commit(request);
            // This thread alone reads the display, and reads nothing between tasks: the round
            // trip brings the token, which the compositor sends as it takes the commit.
            const bool answered = wl_display_roundtrip(display_) >= 0;
            // Destroyed before `token` goes out of scope: a late answer would otherwise be written
            // through the listener into a dead stack variable.
            xdg_activation_token_v1_destroy(request);
            if (!answered || !token || token->empty()) {
                return std::nullopt;
            }
            return token;
        });
    }

    std::optional<AccessibleActiveWindow> activeAccessibleWindow() const {
        return activeAccessibleWindow_ ? activeAccessibleWindow_() : std::nullopt;
    }

    // Our own windows are this process. Another's comes from the accessibility bus, when the
    // window it shows active is this one: a toplevel and an accessible window of one title (or
    // an accessible window without a name).
    std::optional<std::int32_t> processOf(const WaylandToplevel& toplevel) const {
        if (!ownAppId_.empty() && toplevel.appId == ownAppId_) {
            return static_cast<std::int32_t>(::getpid());
        }
        const auto active = activeAccessibleWindow();
        // With "Inbox" active on the bus, a toplevel titled "Inbox" gets its process and one
        // titled "Notes" gets none, so a bus that lags behind the compositor does not lend it
        // another window's process.
        if (!active || (!active->name.empty() && active->name != toplevel.title)) {
            return std::nullopt;
        }
        return active->processId;
    }

    // Runs with no queue: in the constructor before it starts, or in the destructor after it has
    // gone. Proxies go before the display that they belong to, and the null display makes a second
    // call do nothing.
    void disconnect() {
        if (display_ == nullptr) {
            return;
        }
        if (toplevels_.seat) {
            wl_seat_destroy(toplevels_.seat);
            toplevels_.seat = nullptr;
        }
        if (toplevels_.manager) {
            zwlr_foreign_toplevel_manager_v1_destroy(toplevels_.manager);
            toplevels_.manager = nullptr;
        }
        if (toplevels_.activation) {
            xdg_activation_v1_destroy(toplevels_.activation);
            toplevels_.activation = nullptr;
        }
        for (const auto& [handle, entry] : toplevels_.entries) {
            zwlr_foreign_toplevel_handle_v1_destroy(handle);
        }
        toplevels_.entries.clear();
        if (registry_) {
            wl_registry_destroy(registry_);
            registry_ = nullptr;
        }
        // Sends the destroy requests still buffered; wl_display_disconnect() does not flush them
        // itself.
        wl_display_flush(display_);
        wl_display_disconnect(display_);
        display_ = nullptr;
        lists_ = false;
    }

    const std::string ownAppId_;
    const std::function<std::optional<AccessibleActiveWindow>()> activeAccessibleWindow_;
    wl_display* display_ = nullptr;
    wl_registry* registry_ = nullptr;
    Toplevels toplevels_;
    bool lists_ = false;
    // Guards inheritedToken_, which is taken on the caller's thread and not on the queue; two
    // callers at once must not both get it.
    std::mutex inheritedMutex_;
    std::optional<std::string> inheritedToken_;
    std::optional<core::SerialQueue> queue_;
};

}  // namespace

std::unique_ptr<WaylandWindowSystem> makeWaylandWindowSystem(WaylandWindowSystemOptions options) {
    return std::make_unique<CompositorWindows>(std::move(options));
}

}  // namespace farvox::linux_desktop
