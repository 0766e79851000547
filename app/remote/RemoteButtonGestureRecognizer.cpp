/*
 * Turns the presses, releases and timeouts of each button into triggers without owning a timer:
 * the returned commands tell the caller which timeout to schedule or cancel and which trigger to
 * report. The caller has to carry them out and bring expired timeouts back through the two timeout
 * methods. A button without an entry in states_ is idle; its entry lives from the first press
 * until the gesture is over.
 */
#include "app/remote/RemoteButtonGestureRecognizer.h"

namespace farvox::remote {

using foundation::ButtonTrigger;
using foundation::RemoteButton;
using Kind = RemoteButtonGestureRecognizer::CommandKind;

RemoteButtonGestureRecognizer::Commands RemoteButtonGestureRecognizer::handlePress(
    RemoteButton button, bool recognizesDoubleClick, bool recognizesLongPress) {
    const auto found = states_.find(button);
    if (found == states_.end()) {
        State state;
        state.isPressed = true;
        state.recognizesDoubleClick = recognizesDoubleClick;
        state.recognizesLongPress = recognizesLongPress;
        states_[button] = state;
        if (recognizesLongPress) {
            return {{Kind::scheduleLongPressTimeout, button}};
        }
        return {};
    }
    State& state = found->second;
    // A repeated press without a release between changes nothing. A real second press keeps the
    // recognition flags stored by the first; the arguments passed now are not used.
    if (!state.waitingForSecondPress) {
        return {};
    }
    state.isPressed = true;
    state.isSecondPress = true;
    state.waitingForSecondPress = false;
    Commands commands{{Kind::cancelDoubleClickTimeout, button}};
    if (state.recognizesLongPress) {
        commands.push_back({Kind::scheduleLongPressTimeout, button});
    }
    return commands;
}

RemoteButtonGestureRecognizer::Commands RemoteButtonGestureRecognizer::handleRelease(
    RemoteButton button) {
    const auto found = states_.find(button);
    if (found == states_.end() || !found->second.isPressed) {
        return {};
    }
    State& state = found->second;
    Commands commands;
    if (state.recognizesLongPress) {
        commands.push_back({Kind::cancelLongPressTimeout, button});
    }
    // The long press was reported while the button was down, so this release only closes the
    // gesture.
    if (state.longPressTriggered) {
        states_.erase(found);
    } else if (state.isSecondPress) {
        states_.erase(found);
        commands.push_back({Kind::trigger, button, ButtonTrigger::doubleClick});
    } else if (state.recognizesDoubleClick) {
        // The click is not reported yet: a second press may still follow, and only the
        // double-click timeout settles it as a single click.
        state.isPressed = false;
        state.waitingForSecondPress = true;
        commands.push_back({Kind::scheduleDoubleClickTimeout, button});
    } else {
        states_.erase(found);
        commands.push_back({Kind::trigger, button, ButtonTrigger::singleClick});
    }
    return commands;
}

RemoteButtonGestureRecognizer::Commands RemoteButtonGestureRecognizer::handleLongPressTimeout(
    RemoteButton button) {
    const auto found = states_.find(button);
    if (found == states_.end() || !found->second.isPressed || !found->second.recognizesLongPress) {
        return {};
    }
    // The entry stays so that the release is not taken for a click. On a second press the long
    // press alone is reported, and the first click is dropped.
    found->second.longPressTriggered = true;
    return {{Kind::trigger, button, ButtonTrigger::longPress}};
}

RemoteButtonGestureRecognizer::Commands RemoteButtonGestureRecognizer::handleDoubleClickTimeout(
    RemoteButton button) {
    const auto found = states_.find(button);
    // A timeout that still arrives after a second press finds waitingForSecondPress false and is
    // ignored.
    if (found == states_.end() || !found->second.waitingForSecondPress || found->second.isPressed) {
        return {};
    }
    states_.erase(found);
    return {{Kind::trigger, button, ButtonTrigger::singleClick}};
}

}  // namespace farvox::remote
