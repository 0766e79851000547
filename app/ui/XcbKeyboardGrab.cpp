#include "app/ui/XcbKeyboardGrab.h"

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

class XcbKeyboardGrab;

// Lets the keyboard go while one poster posts.
class PosterGuard final : public desktop::KeyPostingGuard {
  public:
    PosterGuard(XcbKeyboardGrab& grab, desktop::KeyEventPoster& poster)
        : grab_(grab), poster_(poster) {}
    bool willPostKeys(OwnEventMarker marker) override;
    void didPostKeys() override;
    desktop::KeyEventPoster& poster() { return poster_; }

  private:
    XcbKeyboardGrab& grab_;
    desktop::KeyEventPoster& poster_;
};

class XcbKeyboardGrab final : public KeyboardGrab {
  public:
    XcbKeyboardGrab(const automation::KeyTable& table, std::vector<PosterReference> posters,
                    core::Scheduler& mainQueue, desktop::KeymapFollower& keymap,
                    std::string display)
        : table_(table),
          posters_(std::move(posters)),
          mainQueue_(mainQueue),
          keymap_(keymap),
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
        // Guarded before the keyboard is taken, so that the posters' ledgers wait for every key
        // the grab will see, and for none that went to a window before.
        for (const auto& poster : posters_) {
            auto& guard = guards_.emplace_back(std::make_unique<PosterGuard>(*this, poster));
            poster.get().addPostingGuard(*guard);
        }
        bool taken = false;
        {
            std::lock_guard lock(mutex_);
            connection_ = connection;
            root_ = screens.data->root;
            passes_ = std::move(passes);
            taken = takeKeyboard();
            if (!taken) {
                xcb_disconnect(connection_);
                connection_ = nullptr;
            }
        }
        if (!taken) {
            removeGuards();
            return false;
        }
        handler_ = std::move(handler);
        readKeysDown();
        notifier_ = std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(connection_),
                                                      QSocketNotifier::Read);
        QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { read(); });
        // Replies may have brought events along that the socket no longer announces.
        readSoon();
        return true;
    }

    void stop() override {
        if (!connection_) {
            return;
        }
        removeGuards();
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

    // From the posting thread of a guarded poster: whether the grab will see the keys, which go
    // to the focused window instead while it steps aside or has lost the keyboard.
    bool stepAside(OwnEventMarker marker) {
        std::lock_guard lock(mutex_);
        if (!connection_ || !grabbed_) {
            return false;
        }
        if (!passes_ || !passes_(marker)) {
            return true;
        }
        xcb_ungrab_keyboard(connection_, XCB_CURRENT_TIME);
        // The server must have let go before the poster's keys reach it.
        roundTrip();
        grabbed_ = false;
        steppedAside_ = true;
        return false;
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
    // Waits for a post in progress, which may be stepping aside right now.
    void removeGuards() {
        for (auto& guard : guards_) {
            guard->poster().removePostingGuard(*guard);
        }
        guards_.clear();
    }

    // Waits until the server has handled every request sent so far; under mutex_.
    void roundTrip() {
        std::free(
            xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
    }

    // Under mutex_. On the window that has the input focus, so that the focus goes nowhere: a
    // grab on another window takes the focus to it while it lasts, and the focused window's
    // toolkit deactivates the window and tells assistive technologies so. On the root where no
    // window has the focus or its own cannot be taken.
    bool takeKeyboard() {
        xcb_window_t focus = XCB_NONE;
        if (auto* reply =
                xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr)) {
            focus = reply->focus;
            std::free(reply);
        }
        grabbed_ = focus != XCB_NONE && focus != XCB_INPUT_FOCUS_POINTER_ROOT && focus != root_ &&
                   grabOn(focus);
        grabbed_ = grabbed_ || grabOn(root_);
        return grabbed_;
    }

    bool grabOn(xcb_window_t window) {
        auto* reply =
            xcb_grab_keyboard_reply(connection_,
                                    xcb_grab_keyboard(connection_, 0, window, XCB_CURRENT_TIME,
                                                      XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
                                    nullptr);
        const bool taken = reply && reply->status == XCB_GRAB_STATUS_SUCCESS;
        std::free(reply);
        return taken;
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
        const auto code = static_cast<std::uint16_t>(keycode - desktop::kXkbKeycodeOffset);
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

        // The display tells the keymap's changes (a switch of layout, a keycode lent to a typing
        // tool) before the keys typed after them.
        const auto layout = keymap_.currentLayout();
        const auto event =
            capturedKeyPress(table_, code, layout ? layout->unmodifiedKeysym(code) : 0,
                             heldModifiers(key.state), autorepeat, marker, layout.get());
        if (handler_) {
            handler_(event);
        }
    }

    OwnEventMarker markerOf(std::uint16_t code, bool down) {
        return ownEventMarker(posters_, code, down, mainQueue_.clock().monotonicNow());
    }

    // The modifiers an X modifier state stands for.
    static HeldModifiers heldModifiers(std::uint16_t state) {
        return {.shift = (state & XCB_MOD_MASK_SHIFT) != 0,
                .control = (state & XCB_MOD_MASK_CONTROL) != 0,
                .alt = (state & XCB_MOD_MASK_1) != 0,
                .super = (state & XCB_MOD_MASK_4) != 0};
    }

    const automation::KeyTable& table_;
    std::vector<PosterReference> posters_;
    core::Scheduler& mainQueue_;
    desktop::KeymapFollower& keymap_;
    std::string display_;

    // Main thread.
    Handler handler_;
    std::unique_ptr<QSocketNotifier> notifier_;
    std::vector<std::unique_ptr<PosterGuard>> guards_;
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

bool PosterGuard::willPostKeys(OwnEventMarker marker) {
    return grab_.stepAside(marker);
}

void PosterGuard::didPostKeys() {
    grab_.stepBack();
}

}  // namespace

std::unique_ptr<KeyboardGrab> makeXcbKeyboardGrab(const automation::KeyTable& table,
                                                  std::vector<PosterReference> posters,
                                                  core::Scheduler& mainQueue,
                                                  desktop::KeymapFollower& keymap,
                                                  std::string display) {
    return std::make_unique<XcbKeyboardGrab>(table, std::move(posters), mainQueue, keymap,
                                             std::move(display));
}

}  // namespace farvox::ui
