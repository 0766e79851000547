/*
 * Declares the adapter through which the onboarding reads and steers the application. Most getters
 * ask the model or the audio routing at the moment of the call, so they hold no copy that could go
 * stale. The device list is the exception: it is a stored result, replaced on the main thread when
 * a refresh comes back. Listeners are told through the port's signals, fed by subscriptions made
 * in the constructor.
 */
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

#include "app/model/AudioRouting.h"
#include "app/model/BridgeAppModel.h"
#include "app/onboarding/OnboardingModelPort.h"
#include "app/voice/VirtualAudioOutput.h"
#include "platform/core/LivenessGuard.h"
#include "platform/core/Logger.h"
#include "platform/core/Scheduler.h"
#include "platform/desktop/AudioDeviceCatalog.h"

namespace farvox::shell {

// The onboarding's view of the application model: forwards to the model, its audio routing and
// output, and lists the audio devices on `listing` (results arrive on `mainQueue`; a newer
// refresh supersedes an older one). The virtual microphone is made on `listing` too. Everything
// given outlives the adapter; main thread only.
class ShellOnboardingModel final : public onboarding::OnboardingModelPort {
  public:
    // `audioOutput` and `audioDevices` may be null: diagnostics are then empty, a refresh lists
    // nothing, and the virtual microphone setup reports a failure.
    ShellOnboardingModel(model::BridgeAppModel& model, model::AudioRouting& audioRouting,
                         voice::VirtualAudioOutput* audioOutput,
                         std::shared_ptr<desktop::AudioDeviceCatalog> audioDevices,
                         core::Scheduler& listing, core::Scheduler& mainQueue, core::Logger& logger,
                         voice::SoundServerPlaces soundServerPlaces);

    bool started() const override { return model_.isStarted(); }
    bool isConnected() const override { return model_.isConnected().value(); }
    foundation::LocalizedMessage connectionStatus() const override {
        return model_.connectionStatus();
    }
    foundation::LocalizedMessage hidStatus() const override { return model_.hidStatus(); }
    foundation::LocalizedMessage audioStatus() const override { return model_.audioStatus(); }
    std::set<foundation::RemoteButton> activeRemoteButtons() const override {
        return model_.activeRemoteButtons().value();
    }
    std::optional<foundation::RemoteButton> lastRemoteButtonPress() const override {
        return model_.lastRemoteButtonPress().value();
    }
    std::optional<onboarding::OnboardingMobileButtonObservation> lastMobileRemoteButtonObservation()
        const override;
    bool isAudioOutputReady() const override { return audioRouting_.isAudioOutputReady(); }
    // The list of the last refresh that was not superseded, empty before the first one. It does
    // not start a refresh; `requestAudioDeviceRefresh()` does.
    std::vector<voice::AudioDeviceInfo> audioDevices() const override { return devices_; }
    bool isStreaming() const override { return model_.isStreaming(); }
    std::optional<foundation::UsageEventSource> activeVoiceSource() const override {
        return model_.activeVoiceSource().value();
    }
    bool hasReceivedCurrentVoiceSamples() const override {
        return model_.hasReceivedCurrentVoiceSamples().value();
    }
    voice::VoiceAudioDeliveryDiagnostic voiceAudioDeliveryDiagnostic() const override {
        return model_.voiceAudioDeliveryDiagnostic();
    }
    voice::VirtualAudioOutputDiagnosticSnapshot audioOutputDiagnosticSnapshot(
        std::int64_t generation) const override;
    bool isPhoneRemoteConnected() const override { return model_.isPhoneRemoteConnected().value(); }
    bool isPhoneRemoteAwaitingApproval() const override {
        return model_.isPhoneRemoteAwaitingApproval().value();
    }
    std::optional<std::string> phoneRemoteInvitationURL() const override;
    onboarding::OnboardingWebRemoteState webRemoteState() const override;
    bool isVirtualAudioRequired() const override { return audioRouting_.isVirtualAudioRequired(); }
    // Tells whether `restartDiscoveryBridge()` would have anything to act on.
    bool hasDiscoveryBridge() const override {
        return model_.discoveryBluetoothBridge() != nullptr;
    }

