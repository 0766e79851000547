#include "app/ui/XcbKeyboardGrab.h"

#include <X11/keysym.h>
#include <linux/input-event-codes.h>
#include <xcb/xcb.h>

#include <QSocketNotifier>
#include <bitset>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <utility>

#include "platform/core/LivenessGuard.h"

namespace farvox::ui {
namespace {

constexpr int kXKeycodeOffset = 8;
// The stored key codes of the modifier keys (command, shift, caps lock, option, control, fn):
// pressing one alone is a change of modifiers, not a key press.
constexpr std::uint16_t kFirstModifierKeyCode = 54;
constexpr std::uint16_t kLastModifierKeyCode = 63;

std::string utf8(std::uint32_t codePoint) {
    std::string text;
    if (codePoint < 0x80) {
        text += char(codePoint);
    } else if (codePoint < 0x800) {
        text += char(0xC0 | (codePoint >> 6));
        text += char(0x80 | (codePoint & 0x3F));
    } else if (codePoint < 0x10000) {
        if (codePoint >= 0xD800 && codePoint <= 0xDFFF) {
            return {};
        }
        text += char(0xE0 | (codePoint >> 12));
        text += char(0x80 | ((codePoint >> 6) & 0x3F));
        text += char(0x80 | (codePoint & 0x3F));
    } else if (codePoint <= 0x10FFFF) {
        text += char(0xF0 | (codePoint >> 18));
        text += char(0x80 | ((codePoint >> 12) & 0x3F));
        text += char(0x80 | ((codePoint >> 6) & 0x3F));
        text += char(0x80 | (codePoint & 0x3F));
    }
    return text;
}

class XcbKeyboardGrab;

// Lets the keyboard go while one poster posts.
class PosterGuard final : public desktop::KeyPostingGuard {
  public:
    PosterGuard(XcbKeyboardGrab& grab, desktop::KeyEventPoster& poster)
        : grab_(grab), poster_(poster) {}
    void willPostKeys(OwnEventMarker marker) override;
    void didPostKeys() override;
    desktop::KeyEventPoster& poster() { return poster_; }

  private:
    XcbKeyboardGrab& grab_;
    desktop::KeyEventPoster& poster_;
};

class XcbKeyboardGrab final : public KeyboardGrab {
  public:
    XcbKeyboardGrab(const automation::KeyTable& table, std::vector<PosterReference> posters,
                    core::Scheduler& mainQueue, std::string display)
        : table_(table),
          posters_(std::move(posters)),
          mainQueue_(mainQueue),
          display_(std::move(display)) {}
    ~XcbKeyboardGrab() override { stop(); }

    bool start(Handler handler, PassRule passes) override {
        if (connection_) {
            return true;
        }
        int screenNumber = 0;
        xcb_connection_t* connection =
            xcb_connect(display_.empty() ? nullptr : display_.c_str(), &screenNumber);
        auto screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
        for (int i = 0; i < screenNumber && screens.rem > 0; ++i) {
            xcb_screen_next(&screens);
        }
        if (xcb_connection_has_error(connection) || screens.rem == 0) {
            xcb_disconnect(connection);
            return false;
        }
        {
            std::lock_guard lock(mutex_);
            connection_ = connection;
            root_ = screens.data->root;
            passes_ = std::move(passes);
            if (!takeKeyboard()) {
                xcb_disconnect(connection_);
                connection_ = nullptr;
                return false;
            }
        }
        handler_ = std::move(handler);
        readKeyboardMap();
        readKeysDown();
        notifier_ = std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(connection_),
                                                      QSocketNotifier::Read);
        QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { read(); });
        for (const auto& poster : posters_) {
            auto& guard = guards_.emplace_back(std::make_unique<PosterGuard>(*this, poster));
            poster.get().addPostingGuard(*guard);
        }
        // Replies may have brought events along that the socket no longer announces.
        readSoon();
        return true;
    }

    void stop() override {
        if (!connection_) {
            return;
        }
        // Waits for a post in progress, which may be stepping aside right now.
        for (auto& guard : guards_) {
            guard->poster().removePostingGuard(*guard);
        }
        guards_.clear();
        notifier_.reset();
        handler_ = nullptr;
        liveness_.revoke();
        std::lock_guard lock(mutex_);
        xcb_ungrab_keyboard(connection_, XCB_CURRENT_TIME);
        // Given back once this returns: the next key goes to the focused window.
        roundTrip();
        xcb_disconnect(connection_);
        connection_ = nullptr;
        grabbed_ = false;
        lossReported_ = false;
    }

