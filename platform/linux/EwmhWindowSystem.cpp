/*
 * Answers questions about the windows of an X display, and sends requests to change them, over one
 * xcb connection. makeEwmhWindowSystem opens the connection, reads the EWMH atoms and hands both
 * to an EwmhWindowSystem, which owns them until it is destroyed. Public methods take the mutex and
 * then work through private helpers that expect it to be held. Where EWMH and plain X differ,
 * managed() decides which way is taken. A reply that does not come, for example because a window
 * has just gone, ends as an empty result or false.
 */
#include "platform/linux/EwmhWindowSystem.h"

#include <xcb/xcb.h>
#include <xcb/xcb_ewmh.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "platform/linux/XcbReply.h"

namespace farvox::linux_desktop {
namespace {

// Layers of the window list besides the ordinary one.
constexpr int kPanelLayer = 20;
// Above ordinary windows on layer 0 and below panels on 20.
constexpr int kFloatingLayer = 3;
constexpr int kPopUpLayer = 101;

// The mutex member makes this class non-copyable, which also keeps the connection and the atoms
// from being released twice.
class EwmhWindowSystem final : public desktop::WindowSystem {
  public:
    // Takes over the connection with its atoms already read.
    EwmhWindowSystem(const xcb_ewmh_connection_t& ewmh, int screen)
        : ewmh_(ewmh), screen_(screen), root_(ewmh.screens[screen]->root) {}
    // Wiping frees the screen list and the atoms but does not close the connection, so that is
    // done separately, last.
    ~EwmhWindowSystem() override {
        xcb_connection_t* connection = ewmh_.connection;
        xcb_ewmh_connection_wipe(&ewmh_);
        xcb_disconnect(connection);
    }

    std::optional<desktop::FrontmostWindow> frontmostWindow() override {
        std::lock_guard lock(mutex_);
        std::optional<xcb_window_t> window;
        // With a window manager its word is final: a failed reply or XCB_NONE gives no window, not
        // a second try through the input focus.
        if (managed()) {
            xcb_window_t active = XCB_NONE;
            if (xcb_ewmh_get_active_window_reply(
                    &ewmh_, xcb_ewmh_get_active_window(&ewmh_, screen_), &active, nullptr)) {
                window = active;
            }
        } else {
            window = focusedTopLevel();
        }
        if (!window || *window == XCB_NONE) {
            return std::nullopt;
        }
        return desktop::FrontmostWindow{*window, processId(*window)};
    }

    std::optional<desktop::Rect> windowFrame(desktop::WindowId window) override {
        std::lock_guard lock(mutex_);
        return frame(static_cast<xcb_window_t>(window));
    }

    std::optional<std::vector<desktop::WindowListEntry>> onScreenWindows() override {
        std::lock_guard lock(mutex_);
        const auto windows = stackedWindows();
        // None means the list could not be read; an empty vector means that nothing is on screen.
        if (!windows) {
            return std::nullopt;
        }
        std::vector<desktop::WindowListEntry> entries;
        // The stack runs from bottom to top, so it is read backwards to put the front window
        // first: 10, 20, 30 becomes 30, 20, 10. Windows that listEntry turns down are left out.
        for (auto it = windows->rbegin(); it != windows->rend(); ++it) {
            if (auto entry = listEntry(*it)) {
                entries.push_back(std::move(*entry));
            }
        }
        return entries;
    }

    bool isShowingDesktop() override {
        std::lock_guard lock(mutex_);
        std::uint32_t showing = 0;
        return xcb_ewmh_get_showing_desktop_reply(
                   &ewmh_, xcb_ewmh_get_showing_desktop(&ewmh_, screen_), &showing, nullptr) &&
               showing != 0;
    }

