#pragma once

// Synthetic keys on the road's desktop: the road tests press the dictation key with them, and the
// stand-in dictation tool types what it heard. On X11 through XTest on the test X server, on
// Wayland through a virtual keyboard of the compositor (the same protocol the program posts
// through there). Key codes here are evdev codes; the X key code is the evdev code + 8, as on
// Xvfb and in the compositor's keymap.
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/Clock.h"
#include "platform/linux/WaylandVirtualKeyboardPoster.h"

namespace farvox::road {

inline constexpr std::uint8_t kXKeycodeOffset = 8;
inline constexpr std::uint16_t kDictationKeyEvdev = 188;  // KEY_F18, the dictation key's default

// The session the road's desktop is: an X display, or a Wayland compositor.
enum class DesktopKind { x11, wayland };

inline std::string desktopName(DesktopKind kind) {
    return kind == DesktopKind::wayland ? "Wayland" : "X11";
}

class RoadKeyboard {
  public:
    virtual ~RoadKeyboard() = default;
    virtual bool connected() const = 0;
    // Presses or releases the key with this evdev code and returns once the server has it.
    virtual void key(std::uint16_t evdevCode, bool down) = 0;
    // Types lower-case ASCII letters and spaces; false when a character has no key.
    virtual bool type(const std::string& text) = 0;
};

class XTestKeyboard final : public RoadKeyboard {
  public:
    XTestKeyboard() : connection_(xcb_connect(nullptr, nullptr)) {}
    ~XTestKeyboard() override { xcb_disconnect(connection_); }
    XTestKeyboard(const XTestKeyboard&) = delete;
    XTestKeyboard& operator=(const XTestKeyboard&) = delete;

    bool connected() const override { return xcb_connection_has_error(connection_) == 0; }

    void key(std::uint16_t evdevCode, bool down) override {
        fake(static_cast<xcb_keycode_t>(evdevCode + kXKeycodeOffset), down);
        sync();
    }

    bool type(const std::string& text) override {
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

// A virtual keyboard of the compositor on $WAYLAND_DISPLAY, with the US layout's keymap.
class WaylandKeyboard final : public RoadKeyboard {
  public:
    WaylandKeyboard()
        : poster_(
              linux_desktop::makeWaylandVirtualKeyboardPoster(core::SystemClock::shared()).poster) {
    }

    bool connected() const override { return poster_ != nullptr; }

    void key(std::uint16_t evdevCode, bool down) override {
        if (poster_) {
            const desktop::KeyEvent event{evdevCode, down};
            poster_->postKeys({&event, 1});
        }
    }

    bool type(const std::string& text) override {
        // The US layout's rows, as evdev codes: KEY_Q is 16, KEY_A 30, KEY_Z 44.
        static const std::map<char, std::uint16_t> keys = [] {
            std::map<char, std::uint16_t> table{{' ', 57}};
            const std::pair<const char*, std::uint16_t> rows[] = {
                {"qwertyuiop", 16}, {"asdfghjkl", 30}, {"zxcvbnm", 44}};
            for (const auto& [letters, first] : rows) {
                for (std::uint16_t i = 0; letters[i] != '\0'; ++i) {
                    table.emplace(letters[i], static_cast<std::uint16_t>(first + i));
                }
            }
            return table;
        }();
        std::vector<desktop::KeyEvent> events;
        for (const char c : text) {
            const auto found = keys.find(c);
            if (found == keys.end()) {
                return false;
            }
            events.push_back({found->second, true});
            events.push_back({found->second, false});
        }
        return poster_ && poster_->postKeys(events);
    }

  private:
    std::unique_ptr<desktop::KeyEventPoster> poster_;
};

inline std::unique_ptr<RoadKeyboard> openRoadKeyboard(DesktopKind kind) {
    if (kind == DesktopKind::wayland) {
        return std::make_unique<WaylandKeyboard>();
    }
    return std::make_unique<XTestKeyboard>();
}

}  // namespace farvox::road
