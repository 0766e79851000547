/*
 * Maps remote buttons to the HID usages they report, to the native key events that belong to them,
 * and to text keys for their full names. The reverse lookup from usages has no table of its own:
 * it tests hidUsage for each listed button, so a changed usage takes effect in both directions.
 */
#include "app/foundation/RemoteButton.h"

namespace farvox::foundation {

std::uint16_t hidUsage(RemoteButton button) {
    switch (button) {
        case RemoteButton::power:
            return 0x66;
        case RemoteButton::up:
            return 0x52;
        case RemoteButton::left:
            return 0x50;
        case RemoteButton::ok:
            return 0x28;
        case RemoteButton::right:
            return 0x4F;
        case RemoteButton::down:
            return 0x51;
        case RemoteButton::back:
            return 0xF1;
        case RemoteButton::volumeUp:
            return 0x80;
        case RemoteButton::home:
            return 0x4A;
        case RemoteButton::volumeDown:
            return 0x81;
        case RemoteButton::menu:
            return 0x65;
        case RemoteButton::tv:
            return 0x35;
    }
    // Reached only for a value outside the enumeration. No listed button has usage 0, so a 0 in a
    // set of usages matches nothing in remoteButtons.
    return 0;
}

std::set<RemoteNativeEvent> nativeEvents(RemoteButton button) {
    auto key = [](std::uint16_t code) { return RemoteNativeEvent{RemoteKeyboardEvent{code}}; };
    switch (button) {
        case RemoteButton::power:
            return {key(90)};
        case RemoteButton::up:
            return {key(126)};
        case RemoteButton::left:
            return {key(123)};
        case RemoteButton::ok:
            return {key(36)};
        case RemoteButton::right:
            return {key(124)};
        case RemoteButton::down:
            return {key(125)};
        case RemoteButton::back:
            // This button has no native event, so callers must accept an empty set.
            return {};
        case RemoteButton::volumeUp:
            return {RemoteNativeEvent{RemoteSystemKeyEvent{0}}};
        case RemoteButton::home:
            return {key(115)};
        case RemoteButton::volumeDown:
            return {RemoteNativeEvent{RemoteSystemKeyEvent{1}}};
        case RemoteButton::menu:
            return {key(110)};
        case RemoteButton::tv:
            // Two key codes belong to this button, so an event has to be looked up in the set and
            // not compared with a single value.
            return {key(10), key(50)};
    }
    return {};
}

std::set<RemoteButton> remoteButtons(const std::set<std::uint16_t>& usages) {
    std::set<RemoteButton> buttons;
    // Walks the buttons and not the usages, which is why unknown usages need no handling: {0x52,
    // 0x28, 0x07} gives up and ok.
    for (RemoteButton button : allCases<RemoteButton>()) {
        if (usages.contains(hidUsage(button))) {
            buttons.insert(button);
        }
    }
    return buttons;
}

std::string fullNameKey(RemoteButton button) {
    // The raw value is used, not the enumerator's name: volumeUp gives
    // "remote.button.full.volume_up".
    return "remote.button.full." + std::string(rawValue(button));
}

}  // namespace farvox::foundation
