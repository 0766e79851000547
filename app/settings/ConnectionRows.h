#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "app/foundation/LocalizationStore.h"
#include "app/foundation/OnboardingVocabulary.h"
#include "app/foundation/WebRelayAvailability.h"
#include "app/settings/SettingsState.h"

namespace farvox::settings {

// A state shown as a localisation key in a colour.
struct StatusText {
    std::string key;
    StatusTint tint = StatusTint::secondary;

    friend bool operator==(const StatusText&, const StatusText&) = default;
};

// What the phone and watch rows read: the shared switch and the two connections.
struct PhoneRemoteFlags {
    bool isEnabled = false;
    bool isPhoneConnected = false;
    bool isWatchConnected = false;
    // The installation lacks what lets a phone in.
    bool isInstallationBroken = false;
};

StatusText phoneStatus(const PhoneRemoteFlags& flags);
std::string phoneButtonKey(const PhoneRemoteFlags& flags);
// The phone button is the page's primary action while the remotes are off.
bool isPhoneButtonProminent(const PhoneRemoteFlags& flags);
StatusText watchStatus(const PhoneRemoteFlags& flags);
std::string watchButtonKey(const PhoneRemoteFlags& flags);

// The web remote's state as the settings pages tell them apart.
enum class WebRemoteState : std::uint8_t {
    waitingForPhone,
    awaitingApproval,
    connected,
    failed,
    disabled,
    unavailable,
    connecting,
};

StatusText webRemoteStatus(WebRemoteState state);
std::string webRemoteButtonKey(WebRemoteState state);
// Failed, off or unavailable: the web button first starts the relay client.
bool isWebRemoteStopped(WebRemoteState state);
// The line under the web remote's title; without a relay, why (not set, or set and refused).
std::string webRemoteHelpKey(foundation::WebRelayAvailability relay);

// The voice status row: streaming or ready.
StatusText voiceStreamingStatus(bool isStreaming);
// The colour of the Bluetooth remote's status row.
StatusTint remoteConnectionTint(bool isConnected);

// The parts of the connection page that depend on how the user speaks to the computer.
enum class ConnectionSection : std::uint8_t {
    bluetoothRemote,  // the voice remote's list, picture, status rows and reconnect button
    phoneRemote,      // the phone and watch remotes with the invitation and the trusted phones
    webRemote,
    voiceOutput,
    inputMethod,  // the input method's virtual-microphone check
};

// Whether the dictation tool listens through the input method the compatibility card is about;
// without a chosen tool the card stays, since it may be the one.
bool needsInputMethodCompatibility(foundation::OnboardingVoiceTool tool);

// The chosen control method (else the voice remote), the voice output, the input-method card when
// the tool needs it, then the other methods. While the phone remote waits for a phone with its
// code shown (`phoneWaits`), the phone comes first, beside the voice remote's own column where
// that leads: the code is scanned from the screen as the page opens.
std::vector<ConnectionSection> connectionSections(foundation::OnboardingControlMethod method,
                                                  foundation::OnboardingVoiceTool tool,
                                                  bool phoneWaits);

// "connection.trusted_devices.count_long" with the number of trusted phones.
std::string trustedDevicesCountText(std::size_t count,
                                    const foundation::LocalizationStore& localization);

}  // namespace farvox::settings
