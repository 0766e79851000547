/*
 * Keeps the compositor's keymap text and the keyboard layout built from it up to date over a
 * private Wayland connection. Each listener makes the request that leads to the next event: the
 * registry gives the seat, the seat its keyboard, the keyboard its keymap and modifiers. Events
 * are dispatched by the getters and, where there is one, by the Qt notifier, all under one mutex.
 * A new keymap or layout replaces the shared object instead of changing it, so what a caller
 * already holds stays as it was.
 */
#include "platform/linux/WaylandKeymapFollower.h"

#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QThread>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/linux/XkbKeyboardLayout.h"

namespace farvox::linux_desktop {
namespace {

class CompositorKeymapFollower final : public WaylandKeymapFollower {
  public:
    explicit CompositorKeymapFollower(const std::string& display)
        : context_(xkb_context_new(XKB_CONTEXT_NO_FLAGS)), layout_(keyboardLayoutOfNames()) {
        // With a null name and no WAYLAND_DISPLAY, wl_display_connect would try "wayland-0";
        // returning here leaves the follower without a connection, on the layout set above.
        if (display.empty() && std::getenv("WAYLAND_DISPLAY") == nullptr) {
            return;
        }
        connection_ = wl_display_connect(display.empty() ? nullptr : display.c_str());
        if (connection_ == nullptr) {
            return;
        }
        // The globals come back first, then the seat's capabilities, then the keyboard's keymap:
        // each answer is taken as it comes, never waited for.
        registry_ = wl_display_get_registry(connection_);
        wl_registry_add_listener(registry_, &kRegistryListener, this);
        wl_display_flush(connection_);
        auto* application = QCoreApplication::instance();
        // A socket notifier needs the event loop of the thread it is made in, so one is made just
        // for the application's thread. Elsewhere, events wait until a getter reads them.
        if (application != nullptr && application->thread() == QThread::currentThread()) {
            notifier_ = std::make_unique<QSocketNotifier>(wl_display_get_fd(connection_),
                                                          QSocketNotifier::Read);
            QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] {
                // The getters may be running on another thread at this moment, and they use the
                // same connection and fields.
                std::lock_guard lock(mutex_);
                readArrived();
            });
        }
    }

    ~CompositorKeymapFollower() override {
        // The notifier goes first, as it watches the connection's descriptor; the proxies follow,
        // before the disconnect that frees the display they belong to. Any of them may be null
        // when the constructor stopped early or the compositor never announced it.
        notifier_.reset();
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
        if (context_ != nullptr) {
            xkb_context_unref(context_);
        }
    }
    CompositorKeymapFollower(const CompositorKeymapFollower&) = delete;
    CompositorKeymapFollower& operator=(const CompositorKeymapFollower&) = delete;

    std::shared_ptr<const desktop::KeyboardLayout> currentLayout() override {
        std::lock_guard lock(mutex_);
        readArrived();
        return layout_;
    }

    std::shared_ptr<const std::string> keymapText() override {
        std::lock_guard lock(mutex_);
        readArrived();
        return text_;
    }

    std::shared_ptr<const std::string> awaitKeymapText() override {
        std::lock_guard lock(mutex_);
        // The globals, the seat's capabilities, then the keyboard's keymap: one trip each.
        for (int trip = 0; trip < 3 && !text_ && connection_ != nullptr && !broken_; ++trip) {
            // Unlike readArrived(), this blocks, with mutex_ held throughout. The listeners run
            // inside it, and what they request goes out with the next trip: the first binds the
            // seat, the second asks for the keyboard, the third brings the keymap. A failed trip
            // ends the loop for good through broken_.
            if (wl_display_roundtrip(connection_) < 0) {
                broken_ = true;
            }
        }
        readArrived();
        return text_;
    }

  private:
    // Handles what the compositor has sent so far, without waiting for more; under mutex_.
    void readArrived() {
        if (connection_ == nullptr || broken_) {
            return;
        }
        while (true) {
            // Preparing to read fails while events are still queued, so those are dispatched
            // first, until the queue is empty.
            while (wl_display_prepare_read(connection_) != 0) {
                wl_display_dispatch_pending(connection_);
            }
            // The listeners' requests (binding the seat, asking for its keyboard) go out.
            wl_display_flush(connection_);
            pollfd socket{wl_display_get_fd(connection_), POLLIN, 0};
            // A timeout of 0 makes this a mere look at the socket. A prepared read must be either
            // cancelled or carried out, or other readers of the connection would wait for it.
            if (::poll(&socket, 1, 0) <= 0 || (socket.revents & POLLIN) == 0) {
                wl_display_cancel_read(connection_);
                break;
            }
            // Reading ends the prepared read even when it fails, so nothing is left to cancel
            // here.
            if (wl_display_read_events(connection_) < 0) {
                break;
            }
            // The listeners run in this call, with mutex_ already held; they must not lock it, as
            // std::mutex is not recursive. The loop then looks again, since their requests may
            // have been answered.
            wl_display_dispatch_pending(connection_);
        }
        if (wl_display_get_error(connection_) != 0) {
            // A closed connection stays readable for ever; the last keymap stays.
            broken_ = true;
            if (notifier_) {
                notifier_->setEnabled(false);
            }
        }
    }