    bool setShowingDesktop(bool showing) override {
        std::lock_guard lock(mutex_);
        // A window manager that does not list this atom would not act on the message, so the
        // caller gets false instead.
        if (!supports(ewmh_._NET_SHOWING_DESKTOP)) {
            return false;
        }
        // Sent by hand: the library's request names no window, and window managers look for the
        // root window there.
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        // Format 32 says that the data are 32-bit words, which is why the flag goes into data32.
        message.format = 32;
        message.window = root_;
        message.type = ewmh_._NET_SHOWING_DESKTOP;
        message.data.data32[0] = showing ? 1 : 0;
        // The message goes to the root window with these two masks because the window manager
        // selects substructure events there; that is how EWMH requests reach it.
        xcb_send_event(ewmh_.connection, 0, root_,
                       XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                       reinterpret_cast<const char*>(&message));
        // True means that the request went out, not that the window manager has acted on it.
        return flushed();
    }

    bool activateWindow(desktop::WindowId id) override {
        std::lock_guard lock(mutex_);
        const auto window = static_cast<xcb_window_t>(id);
        if (supports(ewmh_._NET_ACTIVE_WINDOW)) {
            // This source type marks the request as a direct wish of the user, as from a pager.
            // Window managers may hold back requests that come from ordinary applications.
            xcb_ewmh_request_change_active_window(&ewmh_, screen_, window,
                                                  XCB_EWMH_CLIENT_SOURCE_TYPE_OTHER,
                                                  XCB_CURRENT_TIME, XCB_NONE);
        } else {
            // Without EWMH activation, raising and focusing are two separate requests.
            // FOCUS_PARENT says where the focus goes if the window later disappears.
            const std::uint32_t above = XCB_STACK_MODE_ABOVE;
            xcb_configure_window(ewmh_.connection, window, XCB_CONFIG_WINDOW_STACK_MODE, &above);
            xcb_set_input_focus(ewmh_.connection, XCB_INPUT_FOCUS_PARENT, window, XCB_CURRENT_TIME);
        }
        return flushed();
    }

  private:
    // Whether a window manager that follows EWMH runs.
    bool managed() {
        // Read on every call and not cached, so a window manager that starts later is noticed.
        xcb_window_t check = XCB_NONE;
        return xcb_ewmh_get_supporting_wm_check_reply(
                   &ewmh_, xcb_ewmh_get_supporting_wm_check(&ewmh_, root_), &check, nullptr) &&
               check != XCB_NONE;
    }

    bool supports(xcb_atom_t atom) {
        if (!managed()) {
            return false;
        }
        xcb_ewmh_get_atoms_reply_t supported;
        if (!xcb_ewmh_get_supported_reply(&ewmh_, xcb_ewmh_get_supported(&ewmh_, screen_),
                                          &supported, nullptr)) {
            return false;
        }
        // The atoms lie in the reply's memory, so the search has to finish before the wipe below.
        const bool found = std::find(supported.atoms, supported.atoms + supported.atoms_len,
                                     atom) != supported.atoms + supported.atoms_len;
        xcb_ewmh_get_atoms_reply_wipe(&supported);
        return found;
    }

    bool flushed() {
        // xcb_flush returns a positive number on success. The second test catches a connection
        // that has broken.
        return xcb_flush(ewmh_.connection) > 0 && !xcb_connection_has_error(ewmh_.connection);
    }

    // The top-level window that holds the input focus, when no window manager says which one.
    std::optional<xcb_window_t> focusedTopLevel() {
        xcb_connection_t* c = ewmh_.connection;
        XcbReply<xcb_get_input_focus_reply_t> focus(
            xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
        // None and PointerRoot are special values, not windows, and the root itself has no
        // top-level window above it, so there is nothing to climb from.
        if (!focus || focus->focus == XCB_NONE || focus->focus == XCB_INPUT_FOCUS_POINTER_ROOT ||
            focus->focus == root_) {
            return std::nullopt;
        }
        xcb_window_t window = focus->focus;
        // The focus often lies on an inner window, so this climbs until the parent is the root:
        // focus on 30 inside 20 inside 10, a child of the root, gives 10. A window that vanishes
        // on the way ends the search with none.
        while (true) {
            XcbReply<xcb_query_tree_reply_t> tree(
                xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr));
            if (!tree) {
                return std::nullopt;
            }
            if (tree->parent == root_ || tree->parent == XCB_NONE) {
                return window;
            }
            window = tree->parent;
        }
    }

