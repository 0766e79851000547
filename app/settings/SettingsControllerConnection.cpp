// The connection page's operations: the phone, watch and web remotes, the trusted phones, the
// Bluetooth remotes and the voice output.

#include "app/foundation/AppLinks.h"
#include "app/settings/SettingsController.h"
#include "app/ui/Pasteboard.h"

namespace farvox::settings {

void SettingsController::togglePhoneRemote() {
    // The switch alone decides: disconnecting and no longer waiting are the same call, and it
    // stops the phone and the watch together.
    if (d_.model.isPhoneRemoteConnectionEnabled()) {
        d_.model.disablePhoneRemote();
    } else {
        d_.model.enablePhoneRemote();
    }
}

void SettingsController::copyPhoneAppBetaLink(ui::Pasteboard& pasteboard) {
    const bool copied = pasteboard.writeString(std::string(foundation::AppLinks::phoneAppBetaURL));
    update([&](SettingsState& state) { state.isTestFlightLinkCopied = copied; });
}

void SettingsController::openPhoneAppBetaLink() {
    d_.desktop.openURL(std::string(foundation::AppLinks::phoneAppBetaURL));
}

void SettingsController::openWebRemote() {
    if (isWebRemoteStopped(d_.model.webRemoteState())) {
        d_.model.enableWebRemote();
    }
    // Still stopped (no relay address, or the model not started): the row's status tells why.
    if (isWebRemoteStopped(d_.model.webRemoteState())) {
        return;
    }
    update([](SettingsState& state) { state.isWebRemoteSessionPresented = true; });
}

void SettingsController::webRemoteSessionDismissed() {
    update([](SettingsState& state) { state.isWebRemoteSessionPresented = false; });
}

void SettingsController::requestClearTrustedPhones() {
    update([](SettingsState& state) { state.isClearTrustedPhonesConfirmationPresented = true; });
}

void SettingsController::clearTrustedPhones() {
    d_.settings.setTrustedPhoneIdentityFingerprints({});
    update([](SettingsState& state) { state.isClearTrustedPhonesConfirmationPresented = false; });
    // Trust is checked only when a phone or watch connects: one connected now would keep its
    // session. Restarting the remotes ends it, so withdrawn trust has to pair again.
    if (d_.model.isPhoneRemoteConnected() || d_.model.isWatchRemoteConnected()) {
        d_.model.disablePhoneRemote();
        d_.model.enablePhoneRemote();
    }
}

void SettingsController::cancelClearTrustedPhones() {
    update([](SettingsState& state) { state.isClearTrustedPhonesConfirmationPresented = false; });
}

void SettingsController::reconnectRemote() {
    d_.model.startMissingBluetoothBridges();
}

void SettingsController::selectRemoteDevice(const core::Uuid& id) {
    d_.settings.selectRemoteProfile(id);
    d_.model.refreshConnectionStatus();
}

void SettingsController::selectVoiceOutputDevice(const std::string& uid) {
    d_.settings.setSelectedAudioDeviceUID(uid);
    d_.model.stopLongRecording("audio_reconfigure");
    if (d_.model.isVirtualAudioRequired()) {
        d_.model.rebindAudioOutput("settings_change");
    } else {
        d_.model.releaseVirtualAudio("settings_change");
    }
}

void SettingsController::setGain(double gainDB) {
    d_.settings.setGainDB(gainDB);
}

void SettingsController::openVirtualMicrophonesPage() {
    d_.desktop.openURL(std::string(foundation::AppLinks::virtualMicrophonesURL));
}

void SettingsController::openDoubaoCompatibilityGuide() {
    if (const auto guide =
            d_.localization.localizedResourcePath("DoubaoInputMethodCompatibility", "md")) {
        d_.desktop.openURL("file://" + guide->string());
    }
}

}  // namespace farvox::settings
