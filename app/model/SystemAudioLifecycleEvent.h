#pragma once

namespace farvox::model {

// Session and power events that the model's system-audio handling follows.
enum class SystemAudioLifecycleEvent {
    screenDidSleep,
    screenDidWake,
    sessionDidResignActive,
    sessionDidBecomeActive,
    systemWillSleep,
    systemDidWake
};

}  // namespace farvox::model
