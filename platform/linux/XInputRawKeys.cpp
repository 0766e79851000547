/*
 * Holds the XInput 2 steps for listening to raw keys: connect, select the events on the root
 * window, then recognise them among all events of the connection. The opcode that
 * selectRawKeyEvents() returns has to be passed to asRawKeyEvent(), because the server assigns it
 * to the extension.
 */
#include "platform/linux/XInputRawKeys.h"

#include <cstdlib>

namespace farvox::linux_desktop {

xcb_connection_t* connectToDisplay(const std::string& display) {
    xcb_connection_t* connection =
        xcb_connect(display.empty() ? nullptr : display.c_str(), nullptr);
    // A failed xcb_connect() still returns an object, which has to be released with
    // xcb_disconnect().
    if (connection == nullptr || xcb_connection_has_error(connection)) {
        if (connection != nullptr) {
            xcb_disconnect(connection);
        }
        return nullptr;
    }
    return connection;
}

std::optional<std::uint8_t> selectRawKeyEvents(xcb_connection_t* connection,
                                               std::uint32_t eventMask) {
    // XCB caches this reply with the connection, so it is not freed here, unlike the version
    // reply.
    const xcb_query_extension_reply_t* extension =
        xcb_get_extension_data(connection, &xcb_input_id);
    if (extension == nullptr || !extension->present) {
        return std::nullopt;
    }
    // Raw events reach the root window of clients that announce XInput 2.1 or later.
    auto* version = xcb_input_xi_query_version_reply(
        connection, xcb_input_xi_query_version(connection, 2, 2), nullptr);
    const bool recent =
        version != nullptr && (version->major_version > 2 ||
                               (version->major_version == 2 && version->minor_version >= 1));
    std::free(version);
    if (!recent) {
        return std::nullopt;
    }
    // The request expects the mask words directly behind the header; `mask_len` counts them in
    // units of four bytes, here one.
    struct {
        xcb_input_event_mask_t head;
        std::uint32_t mask;
    } mask{};
    mask.head.deviceid = XCB_INPUT_DEVICE_ALL_MASTER;
    mask.head.mask_len = 1;
    mask.mask = eventMask;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    // The checked form waits for the server's verdict, so a refusal shows here and not later as an
    // error among the events.
    auto* error = xcb_request_check(
        connection, xcb_input_xi_select_events_checked(connection, root, 1, &mask.head));
    const bool selected = error == nullptr;
    std::free(error);
    if (!selected) {
        return std::nullopt;
    }
    return extension->major_opcode;
}

const xcb_input_raw_key_press_event_t* asRawKeyEvent(const xcb_generic_event_t* event,
                                                     std::uint8_t opcode) {
    // The top bit only marks events sent by another client, so it is masked off before the
    // comparison.
    if ((event->response_type & 0x7f) != XCB_GE_GENERIC) {
        return nullptr;
    }
    const auto* generic = reinterpret_cast<const xcb_ge_generic_event_t*>(event);
    // Event type numbers are counted per extension, so the type means something only once the
    // opcode matches.
    if (generic->extension != opcode || (generic->event_type != XCB_INPUT_RAW_KEY_PRESS &&
                                         generic->event_type != XCB_INPUT_RAW_KEY_RELEASE)) {
        return nullptr;
    }
    return reinterpret_cast<const xcb_input_raw_key_press_event_t*>(event);
}

}  // namespace farvox::linux_desktop
