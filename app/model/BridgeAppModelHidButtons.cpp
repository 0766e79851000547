/*
 * Turns reports from HID remotes into published model state and runs the bindings configured for
 * their buttons. A press is resolved to a remote profile, that profile becomes the selected one,
 * usage is recorded, and the answer tells the mapping host whether a configured action may run.
 * Bindings are looked up by the macro feature, which gets callbacks for carrying out a button
 * action or a keyboard shortcut. Status and held-button reports are filtered against the selected
 * profile.
 */
#include <string>

#include "app/model/BridgeAppModel.h"
#include "platform/core/RawValueTable.h"

namespace farvox::model {

bool BridgeAppModel::bindingEditorActive() const {
    return macroFeature_.isEditorActive() || macroFeature_.isButtonProfileBindingEditorActive();
}

bool BridgeAppModel::executeProfileBinding(
    const std::optional<core::Uuid>& profileID, foundation::RemoteButton button,
    foundation::ButtonTrigger trigger,
    const std::function<bool(const foundation::ConfiguredButtonAction&)>& perform) {
    // The payload is the raw value of a ButtonAction; text that matches none gives false without
    // calling perform. perform is captured by reference, so this callback must not outlive the
    // call.
    const auto host = [&perform](const std::string& payload) {
        const auto action = core::fromRawValue<foundation::ButtonAction>(payload);
        return action && perform(foundation::ConfiguredButtonAction{*action, {}, {}});
    };
    const auto shortcut = [this](std::uint16_t keyCode, const std::vector<std::string>& modifiers) {
        // Flags are combined with OR: "command" plus "shift" sets both bits, a repeated name
        // changes nothing, and an unknown name adds 0 and is silently dropped.
        std::uint64_t flags = 0;
        for (const auto& name : modifiers) {
            flags |= name == "command"    ? foundation::kCommandModifierFlag
                     : name == "shift"    ? foundation::kShiftModifierFlag
                     : name == "option"   ? foundation::kOptionModifierFlag
                     : name == "control"  ? foundation::kControlModifierFlag
                     : name == "function" ? foundation::kFunctionModifierFlag
                                          : 0;
        }
        return postRecordedShortcut({keyCode, flags, {}}) == ButtonActionOutcome::handled;
    };
    return macroFeature_.executeBoundAction(profileID, std::string(core::rawValue(button)),
                                            std::string(core::rawValue(trigger)), host, shortcut);
}

// Actions named by the binding go back through performHIDButtonAction with the same button and
// trigger that led here.
bool BridgeAppModel::executeBoundMacro(const std::optional<core::Uuid>& profileID,
                                       foundation::RemoteButton button,
                                       foundation::ButtonTrigger trigger) {
    return executeProfileBinding(profileID, button, trigger,
                                 [this, button, trigger](const auto& action) {
                                     return performHIDButtonAction(button, trigger, action);
                                 });
}

bool BridgeAppModel::hasBoundMacro(const std::optional<core::Uuid>& profileID,
                                   foundation::RemoteButton button,
                                   foundation::ButtonTrigger trigger) {
    return macroFeature_.hasActiveBinding(profileID, std::string(core::rawValue(button)),
                                          std::string(core::rawValue(trigger)));
}

void BridgeAppModel::handleHIDStatus(const std::optional<core::Uuid>& monitorProfileID,
                                     const foundation::LocalizedMessage& status) {
    // Only the selected remote's monitor and the monitor of unknown remotes speak for the
    // mapping.
    if (!monitorProfileID || monitorProfileID == settings_.selectedRemoteProfileID()) {
        publishStatus(hidStatus_, status);
    }
}

void BridgeAppModel::handleHIDActiveButtons(const std::optional<core::Uuid>& profileID,
                                            const std::set<foundation::RemoteButton>& buttons) {
    // Unlike in handleHIDStatus, an empty profileID gets no special pass here.
    if (profileID == settings_.selectedRemoteProfileID()) {
        publish(activeRemoteButtons_, buttons);
    }
}

std::optional<remote::ButtonMappingHost::PressAnswer> BridgeAppModel::handleHIDButtonPress(
    const std::optional<core::Uuid>& profileID, const std::string& fingerprint,
    foundation::RemoteButton button) {
    publish(lastRemoteButtonPress_, std::optional(button));
    // The profile comes from the caller, else from an existing match for the fingerprint, else
    // from remoteProfileID. Keeping known separate lets the answer report that the last step was
    // needed.
    const auto known = profileID ? profileID : settings_.existingRemoteProfileID(fingerprint);
    const auto resolved = known ? *known : settings_.remoteProfileID(fingerprint);
    // Read once so that the capture, the log line and the answer agree, even if noting the
    // interaction changes the editor's state.
    const bool editorActive = bindingEditorActive();
    // This must be tested before selectRemoteProfile below moves the selection to this remote;
    // afterwards a press from another remote could count as input for the editor.
    if (editorActive && resolved == settings_.selectedRemoteProfileID()) {
        macroFeature_.noteButtonInteraction(std::string(core::rawValue(button)));
    }
    settings_.selectRemoteProfile(resolved);
    refreshConnectionStatus();
    settings_.recordButtonPress(foundation::UsageControl::of(button),
                                foundation::UsageEventSource::bluetoothRemote,
                                mainQueue_.clock().now(), deps_.usageCalendar());
    if (editorActive) {
        log("HID BUTTON button=" + std::string(core::rawValue(button)) +
            " path=binding_editor_capture");
    }
    // While the binding editor captures presses, no configured action runs.
    return PressAnswer{resolved, !editorActive, !known.has_value()};
}

void BridgeAppModel::handleHIDInternalAction(const std::optional<core::Uuid>& profileID,
                                             foundation::ButtonAction action) {
    // Without a profile the selection stays as it is, but the action still runs.
    if (profileID) {
        settings_.selectRemoteProfile(*profileID);
        refreshConnectionStatus();
    }
    performInternalAction(action);
}

void BridgeAppModel::hidMonitorsStopped() {
    publish(activeRemoteButtons_, std::set<foundation::RemoteButton>{});
}

}  // namespace farvox::model
