/*
 * Tells whether a key press came from a keyboard or was posted through the X server's XTEST
 * devices. The probe has its own connection to the display and records raw presses with the device
 * they came from. When asked about a press, it fetches the current device list, drains the pending
 * events and matches the newest raw press with the same keycode. A second probe answers "unknown"
 * where origins cannot be told.
 */
#include <xcb/xcb.h>
#include <xcb/xinput.h>

#include <QSocketNotifier>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <set>

#include "app/onboarding/view/KeyPressOrigin.h"
#include "platform/linux/XInputRawKeys.h"

namespace farvox::onboarding::view {
namespace {

// Raw presses kept for matching; older ones cannot belong to the press being handed out.
constexpr std::size_t kKeptPresses = 64;

class XInputKeyPressOriginProbe final : public KeyPressOriginProbe {
  public:
    // Returns null when the display cannot be reached or raw presses cannot be selected. In the
    // second case the probe already owns the connection, so its destructor closes it.
    static std::unique_ptr<XInputKeyPressOriginProbe> open(const std::string& display) {
        xcb_connection_t* connection = linux_desktop::connectToDisplay(display);
        if (connection == nullptr) {
            return nullptr;
        }
        auto probe =
            std::unique_ptr<XInputKeyPressOriginProbe>(new XInputKeyPressOriginProbe(connection));
        if (!probe->selectRawPresses()) {
            return nullptr;
        }
        // Empties the connection's queue between questions too, so raw presses do not pile up
        // while nobody asks.
        probe->notifier_ = std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(connection),
                                                             QSocketNotifier::Read);
        // The raw pointer stays valid because the probe owns the notifier and destroys it first.
        QObject::connect(probe->notifier_.get(), &QSocketNotifier::activated,
                         [raw = probe.get()] { raw->drain(); });
        return probe;
    }

    ~XInputKeyPressOriginProbe() override {
        // The notifier has to go before the disconnect, which closes the file descriptor it
        // watches.
        notifier_.reset();
        xcb_disconnect(connection_);
    }

    KeyPressOrigin originOfKeyPress(std::uint32_t nativeScanCode) override {
        // The device query is a round trip: every raw press the server made before it answered
        // (the one behind the press being handed out among them) is in our queue when it returns.
        const auto xtest = xtestDevices();
        // Waiting for the reply may already have read events from the socket into xcb's own queue.
        // The notifier would not fire for those, so they are collected here.
        drain();
        // Searches from the newest press back. With keycodes 38, 39, 38 kept, a question about 38
        // takes the last entry and leaves the first two.
        for (auto press = presses_.rbegin(); press != presses_.rend(); ++press) {
            if (press->keycode == nativeScanCode) {
                const bool posted = xtest.contains(press->source);
                // Erasing makes a press answer for one question only. `std::next(press).base()` is
                // the forward iterator to the element `press` refers to. The source is read above,
                // before the erase invalidates the iterator.
                presses_.erase(std::next(press).base());
                return posted ? KeyPressOrigin::posted : KeyPressOrigin::keyboard;
            }
        }
        return KeyPressOrigin::posted;
    }

  private:
    struct RawPress {
        std::uint32_t keycode = 0;
        std::uint16_t source = 0;
    };

    explicit XInputKeyPressOriginProbe(xcb_connection_t* connection) : connection_(connection) {}

    bool selectRawPresses() {
        const auto opcode =
            linux_desktop::selectRawKeyEvents(connection_, XCB_INPUT_XI_EVENT_MASK_RAW_KEY_PRESS);
        if (!opcode) {
            return false;
        }
        opcode_ = *opcode;
        return true;
    }

    // The XTEST slave devices as the server lists them now (devices come and go).
    std::set<std::uint16_t> xtestDevices() {
        std::set<std::uint16_t> devices;
        auto* reply = xcb_input_xi_query_device_reply(
            connection_, xcb_input_xi_query_device(connection_, XCB_INPUT_DEVICE_ALL), nullptr);
        if (reply == nullptr) {
            return devices;
        }
        for (auto info = xcb_input_xi_query_device_infos_iterator(reply); info.rem != 0;
             xcb_input_xi_device_info_next(&info)) {
            // The name in the reply is not null-terminated, so its length has to come from
            // `name_len`.
            const std::string name(xcb_input_xi_device_info_name(info.data),
                                   static_cast<std::size_t>(info.data->name_len));
            if (name.find("XTEST") != std::string::npos) {
                devices.insert(info.data->deviceid);
            }
        }
        std::free(reply);
        return devices;
    }

    void drain() {
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
            keep(event);
            std::free(event);
        }
    }

    void keep(const xcb_generic_event_t* event) {
        // The opcode tells this extension's events from others on the connection, so
        // selectRawPresses must have succeeded before anything is kept.
        const auto* raw = linux_desktop::asRawKeyEvent(event, opcode_);
        if (raw == nullptr || raw->event_type != XCB_INPUT_RAW_KEY_PRESS) {
            return;
        }
        // `sourceid` names the slave device behind the press, which is what xtestDevices lists;
        // `deviceid` could be the master device.
        presses_.push_back({raw->detail, raw->sourceid});
        // The 65th press pushes out the oldest, so the queue never holds more than 64.
        if (presses_.size() > kKeptPresses) {
            presses_.pop_front();
        }
    }

    xcb_connection_t* connection_;
    std::uint8_t opcode_ = 0;
    std::deque<RawPress> presses_;
    std::unique_ptr<QSocketNotifier> notifier_;
};

class UnknownKeyPressOriginProbe final : public KeyPressOriginProbe {
  public:
    KeyPressOrigin originOfKeyPress(std::uint32_t) override { return KeyPressOrigin::unknown; }
    // Lets callers learn beforehand that the answer will be `unknown` for any press.
    bool tellsOrigins() const override { return false; }
};

}  // namespace

std::unique_ptr<KeyPressOriginProbe> makeUnknownKeyPressOriginProbe() {
    return std::make_unique<UnknownKeyPressOriginProbe>();
}

// May return null; see `open` for when.
std::unique_ptr<KeyPressOriginProbe> makeXInputKeyPressOriginProbe(const std::string& display) {
    return XInputKeyPressOriginProbe::open(display);
}

}  // namespace farvox::onboarding::view