    void setVoiceKeyMode(foundation::VoiceKeyMode mode) override { model_.setVoiceKeyMode(mode); }
    void setVoiceFnTapModeEnabled(bool enabled) override {
        model_.setVoiceFnTapModeEnabled(enabled);
    }
    void refreshVoiceTrigger(bool allowModeFallback) override {
        model_.refreshVoiceTrigger(allowModeFallback);
    }
    void startMissingBluetoothBridges() override { model_.startMissingBluetoothBridges(); }
    void restartDiscoveryBridge() override;
    void startDiscoveryBridge() override { model_.startDiscoveryBridge(); }
    void enablePhoneRemote() override { model_.enablePhoneRemote(); }
    void disablePhoneRemote() override { model_.disablePhoneRemote(); }
    void setMobileButtonsObservedOnly(bool observedOnly) override {
        model_.setMobileButtonsObservedOnly(observedOnly);
    }
    void enableWebRemote() override { model_.enableWebRemote(); }
    foundation::WebRelayAvailability webRemoteRelayAvailability() const override {
        return model_.webRemoteRelayAvailability();
    }
    // Switches the web remote off in the model, the counterpart of `enableWebRemote()`.
    void stopWebRemoteClient() override;
    // Returns before the devices are known; `changed` tells when `audioDevices()` has the new
    // list.
    void requestAudioDeviceRefresh() override;
    void stopLongRecording(const std::string& reason) override { model_.stopLongRecording(reason); }
    void rebindAudioOutput(const std::string& reason) override {
        audioRouting_.rebindAudioOutput(reason);
    }
    void releaseVirtualAudio(const std::string& reason) override {
        audioRouting_.releaseVirtualAudio(reason);
    }
    // `done` must hold a function, as it is called without a check. It is called on failure too,
    // with the failure in the setup it receives, and not at all if this object is gone before the
    // answer arrives.
    void setUpVirtualMicrophone(
        bool keepAcrossLogins,
        std::function<void(const voice::VirtualMicrophoneSetup&)> done) override;

    // Converts the model's web session state.
    static onboarding::OnboardingWebRemoteState webRemoteState(
        const transports::WebRemoteSessionState& state);

  private:
    // Lists the outputs on the listing queue, after `workBeforeListing` when given, and publishes
    // them on the main queue; then runs what that work handed back.
    void refreshAudioDevices(std::function<std::function<void()>()> workBeforeListing);

    model::BridgeAppModel& model_;
    model::AudioRouting& audioRouting_;
    // Not owned, and null when there is no virtual output.
    voice::VirtualAudioOutput* audioOutput_;
    // Shared because a task on the listing queue may still be using it when this object is
    // destroyed. Null without a sound server.
    std::shared_ptr<desktop::AudioDeviceCatalog> audioDeviceCatalog_;
    // Calls to the device catalog are made here, away from the members below, which belong to the
    // main thread.
    core::Scheduler& listing_;
    core::Scheduler& mainQueue_;
    core::Logger& logger_;
    // Copied into each microphone setup, so the listing queue does not read this member.
    voice::SoundServerPlaces soundServerPlaces_;
    // Written only by the delivery on the main queue, so the getter needs no lock.
    std::vector<voice::AudioDeviceInfo> devices_;
    // Number of the newest request. A delivery carrying a lower number leaves `devices_` alone.
    std::int64_t refreshGeneration_ = 0;
    // Their handlers capture `this` and send the port's signals, so they must not outlive the
    // object. As a member they go before the base class that holds those signals.
    std::vector<core::Subscription> subscriptions_;
    core::LivenessGuard guard_;  // last: dies first
};

}  // namespace farvox::shell
