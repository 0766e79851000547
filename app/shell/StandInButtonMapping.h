#pragma once

#include "app/model/ButtonMappingControl.h"

namespace farvox::shell {

// The button mapping of the screenshot renderer, whose model is never started and must not touch
// the remote's nodes: no monitor runs, so there is nothing to recover or stop, and no permission
// is asked for. The model's button status stays "disabled".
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
