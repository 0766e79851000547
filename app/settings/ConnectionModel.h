#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/foundation/LocalizedMessage.h"
#include "app/foundation/WebRelayAvailability.h"
#include "app/foundation/XiaomiRemoteModel.h"
#include "app/settings/AudioOutputRows.h"
#include "app/settings/ConnectionRows.h"
#include "platform/core/Uuid.h"

namespace farvox::settings {

// What the connection page uses of the core model: the remotes' switches and states, the
// Bluetooth remotes, and the voice output. Part of the settings model, beside the kit's model
// (which refreshes the connection status); main thread only.
class ConnectionModel {
  public:
    virtual ~ConnectionModel() = default;

    // --- Phone, watch and web remotes ---
    // The one switch of the phone and watch remotes.
    virtual bool isPhoneRemoteConnectionEnabled() const = 0;
    virtual bool isPhoneRemoteConnected() const = 0;
    virtual bool isWatchRemoteConnected() const = 0;
    // The deep link of the current phone invitation; none while there is no invitation.
    virtual std::optional<std::string> phoneRemoteInvitationLink() const = 0;
    // False while the computer cannot be found by name on the network (Avahi not running).
    virtual bool isPhoneRemoteDiscoverable() const = 0;
    // True once a phone could not be let in because the installation lacks the cryptography.
    virtual bool isPhoneRemoteInstallationBroken() const = 0;
    virtual WebRemoteState webRemoteState() const = 0;
    // Built in or REMOTE_WEB_RELAY_URL; without one the web remote stays unavailable.
    virtual foundation::WebRelayAvailability webRemoteRelayAvailability() const = 0;
    // Switch the phone and watch remotes on and off together; nothing before the model started.
    virtual void enablePhoneRemote() = 0;
    virtual void disablePhoneRemote() = 0;
    // Starts the web relay client; without a relay address the state becomes unavailable. Both
    // state changes happen before it returns.
    virtual void enableWebRemote() = 0;

    // --- Bluetooth remotes ---
    virtual foundation::LocalizedMessage connectionStatus() const = 0;
    virtual bool isConnected() const = 0;
    virtual foundation::LocalizedMessage voiceShortcutStatus() const = 0;
    virtual std::set<core::Uuid> connectedRemoteProfileIDs() const = 0;
    virtual std::map<core::Uuid, int> remoteBatteryLevels() const = 0;
    virtual std::map<core::Uuid, foundation::RemotePowerState> remotePowerStates() const = 0;
    virtual void startMissingBluetoothBridges() = 0;

    // --- Voice output ---
    virtual std::vector<VoiceOutputDevice> audioDevices() const = 0;
    // Whether the product's own virtual microphone is among audioDevices().
    virtual bool isOwnVirtualAudioDeviceListed() const = 0;
    virtual foundation::LocalizedMessage audioStatus() const = 0;
    virtual foundation::LocalizedMessage testToneStatus() const = 0;
    virtual foundation::LocalizedMessage doubaoAudioStatus() const = 0;
    virtual bool isTestToneAvailable() const = 0;
    // Whether a voice session, a phone voice session or a test tone still needs the output.
    virtual bool isVirtualAudioRequired() const = 0;
    virtual void stopLongRecording(const std::string& reason) = 0;
    virtual void rebindAudioOutput(const std::string& reason) = 0;
    virtual void releaseVirtualAudio(const std::string& reason) = 0;
    virtual void requestAudioDeviceRefresh() = 0;
    virtual void playTestTone() = 0;
    virtual void selectOwnVirtualAudioDevice() = 0;
};

}  // namespace farvox::settings
