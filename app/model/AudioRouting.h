#pragma once

#include <functional>
#include <string>

#include "app/foundation/LocalizedMessage.h"
#include "app/voice/AudioStatus.h"
#include "app/voice/SystemAudioLifecycle.h"
#include "platform/core/Signal.h"

namespace farvox::model {

// The audio routing the model composes: start-up of the output, its health and rebinding, the
// release of the virtual device, system-audio suspension and the test tone. Main thread only.
class AudioRouting {
  public:
    virtual ~AudioRouting() = default;

    // Lists the devices and prepares the output on the audio preparation queue; when that
    // completes on the main queue and no later start-up or stop superseded it, configures the
    // output and calls `whenConfigured`.
    virtual void scheduleAudioStartup(std::function<void()> whenConfigured) = 0;
    // Publishes the output's readiness; when it is not ready, rebinds it. Whether it is usable.
    virtual bool checkAudioHealth(const std::string& reason) = 0;
    // Reconfigures the output on the selected device; whether it is configured.
    virtual bool rebindAudioOutput(const std::string& reason) = 0;
    // Lets the virtual device go once the output drained, unless it is still required.
    virtual void releaseVirtualAudio(const std::string& reason) = 0;
    virtual void cancelVirtualAudioRelease(const std::string& trigger,
                                           const std::string& cause) = 0;
    virtual void dispatchAudioHardwareChange(const std::string& reason) = 0;
    virtual void cancelTestTone(voice::TestToneStatus status, const std::string& reason) = 0;
    virtual void handleSystemAudioLifecycleEvent(voice::SystemAudioLifecycleEvent event) = 0;
    // True while a voice stream or mobile source needs it, the test tone plays, or no
    // suspension holds and a remote is ready.
    virtual bool isVirtualAudioRequired() const = 0;
    virtual bool isSystemAudioSuspended() const = 0;
    // The sorted, comma-separated suspension reasons; "none" when there are none.
    virtual std::string suspensionReasonsDescription() const = 0;

    virtual bool isAudioOutputReady() const = 0;
    virtual foundation::LocalizedMessage audioStatus() const = 0;

    // The first routing part of the model's stop: start-up and recovery superseded, the route
    // monitor stopped, the test tone cancelled as stopped with "app_stop".
    virtual void stopForShutdown() = 0;
    // The routing part of the model's stop that comes after the sources are stopped: the
    // output no longer ready, the pending release and the managed default input dropped, the
    // output stopped (behind a start-up still being prepared).
    virtual void stopOutputForShutdown() = 0;

    // audioStatus or isAudioOutputReady changed.
    core::Signal<> changed;
};

}  // namespace farvox::model
