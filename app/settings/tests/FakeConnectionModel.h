/*
 * Stands in for the application's connection model in tests, with state that a test can set and
 * read directly. The getters return the fields, while an operation first records its name in the
 * call list and then, for the phone and web switches, changes the fields and notifies observers.
 * The other operations only record themselves. Writing to a field sends no notification, so a test
 * that wants observers to react must notify them itself. Being a template over its base, it can
 * serve beneath fakes of larger model ports.
 */
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/settings/ConnectionModel.h"

namespace farvox::settings::testing {

// The connection part of a fake model over `Base` (a model port deriving from ConnectionModel):
// published values are plain fields, every operation is noted in `calls` in order, and the
// operations change the fields as the application's model does.
template <typename Base>
class FakeConnectionModelOf : public Base {
  public:
    bool isPhoneRemoteConnectionEnabled() const override { return phoneRemoteEnabled; }
    bool isPhoneRemoteConnected() const override { return phoneConnected; }
    bool isWatchRemoteConnected() const override { return watchConnected; }
    std::optional<std::string> phoneRemoteInvitationLink() const override { return invitationLink; }
    bool isPhoneRemoteDiscoverable() const override { return phoneDiscoverable; }
    bool isPhoneRemoteInstallationBroken() const override { return phoneInstallationBroken; }
    WebRemoteState webRemoteState() const override { return webState; }
    foundation::WebRelayAvailability webRemoteRelayAvailability() const override { return relay; }
    // The call is recorded even when it changes nothing, as when the model isn't started or the
    // remote is already on. Only the switch turns on; a connected phone or watch has to be set by
    // the test.
    void enablePhoneRemote() override {
        note("enablePhoneRemote");
        if (started && !phoneRemoteEnabled) {
            phoneRemoteEnabled = true;
            // The base depends on the template parameter, so the member is found only through
            // this->. Notifying comes after the assignment, so that observers read the new value.
            this->changed.notify();
        }
    }
    // Turning the switch off drops both the phone and the watch, which share it. Unlike enabling,
    // this doesn't look at whether the model is started, and the invitation link stays as it was.
    void disablePhoneRemote() override {
        note("disablePhoneRemote");
        if (phoneRemoteEnabled) {
            phoneRemoteEnabled = phoneConnected = watchConnected = false;
            this->changed.notify();
        }
    }
    // There is no check for a remote that is already running: each call on a started model sets
    // the state again and notifies, so a connected state goes back to connecting.
    void enableWebRemote() override {
        note("enableWebRemote");
        if (started) {
            webState = relay == foundation::WebRelayAvailability::configured
                           ? WebRemoteState::connecting
                           : WebRemoteState::unavailable;
            this->changed.notify();
        }
    }

    foundation::LocalizedMessage connectionStatus() const override { return status; }
    bool isConnected() const override { return connected; }
    foundation::LocalizedMessage voiceShortcutStatus() const override { return voiceKeyStatus; }
    std::set<core::Uuid> connectedRemoteProfileIDs() const override { return connectedRemotes; }
    std::map<core::Uuid, int> remoteBatteryLevels() const override { return batteryLevels; }
    std::map<core::Uuid, foundation::RemotePowerState> remotePowerStates() const override {
        return powerStates;
    }
    void startMissingBluetoothBridges() override { note("startMissingBluetoothBridges"); }

    std::vector<VoiceOutputDevice> audioDevices() const override { return devices; }
    // A match on either the uid or the name is enough, so a device with another uid but the name
    // Halvex 2ch counts. An empty list gives false.
    bool isOwnVirtualAudioDeviceListed() const override {
        for (const auto& device : devices) {
            if (device.uid == "Halvex2ch_UID" || device.name == "Halvex 2ch") {
                return true;
            }
        }
        return false;
    }
    foundation::LocalizedMessage audioStatus() const override { return audio; }
    foundation::LocalizedMessage testToneStatus() const override { return testTone; }
    foundation::LocalizedMessage doubaoAudioStatus() const override { return doubao; }
    bool isTestToneAvailable() const override { return testToneAvailable; }
    bool isVirtualAudioRequired() const override { return virtualAudioRequired; }
    // The reason is part of the recorded entry after one space: a reason of "quit" is noted as
    // "stopLongRecording quit", and a test comparing entries has to include it.
    void stopLongRecording(const std::string& reason) override {
        note("stopLongRecording " + reason);
    }
    void rebindAudioOutput(const std::string& reason) override {
        note("rebindAudioOutput " + reason);
    }
    void releaseVirtualAudio(const std::string& reason) override {
        note("releaseVirtualAudio " + reason);
    }
    void requestAudioDeviceRefresh() override { note("requestAudioDeviceRefresh"); }
    void playTestTone() override { note("playTestTone"); }
    void selectOwnVirtualAudioDevice() override { note("selectOwnVirtualAudioDevice"); }

    // The model has been started (before that, the switches change nothing).
    bool started = true;
    // Read when the web remote is enabled; changing it later leaves the web state alone until the
    // next such call.
    foundation::WebRelayAvailability relay = foundation::WebRelayAvailability::configured;
    bool phoneRemoteEnabled = false;
    // Nothing ties this to the switch when a test sets it, so a connected phone with the switch
    // off is possible here.
    bool phoneConnected = false;
    bool watchConnected = false;
    std::optional<std::string> invitationLink;
    bool phoneDiscoverable = true;
    bool phoneInstallationBroken = false;
    WebRemoteState webState = WebRemoteState::disabled;
    foundation::LocalizedMessage status{"bluetooth.status.initializing", {}};
    bool connected = false;
    foundation::LocalizedMessage voiceKeyStatus{"connection.voice_key.mode.fn", {}};
    std::set<core::Uuid> connectedRemotes;
    std::map<core::Uuid, int> batteryLevels;
    std::map<core::Uuid, foundation::RemotePowerState> powerStates;
    std::vector<VoiceOutputDevice> devices;
    foundation::LocalizedMessage audio{"audio.output.none_selected", {}};
    foundation::LocalizedMessage testTone{"audio.test_tone.ready", {}};
    foundation::LocalizedMessage doubao{"audio.compatibility.checking", {}};
    bool testToneAvailable = false;
    bool virtualAudioRequired = false;
    // Every operation called, in order (the including model's own too).
    std::vector<std::string> calls;
    // Runs when the first call is noted (to look at the settings at that moment).
    std::function<void()> onFirstCall;

  private:
    // The entry is added before the callback runs, so the callback sees it in the list, but the
    // operation hasn't changed its fields yet. An operation called from inside the callback makes
    // the size 2 and doesn't start it again. Clearing the list makes the next call count as the
    // first once more.
    void note(std::string call) {
        calls.push_back(std::move(call));
        if (calls.size() == 1 && onFirstCall) {
            onFirstCall();
        }
    }
};

}  // namespace farvox::settings::testing
