#pragma once

#include "app/model/ButtonMappingControl.h"

namespace farvox::shell {

// The remote's button mapping until the HID monitors are wired: no monitor runs, so there is
// nothing to recover or stop, and there is no notification to ask for a permission with. The
// model's button status stays "disabled".
class StandInButtonMappingControl final : public model::ButtonMappingControl {
  public:
    void applyButtonMapping(bool) override {}
    void scheduleHIDMappingRecovery() override {}
    void completeHIDMappingRecovery() override {}
    void cancelHIDMappingRecovery(const std::string&) override {}
    void stopHIDMonitors() override {}
    void requestMissingPermissions(bool, foundation::VoiceKeyMode) override {}
};

}  // namespace farvox::shell