    std::optional<std::int32_t> processId(xcb_window_t window) {
        std::uint32_t pid = 0;
        // The client sets this property itself and may leave it out; 0 is treated as not set.
        if (xcb_ewmh_get_wm_pid_reply(&ewmh_, xcb_ewmh_get_wm_pid(&ewmh_, window), &pid, nullptr) &&
            pid != 0) {
            return static_cast<std::int32_t>(pid);
        }
        return std::nullopt;
    }

    std::optional<desktop::Rect> frame(xcb_window_t window) {
        xcb_connection_t* c = ewmh_.connection;
        // Both requests are sent before either reply is awaited, so the two answers cost one round
        // trip.
        const auto geometryCookie = xcb_get_geometry(c, window);
        // The position in the geometry is relative to the parent, which can be a window manager's
        // frame. Translating the window's own 0,0 to the root gives its place on the screen, so
        // only the size comes from the geometry.
        const auto originCookie = xcb_translate_coordinates(c, window, root_, 0, 0);
        XcbReply<xcb_get_geometry_reply_t> geometry(
            xcb_get_geometry_reply(c, geometryCookie, nullptr));
        XcbReply<xcb_translate_coordinates_reply_t> origin(
            xcb_translate_coordinates_reply(c, originCookie, nullptr));
        if (!geometry || !origin) {
            return std::nullopt;
        }
        return desktop::Rect{double(origin->dst_x), double(origin->dst_y), double(geometry->width),
                             double(geometry->height)};
    }

    // Bottom to top: the window manager's client list, else the root window's children.
    std::optional<std::vector<xcb_window_t>> stackedWindows() {
        if (managed()) {
            xcb_ewmh_get_windows_reply_t clients;
            if (!xcb_ewmh_get_client_list_stacking_reply(
                    &ewmh_, xcb_ewmh_get_client_list_stacking(&ewmh_, screen_), &clients,
                    nullptr)) {
                // No fallback to the root's children here: under a window manager these may be its
                // frames and not the clients.
                return std::nullopt;
            }
            // Copied before the wipe frees the array that the reply points to.
            std::vector<xcb_window_t> windows(clients.windows,
                                              clients.windows + clients.windows_len);
            xcb_ewmh_get_windows_reply_wipe(&clients);
            return windows;
        }
        xcb_connection_t* c = ewmh_.connection;
        XcbReply<xcb_query_tree_reply_t> tree(
            xcb_query_tree_reply(c, xcb_query_tree(c, root_), nullptr));
        if (!tree) {
            return std::nullopt;
        }
        // The children lie inside the reply, so they are copied while tree still holds it. The
        // server lists them from bottom to top, the same order as the client list.
        const xcb_window_t* children = xcb_query_tree_children(tree.get());
        return std::vector<xcb_window_t>(children,
                                         children + xcb_query_tree_children_length(tree.get()));
    }

    // The atoms of a window's type or state property, empty when it is not set.
    std::vector<xcb_atom_t> atomsOf(xcb_get_property_cookie_t cookie) {
        // The cookie belongs to a request already sent, and its reply can be fetched only once.
        xcb_ewmh_get_atoms_reply_t atoms;
        if (!xcb_ewmh_get_atoms_reply(&ewmh_, cookie, &atoms, nullptr)) {
            return {};
        }
        std::vector<xcb_atom_t> result(atoms.atoms, atoms.atoms + atoms.atoms_len);
        xcb_ewmh_get_atoms_reply_wipe(&atoms);
        return result;
    }

    std::optional<desktop::WindowListEntry> listEntry(xcb_window_t window);
    int layer(const std::vector<xcb_atom_t>& types, bool overrideRedirect) const;

