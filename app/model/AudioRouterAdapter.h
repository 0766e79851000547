#pragma once

#include <functional>
#include <string>

#include "app/model/AudioRouting.h"
#include "app/voice/AudioRouter.h"
#include "platform/core/LivenessGuard.h"
#include "platform/core/Signal.h"

namespace farvox::model {

// The model's audio routing served by the real router. The adapter is made before the model
// (which takes the routing), so the router asks its questions of a host attached afterwards:
// until one is attached, and after it is detached, the host is not started and has no voice
// sources or remotes. The start-up's `whenConfigured` runs where the router has its host start
// the Bluetooth bridges. Main thread only, like the router.
class AudioRouterAdapter final : public AudioRouting {
  public:
    AudioRouterAdapter(foundation::AppSettings& settings, voice::VirtualAudioOutput& output,
                       desktop::AudioDeviceCatalog& catalog, desktop::AudioChangeNotices& notices,
                       core::Scheduler& mainQueue, core::Scheduler& preparationQueue,
                       core::Logger& logger);
    ~AudioRouterAdapter() override;
    AudioRouterAdapter(const AudioRouterAdapter&) = delete;
    AudioRouterAdapter& operator=(const AudioRouterAdapter&) = delete;

    // The model the router asks; nullptr detaches it (before the model goes away).
    void attach(voice::AudioRouterHost* host) { relay_.host = host; }

    voice::AudioRouter& router() { return router_; }
    const voice::AudioRouter& router() const { return router_; }

    void scheduleAudioStartup(std::function<void()> whenConfigured) override;
    bool checkAudioHealth(const std::string& reason) override;
    bool rebindAudioOutput(const std::string& reason) override;
    void releaseVirtualAudio(const std::string& reason) override;
    void cancelVirtualAudioRelease(const std::string& trigger, const std::string& cause) override;
    void dispatchAudioHardwareChange(const std::string& reason) override;
    void cancelTestTone(voice::TestToneStatus status, const std::string& reason) override;
    void handleSystemAudioLifecycleEvent(voice::SystemAudioLifecycleEvent event) override;
    bool isVirtualAudioRequired() const override;
    bool isSystemAudioSuspended() const override;
    std::string suspensionReasonsDescription() const override;
    bool isAudioOutputReady() const override;
    foundation::LocalizedMessage audioStatus() const override;
    void stopForShutdown() override;
    void stopOutputForShutdown() override;

  private:
    // What the router sees as its host: the attached model, except that the end of the
    // start-up runs the pending `whenConfigured`.
    struct HostRelay final : voice::AudioRouterHost {
        voice::AudioRouterHost* host = nullptr;
        std::function<void()> whenConfigured;

        bool isStarted() const override { return host != nullptr && host->isStarted(); }
        bool isBluetoothVoiceActive() const override {
            return host != nullptr && host->isBluetoothVoiceActive();
        }
        bool hasActiveMobileVoiceSource() const override {
            return host != nullptr && host->hasActiveMobileVoiceSource();
        }
        bool isStreaming() const override { return host != nullptr && host->isStreaming(); }
        std::int64_t readyBluetoothBridgeCount() const override {
            return host != nullptr ? host->readyBluetoothBridgeCount() : 0;
        }
        void stopLongRecording(const std::string& reason) override {
            if (host != nullptr) {
                host->stopLongRecording(reason);
            }
        }
        void startBluetoothBridges() override;
        void recoverBluetoothAfterWake() override {
            if (host != nullptr) {
                host->recoverBluetoothAfterWake();
            }
        }
    };

    HostRelay relay_;
    voice::AudioRouter router_;
    core::Scheduler& mainQueue_;
    core::Subscription statusSubscription_;
    core::Subscription readySubscription_;
    core::LivenessGuard guard_;
};

}  // namespace farvox::model
