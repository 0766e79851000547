#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <variant>

#include "app/foundation/RawValueJson.h"

namespace farvox::foundation {

// The twelve buttons of the voice remote, in listing order.
enum class RemoteButton : std::uint8_t {
    power,
    up,
    left,
    ok,
    right,
    down,
    back,
    volumeUp,
    home,
    volumeDown,
    menu,
    tv,
};

}  // namespace farvox::foundation

template <>
struct farvox::core::RawValueTable<farvox::foundation::RemoteButton> {
    using RemoteButton = foundation::RemoteButton;
    static constexpr std::array<std::pair<RemoteButton, std::string_view>, 12> entries{{
        {RemoteButton::power, "power"},
        {RemoteButton::up, "up"},
        {RemoteButton::left, "left"},
        {RemoteButton::ok, "ok"},
        {RemoteButton::right, "right"},
        {RemoteButton::down, "down"},
        {RemoteButton::back, "back"},
        {RemoteButton::volumeUp, "volume_up"},
        {RemoteButton::home, "home"},
        {RemoteButton::volumeDown, "volume_down"},
        {RemoteButton::menu, "menu"},
        {RemoteButton::tv, "tv"},
    }};
};

namespace farvox::foundation {

FARVOX_RAW_VALUE_JSON(RemoteButton)

// Key down or key up of a native key event.
enum class RemoteEventEdge : std::uint8_t { down, up };

// One key event that the system itself generates for a remote button: a keyboard event with a
// virtual key code, or a system-defined media key event with its key type.
struct RemoteKeyboardEvent {
    std::uint16_t keyCode = 0;
    friend auto operator<=>(const RemoteKeyboardEvent&, const RemoteKeyboardEvent&) = default;
};
struct RemoteSystemKeyEvent {
    std::int32_t type = 0;
    friend auto operator<=>(const RemoteSystemKeyEvent&, const RemoteSystemKeyEvent&) = default;
};
using RemoteNativeEvent = std::variant<RemoteKeyboardEvent, RemoteSystemKeyEvent>;

// The 16-bit usage the remote reports for the button.
std::uint16_t hidUsage(RemoteButton button);
std::set<RemoteNativeEvent> nativeEvents(RemoteButton button);
// The buttons whose usage is in the set; unknown usages are ignored.
std::set<RemoteButton> remoteButtons(const std::set<std::uint16_t>& usages);
// "remote.button.full." followed by the raw value.
std::string fullNameKey(RemoteButton button);

// The press kind a binding is attached to.
enum class ButtonTrigger : std::uint8_t { singleClick, doubleClick, longPress };

}  // namespace farvox::foundation

template <>
struct farvox::core::RawValueTable<farvox::foundation::ButtonTrigger> {
    using ButtonTrigger = foundation::ButtonTrigger;
    static constexpr std::array<std::pair<ButtonTrigger, std::string_view>, 3> entries{{
        {ButtonTrigger::singleClick, "singleClick"},
        {ButtonTrigger::doubleClick, "doubleClick"},
        {ButtonTrigger::longPress, "longPress"},
    }};
};

namespace farvox::foundation {

FARVOX_RAW_VALUE_JSON(ButtonTrigger)

}  // namespace farvox::foundation
