#include "app/ui/QtKeyEventGrab.h"

#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QObject>
#include <QWindow>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <utility>

namespace farvox::ui {
namespace {

constexpr std::uint32_t kXKeycodeOffset = 8;

struct XkbContextFree {
    void operator()(xkb_context* context) const { xkb_context_unref(context); }
};
struct XkbKeymapFree {
    void operator()(xkb_keymap* keymap) const { xkb_keymap_unref(keymap); }
};
using XkbContext = std::unique_ptr<xkb_context, XkbContextFree>;
using XkbKeymap = std::unique_ptr<xkb_keymap, XkbKeymapFree>;

// The keymap the compositor gives its clients' keyboards, followed on a connection of our own
// (the platform's keeps it to itself). A compositor hands every client the keymap of the keyboard
// that typed last, virtual keyboards included, each with keycodes of its own; without a
// compositor, the keymap of the XKB_DEFAULT_* variables.
class CompositorKeymap {
  public:
    explicit CompositorKeymap(const std::string& display)
        : context_(xkb_context_new(XKB_CONTEXT_NO_FLAGS)) {
        if (context_ == nullptr) {
            return;
        }
        if (!display.empty() || std::getenv("WAYLAND_DISPLAY") != nullptr) {
            connection_ = wl_display_connect(display.empty() ? nullptr : display.c_str());
        }
        if (connection_ != nullptr) {
            registry_ = wl_display_get_registry(connection_);
            wl_registry_add_listener(registry_, &kRegistryListener, this);
            // The globals, then the seat's capabilities, then the keyboard's keymap.
            for (int step = 0; step < 3 && wl_display_roundtrip(connection_) >= 0; ++step) {
            }
        }
        if (keymap_ == nullptr) {
            // No names: the XKB_DEFAULT_* variables of the environment, else the system's default.
            keymap_.reset(
                xkb_keymap_new_from_names(context_.get(), nullptr, XKB_KEYMAP_COMPILE_NO_FLAGS));
        }
    }
    ~CompositorKeymap() {
        if (keyboard_ != nullptr) {
            wl_keyboard_destroy(keyboard_);
        }
        if (seat_ != nullptr) {
            wl_seat_destroy(seat_);
        }
        if (registry_ != nullptr) {
            wl_registry_destroy(registry_);
        }
        if (connection_ != nullptr) {
            wl_display_disconnect(connection_);
        }
    }
    CompositorKeymap(const CompositorKeymap&) = delete;
    CompositorKeymap& operator=(const CompositorKeymap&) = delete;

    // What the key of this keycode types without modifiers on the keymap it was typed with: its
    // first level in the first layout. `typed` is the keysym the platform read the key as (none
    // when it does not say); where the keymap held here does not have it on that key (another
    // keyboard typed in between), that keysym stands, in lower case.
    std::uint32_t unmodifiedKeysym(std::uint32_t keycode, std::uint32_t typed) {
        if (connection_ != nullptr) {
            // The compositor sent a new keymap before the key: it is here after a round trip.
            wl_display_roundtrip(connection_);
        }
        if (keymap_ == nullptr) {
            return xkb_keysym_to_lower(typed);
        }
        const xkb_keysym_t* first = nullptr;
        const auto unmodified =
            xkb_keymap_key_get_syms_by_level(keymap_.get(), keycode, 0, 0, &first) > 0
                ? first[0]
                : XKB_KEY_NoSymbol;
        if (typed == XKB_KEY_NoSymbol || onKey(keycode, typed)) {
            return unmodified;
        }
        return xkb_keysym_to_lower(typed);
    }

  private:
    // Whether any level of any layout of the key types this keysym, in either case.
    bool onKey(std::uint32_t keycode, std::uint32_t keysym) const {
        const auto wanted = xkb_keysym_to_lower(keysym);
        const auto layouts = xkb_keymap_num_layouts_for_key(keymap_.get(), keycode);
        for (xkb_layout_index_t layout = 0; layout < layouts; ++layout) {
            const auto levels = xkb_keymap_num_levels_for_key(keymap_.get(), keycode, layout);
            for (xkb_level_index_t level = 0; level < levels; ++level) {
                const xkb_keysym_t* syms = nullptr;
                const int count =
                    xkb_keymap_key_get_syms_by_level(keymap_.get(), keycode, layout, level, &syms);
                for (int i = 0; i < count; ++i) {
                    if (xkb_keysym_to_lower(syms[i]) == wanted) {
                        return true;
                    }
                }
            }
        }
        return false;
    }

    static void registryGlobal(void* data, wl_registry* registry, std::uint32_t name,
                               const char* interface, std::uint32_t) {
        auto& self = *static_cast<CompositorKeymap*>(data);
        if (self.seat_ == nullptr && std::strcmp(interface, wl_seat_interface.name) == 0) {
            self.seat_ =
                static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
            wl_seat_add_listener(self.seat_, &kSeatListener, data);
        }
    }
    static void registryGlobalRemove(void*, wl_registry*, std::uint32_t) {}
    static constexpr wl_registry_listener kRegistryListener{registryGlobal, registryGlobalRemove};

