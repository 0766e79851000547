#pragma once

#include <string>

#include "app/foundation/VoiceKeyMode.h"

namespace farvox::model {

// The remote's button mapping as the voice trigger and the model's life cycle drive it: the HID
// monitors with the key-event suppressor, the mapping recovery and the permission requests.
// Main thread only.
class ButtonMappingControl {
  public:
    virtual ~ButtonMappingControl() = default;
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
};

}  // namespace farvox::model
