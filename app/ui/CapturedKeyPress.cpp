/*
 * Turns a key press given as an evdev code and an X11 keysym into the program's own key event:
 * stored key code, modifier flags and text. The key table finds the code and flags; the text is
 * worked out here from the keysym's range and encoded as UTF-8. A separate search asks the key
 * posters whether one of them sent an event, and gives the mark that such an event carries.
 */
#include "app/ui/CapturedKeyPress.h"

#include <X11/keysym.h>
#include <linux/input-event-codes.h>

#include <utility>

namespace farvox::ui {
namespace {

// The stored key codes of the modifier keys (command, shift, caps lock, option, control, fn):
// pressing one alone is a change of modifiers, not a key press.
constexpr std::uint16_t kFirstModifierKeyCode = 54;
constexpr std::uint16_t kLastModifierKeyCode = 63;

// Each longer form puts the high bits in the lead byte and six bits in each byte after it: 0x44F
// becomes 0xD1 0x8F. Surrogates and values above 0x10FFFF give an empty string.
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

}  // namespace

CapturedKeyEvent capturedKeyPress(const automation::KeyTable& table, std::uint16_t evdevCode,
                                  std::uint32_t unmodifiedKeysym, HeldModifiers held,
                                  bool autorepeat, OwnEventMarker marker,
                                  const desktop::KeyboardLayout* layout) {
    // The modifier keys the held modifiers stand for, as the key table reads them.
    std::vector<std::uint16_t> heldKeys;
    // HeldModifiers does not tell left from right, so the left key stands for either.
    for (const auto& [isHeld, key] :
         {std::pair{held.shift, KEY_LEFTSHIFT}, std::pair{held.control, KEY_LEFTCTRL},
          std::pair{held.alt, KEY_LEFTALT}, std::pair{held.super, KEY_LEFTMETA}}) {
        if (isHeld) {
            heldKeys.push_back(std::uint16_t(key));
        }
    }
    // A key of a layout without Latin letters is named as the table reads it (я of "us,ru" as Z).
    const std::uint32_t named = layout != nullptr && !table.keyCodeForKeysym(unmodifiedKeysym)
                                    ? layout->shortcutKeysym(evdevCode)
                                    : unmodifiedKeysym;
    // The replaced keysym gives the text only when the table knows it; otherwise the key keeps the
    // text of its original keysym.
    CapturedKeyEvent event{.type = CapturedEventType::keyDown,
                           .autorepeat = autorepeat,
                           .marker = marker,
                           .charactersIgnoringModifiers = keysymCharacters(
                               table.keyCodeForKeysym(named) ? named : unmodifiedKeysym)};
    // The original keysym goes in here, together with the layout, not the replaced one. Without a
    // stored press the type stays keyDown, and key code and flags keep their defaults.
    if (const auto stored = table.storedKeyPress(evdevCode, unmodifiedKeysym, heldKeys, layout)) {
        event.keyCode = stored->keyCode;
        event.modifierFlags = stored->modifierFlags;
        if (stored->keyCode >= kFirstModifierKeyCode && stored->keyCode <= kLastModifierKeyCode) {
            event.type = CapturedEventType::other;
        }
    }
    return event;
}

OwnEventMarker ownEventMarker(const std::vector<PosterReference>& posters, std::uint16_t evdevCode,
                              bool down, core::MonotonicTime seenAt) {
    // The first poster to claim the event ends the search, so the order of `posters` decides when
    // two could claim the same key.
    for (const auto& poster : posters) {
        if (const auto marker = poster.get().ownKeyEventMarker(evdevCode, down, seenAt)) {
            return *marker;
        }
    }
    return kNoEventMarker;
}

std::string keysymCharacters(std::uint32_t keysym) {
    // Latin-1 keysyms equal their code points: 0xE9 gives é. The gap from 0x7F to 0x9F holds
    // control codes and ends up as empty text.
    if ((keysym >= 0x20 && keysym <= 0x7E) || (keysym >= 0xA0 && keysym <= 0xFF)) {
        return utf8(keysym);
    }
    // Unicode keysyms hold the code point in the low 24 bits under a top byte of 0x01: 0x010020AC
    // gives 0x20AC, the euro sign.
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
