#include <string>

#include "app/model/BridgeAppModel.h"
#include "platform/core/RawValueTable.h"

namespace farvox::model {

bool BridgeAppModel::executeBoundMacro(const std::optional<core::Uuid>& profileID,
                                       foundation::RemoteButton button,
                                       foundation::ButtonTrigger trigger) {
    return macroFeature_.executeBoundMacro(profileID, std::string(core::rawValue(button)),
                                           std::string(core::rawValue(trigger)));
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
    if (profileID == settings_.selectedRemoteProfileID()) {
        publish(activeRemoteButtons_, buttons);
    }
}

std::optional<remote::ButtonMappingHost::PressAnswer> BridgeAppModel::handleHIDButtonPress(
    const std::optional<core::Uuid>& profileID, const std::string& fingerprint,
    foundation::RemoteButton button) {
    publish(lastRemoteButtonPress_, std::optional(button));
    const auto known = profileID ? profileID : settings_.existingRemoteProfileID(fingerprint);
    const auto resolved = known ? *known : settings_.remoteProfileID(fingerprint);
    const bool editorActive = macroFeature_.isEditorActive();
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
