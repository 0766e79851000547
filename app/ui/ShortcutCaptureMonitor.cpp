/*
 * Records one key press from a session-wide keyboard grab. start() checks the permission, re-arms
 * didCapture_ and hands the grab a callback into handleEvent, whose return value tells the grab
 * whether to swallow the event. The first fresh press with a known key code sets didCapture_, and
 * its code, modifiers and label travel to the handler as a task on the main queue. lock_ guards
 * didCapture_ and the unrecordable-key handler, while running_ makes repeated start() and stop()
 * calls harmless.
 */
#include "app/ui/ShortcutCaptureMonitor.h"

#include <utility>

#include "app/foundation/CustomKeyboardShortcut.h"

namespace farvox::ui {

std::string_view caseName(ShortcutCaptureStartFailure failure) {
    switch (failure) {
        case ShortcutCaptureStartFailure::accessibilityPermissionRequired:
            return "accessibilityPermissionRequired";
        case ShortcutCaptureStartFailure::eventTapUnavailable:
            return "eventTapUnavailable";
    }
    // Reached only by a value outside the enum, which then reads as a failed grab.
    return "eventTapUnavailable";
}

ShortcutCaptureRules settingsCaptureRules() {
    return {
        .passes = [](OwnEventMarker marker) { return marker == kApplicationEventMarker; },
        .label =
            [](const CapturedKeyEvent& event) {
                // handleEvent asks for a label after it has found a key code, so the fallback 0 is
                // not used from there.
                return foundation::fixedKeyName(event.keyCode.value_or(0),
                                                event.charactersIgnoringModifiers);
            },
    };
}

ShortcutCaptureMonitor::ShortcutCaptureMonitor(std::unique_ptr<KeyboardGrab> grab,
                                               CaptureHandler onCapture,
                                               std::function<bool()> accessibilityTrusted,
                                               core::Scheduler& mainQueue,
                                               ShortcutCaptureRules rules)
    : grab_(std::move(grab)),
      onCapture_(std::move(onCapture)),
      accessibilityTrusted_(std::move(accessibilityTrusted)),
      mainQueue_(mainQueue),
      rules_(std::move(rules)) {}

ShortcutCaptureMonitor::~ShortcutCaptureMonitor() {
    // The grab's callback holds this, so the grab has to stop before the members go.
    stop();
}

std::optional<ShortcutCaptureStartFailure> ShortcutCaptureMonitor::start() {
    if (running_) {
        return std::nullopt;
    }
    if (!accessibilityTrusted_()) {
        return ShortcutCaptureStartFailure::accessibilityPermissionRequired;
    }
    {
        std::lock_guard lock(lock_);
        // Cleared before the grab starts, so that a monitor started again takes a new key from its
        // first event on.
        didCapture_ = false;
    }
    if (!grab_ ||
        !grab_->start([this](const CapturedKeyEvent& event) { return handleEvent(event); },
                      rules_.passes)) {
        return ShortcutCaptureStartFailure::eventTapUnavailable;
    }
    running_ = true;
    return std::nullopt;
}

void ShortcutCaptureMonitor::setOnUnrecordableKey(std::function<void()> handler) {
    std::lock_guard lock(lock_);
    onUnrecordable_ = std::move(handler);
}

void ShortcutCaptureMonitor::stop() {
    if (running_) {
        grab_->stop();
        running_ = false;
    }
}

bool ShortcutCaptureMonitor::handleEvent(const CapturedKeyEvent& event) {
    switch (event.type) {
        case CapturedEventType::grabDisabledByTimeout:
        case CapturedEventType::grabDisabledByUserInput:
            if (running_) {
                grab_->reenable();
            }
            return false;
        case CapturedEventType::other:
            return false;
        case CapturedEventType::keyDown:
            break;
    }
    // Our own keys pass before anything else, also once the capture is taken.
    if (event.marker != kNoEventMarker && rules_.passes && rules_.passes(event.marker)) {
        return false;
    }
    {
        std::lock_guard lock(lock_);
        // Autorepeat is swallowed even before the capture, so a key already held down is not taken
        // as a fresh press.
        if (didCapture_ || event.autorepeat) {
            return true;
        }
        if (!event.keyCode) {
            if (onUnrecordable_) {
                mainQueue_.post(onUnrecordable_);
            }
            return false;
        }
        didCapture_ = true;
    }
    const std::uint16_t keyCode = *event.keyCode;
    // For example, flags 0x130000 become 0x120000: bit 0x010000 lies outside the mask.
    const std::uint64_t flags = event.modifierFlags & kCapturedModifierMask;
    std::string label = rules_.label(event);
    // The task owns copies of the handler and the values and not this, so it can run after the
    // monitor is destroyed.
    mainQueue_.post([onCapture = onCapture_, keyCode, flags, label = std::move(label)]() mutable {
        if (onCapture) {
            onCapture(keyCode, flags, std::move(label));
        }
    });
    return true;
}

}  // namespace farvox::ui