    static void registryGlobal(void* data, wl_registry* registry, std::uint32_t name,
                               const char* interface, std::uint32_t) {
        auto& self = *static_cast<CompositorKeymapFollower*>(data);
        // The first seat announced is kept and later ones are passed over. It is bound at version
        // 1, so the compositor sends no events added to the protocol after that.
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
        auto& self = *static_cast<CompositorKeymapFollower*>(data);
        // Capabilities are sent again whenever they change; the null check keeps a second keyboard
        // from being made and the first from leaking.
        if (self.keyboard_ == nullptr && (capabilities & WL_SEAT_CAPABILITY_KEYBOARD) != 0) {
            self.keyboard_ = wl_seat_get_keyboard(seat);
            wl_keyboard_add_listener(self.keyboard_, &kKeyboardListener, data);
        }
    }
    static void seatName(void*, wl_seat*, const char*) {}
    static constexpr wl_seat_listener kSeatListener{seatCapabilities, seatName};

    static void keyboardKeymap(void* data, wl_keyboard*, std::uint32_t format, std::int32_t fd,
                               std::uint32_t size) {
        auto& self = *static_cast<CompositorKeymapFollower*>(data);
        // Other formats carry no keymap that can be compiled here; they fall through to the close
        // below, because the descriptor belongs to the receiver in every case.
        if (format == WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1 && size > 0 && self.context_ != nullptr) {
            void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
            if (mapped != MAP_FAILED) {
                const auto* text = static_cast<const char*>(mapped);
                // The size includes the final NUL: 5 bytes of "abcd" and NUL give a text of 4.
                // Without a NUL, strnlen stops at the size instead of running past the mapping.
                const std::string keymapText(text, ::strnlen(text, size));
                ::munmap(mapped, size);
                // A text that doesn't compile leaves both the layout and the text as they were, so
                // the two always come from the same keymap.
                if (xkb_keymap* keymap = xkb_keymap_new_from_string(
                        self.context_, keymapText.c_str(), XKB_KEYMAP_FORMAT_TEXT_V1,
                        XKB_KEYMAP_COMPILE_NO_FLAGS)) {
                    // The layout stays until the modifiers that follow say otherwise.
                    self.layout_ = std::make_shared<const desktop::KeyboardLayout>(
                        keyboardLayoutOf(keymap, self.group_));
                    self.text_ = std::make_shared<const std::string>(keymapText);
                    xkb_keymap_unref(keymap);
                }
            }
        }
        ::close(fd);
    }
    static void keyboardEnter(void*, wl_keyboard*, std::uint32_t, wl_surface*, wl_array*) {}
    static void keyboardLeave(void*, wl_keyboard*, std::uint32_t, wl_surface*) {}
    static void keyboardKey(void*, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t,
                            std::uint32_t) {}
    // The effective layout comes with every change of modifiers, a switch of layout included.
    static void keyboardModifiers(void* data, wl_keyboard*, std::uint32_t, std::uint32_t,
                                  std::uint32_t, std::uint32_t, std::uint32_t group) {
        auto& self = *static_cast<CompositorKeymapFollower*>(data);
        // Kept even when there is no layout to change, because the next keymap is built with this
        // group.
        self.group_ = group;
        if (self.layout_ && self.layout_->activeGroup() != group) {
            // Callers may still hold the current layout, which is const, so the switch is made on
            // a copy: going from group 0 to 1, they keep seeing 0 until they ask again.
            auto layout = std::make_shared<desktop::KeyboardLayout>(*self.layout_);
            layout->setActiveGroup(group);
            self.layout_ = std::move(layout);
        }
    }
    // libwayland calls straight through the listener table, so events of no interest still need a
    // function.
    static void keyboardRepeatInfo(void*, wl_keyboard*, std::int32_t, std::int32_t) {}
    static constexpr wl_keyboard_listener kKeyboardListener{keyboardKeymap,    keyboardEnter,
                                                            keyboardLeave,     keyboardKey,
                                                            keyboardModifiers, keyboardRepeatInfo};

    // Guards the fields below and the reading of the connection, between the getters' threads and
    // the notifier.
    std::mutex mutex_;
    xkb_context* context_ = nullptr;
    std::shared_ptr<const desktop::KeyboardLayout> layout_;
    // Null until a keymap from the compositor has compiled, which is also what awaitKeymapText()
    // waits for.
    std::shared_ptr<const std::string> text_;
    std::uint32_t group_ = 0;
    wl_display* connection_ = nullptr;
    wl_registry* registry_ = nullptr;
    wl_seat* seat_ = nullptr;
    wl_keyboard* keyboard_ = nullptr;
    // Never reset: after an error there is no reconnecting, and the getters go on returning the
    // last values.
    bool broken_ = false;
    std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace

std::unique_ptr<WaylandKeymapFollower> makeWaylandKeymapFollower(const std::string& display) {
    return std::make_unique<CompositorKeymapFollower>(display);
}

}  // namespace farvox::linux_desktop
