#include "platform/linux/WaylandVirtualKeyboardPoster.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include "platform/linux/LedgerKeyEventPoster.h"
#include "virtual-keyboard-unstable-v1-client-protocol.h"

namespace farvox::linux_desktop {
namespace {

struct XkbContextFree {
    void operator()(xkb_context* context) const { xkb_context_unref(context); }
};
struct XkbKeymapFree {
    void operator()(xkb_keymap* keymap) const { xkb_keymap_unref(keymap); }
};
struct XkbStateFree {
    void operator()(xkb_state* state) const { xkb_state_unref(state); }
};
using XkbContext = std::unique_ptr<xkb_context, XkbContextFree>;
using XkbKeymap = std::unique_ptr<xkb_keymap, XkbKeymapFree>;
using XkbState = std::unique_ptr<xkb_state, XkbStateFree>;

// The globals of the registry that the poster binds: the first seat and the keyboard manager.
struct Globals {
    wl_seat* seat = nullptr;
    zwp_virtual_keyboard_manager_v1* manager = nullptr;
};

void announceGlobal(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
                    std::uint32_t /*version*/) {
    auto& globals = *static_cast<Globals*>(data);
    if (globals.seat == nullptr && std::strcmp(interface, wl_seat_interface.name) == 0) {
        globals.seat =
            static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    } else if (globals.manager == nullptr &&
               std::strcmp(interface, zwp_virtual_keyboard_manager_v1_interface.name) == 0) {
        globals.manager = static_cast<zwp_virtual_keyboard_manager_v1*>(
            wl_registry_bind(registry, name, &zwp_virtual_keyboard_manager_v1_interface, 1));
    }
}

void removeGlobal(void* /*data*/, wl_registry* /*registry*/, std::uint32_t /*name*/) {}

const wl_registry_listener kRegistryListener{announceGlobal, removeGlobal};

// The keymap as the compositor reads it: a sealed memory file holding its text and a final
// NUL. -1 when it cannot be made.
int keymapFile(const std::string& text) {
    const int fd = memfd_create("farvox-keymap", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0) {
        return -1;
    }
    const char* data = text.c_str();
    std::size_t left = text.size() + 1;
    while (left > 0) {
        const ssize_t written = ::write(fd, data, left);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            ::close(fd);
            return -1;
        }
        data += written;
        left -= std::size_t(written);
    }
    fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL);
    return fd;
}

// The keymap a virtual keyboard carries: its text as the compositor reads it, and the modifier
// state of the keys pressed on it.
struct KeyboardKeymap {
    std::string text;
    XkbKeymap keymap;
    XkbState state;
};

// The keymap of the text, none when it does not compile.
std::optional<KeyboardKeymap> compileKeymap(xkb_context* context, std::string text) {
    XkbKeymap keymap(xkb_keymap_new_from_string(context, text.c_str(), XKB_KEYMAP_FORMAT_TEXT_V1,
                                                XKB_KEYMAP_COMPILE_NO_FLAGS));
    XkbState state(keymap ? xkb_state_new(keymap.get()) : nullptr);
    if (state == nullptr) {
        return std::nullopt;
    }
    return KeyboardKeymap{std::move(text), std::move(keymap), std::move(state)};
}

// Gives the keyboard the keymap; false when it cannot be handed over.
bool uploadKeymap(zwp_virtual_keyboard_v1* keyboard, const std::string& text) {
    const int fd = keymapFile(text);
    if (fd < 0) {
        return false;
    }
    zwp_virtual_keyboard_v1_keymap(keyboard, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd,
                                   std::uint32_t(text.size() + 1));
    // The request carries its own copy of the descriptor.
    ::close(fd);
    return true;
}

