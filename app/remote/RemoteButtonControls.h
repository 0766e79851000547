#pragma once

#include <string_view>

#include "app/foundation/ButtonTrigger.h"
#include "app/foundation/RemoteButton.h"

namespace farvox::remote {

// What the monitor needs of the system key-event suppressor, which swallows the desktop's own
// key events for the presses the monitor handles itself.
class RemoteKeyEventFilter {
  public:
    virtual ~RemoteKeyEventFilter() = default;
    virtual bool start() = 0;
    virtual void stop() = 0;
    virtual bool isRunning() const = 0;
    // Expect (and swallow) the system's key event of this button and edge.
    virtual void suppress(foundation::RemoteButton button, foundation::RemoteEventEdge edge) = 0;
};

// What the monitor needs of the application-switcher session its buttons drive.
class RemoteAppSwitcherControl {
  public:
    virtual ~RemoteAppSwitcherControl() = default;
    virtual bool isActive() const = 0;
    // True when the session consumed the press.
    virtual bool handleButton(foundation::RemoteButton button) = 0;
    // Starts (or steps) the session; false when it could not.
    virtual bool begin(foundation::RemoteButton button, foundation::ButtonTrigger trigger) = 0;
    virtual void end(std::string_view reason, bool confirmed) = 0;
    // The input was reset: an active session releases its command key, becomes inactive and
    // logs "HID APP SWITCHER cancelled reason=input_reset"; every pending timer of the session
    // is cancelled.
    virtual void resetInput() = 0;
};

}  // namespace farvox::remote
