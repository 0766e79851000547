#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/foundation/LocalizedMessage.h"
#include "app/foundation/RemoteButton.h"
#include "app/foundation/UsageEventSource.h"
#include "app/foundation/VoiceKeyMode.h"
#include "app/foundation/WebRelayAvailability.h"
#include "app/voice/AudioDevices.h"
#include "app/voice/VirtualAudioOutputDiagnosticSnapshot.h"
#include "app/voice/VirtualMicrophone.h"
#include "app/voice/VoiceAudioDelivery.h"
#include "platform/core/Signal.h"

namespace farvox::onboarding {

// The web relay session as the onboarding shows it.
struct OnboardingWebRemoteState {
    enum class Kind : std::uint8_t {
        waitingForPhone,
        awaitingApproval,
        connected,
        failed,
        disabled,
        unavailable,
        connecting,
    };
    Kind kind = Kind::disabled;
    // While waiting for a phone or its approval.
    std::string joinURL;
    std::string pairingCode;
    // Once a browser asked to join or is connected.
    std::string deviceName;
    friend bool operator==(const OnboardingWebRemoteState&,
                           const OnboardingWebRemoteState&) = default;
};

// A button pressed on the phone, watch or web remote.
struct OnboardingMobileButtonObservation {
    foundation::UsageEventSource source = foundation::UsageEventSource::unknown;
    foundation::RemoteButton button = foundation::RemoteButton::ok;
    friend bool operator==(const OnboardingMobileButtonObservation&,
                           const OnboardingMobileButtonObservation&) = default;
};

// What the onboarding reads from and asks of the application model. Main thread only. Each
// stream hears a newly published value (also a repeated one) before the reader returns it; at
// the start of a voice session the voice source is set before streaming turns true, at its end
// streaming turns false before the source is cleared. `changed` follows any other published
// change (statuses, devices, audio, the remotes, the phone invitation). No operation fails: the
// model logs its refusals.
class OnboardingModelPort {
  public:
    virtual ~OnboardingModelPort() = default;

    virtual bool started() const = 0;
    virtual bool isConnected() const = 0;
    virtual foundation::LocalizedMessage connectionStatus() const = 0;
    virtual foundation::LocalizedMessage hidStatus() const = 0;
    virtual foundation::LocalizedMessage audioStatus() const = 0;
    virtual std::set<foundation::RemoteButton> activeRemoteButtons() const = 0;
    virtual std::optional<foundation::RemoteButton> lastRemoteButtonPress() const = 0;
    virtual std::optional<OnboardingMobileButtonObservation> lastMobileRemoteButtonObservation()
        const = 0;
    virtual bool isAudioOutputReady() const = 0;
    virtual std::vector<voice::AudioDeviceInfo> audioDevices() const = 0;
    virtual bool isStreaming() const = 0;
    virtual std::optional<foundation::UsageEventSource> activeVoiceSource() const = 0;
    virtual bool hasReceivedCurrentVoiceSamples() const = 0;
    // The delivery record of the current or last voice session.
    virtual voice::VoiceAudioDeliveryDiagnostic voiceAudioDeliveryDiagnostic() const = 0;
    // The virtual audio output now, counted for that delivery generation alone.
    virtual voice::VirtualAudioOutputDiagnosticSnapshot audioOutputDiagnosticSnapshot(
        std::int64_t generation) const = 0;
    virtual bool isPhoneRemoteConnected() const = 0;
    // A phone or watch asked to connect and waits for the user's answer in the approval prompt.
    virtual bool isPhoneRemoteAwaitingApproval() const = 0;
    virtual std::optional<std::string> phoneRemoteInvitationURL() const = 0;
    virtual OnboardingWebRemoteState webRemoteState() const = 0;
    // Built in or REMOTE_WEB_RELAY_URL; without one the web remote stays unavailable.
    virtual foundation::WebRelayAvailability webRemoteRelayAvailability() const = 0;
    bool isWebRemoteRelayConfigured() const {
        return webRemoteRelayAvailability() == foundation::WebRelayAvailability::configured;
    }
    virtual bool isVirtualAudioRequired() const = 0;
    virtual bool hasDiscoveryBridge() const = 0;

    virtual void setVoiceKeyMode(foundation::VoiceKeyMode mode) = 0;
    virtual void setVoiceFnTapModeEnabled(bool enabled) = 0;
    virtual void refreshVoiceTrigger(bool allowModeFallback) = 0;
    virtual void startMissingBluetoothBridges() = 0;
    virtual void restartDiscoveryBridge() = 0;
    virtual void startDiscoveryBridge() = 0;
    virtual void enablePhoneRemote() = 0;
    virtual void disablePhoneRemote() = 0;
    // While true the page watches the phone's and the web page's buttons: a press is published as
    // an observation and not carried out (its key would land in the onboarding's own window).
    virtual void setMobileButtonsObservedOnly(bool observedOnly) = 0;
    virtual void enableWebRemote() = 0;
    // Stops the relay client of the web remote (no log line of its own).
    virtual void stopWebRemoteClient() = 0;
    virtual void requestAudioDeviceRefresh() = 0;
    virtual void stopLongRecording(const std::string& reason) = 0;
    virtual void rebindAudioOutput(const std::string& reason) = 0;
    virtual void releaseVirtualAudio(const std::string& reason) = 0;
    // voice::setUpVirtualMicrophone away from the main thread, then lists the devices again;
    // `done` runs on the main thread once the new list is published.
    virtual void setUpVirtualMicrophone(
        bool keepAcrossLogins, std::function<void(const voice::VirtualMicrophoneSetup&)> done) = 0;

    core::Signal<bool> isConnectedChanges;
    core::Signal<const std::set<foundation::RemoteButton>&> activeRemoteButtonsChanges;
    core::Signal<const std::optional<foundation::RemoteButton>&> lastRemoteButtonPressChanges;
    core::Signal<const std::optional<OnboardingMobileButtonObservation>&>
        lastMobileRemoteButtonObservationChanges;
    core::Signal<bool> isStreamingChanges;
    core::Signal<bool> hasReceivedCurrentVoiceSamplesChanges;
    core::Signal<> changed;
};

}  // namespace farvox::onboarding
