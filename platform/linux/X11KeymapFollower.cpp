/*
 * Keeps the keyboard layout of an X display up to date, on an XCB connection of its own. The
 * factory opens the connection, subscribes to keymap and layout-group changes and only then builds
 * the follower, which reads the keymap once. Later events are taken in by currentLayout() and, on
 * the Qt application's thread, by a socket notifier; both hold the mutex while they drain the
 * connection. A keymap change reads everything again, while a mere group switch only replaces the
 * layout object.
 */
#include "platform/linux/X11KeymapFollower.h"

#include <xcb/xcb.h>
#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

// The protocol header names a field "explicit".
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QThread>
#include <cstdlib>
#include <mutex>
#include <optional>

#include "platform/linux/XkbKeyboardLayout.h"

namespace farvox::linux_desktop {
namespace {

class X11KeymapFollower final : public desktop::KeymapFollower {
  public:
    X11KeymapFollower(xcb_connection_t* connection, xkb_context* context, std::int32_t device,
                      std::uint8_t firstEvent)
        : connection_(connection), context_(context), device_(device), firstEvent_(firstEvent) {
        readKeymap();
        auto* application = QCoreApplication::instance();
        // A notifier needs the event loop of the thread it is made on; elsewhere events wait until
        // currentLayout() is called.
        if (application != nullptr && application->thread() == QThread::currentThread()) {
            notifier_ = std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(connection_),
                                                          QSocketNotifier::Read);
            QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] {
                std::lock_guard lock(mutex_);
                readArrived();
            });
        }
    }

    ~X11KeymapFollower() override {
        // Goes before the connection closes the descriptor that the notifier watches.
        notifier_.reset();
        if (keymap_ != nullptr) {
            xkb_keymap_unref(keymap_);
        }
        xkb_context_unref(context_);
        xcb_disconnect(connection_);
    }
    X11KeymapFollower(const X11KeymapFollower&) = delete;
    X11KeymapFollower& operator=(const X11KeymapFollower&) = delete;

    // Takes in waiting changes first, so the answer does not depend on an event loop. Null until a
    // keymap has been read; a layout handed out is not altered later, only replaced.
    std::shared_ptr<const desktop::KeyboardLayout> currentLayout() override {
        std::lock_guard lock(mutex_);
        readArrived();
        return layout_;
    }

  private:
    // Handles the notifications that have arrived, without waiting for more; under mutex_.
    void readArrived() {
        // A burst is drained before anything is done: three map events and a group switch cost one
        // reread, and of several group events the last counts.
        bool keymapChanged = false;
        std::optional<std::uint32_t> group;
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
            if (event->response_type == firstEvent_) {
                // Every XKB event has its own kind in the byte after the type.
                switch (event->pad0) {
                    case XCB_XKB_NEW_KEYBOARD_NOTIFY:
                    case XCB_XKB_MAP_NOTIFY:
                        keymapChanged = true;
                        break;
                    case XCB_XKB_STATE_NOTIFY:
                        // The effective group, as in readKeymap(), not the base or locked one.
                        group = reinterpret_cast<xcb_xkb_state_notify_event_t*>(event)->group;
                        break;
                    default:
                        break;
                }
            }
            std::free(event);
        }
        if (xcb_connection_has_error(connection_) && notifier_) {
            // A display that went away leaves its socket readable for ever; the last keymap stays.
            notifier_->setEnabled(false);
        }
        if (keymapChanged) {
            readKeymap();
        } else if (group && layout_ && *group != layout_->activeGroup()) {
            // Copied because callers may still hold the old one. With group 0 active, an event for
            // group 1 makes a new layout and one for group 0 makes none.
            auto layout = std::make_shared<desktop::KeyboardLayout>(*layout_);
            layout->setActiveGroup(*group);
            layout_ = std::move(layout);
        }
    }

    // The keymap and the active layout as the display has them now.
    void readKeymap() {
        xkb_keymap* keymap = xkb_x11_keymap_new_from_device(context_, connection_, device_,
                                                            XKB_KEYMAP_COMPILE_NO_FLAGS);
        // The last keymap and layout stay in place when the display gives none.
        if (keymap == nullptr) {
            return;
        }
        // Stays 0, the first layout, if the state cannot be read.
        std::uint32_t group = 0;
        if (xkb_state* state = xkb_x11_state_new_from_device(keymap, connection_, device_)) {
            group = xkb_state_serialize_layout(state, XKB_STATE_LAYOUT_EFFECTIVE);
            xkb_state_unref(state);
        }
        if (keymap_ != nullptr) {
            xkb_keymap_unref(keymap_);
        }
        keymap_ = keymap;
        layout_ = std::make_shared<const desktop::KeyboardLayout>(keyboardLayoutOf(keymap_, group));
    }

    std::mutex mutex_;
    xcb_connection_t* connection_;
    xkb_context* context_;
    const std::int32_t device_;
    const std::uint8_t firstEvent_;
    xkb_keymap* keymap_ = nullptr;
    std::shared_ptr<const desktop::KeyboardLayout> layout_;
    std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace

