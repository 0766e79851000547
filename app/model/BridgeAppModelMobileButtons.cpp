/*
 * Turns button input from the phone and web remotes into actions. Finished commands run straight
 * away as a single click, while press and release events pass through a gesture recogniser kept
 * for each source when a double click or long press is bound. The recogniser returns commands that
 * start or cancel timers or trigger an action, and a timer that fires feeds it again. Both paths
 * meet in handleMobileRemoteCommand, which picks the binding and counts the press once it has been
 * handled.
 */
#include <chrono>
#include <string>

#include "app/model/BridgeAppModel.h"
#include "platform/core/RawValueTable.h"

namespace farvox::model {

namespace {

using foundation::ButtonAction;
using foundation::ButtonTrigger;
using foundation::RemoteButton;
using foundation::UsageEventSource;
using Recognizer = remote::RemoteButtonGestureRecognizer;

// Both delays count from when the recogniser's schedule command is carried out, and each button of
// each source has its own timers.
constexpr auto kMobileDoubleClickDelay = std::chrono::milliseconds(300);
constexpr auto kMobileLongPressDelay = std::chrono::milliseconds(550);

std::string name(RemoteButton button) {
    return std::string(core::rawValue(button));
}
std::string name(ButtonTrigger trigger) {
    return std::string(core::rawValue(trigger));
}

// Matches on the source alone, so the timers of all its buttons go while those of the other source
// stay.
void removeTimers(std::map<MobileButtonGestureKey, core::ScheduledTask>& timers,
                  UsageEventSource source) {
    std::erase_if(timers, [source](const auto& entry) { return entry.first.source == source; });
}

}  // namespace

// Takes a command that has no press and release phases, so it can only be a single click.
bool BridgeAppModel::receiveMobileCommand(RemoteButton button, UsageEventSource source) {
    publish(lastMobileRemoteButtonObservation_,
            std::optional(MobileRemoteButtonObservation{source, button}));
    // The observation above is still published, but nothing is performed or counted; true tells
    // the sender that the button was taken.
    if (mobileButtonsObservedOnly_) {
        log("PHONE REMOTE button=" + name(button) + " path=onboarding_observation");
        return true;
    }
    return handleMobileRemoteCommand(button, ButtonTrigger::singleClick, source);
}

void BridgeAppModel::setMobileButtonsObservedOnly(bool observedOnly) {
    // Without this, a repeated call with the same value would throw away a gesture in progress.
    if (observedOnly == mobileButtonsObservedOnly_) {
        return;
    }
    mobileButtonsObservedOnly_ = observedOnly;
    // A gesture begun before is not finished into the window either.
    for (const auto source : {UsageEventSource::nearbyPhone, UsageEventSource::webRemote}) {
        resetMobileButtonGestures(source);
    }
}

bool BridgeAppModel::receiveMobileButtonEvent(RemoteButton button,
                                              transports::RemoteButtonPhase phase,
                                              UsageEventSource source) {
    // The release is not published, so a press and its release give one observation.
    if (phase == transports::RemoteButtonPhase::press) {
        publish(lastMobileRemoteButtonObservation_,
                std::optional(MobileRemoteButtonObservation{source, button}));
    }
    return handleMobileButtonEvent(button, phase, source);
}

// Called only after the action was handled, so rejected presses do not appear in the usage
// figures.
void BridgeAppModel::countMobileButtonPress(RemoteButton button, UsageEventSource source) {
    settings_.recordButtonPress(foundation::UsageControl::of(button), source,
                                mainQueue_.clock().now(), deps_.usageCalendar());
}

// Tries the selected profile's binding first, then the secondary binding. Each way out that
// returns true has counted the press exactly once.
bool BridgeAppModel::handleMobileRemoteCommand(RemoteButton button, ButtonTrigger trigger,
                                               UsageEventSource source) {
    const auto head = "PHONE REMOTE button=" + name(button) + " trigger=" + name(trigger);
    if (executeProfileBinding(settings_.selectedRemoteProfileID(), button, trigger,
                              [this](const auto& action) { return performButtonAction(action); })) {
        countMobileButtonPress(button, source);
        log(head + " action=private_feature");
        return true;
    }
    const auto action = settings_.secondaryButtonBinding(button, trigger);
    // Handled before the accessibility check, because performInternalAction works inside the app
    // and a long recording should start without that permission.
    if (action.action == ButtonAction::toggleLongRecording) {
        const bool handled = performInternalAction(action.action);
        if (handled) {
            countMobileButtonPress(button, source);
        }
        log(head + " action=toggleLongRecording handled=" + (handled ? "true" : "false"));
        return handled;
    }
    if (!accessibilityGranted()) {
        // The press is spent on asking for the permission and is not repeated afterwards; the user
        // has to press again.
        deps_.buttonMapping.requestAccessibility();
        return false;
    }
    if (!performButtonAction(action)) {
        return false;
    }
    countMobileButtonPress(button, source);
    log(head + " action=" + std::string(core::rawValue(action.action)));
    return true;
}

// Observation comes before the binding editor and the editor before gestures, so in the first two
// modes no recogniser state or timer is created.
bool BridgeAppModel::handleMobileButtonEvent(RemoteButton button,
                                             transports::RemoteButtonPhase phase,
                                             UsageEventSource source) {
    const bool press = phase == transports::RemoteButtonPhase::press;
    if (mobileButtonsObservedOnly_) {
        log("PHONE REMOTE button=" + name(button) + " phase=" + (press ? "press" : "release") +
            " path=onboarding_observation");
        return true;
    }
    if (bindingEditorActive()) {
        if (press) {
            macroFeature_.noteButtonInteraction(name(button));
        }
        log("PHONE REMOTE button=" + name(button) + " phase=" + (press ? "press" : "release") +
            " path=binding_editor_capture");
        return true;
    }
    const auto profile = settings_.selectedRemoteProfileID();
    // A trigger also counts when its secondary binding is disabled but a macro is bound to it;
    // otherwise that macro's gesture would not be waited for.
    const auto recognizes = [&](ButtonTrigger trigger) {
        return settings_.secondaryButtonBinding(button, trigger).action != ButtonAction::disabled ||
               macroFeature_.hasActiveBinding(profile, name(button), name(trigger));
    };
    const bool doubleClick = recognizes(ButtonTrigger::doubleClick);
    const bool longPress = recognizes(ButtonTrigger::longPress);
    const auto existing = mobileButtonGestureRecognizers_.find(source);
    // Works on a copy, starting fresh for a source that has none yet; the map is not changed until
    // the copy is stored below.
    auto recognizer =
        existing == mobileButtonGestureRecognizers_.end() ? Recognizer{} : existing->second;
    Recognizer::Commands commands;
    if (!press) {
        // A release goes to the recogniser whatever the bindings are now, so a gesture begun under
        // other settings can still end.
        commands = recognizer.handleRelease(button);
    } else if (doubleClick || longPress) {
        commands = recognizer.handlePress(button, doubleClick, longPress);
    } else if (recognizer.hasState(button)) {
        // Gestures were on when the button went down: the gesture ends as it began.
        commands = recognizer.handlePress(button, false, false);
    } else {
        // Nothing to wait for: the press is the click, and no recogniser is kept for it.
        return handleMobileRemoteCommand(button, ButtonTrigger::singleClick, source);
    }
    // Stored before the commands run. A trigger might reset the source's gestures, and storing
    // afterwards would bring the erased state back.
    mobileButtonGestureRecognizers_[source] = recognizer;
    return performMobileGestureCommands(commands, source);
}

// Carries the commands out in the recogniser's order. A trigger that is not handled ends the loop,
// and the commands after it are dropped.
bool BridgeAppModel::performMobileGestureCommands(const Recognizer::Commands& commands,
                                                  UsageEventSource source) {
    for (const auto& command : commands) {
        const MobileButtonGestureKey key{source, command.button};
        switch (command.kind) {
            case Recognizer::CommandKind::scheduleDoubleClickTimeout:
                scheduleMobileDoubleClickTimeout(command.button, source);
                break;
            case Recognizer::CommandKind::cancelDoubleClickTimeout:
                // Erasing does nothing if the timer has already fired and removed its own entry.
                mobileDoubleClickTimers_.erase(key);
                break;
            case Recognizer::CommandKind::scheduleLongPressTimeout:
                scheduleMobileLongPressTimeout(command.button, source);
                break;
            case Recognizer::CommandKind::cancelLongPressTimeout:
                mobileLongPressTimers_.erase(key);
                break;
            case Recognizer::CommandKind::trigger:
                if (!handleMobileRemoteCommand(command.button, command.trigger, source)) {
                    return false;
                }
                break;
        }
    }
    return true;
}

void BridgeAppModel::scheduleMobileDoubleClickTimeout(RemoteButton button,
                                                      UsageEventSource source) {
    const MobileButtonGestureKey key{source, button};
    // emplace keeps an entry that already exists and would discard the new task, so the old one
    // has to go first for the delay to start again.
    mobileDoubleClickTimers_.erase(key);
    mobileDoubleClickTimers_.emplace(
        key, core::ScheduledTask(
                 mainQueue_,
                 mainQueue_.postAfter(kMobileDoubleClickDelay, guard_.wrap([this, source, button] {
                     handleMobileDoubleClickTimeout(source, button);
                 }))));
}

void BridgeAppModel::scheduleMobileLongPressTimeout(RemoteButton button, UsageEventSource source) {
    const MobileButtonGestureKey key{source, button};
    // Erased first for the same reason as in the double-click case: otherwise the earlier timer
    // would stay in place.
    mobileLongPressTimers_.erase(key);
    mobileLongPressTimers_.emplace(
        key, core::ScheduledTask(
                 mainQueue_,
                 mainQueue_.postAfter(kMobileLongPressDelay, guard_.wrap([this, source, button] {
                     handleMobileLongPressTimeout(source, button);
                 }))));
}

void BridgeAppModel::handleMobileDoubleClickTimeout(UsageEventSource source, RemoteButton button) {
    // The fired timer's entry is removed before the recogniser answers, so a new timer that its
    // commands set for this button is not erased.
    mobileDoubleClickTimers_.erase({source, button});
    const auto found = mobileButtonGestureRecognizers_.find(source);
    // The recogniser may have been reset since the timer was set; the timeout then has no gesture
    // to finish.
    if (found == mobileButtonGestureRecognizers_.end()) {
        return;
    }
    const auto commands = found->second.handleDoubleClickTimeout(button);
    performMobileGestureCommands(commands, source);
}

void BridgeAppModel::handleMobileLongPressTimeout(UsageEventSource source, RemoteButton button) {
    mobileLongPressTimers_.erase({source, button});
    const auto found = mobileButtonGestureRecognizers_.find(source);
    if (found == mobileButtonGestureRecognizers_.end()) {
        return;
    }
    // Held as a separate value, so a trigger that resets this source and erases the recogniser
    // does not disturb the loop over the commands.
    const auto commands = found->second.handleLongPressTimeout(button);
    performMobileGestureCommands(commands, source);
}

// Timers and recogniser go together: state left without its timers would wait for a timeout that
// no longer comes.
void BridgeAppModel::resetMobileButtonGestures(UsageEventSource source) {
    removeTimers(mobileDoubleClickTimers_, source);
    removeTimers(mobileLongPressTimers_, source);
    mobileButtonGestureRecognizers_.erase(source);
}

}  // namespace farvox::model