class WaylandVirtualKeyboardPoster final : public LedgerKeyEventPoster {
  public:
    WaylandVirtualKeyboardPoster(wl_display* display, wl_registry* registry, Globals globals,
                                 zwp_virtual_keyboard_v1* keyboard, XkbContext context,
                                 KeyboardKeymap keymap, WaylandKeymapFollower* session,
                                 const core::Clock& clock)
        : LedgerKeyEventPoster(clock),
          display_(display),
          registry_(registry),
          globals_(globals),
          keyboard_(keyboard),
          context_(std::move(context)),
          keymap_(std::move(keymap)),
          session_(session),
          clock_(clock) {
        // Globals announced later find this poster's, which are bound already.
        wl_registry_set_user_data(registry_, &globals_);
    }

    ~WaylandVirtualKeyboardPoster() override {
        zwp_virtual_keyboard_v1_destroy(keyboard_);
        zwp_virtual_keyboard_manager_v1_destroy(globals_.manager);
        wl_seat_destroy(globals_.seat);
        wl_registry_destroy(registry_);
        // Sends the destruction without waiting on the compositor.
        wl_display_flush(display_);
        wl_display_disconnect(display_);
    }

    // The virtual keyboard moves no pointer.
    desktop::PostingBackend postingBackend() const override { return {"virtual_keyboard", ""}; }

  protected:
    bool canSend(std::span<const desktop::KeyEvent> events) override {
        followSession();
        const bool allKnown = std::all_of(events.begin(), events.end(), [&](const auto& event) {
            return xkb_keymap_key_get_name(keymap_.keymap.get(),
                                           event.code + desktop::kXkbKeycodeOffset) != nullptr;
        });
        return allKnown && wl_display_get_error(display_) == 0;
    }

    bool send(std::span<const desktop::KeyEvent> events) override {
        const auto time = std::uint32_t(
            std::chrono::duration_cast<std::chrono::milliseconds>(clock_.monotonicNow().sinceBoot)
                .count());
        for (const auto& event : events) {
            zwp_virtual_keyboard_v1_key(
                keyboard_, time, event.code,
                event.down ? WL_KEYBOARD_KEY_STATE_PRESSED : WL_KEYBOARD_KEY_STATE_RELEASED);
            // The compositor keeps no modifier state of its own for a virtual keyboard: it
            // takes ours after each key that changes it, as a physical keyboard's would be.
            const auto changed =
                xkb_state_update_key(keymap_.state.get(), event.code + desktop::kXkbKeycodeOffset,
                                     event.down ? XKB_KEY_DOWN : XKB_KEY_UP);
            if (changed != 0) {
                sendModifiers();
            }
        }
        // The round trip returns once the compositor has handled everything sent before it.
        return wl_display_roundtrip(display_) >= 0;
    }

  private:
    // Takes the session's keymap and layout, as the compositor last sent them, for the keys that
    // follow: the keys are looked up in them, and the compositor reads ours with what we upload.
    void followSession() {
        if (session_ == nullptr) {
            return;
        }
        const auto text = session_->keymapText();
        if (text && *text != keymap_.text) {
            auto compiled = compileKeymap(context_.get(), *text);
            if (compiled && uploadKeymap(keyboard_, compiled->text)) {
                keymap_ = std::move(*compiled);
                group_.reset();
            }
        }
        const auto layout = session_->currentLayout();
        const std::uint32_t group = layout ? std::uint32_t(layout->activeGroup()) : 0;
        if (group_ != group) {
            group_ = group;
            xkb_state_update_mask(
                keymap_.state.get(),
                xkb_state_serialize_mods(keymap_.state.get(), XKB_STATE_MODS_DEPRESSED),
                xkb_state_serialize_mods(keymap_.state.get(), XKB_STATE_MODS_LATCHED),
                xkb_state_serialize_mods(keymap_.state.get(), XKB_STATE_MODS_LOCKED), 0, 0, group);
            sendModifiers();
        }
    }

    void sendModifiers() {
        xkb_state* state = keymap_.state.get();
        zwp_virtual_keyboard_v1_modifiers(
            keyboard_, xkb_state_serialize_mods(state, XKB_STATE_MODS_DEPRESSED),
            xkb_state_serialize_mods(state, XKB_STATE_MODS_LATCHED),
            xkb_state_serialize_mods(state, XKB_STATE_MODS_LOCKED),
            xkb_state_serialize_layout(state, XKB_STATE_LAYOUT_EFFECTIVE));
    }

