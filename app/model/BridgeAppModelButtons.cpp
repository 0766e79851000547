/*
 * Carries out a configured button action and tells apart success, failure and a missing
 * accessibility permission. Two entry points share carryOutButtonAction and reduce its outcome to
 * a bool in different ways. That method wraps dispatchButtonAction: in tap mode it prepares a
 * voice destination beforehand and cancels it if the action does not succeed. Dispatch handles
 * internal and application actions first, then checks availability and permission, and finally
 * posts the input event. The lookup functions return nothing for an action they do not cover, so
 * dispatch can try one after the other.
 */
#include <optional>
#include <string>

#include "app/automation/KeyboardShortcutVocabulary.h"
#include "app/model/BridgeAppModel.h"
#include "platform/core/RawValueTable.h"

namespace farvox::model {

namespace {

using foundation::ButtonAction;

// The modifier masks a recorded shortcut keeps: control, option, shift, command and fn.
constexpr std::uint64_t kShortcutModifierMask =
    foundation::kControlModifierFlag | foundation::kOptionModifierFlag |
    foundation::kShiftModifierFlag | foundation::kCommandModifierFlag |
    foundation::kFunctionModifierFlag;

// A key code with its modifier flags, in the form postShortcut takes; flags of 0 mean the key is
// pressed alone.
struct FixedKeyPress {
    std::uint16_t keyCode = 0;
    std::uint64_t flags = 0;
};

// Maps actions with an unchanging key press to that press. An empty result means the action is
// handled some other way, not that it is invalid.
std::optional<FixedKeyPress> fixedKeyPress(ButtonAction action) {
    constexpr auto command = foundation::kCommandModifierFlag;
    switch (action) {
        case ButtonAction::escape:
            return FixedKeyPress{53, 0};
        case ButtonAction::returnKey:
            return FixedKeyPress{36, 0};
        case ButtonAction::commandReturn:
            return FixedKeyPress{36, command};
        case ButtonAction::shiftReturn:
            return FixedKeyPress{36, foundation::kShiftModifierFlag};
        case ButtonAction::commandCopy:
            return FixedKeyPress{8, command};
        case ButtonAction::commandPaste:
            return FixedKeyPress{9, command};
        case ButtonAction::commandClose:
            return FixedKeyPress{13, command};
        case ButtonAction::commandQuit:
            return FixedKeyPress{12, command};
        case ButtonAction::commandCut:
            return FixedKeyPress{7, command};
        // Key code 0 is a real key, so a missing mapping has to be reported by an empty optional
        // and not by a zero code.
        case ButtonAction::commandSelectAll:
            return FixedKeyPress{0, command};
        case ButtonAction::commandUndo:
            return FixedKeyPress{6, command};
        // Redo is the undo key with shift added, so both entries must keep the same code.
        case ButtonAction::commandRedo:
            return FixedKeyPress{6, command | foundation::kShiftModifierFlag};
        case ButtonAction::commandFind:
            return FixedKeyPress{3, command};
        case ButtonAction::commandSave:
            return FixedKeyPress{1, command};
        case ButtonAction::commandDelete:
            return FixedKeyPress{51, command};
        case ButtonAction::arrowUp:
            return FixedKeyPress{126, 0};
        case ButtonAction::arrowDown:
            return FixedKeyPress{125, 0};
        case ButtonAction::arrowLeft:
            return FixedKeyPress{123, 0};
        case ButtonAction::arrowRight:
            return FixedKeyPress{124, 0};
        case ButtonAction::deleteBackward:
            return FixedKeyPress{51, 0};
        case ButtonAction::showDesktop:
            return FixedKeyPress{103, foundation::kFunctionModifierFlag};
        case ButtonAction::contextMenu:
            return FixedKeyPress{110, 0};
        case ButtonAction::appSwitcher:
            return FixedKeyPress{48, command};
        case ButtonAction::previousCommandLeft:
            return FixedKeyPress{123, command};
        case ButtonAction::nextCommandRight:
            return FixedKeyPress{124, command};
        default:
            return std::nullopt;
    }
}

// Media keys are kept apart from fixedKeyPress because they are posted through postMediaKey and
// have no key code or flags here.
std::optional<automation::MediaKey> mediaKey(ButtonAction action) {
    switch (action) {
        case ButtonAction::volumeUp:
            return automation::MediaKey::soundUp;
        case ButtonAction::volumeDown:
            return automation::MediaKey::soundDown;
        case ButtonAction::volumeMute:
            return automation::MediaKey::mute;
        case ButtonAction::playPause:
            return automation::MediaKey::play;
        default:
            return std::nullopt;
    }
}

// The sign carries the direction: 3 lines for up, -3 for down. An engaged result also serves as
// the test for whether an action scrolls at all.
std::optional<int> scrollLines(ButtonAction action) {
    switch (action) {
        case ButtonAction::scrollUp:
            return 3;
        case ButtonAction::scrollDown:
            return -3;
        default:
            return std::nullopt;
    }
}

}  // namespace

// Reports limits of the injector itself, separate from the accessibility permission. Only showing
// the desktop and scrolling have such a limit; other actions yield an empty result.
std::optional<foundation::ButtonActionUnavailableReason>
BridgeAppModel::buttonActionUnavailableReason(ButtonAction action) {
    using Reason = foundation::ButtonActionUnavailableReason;
    auto& injector = deps_.keyboardInjector;
    if (action == ButtonAction::showDesktop && !injector.canShowDesktop()) {
        return Reason::noShowDesktop;
    }
    // This tests whether the optional holds a value, so -3 counts just as 3 does.
    if (scrollLines(action) && !injector.canPostPointerEvents()) {
        return Reason::noPointerEvents;
    }
    return std::nullopt;
}

// The strict reading of the outcome: both a failure and a missing permission give false. An action
// that merely failed gives false here but true from performHIDButtonAction.
bool BridgeAppModel::performButtonAction(const foundation::ConfiguredButtonAction& action) {
    return carryOutButtonAction(action) == ButtonActionOutcome::handled;
}

bool BridgeAppModel::performHIDButtonAction(foundation::RemoteButton, foundation::ButtonTrigger,
                                            const foundation::ConfiguredButtonAction& action) {
    // A monitor takes false for a lost permission and stops every button; an action that failed
    // for another reason must not do that.
    return carryOutButtonAction(action) != ButtonActionOutcome::permissionMissing;
}

BridgeAppModel::ButtonActionOutcome BridgeAppModel::carryOutButtonAction(
    const foundation::ConfiguredButtonAction& action) {
    // Looked up once, so the destination check and the dispatch work with the same profile.
    const auto profile = settings_.customApplicationProfile(action.applicationProfileID);
    std::optional<std::uint64_t> destinationRequest;
    // The destination is prepared before dispatch because dispatch may open the very application
    // it refers to. An action with no known application leaves the request empty, and nothing
    // needs cancelling later.
    if (settings_.voiceFnTapModeEnabled()) {
        if (const auto intent =
                voice::knownApplicationBundleIdentifier(action, profile ? &*profile : nullptr)) {
            destinationRequest = voiceInputDestinationCoordinator().prepare(*intent);
        }
    }
    const auto outcome = dispatchButtonAction(action, profile);
    if (outcome != ButtonActionOutcome::handled && destinationRequest) {
        auto& coordinator = voiceInputDestinationCoordinator();
        // The ID is compared because the pending request may have been finished or replaced during
        // dispatch; a different request must not be cancelled on behalf of this action.
        if (coordinator.pendingRequest() &&
            coordinator.pendingRequest()->id == *destinationRequest) {
            coordinator.finish(voice::VoiceInputDestinationWaitResult::cancelled(
                voice::VoiceInputDestinationCancellation::actionFailed));
        }
    }
    return outcome;
}

// Here handled means the press needs no further reaction, not that something visible happened: a
// disabled action, a missing custom profile and an application that could not be opened all count
// as handled. The order of the checks decides which actions work without the accessibility
// permission.
BridgeAppModel::ButtonActionOutcome BridgeAppModel::dispatchButtonAction(
    const foundation::ConfiguredButtonAction& action,
    const std::optional<foundation::CustomApplicationProfile>& profile) {
    auto& injector = deps_.keyboardInjector;
    auto& applications = deps_.applicationFocus;
    switch (action.action) {
        case ButtonAction::disabled:
            return ButtonActionOutcome::handled;
        case ButtonAction::toggleLongRecording:
            log("INTERNAL ACTION ignored_by_keyboard action=toggleLongRecording");
            return ButtonActionOutcome::handled;
        case ButtonAction::openCustomApplication:
            if (!profile) {
                log("APP ACTION custom unavailable reason=profile_missing");
            } else if (!applications.openCustomApplication(*profile)) {
                log("APP ACTION unavailable bundle=" + profile->bundleIdentifier + " custom=true");
            }
            return ButtonActionOutcome::handled;
        case ButtonAction::focusInput:
            // This case returns before the shared permission check further down, so it needs its
            // own.
            if (!accessibilityGranted()) {
                return ButtonActionOutcome::permissionMissing;
            }
            // The callback ignores its argument; only the value returned at once decides the
            // outcome.
            return applications.performApplicationAction([](bool) {}) ? ButtonActionOutcome::handled
                                                                      : ButtonActionOutcome::failed;
        default:
            break;
    }
    // Placed before the permission check, so fixed applications can be opened without
    // accessibility access.
    if (const auto index = foundation::applicationActionIndex(action.action)) {
        if (!applications.openFixedApplication(*index)) {
            log("APP ACTION unavailable bundle=" +
                std::string(foundation::applicationActionBundleIdentifier(*index)));
        }
        return ButtonActionOutcome::handled;
    }
    // Tested before the permission check, so a shortcut that was never recorded is logged and
    // passed over instead of being reported as a missing permission.
    if (action.action == ButtonAction::customShortcut && !action.shortcut) {
        log("SHORTCUT ACTION ignored reason=not_configured");
        return ButtonActionOutcome::handled;
    }
    if (const auto reason = buttonActionUnavailableReason(action.action)) {
        // Never possible here, so no permission would help: the press says why and fails.
        log("BUTTON ACTION unavailable action=" + std::string(core::rawValue(action.action)) +
            " reason=" + std::string(core::rawValue(*reason)));
        return ButtonActionOutcome::failed;
    }
    // What follows posts input events, so one check covers the shortcut, scroll, media key and
    // fixed key paths.
    if (!accessibilityGranted()) {
        return ButtonActionOutcome::permissionMissing;
    }
    // The shortcut can be dereferenced because an action without one has already returned above.
    if (action.action == ButtonAction::customShortcut) {
        return postRecordedShortcut(*action.shortcut);
    }
    // No action appears in more than one of the three lookups, so their order does not affect the
    // result.
    if (const auto lines = scrollLines(action.action)) {
        injector.postScroll(*lines);
        return ButtonActionOutcome::handled;
    }
    if (const auto key = mediaKey(action.action)) {
        // A media key that cannot be posted is passed over.
        injector.postMediaKey(*key);
        return ButtonActionOutcome::handled;
    }
    if (const auto press = fixedKeyPress(action.action)) {
        return injector.postShortcut(press->keyCode, press->flags) ? ButtonActionOutcome::handled
                                                                   : ButtonActionOutcome::failed;
    }
    // Reached by an action that no branch or lookup covers. A new action has to be added to one of
    // them, or its press ends here as failed.
    return ButtonActionOutcome::failed;
}

// Posts a recorded shortcut either as a key with modifiers or, when a modifier key was recorded by
// itself, as a plain tap of that key.
BridgeAppModel::ButtonActionOutcome BridgeAppModel::postRecordedShortcut(
    const foundation::CustomKeyboardShortcut& shortcut) {
    // Bits outside the five modifiers are dropped: a value holding command plus some other bit is
    // posted with command alone.
    const auto flags = shortcut.modifierFlagsRawValue & kShortcutModifierMask;
    const auto submitted =
        "SHORTCUT ACTION submitted key_code=" + std::to_string(shortcut.keyCode) +
        " modifier_flags=" + std::to_string(flags);
    // The test is given the recorded flags unmasked, while posting and logging use the masked
    // ones.
    if (!automation::standaloneModifier(shortcut.keyCode, shortcut.modifierFlagsRawValue)) {
        const bool posted = deps_.keyboardInjector.postShortcut(shortcut.keyCode, flags);
        log(submitted + " standalone=false");
        return posted ? ButtonActionOutcome::handled : ButtonActionOutcome::failed;
    }
    // The modifier key alone: both of its events or neither, so it is never left held.
    const bool success = deps_.keyboardInjector.postKeyTap(shortcut.keyCode);
    log(submitted + " standalone=true success=" + (success ? "true" : "false"));
    return success ? ButtonActionOutcome::handled : ButtonActionOutcome::failed;
}

}  // namespace farvox::model
