#include "app/ui/QtKeyEventGrab.h"

#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <QCoreApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QObject>
#include <cstring>
#include <set>
#include <utility>

namespace farvox::ui {
namespace {

constexpr std::uint32_t kXKeycodeOffset = 8;

// The keymap the compositor gives its clients' keyboards, read once from a connection of our own
// (the platform's keeps it to itself): the seat's first keyboard hands it over as it is made.
struct SeatKeymap {
    wl_seat* seat = nullptr;
    bool hasKeyboard = false;
    std::string text;
};

void seatCapabilities(void* data, wl_seat*, std::uint32_t capabilities) {
    static_cast<SeatKeymap*>(data)->hasKeyboard = (capabilities & WL_SEAT_CAPABILITY_KEYBOARD) != 0;
}
void seatName(void*, wl_seat*, const char*) {}
constexpr wl_seat_listener kSeatListener{seatCapabilities, seatName};

void registryGlobal(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
                    std::uint32_t) {
    auto& keymap = *static_cast<SeatKeymap*>(data);
    if (keymap.seat == nullptr && std::strcmp(interface, wl_seat_interface.name) == 0) {
        keymap.seat =
            static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
        wl_seat_add_listener(keymap.seat, &kSeatListener, data);
    }
}
void registryGlobalRemove(void*, wl_registry*, std::uint32_t) {}
constexpr wl_registry_listener kRegistryListener{registryGlobal, registryGlobalRemove};

void keyboardKeymap(void* data, wl_keyboard*, std::uint32_t format, std::int32_t fd,
                    std::uint32_t size) {
    if (format == WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1 && size > 0) {
        void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
        if (mapped != MAP_FAILED) {
            const auto* text = static_cast<const char*>(mapped);
            static_cast<SeatKeymap*>(data)->text.assign(text, ::strnlen(text, size));
            ::munmap(mapped, size);
        }
    }
    ::close(fd);
}
void keyboardEnter(void*, wl_keyboard*, std::uint32_t, wl_surface*, wl_array*) {}
void keyboardLeave(void*, wl_keyboard*, std::uint32_t, wl_surface*) {}
void keyboardKey(void*, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) {}
void keyboardModifiers(void*, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t,
                       std::uint32_t, std::uint32_t) {}
void keyboardRepeatInfo(void*, wl_keyboard*, std::int32_t, std::int32_t) {}
constexpr wl_keyboard_listener kKeyboardListener{keyboardKeymap,    keyboardEnter,
                                                 keyboardLeave,     keyboardKey,
                                                 keyboardModifiers, keyboardRepeatInfo};

// Empty when no compositor answers or it has no keyboard.
std::string compositorKeymap(const std::string& display) {
    if (display.empty() && std::getenv("WAYLAND_DISPLAY") == nullptr) {
        return {};
    }
    wl_display* connection = wl_display_connect(display.empty() ? nullptr : display.c_str());
    if (connection == nullptr) {
        return {};
    }
    SeatKeymap keymap;
    wl_registry* registry = wl_display_get_registry(connection);
    wl_registry_add_listener(registry, &kRegistryListener, &keymap);
    // The globals, then the seat's capabilities, then the keyboard's keymap.
    wl_display_roundtrip(connection);
    if (keymap.seat != nullptr && wl_display_roundtrip(connection) >= 0 && keymap.hasKeyboard) {
        wl_keyboard* keyboard = wl_seat_get_keyboard(keymap.seat);
        wl_keyboard_add_listener(keyboard, &kKeyboardListener, &keymap);
        wl_display_roundtrip(connection);
        wl_keyboard_destroy(keyboard);
    }
    if (keymap.seat != nullptr) {
        wl_seat_destroy(keymap.seat);
    }
    wl_registry_destroy(registry);
    wl_display_disconnect(connection);
    return keymap.text;
}

// The keysym of each keycode's first level in the first layout: what the key types without
// modifiers, as the X grab reads it from the display's keyboard map.
std::vector<std::uint32_t> unmodifiedKeysyms(const std::string& waylandDisplay) {
    xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    if (context == nullptr) {
        return {};
    }
    const auto text = compositorKeymap(waylandDisplay);
    // No names: the XKB_DEFAULT_* variables of the environment, else the system's default.
    xkb_keymap* keymap =
        text.empty() ? xkb_keymap_new_from_names(context, nullptr, XKB_KEYMAP_COMPILE_NO_FLAGS)
                     : xkb_keymap_new_from_string(context, text.c_str(), XKB_KEYMAP_FORMAT_TEXT_V1,
                                                  XKB_KEYMAP_COMPILE_NO_FLAGS);
    std::vector<std::uint32_t> keysyms;
    if (keymap != nullptr) {
        keysyms.resize(std::size_t(xkb_keymap_max_keycode(keymap)) + 1, XKB_KEY_NoSymbol);
        for (xkb_keycode_t keycode = xkb_keymap_min_keycode(keymap);
             keycode <= xkb_keymap_max_keycode(keymap); ++keycode) {
            const xkb_keysym_t* syms = nullptr;
            if (xkb_keymap_key_get_syms_by_level(keymap, keycode, 0, 0, &syms) > 0) {
                keysyms[keycode] = syms[0];
            }
        }
        xkb_keymap_unref(keymap);
    }
    xkb_context_unref(context);
    return keysyms;
}

class QtKeyEventGrab final : public QObject, public KeyboardGrab {
  public:
    QtKeyEventGrab(const automation::KeyTable& table, std::vector<PosterReference> posters,
                   core::Scheduler& mainQueue, std::string waylandDisplay)
        : table_(table),
          posters_(std::move(posters)),
          mainQueue_(mainQueue),
          waylandDisplay_(std::move(waylandDisplay)) {}
    ~QtKeyEventGrab() override { stop(); }

