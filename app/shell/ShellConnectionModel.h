/*
 * Joins the bridge model and the audio router into the connection part of the settings port. The
 * constructor ties one callback to their change signals, and that callback raises the port's own
 * changed signal; the page then calls the getters, which read the model or the router afresh,
 * since no value is cached here. Commands travel the other way, straight to whichever of the two
 * carries them out. Both objects are held by reference and must outlive the adapter.
 */
#pragma once

#include <variant>
#include <vector>

#include "app/model/BridgeAppModel.h"
#include "app/settings/ConnectionModel.h"
#include "app/shell/MenuModel.h"
#include "app/voice/AudioRouter.h"
#include "app/voice/OwnVirtualAudioDevice.h"
#include "platform/core/Signal.h"

namespace farvox::shell {

// The connection part of the settings model over the application's model and its audio router,
// for the shell's settings model adapter to derive from (`Base` is the settings model port, with
// its `changed` signal). Each published value the connection page shows announces `changed`; a
// value announces before it is stored, so readers read at their next turn of the main queue.
template <typename Base>
class BridgeConnectionModelOf : public Base {
  public:
    // The callbacks capture this, so a copied or moved adapter would leave them pointing at the
    // old object; keep it at one address.
    BridgeConnectionModelOf(model::BridgeAppModel& model, voice::AudioRouter& router)
        : model_(model), router_(router) {
        // The signals carry different payloads, so the callback accepts any arguments and ignores
        // them. The this-> is required: changed belongs to a base that depends on the template
        // parameter, and the bare name would not be found.
        const auto announce = [this](const auto&...) { this->changed.notify(); };
        // Announcements are not merged: if the connection status and the connected flag change one
        // after the other, changed is raised twice. A value newly shown by a getter below needs
        // its own line here, or the page will not hear of its changes.
        subscriptions_.push_back(
            model.isPhoneRemoteConnectionEnabled().changes().connect(announce));
        subscriptions_.push_back(model.isPhoneRemoteConnected().changes().connect(announce));
        subscriptions_.push_back(model.isWatchRemoteConnected().changes().connect(announce));
        subscriptions_.push_back(model.phoneRemoteInvitation().changes().connect(announce));
        subscriptions_.push_back(model.isPhoneRemoteDiscoverable().changes().connect(announce));
        subscriptions_.push_back(
            model.isPhoneRemoteInstallationBroken().changes().connect(announce));
        subscriptions_.push_back(model.webRemoteStateChanged.connect(announce));
        subscriptions_.push_back(model.connectionStatusState().changes().connect(announce));
        subscriptions_.push_back(model.isConnected().changes().connect(announce));
        subscriptions_.push_back(model.voiceShortcutStatus().changes().connect(announce));
        subscriptions_.push_back(model.connectedRemoteProfileIDs().changes().connect(announce));
        subscriptions_.push_back(model.remoteBatteryLevels().changes().connect(announce));
        subscriptions_.push_back(model.remotePowerStates().changes().connect(announce));
        // No getter below returns the streaming state itself; its changes still announce, so
        // listeners read the other values again.
        subscriptions_.push_back(model.isStreamingState().changes().connect(announce));
        subscriptions_.push_back(router.audioDevicesChanged.connect(announce));
        subscriptions_.push_back(router.audioStatusChanged.connect(announce));
        subscriptions_.push_back(router.ownDeviceStatusChanged.connect(announce));
        subscriptions_.push_back(router.testToneStatusChanged.connect(announce));
        subscriptions_.push_back(router.isPlayingTestToneChanged.connect(announce));
    }

