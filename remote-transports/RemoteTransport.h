#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/foundation/RawValueJson.h"
#include "app/foundation/RemoteButton.h"
#include "remote-transports/PhoneRemoteInvitation.h"

// What the phone, watch and web remotes share with their owner, the core model: the values they
// pass, one callback set for all three, and the abstract classes through which the owner holds
// them. Every callback is called on the transport's own queue; the answers (decision, done,
// reply) may come back on any thread, and the transport hops to its queue before it acts.

namespace farvox::transports {

using foundation::RemoteButton;

// The edge of a button event.
enum class RemoteButtonPhase : std::uint8_t { press, release };

// The owner's answer to a request to start a voice session. Never sent as such: each transport
// turns it into its own message.
enum class RemoteVoiceStartResult : std::uint8_t { started, busy, unavailable };

// Button titles by RemoteButton raw value.
using ButtonTitles = std::map<std::string, std::string>;

// Voice: signed 16-bit samples, mono, kAudioSamplesPerSecond per second, in playing order.
using AudioSamples = std::vector<std::int16_t>;
inline constexpr std::size_t kAudioSamplesPerSecond = 16'000;

// Capability tokens announced to the device (never read back from it).
namespace capability {
inline constexpr std::string_view buttonEvents = "buttonEventsV1";
inline constexpr std::string_view compressedAudio = "compressedAudioV1";
inline constexpr std::string_view voiceReady = "voiceReadyV1";
}  // namespace capability
// Exactly what each transport announces, in order.
std::vector<std::string> phoneCapabilities();
std::vector<std::string> watchCapabilities();
std::vector<std::string> webCapabilities();

// An approval request and the cancellation that voids it carry the same identity, so the owner
// closes only the alert of that request, never one that another device opened meanwhile.
// Identities are unique within the process, across all transports.
using ApprovalRequestId = std::uint64_t;
ApprovalRequestId nextApprovalRequestId();

struct ApprovalRequest {
    ApprovalRequestId id = 0;
    std::string deviceName;
    std::string pairingCode;
    // The device's verified identity fingerprint; the web passes none.
    std::optional<std::string> identityFingerprint;
    friend bool operator==(const ApprovalRequest&, const ApprovalRequest&) = default;
};

using Decision = std::function<void(bool)>;
using Done = std::function<void(bool)>;

// The owner's handlers. Every one is optional; a transport skips an unset one and, where it
// expects an answer, takes the negative one (done false, voice unavailable, not trusted,
// denied). They are set once, before the first start, and never changed while a transport runs.
struct RemoteTransportCallbacks {
    // A device asks to be let in; the decision is called once, from any thread.
    std::function<void(const ApprovalRequest&, Decision)> onApprovalRequested;
    // The request with this identity is void (its device is gone without having been approved).
    std::function<void(ApprovalRequestId)> onApprovalCancelled;
    // Asked synchronously on the transport's queue; answered at once.
    std::function<bool(const std::string& fingerprint)> isIdentityTrusted;
    std::function<void(RemoteButton, Done)> onCommand;
    std::function<void(RemoteButton, RemoteButtonPhase, Done)> onButtonEvent;
    std::function<void()> onButtonEventsReset;
    // The older voice start with a yes/no reply; phone and watch use it only when
    // onVoiceStartResult is unset.
    std::function<void(std::function<void(bool)>)> onVoiceStart;
    std::function<void(std::function<void(RemoteVoiceStartResult)>)> onVoiceStartResult;
    std::function<void()> onVoiceStop;
    std::function<void(const AudioSamples&)> onAudio;
    // Phone and watch: whether an approved device is connected (called only on a change).
    std::function<void(bool)> onConnectionStateChange;
    // Phone: the invitation on offer changed.
    std::function<void(const std::optional<PhoneRemoteInvitation>&)> onInvitationChange;
    // Phone: whether the computer can be found by name on the local network (false while the
    // service cannot be announced; phones still connect through the invitation's addresses).
    std::function<void(bool)> onDiscoverabilityChange;
    // Phone: the crypto plugin is missing, so no phone can connect. Once per run of the server.
    std::function<void()> onCryptoUnavailable;
};

// Asks the owner to start a voice session the way phone and watch do: onVoiceStartResult when
// set; else onVoiceStart, whose true counts as started and false as unavailable; with neither,
// the reply is unavailable at once.
void askVoiceStart(const RemoteTransportCallbacks& callbacks,
                   std::function<void(RemoteVoiceStartResult)> reply);

// How the owner holds a transport. All operations return at once and do their work on the
// transport's own queue.
class RemoteTransport {
  public:
    virtual ~RemoteTransport() = default;
    // Before the first start, once.
    virtual void setCallbacks(RemoteTransportCallbacks callbacks) = 0;
    // Stops the transport and clears its session state: a running or starting voice session
    // ends with onVoiceStop, the device's buttons are released with onButtonEventsReset. Safe
    // when not running.
    virtual void stop() = 0;
    // Stores the titles and sends them to connected devices.
    virtual void updateButtonTitles(ButtonTitles titles) = 0;
};

// The phone and the watch start without arguments (listener and advertisement; the Bluetooth
// service); the web client's start takes its relay session's values.
class NearbyRemoteTransport : public RemoteTransport {
  public:
    virtual void start() = 0;
};

}  // namespace farvox::transports

template <>
struct farvox::core::RawValueTable<farvox::transports::RemoteButtonPhase> {
    using RemoteButtonPhase = transports::RemoteButtonPhase;
    static constexpr std::array<std::pair<RemoteButtonPhase, std::string_view>, 2> entries{{
        {RemoteButtonPhase::press, "press"},
        {RemoteButtonPhase::release, "release"},
    }};
};

namespace farvox::transports {
FARVOX_RAW_VALUE_JSON(RemoteButtonPhase)
}  // namespace farvox::transports
