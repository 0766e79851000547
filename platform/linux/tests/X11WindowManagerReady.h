#pragma once

// Whether the X server of a test display takes connections, and whether its window manager is
// ready for windows: the waits that every test desktop goes through before it opens a window.
#include <poll.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace farvox::testing {

// Whether the X server of `display` takes a connection now. Xvfb names its display (-displayfd)
// before it takes connections, so a client that connects at once can be refused.
inline bool acceptsConnections(const std::string& display) {
    xcb_connection_t* connection = xcb_connect(display.c_str(), nullptr);
    const bool accepted = xcb_connection_has_error(connection) == 0;
    xcb_disconnect(connection);
    return accepted;
}

// Waits until the window manager of `display` (empty: the one of DISPLAY) handles events in its
// event loop; whether it did within `limit`.
//
// Its check window on the root (_NET_SUPPORTING_WM_CHECK) does not tell that: openbox names it
// early in its start-up, and a window mapped between then and the start of its event loop can
// stay unmanaged for good. Round trips later in its start-up move the events waiting on the
// connection (the window's map request among them) into openbox's own queue, and its loop then
// wakes only for new data on the connection, so the window waits for an event that may never
// come. Instead this asks what only the loop answers, the frame extents of an unmapped window of
// ours (_NET_REQUEST_FRAME_EXTENTS, answered with _NET_FRAME_EXTENTS on the window), and repeats
// the request until the answer is there: each request is new data that wakes the loop, which
// then also handles whatever its start-up left waiting.
inline bool waitForWindowManager(const std::string& display, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    xcb_connection_t* connection =
        xcb_connect(display.empty() ? nullptr : display.c_str(), nullptr);
    if (xcb_connection_has_error(connection) != 0) {
        xcb_disconnect(connection);
        return false;
    }
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    const auto atom = [&](const char* name) {
        auto* reply = xcb_intern_atom_reply(
            connection, xcb_intern_atom(connection, 0, std::uint16_t(std::strlen(name)), name),
            nullptr);
        const xcb_atom_t found = reply != nullptr ? reply->atom : xcb_atom_t(XCB_NONE);
        std::free(reply);
        return found;
    };
    const xcb_atom_t check = atom("_NET_SUPPORTING_WM_CHECK");
    const xcb_atom_t request = atom("_NET_REQUEST_FRAME_EXTENTS");
    const xcb_atom_t extents = atom("_NET_FRAME_EXTENTS");
    const auto hasProperty = [&](xcb_window_t window, xcb_atom_t name, xcb_atom_t type,
                                 int values) {
        auto* property = xcb_get_property_reply(
            connection, xcb_get_property(connection, 0, window, name, type, 0, values), nullptr);
        const bool has =
            property != nullptr && xcb_get_property_value_length(property) == 4 * values;
        std::free(property);
        return has;
    };

    // Property changes on the root (the check window named) and on the probe (its extents
    // answered) wake the wait below.
    const std::uint32_t propertyChanges = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(connection, screen->root, XCB_CW_EVENT_MASK, &propertyChanges);
    const xcb_window_t probe = xcb_generate_id(connection);
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, probe, screen->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_EVENT_MASK,
                      &propertyChanges);

    bool ready = false;
    while (!ready && xcb_connection_has_error(connection) == 0) {
        if (hasProperty(screen->root, check, XCB_ATOM_WINDOW, 1)) {
            ready = hasProperty(probe, extents, XCB_ATOM_CARDINAL, 4);
            if (!ready) {
                xcb_client_message_event_t message{};
                message.response_type = XCB_CLIENT_MESSAGE;
                message.format = 32;
                message.window = probe;
                message.type = request;
                xcb_send_event(
                    connection, 0, screen->root,
                    XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                    reinterpret_cast<const char*>(&message));
                xcb_flush(connection);
            }
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (ready || left.count() <= 0) {
            break;
        }
        // The answer wakes this at once; a request that the start-up swallowed is repeated.
        pollfd fd{xcb_get_file_descriptor(connection), POLLIN, 0};
        ::poll(&fd, 1, int(std::min<std::int64_t>(left.count(), 100)));
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection)) {
            std::free(event);
        }
    }
    xcb_destroy_window(connection, probe);
    xcb_disconnect(connection);
    return ready;
}

}  // namespace farvox::testing