    wl_display* display_;
    wl_registry* registry_;
    Globals globals_;
    zwp_virtual_keyboard_v1* keyboard_;
    XkbContext context_;
    KeyboardKeymap keymap_;
    WaylandKeymapFollower* session_;
    // The layout last given to the compositor, none before the first keys.
    std::optional<std::uint32_t> group_;
    const core::Clock& clock_;
};

// Releases what the opening has bound so far when it stops half way.
struct Opening {
    wl_display* display = nullptr;
    wl_registry* registry = nullptr;
    Globals globals;
    zwp_virtual_keyboard_v1* keyboard = nullptr;

    // Hands everything over to the poster.
    void release() {
        display = nullptr;
        registry = nullptr;
        globals = {};
        keyboard = nullptr;
    }

    ~Opening() {
        if (keyboard) {
            zwp_virtual_keyboard_v1_destroy(keyboard);
        }
        if (globals.manager) {
            zwp_virtual_keyboard_manager_v1_destroy(globals.manager);
        }
        if (globals.seat) {
            wl_seat_destroy(globals.seat);
        }
        if (registry) {
            wl_registry_destroy(registry);
        }
        if (display) {
            wl_display_disconnect(display);
        }
    }
};

KeyPosterOpening unavailable(std::string reason) {
    return {nullptr, std::move(reason)};
}

}  // namespace

KeyPosterOpening makeWaylandVirtualKeyboardPoster(const core::Clock& clock,
                                                  const std::string& display,
                                                  WaylandKeymapFollower* sessionKeymap) {
    if (display.empty() && std::getenv("WAYLAND_DISPLAY") == nullptr) {
        return unavailable("no_wayland_display");
    }
    Opening opening;
    opening.display = wl_display_connect(display.empty() ? nullptr : display.c_str());
    if (opening.display == nullptr) {
        return unavailable("wayland_unreachable");
    }
    opening.registry = wl_display_get_registry(opening.display);
    wl_registry_add_listener(opening.registry, &kRegistryListener, &opening.globals);
    if (wl_display_roundtrip(opening.display) < 0) {
        return unavailable("wayland_unreachable");
    }
    if (opening.globals.manager == nullptr) {
        return unavailable("no_virtual_keyboard");
    }
    if (opening.globals.seat == nullptr) {
        return unavailable("no_seat");
    }

    XkbContext context(xkb_context_new(XKB_CONTEXT_NO_FLAGS));
    // The session's keymap where the compositor has sent it already; else, until it does, the
    // one of the XKB_DEFAULT_* variables of the environment, else the system's default.
    std::optional<KeyboardKeymap> keymap;
    if (const auto text = sessionKeymap ? sessionKeymap->awaitKeymapText() : nullptr;
        context && text) {
        keymap = compileKeymap(context.get(), *text);
    }
    if (!keymap && context) {
        XkbKeymap named(
            xkb_keymap_new_from_names(context.get(), nullptr, XKB_KEYMAP_COMPILE_NO_FLAGS));
        char* text =
            named ? xkb_keymap_get_as_string(named.get(), XKB_KEYMAP_FORMAT_TEXT_V1) : nullptr;
        if (text != nullptr) {
            keymap = compileKeymap(context.get(), text);
        }
        std::free(text);
    }
    if (!keymap) {
        return unavailable("no_keymap");
    }

    opening.keyboard = zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(
        opening.globals.manager, opening.globals.seat);
    if (!uploadKeymap(opening.keyboard, keymap->text)) {
        return unavailable("keymap_refused");
    }
    if (wl_display_roundtrip(opening.display) < 0) {
        return unavailable("virtual_keyboard_refused");
    }

    auto poster = std::make_unique<WaylandVirtualKeyboardPoster>(
        opening.display, opening.registry, opening.globals, opening.keyboard, std::move(context),
        std::move(*keymap), sessionKeymap, clock);
    opening.release();
    return {std::move(poster), {}};
}

}  // namespace farvox::linux_desktop
