#pragma once

#include <cstdint>
#include <functional>

namespace farvox::remote {

// What a key-event tap reports.
enum class TappedEventType : std::uint8_t {
    keyDown,
    keyUp,
    // A media key: the key type in bits 16-31 of `data`, its state in bits 8-15 (0x0A down,
    // 0x0B up) and 1 in bit 0 for a repeat.
    systemDefined,
    // The tap stopped delivering until it is enabled again.
    tapDisabledByTimeout,
    tapDisabledByUserInput,
    other,
};

// One event in front of the desktop, in the stored key codes of the key table.
struct TappedKeyEvent {
    TappedEventType type = TappedEventType::other;
    std::uint16_t keyCode = 0;  // key-down and key-up
    bool autorepeat = false;    // key-down
    bool ownEvent = false;      // posted by this application
    std::uint32_t data = 0;     // system-defined
    friend bool operator==(const TappedKeyEvent&, const TappedKeyEvent&) = default;
};

// Sits in front of the desktop's key events of the remote and lets a handler swallow single
// events. The handler may be called on a thread of the tap's own; it must be quick.
class KeyEventTap {
  public:
    // Answers true to swallow the event.
    using Handler = std::function<bool(const TappedKeyEvent&)>;

    virtual ~KeyEventTap() = default;
    // Installs the tap; false when it cannot be, and then nothing changed.
    virtual bool install(Handler handler) = 0;
    // Removes it: no handler call runs once this returns. Safe when not installed.
    virtual void remove() = 0;
    // Enables a tap that reported itself disabled.
    virtual void reenable() = 0;
};

}  // namespace farvox::remote