    // The seat's first keyboard, once it has one.
    static void seatCapabilities(void* data, wl_seat* seat, std::uint32_t capabilities) {
        auto& self = *static_cast<CompositorKeymap*>(data);
        if (self.keyboard_ == nullptr && (capabilities & WL_SEAT_CAPABILITY_KEYBOARD) != 0) {
            self.keyboard_ = wl_seat_get_keyboard(seat);
            wl_keyboard_add_listener(self.keyboard_, &kKeyboardListener, data);
        }
    }
    static void seatName(void*, wl_seat*, const char*) {}
    static constexpr wl_seat_listener kSeatListener{seatCapabilities, seatName};

    static void keyboardKeymap(void* data, wl_keyboard*, std::uint32_t format, std::int32_t fd,
                               std::uint32_t size) {
        auto& self = *static_cast<CompositorKeymap*>(data);
        if (format == WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1 && size > 0) {
            void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
            if (mapped != MAP_FAILED) {
                const auto* text = static_cast<const char*>(mapped);
                const std::string keymap(text, ::strnlen(text, size));
                ::munmap(mapped, size);
                if (XkbKeymap read{xkb_keymap_new_from_string(self.context_.get(), keymap.c_str(),
                                                              XKB_KEYMAP_FORMAT_TEXT_V1,
                                                              XKB_KEYMAP_COMPILE_NO_FLAGS)}) {
                    self.keymap_ = std::move(read);
                }
            }
        }
        ::close(fd);
    }
    static void keyboardEnter(void*, wl_keyboard*, std::uint32_t, wl_surface*, wl_array*) {}
    static void keyboardLeave(void*, wl_keyboard*, std::uint32_t, wl_surface*) {}
    static void keyboardKey(void*, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t,
                            std::uint32_t) {}
    static void keyboardModifiers(void*, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t,
                                  std::uint32_t, std::uint32_t) {}
    static void keyboardRepeatInfo(void*, wl_keyboard*, std::int32_t, std::int32_t) {}
    static constexpr wl_keyboard_listener kKeyboardListener{keyboardKeymap,    keyboardEnter,
                                                            keyboardLeave,     keyboardKey,
                                                            keyboardModifiers, keyboardRepeatInfo};

    XkbContext context_;
    XkbKeymap keymap_;
    wl_display* connection_ = nullptr;
    wl_registry* registry_ = nullptr;
    wl_seat* seat_ = nullptr;
    wl_keyboard* keyboard_ = nullptr;
};

// Tells a poster whether our keys will come back to the grab: the compositor gives them to the
// window with the keyboard focus, which is one of ours or not.
class FocusGuard final : public desktop::KeyPostingGuard {
  public:
    FocusGuard(const std::atomic<bool>& focused, desktop::KeyEventPoster& poster)
        : focused_(focused), poster_(poster) {}
    bool willPostKeys(OwnEventMarker) override { return focused_; }
    void didPostKeys() override {}
    desktop::KeyEventPoster& poster() { return poster_; }

  private:
    const std::atomic<bool>& focused_;
    desktop::KeyEventPoster& poster_;
};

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
        auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
        if (application == nullptr) {
            return false;
        }
        if (handler_) {
            return true;
        }
        keymap_ = std::make_unique<CompositorKeymap>(waylandDisplay_);
        handler_ = std::move(handler);
        focused_ = QGuiApplication::focusWindow() != nullptr;
        QObject::connect(application, &QGuiApplication::focusWindowChanged, this,
                         [this](QWindow* window) { focused_ = window != nullptr; });
        application->installEventFilter(this);
        for (const auto& poster : posters_) {
            auto& guard = guards_.emplace_back(std::make_unique<FocusGuard>(focused_, poster));
            poster.get().addPostingGuard(*guard);
        }
        return true;
    }

    void stop() override {
        if (!handler_) {
            return;
        }
        // Waits for a post in progress, which may be asking the guard right now.
        for (auto& guard : guards_) {
            guard->poster().removePostingGuard(*guard);
        }
        guards_.clear();
        if (auto* application = QCoreApplication::instance()) {
            application->removeEventFilter(this);
            QObject::disconnect(application, nullptr, this, nullptr);
        }
        handler_ = nullptr;
        keymap_.reset();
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
        // The platform reads the key on the keymap the compositor sent along with it.
        const std::uint32_t keysym = keymap_->unmodifiedKeysym(keycode, key.nativeVirtualKey());
        // The handler may stop the grab.
        const Handler handler = handler_;
        const bool swallow =
            handler(capturedKeyPress(table_, code, keysym, held, autorepeat, marker));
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
    std::unique_ptr<CompositorKeymap> keymap_;
    // Whether one of our windows has the keyboard focus; read by the posters' threads.
    std::atomic<bool> focused_ = false;
    std::vector<std::unique_ptr<FocusGuard>> guards_;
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