    bool isPhoneRemoteConnectionEnabled() const override {
        return model_.isPhoneRemoteConnectionEnabled().value();
    }
    bool isPhoneRemoteConnected() const override { return model_.isPhoneRemoteConnected().value(); }
    bool isWatchRemoteConnected() const override { return model_.isWatchRemoteConnected().value(); }
    // Empty in two cases, no invitation or an invitation without a link, so a caller has one test
    // to make.
    std::optional<std::string> phoneRemoteInvitationLink() const override {
        const auto& invitation = model_.phoneRemoteInvitation().value();
        if (!invitation) {
            return std::nullopt;
        }
        auto link = invitation->url();
        // A present result is therefore never an empty string.
        return link.empty() ? std::nullopt : std::optional(std::move(link));
    }
    bool isPhoneRemoteDiscoverable() const override {
        return model_.isPhoneRemoteDiscoverable().value();
    }
    bool isPhoneRemoteInstallationBroken() const override {
        return model_.isPhoneRemoteInstallationBroken().value();
    }
    // The settings port has its own state type, so the model's state is converted on each read.
    settings::WebRemoteState webRemoteState() const override {
        return webRemoteStateOf(model_.webRemoteState());
    }
    void enablePhoneRemote() override { model_.enablePhoneRemote(); }
    void disablePhoneRemote() override { model_.disablePhoneRemote(); }
    void enableWebRemote() override { model_.enableWebRemote(); }
    foundation::WebRelayAvailability webRemoteRelayAvailability() const override {
        return model_.webRemoteRelayAvailability();
    }

    foundation::LocalizedMessage connectionStatus() const override {
        return model_.connectionStatus();
    }
    bool isConnected() const override { return model_.isConnected().value(); }
    foundation::LocalizedMessage voiceShortcutStatus() const override {
        return model_.voiceShortcutStatus().value();
    }
    // Returned by value, like the two maps below, so a caller can iterate over its copy while the
    // model moves on.
    std::set<core::Uuid> connectedRemoteProfileIDs() const override {
        return model_.connectedRemoteProfileIDs().value();
    }
    std::map<core::Uuid, int> remoteBatteryLevels() const override {
        return model_.remoteBatteryLevels().value();
    }
    std::map<core::Uuid, foundation::RemotePowerState> remotePowerStates() const override {
        return model_.remotePowerStates().value();
    }
    void startMissingBluetoothBridges() override { model_.startMissingBluetoothBridges(); }

    // Builds a new list on each call, in the router's order, keeping the identifier and the name
    // alone. It is empty when the router lists no devices.
    std::vector<settings::VoiceOutputDevice> audioDevices() const override {
        std::vector<settings::VoiceOutputDevice> devices;
        for (const auto& device : router_.audioDevices()) {
            devices.push_back({device.uid, device.name});
        }
        return devices;
    }
    // Searches the router's current list, so the answer can change after each audioDevicesChanged.
    bool isOwnVirtualAudioDeviceListed() const override {
        return voice::findOwnVirtualAudioDevice(router_.audioDevices()).has_value();
    }
    foundation::LocalizedMessage audioStatus() const override { return router_.audioStatus(); }
    foundation::LocalizedMessage testToneStatus() const override {
        return router_.testToneStatus();
    }
    // Reads the router's status of its own device, the value announced by ownDeviceStatusChanged.
    foundation::LocalizedMessage doubaoAudioStatus() const override {
        return router_.ownDeviceStatus();
    }
    bool isTestToneAvailable() const override { return router_.isTestToneAvailable(); }
    bool isVirtualAudioRequired() const override { return router_.isVirtualAudioRequired(); }
    // Goes to the model, while the two audio calls that follow go to the router; the reason is
    // handed on unchanged.
    void stopLongRecording(const std::string& reason) override { model_.stopLongRecording(reason); }
    void rebindAudioOutput(const std::string& reason) override {
        router_.rebindAudioOutput(reason);
    }
    void releaseVirtualAudio(const std::string& reason) override {
        router_.releaseVirtualAudio(reason);
    }
    void requestAudioDeviceRefresh() override { router_.requestAudioDeviceRefresh(); }
    void playTestTone() override { router_.playTestTone(); }
    void selectOwnVirtualAudioDevice() override { router_.selectOwnVirtualAudioDevice(); }

  protected:
    // Protected so that the deriving adapter can use the same two objects. Neither is owned.
    model::BridgeAppModel& model_;
    voice::AudioRouter& router_;

  private:
    // Declared last and so destroyed first, while the base's changed signal, which the callbacks
    // use, still exists.
    std::vector<core::Subscription> subscriptions_;
};

}  // namespace farvox::shell
