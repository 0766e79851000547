/*
 * Injects key, button and pointer events into an X display through XTest. The factory finds the
 * root window of the chosen screen and hands the connection to the poster, which closes it at the
 * end. Each posting queues its fake events and then calls sync(), whose round trip makes the
 * returned bool tell whether the server got through them. The pointer methods take `mutex_`,
 * inherited from the base class, so that a move and the button events after it are not mixed with
 * those of another pointer call.
 */
#include "platform/linux/XcbKeyEventPoster.h"

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <vector>

#include "platform/desktop/KeyboardLayout.h"
#include "platform/linux/LedgerKeyEventPoster.h"

namespace farvox::linux_desktop {
namespace {

constexpr std::uint8_t kLeftButton = 1;
constexpr std::uint8_t kWheelUpButton = 4;
constexpr std::uint8_t kWheelDownButton = 5;

// X coordinates are signed 16-bit numbers, and a cast from a double outside that range is
// undefined. So 10.6 becomes 11 and 70000 becomes 32767.
std::int16_t coordinate(double value) {
    const double clamped =
        std::clamp(std::round(value), double{std::numeric_limits<int16_t>::min()},
                   double{std::numeric_limits<int16_t>::max()});
    return static_cast<std::int16_t>(clamped);
}

class XcbKeyEventPoster final : public LedgerKeyEventPoster {
  public:
    XcbKeyEventPoster(xcb_connection_t* connection, xcb_window_t root, const core::Clock& clock)
        : LedgerKeyEventPoster(clock), connection_(connection), root_(root) {
        // The setup data belongs to the connection and is not freed. Its keycode range is what
        // canSend() checks against.
        const xcb_setup_t* setup = xcb_get_setup(connection_);
        minKeycode_ = setup->min_keycode;
        maxKeycode_ = setup->max_keycode;
    }
    ~XcbKeyEventPoster() override { xcb_disconnect(connection_); }

    std::optional<desktop::Point> pointerPosition() override {
        std::lock_guard lock(mutex_);
        auto* reply =
            xcb_query_pointer_reply(connection_, xcb_query_pointer(connection_, root_), nullptr);
        if (reply == nullptr) {
            return std::nullopt;
        }
        const desktop::Point position{double(reply->root_x), double(reply->root_y)};
        std::free(reply);
        return position;
    }

    bool movePointer(desktop::Point to) override {
        std::lock_guard lock(mutex_);
        move(to);
        return sync();
    }

    // Positive `lines` scroll up, negative ones down, with one press and release per line: 3 gives
    // three clicks of button 4, -2 gives two of button 5. Zero only moves the pointer.
    bool scroll(desktop::Point at, int lines) override {
        std::lock_guard lock(mutex_);
        move(at);
        const std::uint8_t button = lines > 0 ? kWheelUpButton : kWheelDownButton;
        for (int i = 0; i < std::abs(lines); ++i) {
            fake(XCB_BUTTON_PRESS, button);
            fake(XCB_BUTTON_RELEASE, button);
        }
        return sync();
    }

    bool click(desktop::Point at) override {
        std::lock_guard lock(mutex_);
        // The button events carry no position of their own; they land where the pointer is, so the
        // move has to come first.
        move(at);
        fake(XCB_BUTTON_PRESS, kLeftButton);
        fake(XCB_BUTTON_RELEASE, kLeftButton);
        return sync();
    }

    bool postsPointerEvents() const override { return true; }

    desktop::PostingBackend postingBackend() const override {
        return {"xtest", xcb_connection_has_error(connection_) ? "display_closed" : ""};
    }

  protected:
    // One keycode outside the server's range refuses the whole batch. With a range of 8 to 255 and
    // an offset of 8, code 30 passes as 38 and code 300 fails as 308. This check is also what lets
    // send() narrow the keycode to eight bits without loss.
    bool canSend(std::span<const desktop::KeyEvent> events) override {
        const bool allKnown = std::all_of(events.begin(), events.end(), [&](const auto& event) {
            const int keycode = event.code + int(desktop::kXkbKeycodeOffset);
            return keycode >= minKeycode_ && keycode <= maxKeycode_;
        });
        return allKnown && !xcb_connection_has_error(connection_);
    }

    bool send(std::span<const desktop::KeyEvent> events) override {
        for (const auto& event : events) {
            fake(event.down ? XCB_KEY_PRESS : XCB_KEY_RELEASE,
                 static_cast<std::uint8_t>(event.code + int(desktop::kXkbKeycodeOffset)));
        }
        return sync();
    }

  private:
    void fake(std::uint8_t type, std::uint8_t detail) {
        // XCB_CURRENT_TIME asks for no delay. Root and coordinates stay empty because they matter
        // for motion only.
        xcb_test_fake_input(connection_, type, detail, XCB_CURRENT_TIME, XCB_NONE, 0, 0, XCB_NONE);
    }

    void move(desktop::Point to) {
        // A detail of 0 makes the motion absolute, measured from the origin of `root_`.
        xcb_test_fake_input(connection_, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root_,
                            coordinate(to.x), coordinate(to.y), XCB_NONE);
    }

    // Waits until the server has handled everything sent so far.
    bool sync() {
        // Fake input has no reply, but the server handles a connection's requests in order. The
        // reply to this harmless query therefore proves that the earlier ones were handled; the
        // focus itself is not used.
        auto* reply =
            xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr);
        std::free(reply);
        return reply != nullptr && !xcb_connection_has_error(connection_);
    }

    xcb_connection_t* connection_;
    xcb_window_t root_;
    int minKeycode_ = 0;
    int maxKeycode_ = 0;
};

}  // namespace

std::unique_ptr<desktop::KeyEventPoster> makeXcbKeyEventPoster(const core::Clock& clock,
                                                               const std::string& display) {
    int screenNumber = 0;
    xcb_connection_t* connection =
        xcb_connect(display.empty() ? nullptr : display.c_str(), &screenNumber);
    // The object exists even when connecting failed, hence the disconnect before giving up.
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return nullptr;
    }
    const xcb_query_extension_reply_t* xtest = xcb_get_extension_data(connection, &xcb_test_id);
    auto screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    // The display string may name a screen: ":0.1" gives number 1 and one step here. `rem` falls
    // to 0 when the screens run out, which is refused below before `data` is read.
    for (int i = 0; i < screenNumber && screens.rem > 0; ++i) {
        xcb_screen_next(&screens);
    }
    if (xtest == nullptr || !xtest->present || screens.rem == 0) {
        xcb_disconnect(connection);
        return nullptr;
    }
    return std::make_unique<XcbKeyEventPoster>(connection, screens.data->root, clock);
}

}  // namespace farvox::linux_desktop
