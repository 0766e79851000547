#pragma once

#include <map>
#include <variant>
#include <vector>

#include "app/foundation/RemoteButton.h"

namespace farvox::remote {

// Turns the presses and releases of each button into single clicks, double clicks and long
// presses. It keeps no timers: it answers the commands its owner runs, and the owner reports
// the timeouts back.
class RemoteButtonGestureRecognizer {
  public:
    struct State {
        bool isPressed = false;
        bool isSecondPress = false;
        bool waitingForSecondPress = false;
        bool longPressTriggered = false;
        bool recognizesDoubleClick = false;
        bool recognizesLongPress = false;
        friend bool operator==(const State&, const State&) = default;
    };

    enum class CommandKind : std::uint8_t {
        scheduleDoubleClickTimeout,
        cancelDoubleClickTimeout,
        scheduleLongPressTimeout,
        cancelLongPressTimeout,
        trigger,
    };
    struct Command {
        CommandKind kind;
        foundation::RemoteButton button;
        foundation::ButtonTrigger trigger = foundation::ButtonTrigger::singleClick;  // of trigger
        friend bool operator==(const Command& a, const Command& b) {
            return a.kind == b.kind && a.button == b.button &&
                   (a.kind != CommandKind::trigger || a.trigger == b.trigger);
        }
    };
    using Commands = std::vector<Command>;

    Commands handlePress(foundation::RemoteButton button, bool recognizesDoubleClick,
                         bool recognizesLongPress);
    Commands handleRelease(foundation::RemoteButton button);
    Commands handleLongPressTimeout(foundation::RemoteButton button);
    Commands handleDoubleClickTimeout(foundation::RemoteButton button);

    // Buttons without an entry are idle.
    const std::map<foundation::RemoteButton, State>& states() const { return states_; }
    bool hasState(foundation::RemoteButton button) const { return states_.contains(button); }
    void reset() { states_.clear(); }

  private:
    std::map<foundation::RemoteButton, State> states_;
};

}  // namespace farvox::remote