std::unique_ptr<desktop::KeymapFollower> makeX11KeymapFollower(const std::string& display) {
    xcb_connection_t* connection =
        xcb_connect(display.empty() ? nullptr : display.c_str(), nullptr);
    std::uint8_t firstEvent = 0;
    // xcb_connect() returns an object even on failure, so the error has to be asked for and the
    // object released all the same.
    if (xcb_connection_has_error(connection) ||
        !xkb_x11_setup_xkb_extension(
            connection, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
            XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, &firstEvent, nullptr)) {
        xcb_disconnect(connection);
        return nullptr;
    }
    const std::int32_t device = xkb_x11_get_core_keyboard_device_id(connection);
    xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    // The device id is -1 on failure. Either condition may hold alone, and xkb_context_unref()
    // accepts null.
    if (device < 0 || context == nullptr) {
        xkb_context_unref(context);
        xcb_disconnect(connection);
        return nullptr;
    }
    // A new keyboard or keymap, and a switch of layout; modifier changes are not asked for.
    constexpr std::uint16_t kEvents = XCB_XKB_EVENT_TYPE_NEW_KEYBOARD_NOTIFY |
                                      XCB_XKB_EVENT_TYPE_MAP_NOTIFY |
                                      XCB_XKB_EVENT_TYPE_STATE_NOTIFY;
    constexpr std::uint16_t kMapParts =
        XCB_XKB_MAP_PART_KEY_TYPES | XCB_XKB_MAP_PART_KEY_SYMS | XCB_XKB_MAP_PART_MODIFIER_MAP |
        XCB_XKB_MAP_PART_EXPLICIT_COMPONENTS | XCB_XKB_MAP_PART_KEY_ACTIONS |
        XCB_XKB_MAP_PART_VIRTUAL_MODS | XCB_XKB_MAP_PART_VIRTUAL_MOD_MAP;
    // The effective group is computed from these three, so a switch of layout changes at least one
    // of them.
    constexpr std::uint16_t kGroupParts = XCB_XKB_STATE_PART_GROUP_BASE |
                                          XCB_XKB_STATE_PART_GROUP_LATCH |
                                          XCB_XKB_STATE_PART_GROUP_LOCK;
    // The affect fields choose which bits to change and the details fields give their new values;
    // the same mask in both turns those on.
    xcb_xkb_select_events_details_t details{};
    details.affectNewKeyboard = XCB_XKB_NKN_DETAIL_KEYCODES;
    details.newKeyboardDetails = XCB_XKB_NKN_DETAIL_KEYCODES;
    details.affectState = kGroupParts;
    details.stateDetails = kGroupParts;
    // Selected before the keymap is read, so that no change falls between the two.
    xcb_xkb_select_events_aux(connection, xcb_xkb_device_spec_t(device), kEvents, 0, 0, kMapParts,
                              kMapParts, &details);
    // Connection and context now belong to the follower, whose destructor releases them.
    return std::make_unique<X11KeymapFollower>(connection, context, device, firstEvent);
}

}  // namespace farvox::linux_desktop