    xcb_ewmh_connection_t ewmh_{};
    int screen_ = 0;
    xcb_window_t root_ = XCB_NONE;
    // Not recursive: a helper that locked it, or a public method called from another one, would
    // deadlock.
    std::mutex mutex_;
};

bool contains(const std::vector<xcb_atom_t>& atoms, xcb_atom_t atom) {
    return std::find(atoms.begin(), atoms.end(), atom) != atoms.end();
}

// A window shown on screen, or none for one that is not (unmapped, hidden, the desktop).
std::optional<desktop::WindowListEntry> EwmhWindowSystem::listEntry(xcb_window_t window) {
    xcb_connection_t* c = ewmh_.connection;
    XcbReply<xcb_get_window_attributes_reply_t> attributes(
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr));
    // Viewable requires the window's ancestors to be mapped too. A window that closed after the
    // list was read has no attributes and is dropped here.
    if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE) {
        return std::nullopt;
    }
    const auto types = atomsOf(xcb_ewmh_get_wm_window_type(&ewmh_, window));
    const auto states = atomsOf(xcb_ewmh_get_wm_state(&ewmh_, window));
    if (contains(states, ewmh_._NET_WM_STATE_HIDDEN) ||
        contains(types, ewmh_._NET_WM_WINDOW_TYPE_DESKTOP)) {
        return std::nullopt;
    }
    // The process and the frame may each be none; the window is listed all the same.
    return desktop::WindowListEntry{
        window, processId(window), layer(types, attributes->override_redirect != 0), frame(window)};
}

// Ordinary windows (normal, dialogs, managed windows without a type) lie on layer 0, docks and
// panels on the panel layer, other managed kinds above ordinary windows, unmanaged pop-ups on
// top of everything.
int EwmhWindowSystem::layer(const std::vector<xcb_atom_t>& types, bool overrideRedirect) const {
    // Override-redirect counts only for windows without a type, where it tells an unmanaged pop-up
    // (101) from a managed window (0).
    if (types.empty()) {
        return overrideRedirect ? kPopUpLayer : desktop::kOrdinaryWindowLayer;
    }
    // A window may list several types in order of preference, and only the first counts: dock
    // followed by normal gives 20, a utility window gives 3.
    const xcb_atom_t type = types.front();
    if (type == ewmh_._NET_WM_WINDOW_TYPE_NORMAL || type == ewmh_._NET_WM_WINDOW_TYPE_DIALOG) {
        return desktop::kOrdinaryWindowLayer;
    }
    return type == ewmh_._NET_WM_WINDOW_TYPE_DOCK ? kPanelLayer : kFloatingLayer;
}

}  // namespace

std::unique_ptr<desktop::WindowSystem> makeEwmhWindowSystem(const std::string& display) {
    // xcb_connect fills this in from the display name: ":0.1" gives screen 1.
    int screen = 0;
    xcb_connection_t* connection =
        xcb_connect(display.empty() ? nullptr : display.c_str(), &screen);
    if (xcb_connection_has_error(connection)) {
        // A failed connection is still an object that has to be released.
        xcb_disconnect(connection);
        return nullptr;
    }
    xcb_ewmh_connection_t ewmh{};
    xcb_intern_atom_cookie_t* cookies = xcb_ewmh_init_atoms(connection, &ewmh);
    // When reading the atoms fails, what the first call took is already released.
    if (!xcb_ewmh_init_atoms_replies(&ewmh, cookies, nullptr)) {
        xcb_disconnect(connection);
        return nullptr;
    }
    // The constructor indexes the screen list with this number, so it must be checked before the
    // object is made.
    if (screen >= ewmh.nb_screens) {
        xcb_ewmh_connection_wipe(&ewmh);
        xcb_disconnect(connection);
        return nullptr;
    }
    // The struct is copied, pointers included. From here the object owns what they point to, so
    // nothing is wiped on this path.
    return std::make_unique<EwmhWindowSystem>(ewmh, screen);
}

}  // namespace farvox::linux_desktop