    bool start(Handler handler, PassRule) override {
        auto* application = QCoreApplication::instance();
        if (application == nullptr) {
            return false;
        }
        if (handler_) {
            return true;
        }
        keysyms_ = unmodifiedKeysyms(waylandDisplay_);
        handler_ = std::move(handler);
        application->installEventFilter(this);
        return true;
    }

    void stop() override {
        if (!handler_) {
            return;
        }
        if (auto* application = QCoreApplication::instance()) {
            application->removeEventFilter(this);
        }
        handler_ = nullptr;
        down_.clear();
        taken_.clear();
    }

    // Never disabled: nothing to take again.
    void reenable() override {}

  protected:
    bool eventFilter(QObject* receiver, QEvent* event) override {
        if (!handler_) {
            return false;
        }
        switch (event->type()) {
            case QEvent::ShortcutOverride:
                // Claimed, so that no shortcut of the window acts on the key before the grab
                // has decided its press.
                event->accept();
                return true;
            case QEvent::KeyPress:
            case QEvent::KeyRelease:
                // Each key event reaches its window first, then the window's focus widget.
                return receiver->isWindowType() && handleKey(*static_cast<QKeyEvent*>(event),
                                                             event->type() == QEvent::KeyPress);
            default:
                return false;
        }
    }

  private:
    bool handleKey(const QKeyEvent& key, bool press) {
        const std::uint32_t keycode = key.nativeScanCode();
        if (keycode < kXKeycodeOffset) {
            // Not from a keyboard: sent to the window without a key of its own.
            return press &&
                   handler_({.type = CapturedEventType::keyDown, .autorepeat = key.isAutoRepeat()});
        }
        const auto code = static_cast<std::uint16_t>(keycode - kXKeycodeOffset);
        const OwnEventMarker marker =
            ownEventMarker(posters_, code, press, mainQueue_.clock().monotonicNow());
        if (!press) {
            const bool taken = taken_.contains(keycode);
            if (!key.isAutoRepeat()) {
                down_.erase(keycode);
                taken_.erase(keycode);
            }
            return taken;
        }
        const bool autorepeat = key.isAutoRepeat() || down_.contains(keycode);
        down_.insert(keycode);
        const Qt::KeyboardModifiers modifiers = key.modifiers();
        const HeldModifiers held{.shift = modifiers.testFlag(Qt::ShiftModifier),
                                 .control = modifiers.testFlag(Qt::ControlModifier),
                                 .alt = modifiers.testFlag(Qt::AltModifier),
                                 .super = modifiers.testFlag(Qt::MetaModifier)};
        const std::uint32_t keysym =
            keycode < keysyms_.size() ? keysyms_[keycode] : XKB_KEY_NoSymbol;
        // The handler may stop the grab.
        const Handler handler = handler_;
        const bool swallow = handler(
            capturedKeyPress(table_, code, held, autorepeat, marker, keysymCharacters(keysym)));
        if (swallow) {
            taken_.insert(keycode);
        }
        return swallow;
    }

    const automation::KeyTable& table_;
    std::vector<PosterReference> posters_;
    core::Scheduler& mainQueue_;
    std::string waylandDisplay_;

    Handler handler_;
    std::vector<std::uint32_t> keysyms_;
    // Native scan codes: the keys held down, and those whose press a handler swallowed.
    std::set<std::uint32_t> down_;
    std::set<std::uint32_t> taken_;
};

}  // namespace

std::unique_ptr<KeyboardGrab> makeQtKeyEventGrab(const automation::KeyTable& table,
                                                 std::vector<PosterReference> posters,
                                                 core::Scheduler& mainQueue,
                                                 std::string waylandDisplay) {
    return std::make_unique<QtKeyEventGrab>(table, std::move(posters), mainQueue,
                                            std::move(waylandDisplay));
}

}  // namespace farvox::ui
