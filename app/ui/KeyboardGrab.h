#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/desktop/OwnEventLedger.h"

namespace farvox::ui {

// Who posted a synthetic key press: the mark one of our posters posted it with, or none for a key
// of the user. X events carry no such field, so a grab tells them apart through its posters'
// ledgers.
using OwnEventMarker = desktop::EventMarker;
using desktop::kApplicationEventMarker;
using desktop::kMacroEventMarker;
using desktop::kNoEventMarker;

enum class CapturedEventType : std::uint8_t {
    keyDown,
    // The grab stopped delivering until it is enabled again.
    grabDisabledByTimeout,
    grabDisabledByUserInput,
    // Key releases and presses of modifier keys alone.
    other,
};

// One event as a keyboard grab hands it over, in the stored form of the key table.
struct CapturedKeyEvent {
    CapturedEventType type = CapturedEventType::other;
    // None for a key that the key table does not know.
    std::optional<std::uint16_t> keyCode;
    std::uint64_t modifierFlags = 0;
    bool autorepeat = false;
    OwnEventMarker marker = kNoEventMarker;
    // What the key types on the current layout without modifiers; may be empty.
    std::string charactersIgnoringModifiers;
    friend bool operator==(const CapturedKeyEvent&, const CapturedKeyEvent&) = default;
};

// Takes every key press of the session before any application sees it, and hands each to a
// handler on the main thread. A handler answer of true swallows the event.
class KeyboardGrab {
  public:
    using Handler = std::function<bool(const CapturedKeyEvent&)>;
    // Whether the keys that carry this mark must reach their target untouched.
    using PassRule = std::function<bool(OwnEventMarker)>;

    virtual ~KeyboardGrab() = default;

    // Takes the keyboard; false when it cannot (no display, another client holds it), and then
    // nothing changed. While it runs, the grab steps aside whenever one of our posters posts
    // keys whose mark `passes`, so they reach the focused window.
    virtual bool start(Handler handler, PassRule passes) = 0;
    // Gives the keyboard back: no handler call runs once this returns. Safe when not started.
    virtual void stop() = 0;
    // Takes the keyboard again after the grab reported itself disabled.
    virtual void reenable() = 0;
};

}  // namespace farvox::ui
