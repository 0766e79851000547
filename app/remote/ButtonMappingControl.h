#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>

#include "app/foundation/ButtonTrigger.h"
#include "app/foundation/ConfiguredButtonAction.h"
#include "app/foundation/LocalizedMessage.h"
#include "app/foundation/RemoteButton.h"
#include "app/foundation/VoiceKeyMode.h"
#include "platform/core/Uuid.h"

namespace farvox::remote {

// What the button mapping asks of its owner (the core model): the owner's state, the configured
// actions and macros, and what the HID monitors report. Main thread only.
class ButtonMappingHost {
  public:
    // The answer to a press: the profile it belongs to, whether its configured action may run,
    // and whether the press made a new remote known.
    struct PressAnswer {
        core::Uuid profileID;
        bool performAction = true;
        bool learnedRemote = false;
    };

    virtual ~ButtonMappingHost() = default;

    virtual bool isStarted() const = 0;
    virtual std::int64_t readyBluetoothBridgeCount() const = 0;
    // Applies the key mapping again and with it the monitors.
    virtual void refreshVoiceTrigger(bool allowModeFallback) = 0;
    // False only when a permission the action needs is missing.
    virtual bool performHIDButtonAction(foundation::RemoteButton button,
                                        foundation::ButtonTrigger trigger,
                                        const foundation::ConfiguredButtonAction& action) = 0;
    // The macro bound to the button and trigger of the remote's profile: run it (true when it
    // ran), or ask whether there is one.
    virtual bool executeBoundMacro(const std::optional<core::Uuid>& profileID,
                                   foundation::RemoteButton button,
                                   foundation::ButtonTrigger trigger) = 0;
    virtual bool hasBoundMacro(const std::optional<core::Uuid>& profileID,
                               foundation::RemoteButton button,
                               foundation::ButtonTrigger trigger) = 0;
    // A monitor's status; `monitorProfileID` is none for the monitor of unknown remotes.
    virtual void handleHIDStatus(const std::optional<core::Uuid>& monitorProfileID,
                                 const foundation::LocalizedMessage& status) = 0;
    virtual void handleHIDActiveButtons(const std::optional<core::Uuid>& profileID,
                                        const std::set<foundation::RemoteButton>& buttons) = 0;
    virtual std::optional<PressAnswer> handleHIDButtonPress(
        const std::optional<core::Uuid>& profileID, const std::string& fingerprint,
        foundation::RemoteButton button) = 0;
    virtual void handleHIDInternalAction(const std::optional<core::Uuid>& profileID,
                                         foundation::ButtonAction action) = 0;
    // Every monitor stopped: no remote button is held any more.
    virtual void hidMonitorsStopped() = 0;
};

// The remote's button mapping as the voice trigger and the model's life cycle drive it: the HID
// monitors with the key-event suppressor, the mapping recovery and the permission requests.
// Main thread only.
class ButtonMappingControl {
  public:
    virtual ~ButtonMappingControl() = default;
    // The owner that the monitors report to; none once it is gone.
    virtual void setHost(ButtonMappingHost* /*host*/) {}
    // Builds the HID monitors and starts the suppressor with the mapper's power-key result.
    virtual void applyButtonMapping(bool powerKeySuppressed) = 0;
    virtual void scheduleHIDMappingRecovery() = 0;
    // A pending recovery ends now that the mapper matches a service.
    virtual void completeHIDMappingRecovery() = 0;
    // Logs "HID MAPPING RECOVERY cancelled reason=" when a recovery was pending or tried.
    virtual void cancelHIDMappingRecovery(const std::string& reason) = 0;
    // Every HID monitor and the suppressor stop; no remote button is held any more.
    virtual void stopHIDMonitors() = 0;
    // Asks (by a notification naming what is missing) for the permissions the mode needs.
    virtual void requestMissingPermissions(bool tapMode, foundation::VoiceKeyMode mode) = 0;
    // Asks (the same way) for accessibility, which a mobile button's configured action needs.
    virtual void requestAccessibility() {}
};

}  // namespace farvox::remote
