#pragma once

// Synthetic keys on the test X server through XTest: the road tests press the dictation key with
// it, and the stand-in dictation tool types what it heard. Key codes here are evdev codes; the X
// key code is the evdev code + 8, as on Xvfb.
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <poll.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>

namespace farvox::road {

inline constexpr std::uint8_t kXKeycodeOffset = 8;
inline constexpr std::uint16_t kDictationKeyEvdev = 188;  // KEY_F18, the dictation key's default

class XTestKeyboard {
  public:
    XTestKeyboard() : connection_(xcb_connect(nullptr, nullptr)) {}
    ~XTestKeyboard() { xcb_disconnect(connection_); }
    XTestKeyboard(const XTestKeyboard&) = delete;
    XTestKeyboard& operator=(const XTestKeyboard&) = delete;

    bool connected() const { return xcb_connection_has_error(connection_) == 0; }

    // Presses or releases the key with this evdev code and waits until the server has it.
    void key(std::uint16_t evdevCode, bool down) {
        fake(static_cast<xcb_keycode_t>(evdevCode + kXKeycodeOffset), down);
        sync();
    }

    // Types lower-case ASCII letters and spaces; false when a character has no key.
    bool type(const std::string& text) {
        const auto keys = letterKeys();
        for (const char c : text) {
            const auto found = keys.find(static_cast<std::uint32_t>(c));
            if (found == keys.end()) {
                return false;
            }
            fake(found->second, true);
            fake(found->second, false);
        }
        sync();
        return true;
    }

  private:
    void fake(xcb_keycode_t code, bool down) {
        xcb_test_fake_input(connection_, down ? XCB_KEY_PRESS : XCB_KEY_RELEASE, code,
                            XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    }

    void sync() {
        std::free(
            xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
    }

    // The key code of each unshifted keysym in the Latin-1 range (letters, digits, space).
    std::map<std::uint32_t, xcb_keycode_t> letterKeys() {
        std::map<std::uint32_t, xcb_keycode_t> keys;
        const xcb_setup_t* setup = xcb_get_setup(connection_);
        const int count = setup->max_keycode - setup->min_keycode + 1;
        auto* reply = xcb_get_keyboard_mapping_reply(
            connection_,
            xcb_get_keyboard_mapping(connection_, setup->min_keycode,
                                     static_cast<std::uint8_t>(count)),
            nullptr);
        if (reply == nullptr) {
            return keys;
        }
        const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(reply);
        for (int i = 0; i < count; ++i) {
            const xcb_keysym_t sym = syms[i * reply->keysyms_per_keycode];
            if (sym >= 0x20 && sym < 0x7f && !keys.contains(sym)) {
                keys.emplace(sym, static_cast<xcb_keycode_t>(setup->min_keycode + i));
            }
        }
        std::free(reply);
        return keys;
    }

    xcb_connection_t* connection_;
};

// Waits until a window manager has announced itself on the root window
// (_NET_SUPPORTING_WM_CHECK); whether one did within `limit`.
inline bool waitForWindowManager(std::chrono::milliseconds limit) {
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(connection, root, XCB_CW_EVENT_MASK, &mask);
    const char name[] = "_NET_SUPPORTING_WM_CHECK";
    auto* atom = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, sizeof name - 1, name), nullptr);
    const xcb_atom_t check = atom != nullptr ? atom->atom : XCB_NONE;
    std::free(atom);
    const auto deadline = std::chrono::steady_clock::now() + limit;
    bool found = false;
    while (!found && check != XCB_NONE && xcb_connection_has_error(connection) == 0) {
        auto* property = xcb_get_property_reply(
            connection, xcb_get_property(connection, 0, root, check, XCB_ATOM_WINDOW, 0, 1),
            nullptr);
        found = property != nullptr && xcb_get_property_value_length(property) == 4;
        std::free(property);
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (found || left.count() <= 0) {
            break;
        }
        pollfd fd{xcb_get_file_descriptor(connection), POLLIN, 0};
        ::poll(&fd, 1, static_cast<int>(left.count()));
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection)) {
            std::free(event);
        }
    }
    xcb_disconnect(connection);
    return found;
}

}  // namespace farvox::road
