#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/core/Crypto.h"
#include "platform/core/Logger.h"
#include "platform/core/RawValueTable.h"
#include "platform/core/Scheduler.h"
#include "remote-transports/PhoneLink.h"
#include "remote-transports/PhoneSessionProtocol.h"
#include "remote-transports/RemoteTransport.h"

namespace farvox::transports {

// Why the voice kept while a start waited was dropped: the phone stopped first, the owner
// answered busy or unavailable, or the connection closed. The raw value is the log's word for it.
enum class AudioBeforeStartDiscardReason : std::uint8_t { voiceStop, busy, unavailable, closed };

}  // namespace farvox::transports

template <>
struct farvox::core::RawValueTable<farvox::transports::AudioBeforeStartDiscardReason> {
    using Reason = transports::AudioBeforeStartDiscardReason;
    static constexpr std::array<std::pair<Reason, std::string_view>, 4> entries{{
        {Reason::voiceStop, "voice_stop"},
        {Reason::busy, "busy"},
        {Reason::unavailable, "unavailable"},
        {Reason::closed, "closed"},
    }};
};

namespace farvox::transports {

// This computer's end of one phone connection: frames the byte stream, agrees the session key,
// checks the phone's identity and direct-connection claim, asks for approval (or approves a
// trusted identity) and then serves the phone's sealed messages. Everything runs on the queue it
// is given (the server's); the answers handed out may come back on any thread and hop onto it.
class PhoneSession : public std::enable_shared_from_this<PhoneSession> {
  public:
    struct Callbacks {
        std::function<bool(const std::string& fingerprint)> isIdentityTrusted;
        std::function<bool(const std::optional<std::string>& listenerID,
                           const std::optional<std::string>& invitationID,
                           const std::optional<std::string>& invitationToken,
                           const std::optional<std::string>& identityFingerprint)>
            authorizeDirectConnection;
        std::function<void(const std::string& displayName, const std::string& pairingCode,
                           const std::optional<std::string>& identityFingerprint)>
            onApprovalRequested;
        std::function<void(RemoteButton, Done)> onCommand;
        std::function<void(RemoteButton, RemoteButtonPhase, Done)> onButtonEvent;
        std::function<void(std::function<void(RemoteVoiceStartResult)>)> onVoiceStart;
        std::function<void()> onVoiceStop;
        std::function<void(const AudioSamples&)> onAudio;
        std::function<void()> onApproved;
        std::function<void()> onClosed;
        // The crypto plugin could not be opened (`error` says why): the hello goes unanswered and
        // the connection is dropped.
        std::function<void(const std::string& error)> onCryptoUnavailable;
    };

    PhoneSession(std::shared_ptr<PhoneDeviceLink> link, core::Scheduler& queue, std::string macName,
                 std::optional<std::string> appVersion, core::Logger& logger,
                 ButtonTitles buttonTitles);

    Callbacks callbacks;
    // Makes this end's key pair for the key agreement; throws core::PluginError without the
    // crypto plugin.
    std::function<core::X25519KeyPair()> makeKeyPair = core::x25519GenerateKeyPair;

    void handleConnectionState(PhoneLinkState state);
    void resolveApproval(bool approved);
    void sendSecure(const phone::WireMessage& inner, std::function<void()> completion = {});
    void send(const phone::WireMessage& outer, std::function<void()> completion = {});
    void close();

    const std::shared_ptr<PhoneDeviceLink>& link() const { return link_; }
    bool isApproved() const { return isApproved_; }
    bool requestedApproval() const { return requestedApproval_; }
    bool isVoiceActive() const { return isVoiceActive_; }
    bool isVoiceStarting() const { return isVoiceStarting_; }
    bool hasSessionKey() const { return sessionKey_.has_value(); }
    const ButtonTitles& buttonTitles() const { return buttonTitles_; }
    // What the session holds of the peer: received bytes not yet cut into lines, lines handed to
    // the protocol so far, and box nonces remembered against replays.
    std::size_t bufferedBytes() const { return framer_.bufferedSize(); }
    std::size_t linesHandled() const { return linesHandled_; }
    std::size_t rememberedNonces() const { return replayGuard_.size(); }

    // From the start of the connection until the approval is asked for (or a trusted identity
    // let in): a peer that has not got that far by then is dropped. A phone sends its hello, and
    // its "pairingReady", as soon as it can; once the user is asked, the user's answer decides.
    static constexpr core::Duration handshakeTimeout = std::chrono::seconds{10};
    // Voice kept while the start waits for the owner (the phone speaks at once; the protocol does
    // not tell it when the start took effect), handed on once it succeeds; more is dropped.
    static constexpr std::chrono::seconds maximumAudioBeforeStartDuration{5};
    // The same in samples (mono: one sample per tick of the rate).
    static constexpr std::size_t maximumAudioBeforeStart =
        maximumAudioBeforeStartDuration.count() * kAudioSamplesPerSecond;
    void setButtonTitles(ButtonTitles titles) { buttonTitles_ = std::move(titles); }

    // The identity the server gave the approval request it passed on to the owner, if any.
    std::optional<ApprovalRequestId> approvalRequestId;

  private:
    void receiveNext();
    void handleReceive(const std::string& content, bool isComplete,
                       const std::optional<std::string>& error);
    void consume(std::string_view bytes);
    void handle(const phone::WireMessage& message);
    void handleHello(const phone::WireMessage& hello);
    void handleSecure(const phone::WireMessage& outer);
    void requestApprovalIfReady();
    void sendReady();
    void handleSecureMessage(const phone::WireMessage& inner);
    void sendCommandFailure();
    void sendVoiceStartResult(RemoteVoiceStartResult result);
    void finishCommand(bool handled);
    void finishVoiceStart(RemoteVoiceStartResult result);
    // Forgets the voice kept while the start waited, with a line saying why and how much.
    void discardAudioBeforeStart(AudioBeforeStartDiscardReason reason);
    void drop();
    Done doneOnQueue();

    void armHandshakeDeadline();

    std::shared_ptr<PhoneDeviceLink> link_;
    core::Scheduler& queue_;
    std::string macName_;
    std::optional<std::string> appVersion_;
    core::Logger& logger_;
    phone::LineFramer framer_;
    bool isApproved_ = false;
    bool isVoiceActive_ = false;
    bool isVoiceStarting_ = false;
    std::vector<AudioSamples> audioBeforeStart_;
    std::size_t audioBeforeStartSamples_ = 0;
    std::size_t audioBeforeStartDropped_ = 0;
    bool requestedApproval_ = false;
    bool dropped_ = false;
    std::optional<std::string> sessionKey_;
    std::optional<std::string> identityFingerprint_;
    bool waitsForPairingReady_ = false;
    std::optional<std::string> pendingDisplayName_;
    std::optional<std::string> pendingPairingCode_;
    ButtonTitles buttonTitles_;
    phone::ReplayGuard replayGuard_;
    std::size_t linesHandled_ = 0;
    std::size_t unapprovedBytes_ = 0;
    core::ScheduledTask handshakeDeadline_;
};

}  // namespace farvox::transports