    void reenable() override {
        std::lock_guard lock(mutex_);
        if (connection_ && !grabbed_ && !steppedAside_) {
            lossReported_ = !takeKeyboard();
        }
    }

    // From the posting thread of a guarded poster.
    void stepAside(OwnEventMarker marker) {
        std::lock_guard lock(mutex_);
        if (!connection_ || !grabbed_ || !passes_ || !passes_(marker)) {
            return;
        }
        xcb_ungrab_keyboard(connection_, XCB_CURRENT_TIME);
        // The server must have let go before the poster's keys reach it.
        roundTrip();
        grabbed_ = false;
        steppedAside_ = true;
    }

    void stepBack() {
        {
            std::lock_guard lock(mutex_);
            if (!connection_ || !steppedAside_) {
                return;
            }
            steppedAside_ = false;
            takeKeyboard();
        }
        readSoon();
    }

  private:
    // Waits until the server has handled every request sent so far; under mutex_.
    void roundTrip() {
        std::free(
            xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
    }

    // Under mutex_.
    bool takeKeyboard() {
        auto* reply =
            xcb_grab_keyboard_reply(connection_,
                                    xcb_grab_keyboard(connection_, 0, root_, XCB_CURRENT_TIME,
                                                      XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
                                    nullptr);
        grabbed_ = reply && reply->status == XCB_GRAB_STATUS_SUCCESS;
        std::free(reply);
        return grabbed_;
    }

    void readKeyboardMap() {
        const xcb_setup_t* setup = xcb_get_setup(connection_);
        minKeycode_ = setup->min_keycode;
        auto* reply = xcb_get_keyboard_mapping_reply(
            connection_,
            xcb_get_keyboard_mapping(connection_, setup->min_keycode,
                                     setup->max_keycode - setup->min_keycode + 1),
            nullptr);
        if (reply) {
            keysymsPerKeycode_ = reply->keysyms_per_keycode;
            const xcb_keysym_t* keysyms = xcb_get_keyboard_mapping_keysyms(reply);
            keysyms_.assign(keysyms, keysyms + xcb_get_keyboard_mapping_keysyms_length(reply));
            std::free(reply);
        }
    }

    // Keys already held when the grab begins repeat without a press of their own.
    void readKeysDown() {
        auto* keymap = xcb_query_keymap_reply(connection_, xcb_query_keymap(connection_), nullptr);
        for (int keycode = 0; keymap && keycode < 256; ++keycode) {
            down_[keycode] = (keymap->keys[keycode / 8] >> (keycode % 8)) & 1;
        }
        std::free(keymap);
    }

    void readSoon() {
        mainQueue_.post(liveness_.wrap([this] { read(); }));
    }

    void read() {
        while (connection_) {
            xcb_generic_event_t* event = xcb_poll_for_event(connection_);
            if (!event) {
                break;
            }
            const auto type = event->response_type & 0x7F;
            if (type == XCB_KEY_PRESS || type == XCB_KEY_RELEASE) {
                handleKey(*reinterpret_cast<xcb_key_press_event_t*>(event), type == XCB_KEY_PRESS);
            }
            std::free(event);
        }
        if (connection_ && xcb_connection_has_error(connection_) && notifier_) {
            // A display that went away leaves its socket readable for ever.
            notifier_->setEnabled(false);
        }
        bool lost = false;
        {
            std::lock_guard lock(mutex_);
            lost = connection_ && !grabbed_ && !steppedAside_ && !lossReported_;
            lossReported_ = lossReported_ || lost;
        }
        if (lost && handler_) {
            handler_({.type = CapturedEventType::grabDisabledByUserInput});
        }
    }

    void handleKey(const xcb_key_press_event_t& key, bool press) {
        const std::uint8_t keycode = key.detail;
        const auto code = static_cast<std::uint16_t>(keycode - kXKeycodeOffset);
        const OwnEventMarker marker = markerOf(code, press);
        if (!press) {
            down_[keycode] = false;
            lastRelease_ = {keycode, key.time};
            return;
        }
        const bool autorepeat = down_[keycode] || (lastRelease_ && lastRelease_->first == keycode &&
                                                   lastRelease_->second == key.time);
        down_[keycode] = true;
        lastRelease_.reset();

        CapturedKeyEvent event{
            .type = CapturedEventType::keyDown, .autorepeat = autorepeat, .marker = marker};
        if (const auto stored = table_.storedKeyPress(code, heldModifiers(key.state))) {
            event.keyCode = stored->keyCode;
            event.modifierFlags = stored->modifierFlags;
            if (stored->keyCode >= kFirstModifierKeyCode &&
                stored->keyCode <= kLastModifierKeyCode) {
                event.type = CapturedEventType::other;
            }
        }
        event.charactersIgnoringModifiers = keysymCharacters(unmodifiedKeysym(keycode));
        if (handler_) {
            handler_(event);
        }
    }

    OwnEventMarker markerOf(std::uint16_t code, bool down) {
        const auto seenAt = mainQueue_.clock().monotonicNow();
        for (const auto& poster : posters_) {
            if (const auto marker = poster.get().ownKeyEventMarker(code, down, seenAt)) {
                return *marker;
            }
        }
        return kNoEventMarker;
    }

    // The modifier keys that an X modifier state stands for, as the key table reads them.
    static std::vector<std::uint16_t> heldModifiers(std::uint16_t state) {
        std::vector<std::uint16_t> held;
        if (state & XCB_MOD_MASK_SHIFT) {
            held.push_back(KEY_LEFTSHIFT);
        }
        if (state & XCB_MOD_MASK_CONTROL) {
            held.push_back(KEY_LEFTCTRL);
        }
        if (state & XCB_MOD_MASK_1) {
            held.push_back(KEY_LEFTALT);
        }
        if (state & XCB_MOD_MASK_4) {
            held.push_back(KEY_LEFTMETA);
        }
        return held;
    }

    std::uint32_t unmodifiedKeysym(std::uint8_t keycode) const {
        const std::size_t index = std::size_t(keycode - minKeycode_) * keysymsPerKeycode_;
        if (keycode < minKeycode_ || keysymsPerKeycode_ == 0 || index >= keysyms_.size()) {
            return XCB_NO_SYMBOL;
        }
        return keysyms_[index];
    }

    const automation::KeyTable& table_;
    std::vector<PosterReference> posters_;
    core::Scheduler& mainQueue_;
    std::string display_;

    // Main thread.
    Handler handler_;
    std::unique_ptr<QSocketNotifier> notifier_;
    std::vector<std::unique_ptr<PosterGuard>> guards_;
    std::vector<xcb_keysym_t> keysyms_;
    int minKeycode_ = 0;
    int keysymsPerKeycode_ = 0;
    std::bitset<256> down_;
    std::optional<std::pair<std::uint8_t, xcb_timestamp_t>> lastRelease_;

    // Also touched by the posting threads of the guarded posters.
    std::mutex mutex_;
    xcb_connection_t* connection_ = nullptr;
    xcb_window_t root_ = XCB_NONE;
    PassRule passes_;
    bool grabbed_ = false;
    bool steppedAside_ = false;
    bool lossReported_ = false;

    core::LivenessGuard liveness_;
};

void PosterGuard::willPostKeys(OwnEventMarker marker) {
    grab_.stepAside(marker);
}

void PosterGuard::didPostKeys() {
    grab_.stepBack();
}

}  // namespace

std::unique_ptr<KeyboardGrab> makeXcbKeyboardGrab(const automation::KeyTable& table,
                                                  std::vector<PosterReference> posters,
                                                  core::Scheduler& mainQueue, std::string display) {
    return std::make_unique<XcbKeyboardGrab>(table, std::move(posters), mainQueue,
                                             std::move(display));
}

std::string keysymCharacters(std::uint32_t keysym) {
    if ((keysym >= 0x20 && keysym <= 0x7E) || (keysym >= 0xA0 && keysym <= 0xFF)) {
        return utf8(keysym);
    }
    if ((keysym & 0xFF000000) == 0x01000000) {
        return utf8(keysym & 0x00FFFFFF);
    }
    if (keysym >= XK_KP_0 && keysym <= XK_KP_9) {
        return std::string(1, char('0' + (keysym - XK_KP_0)));
    }
    switch (keysym) {
        case XK_KP_Decimal:
            return ".";
        case XK_KP_Multiply:
            return "*";
        case XK_KP_Add:
            return "+";
        case XK_KP_Subtract:
            return "-";
        case XK_KP_Divide:
            return "/";
        case XK_KP_Equal:
            return "=";
        default:
            return {};
    }
}

}  // namespace farvox::ui
