/*
 * Takes one phone connection from raw bytes to served requests. Bytes arrive through a chain of
 * single receives, are cut into lines, decoded as JSON messages and handled either in the open
 * (the hello) or after unsealing with the session key. The session moves one way, from an accepted
 * hello through the approval request to the approval, and each stage decides which messages still
 * count. Voice has its own state, starting and then active, with audio held back in between. Link
 * callbacks and timers hold the session weakly, so work that outlives it does nothing.
 */
#include "remote-transports/PhoneSession.h"

#include <stdexcept>
#include <utility>

#include "platform/core/Base64.h"
#include "platform/core/Crypto.h"
#include "platform/core/ProgramPlugin.h"

namespace farvox::transports {

using phone::WireMessage;

// The queue and logger are kept as references, so both must outlive the session. The session
// itself must be owned by a shared_ptr: its callbacks reach it through weak_from_this and would
// find nothing otherwise.
PhoneSession::PhoneSession(std::shared_ptr<PhoneDeviceLink> link, core::Scheduler& queue,
                           std::string macName, std::optional<std::string> appVersion,
                           core::Logger& logger, ButtonTitles buttonTitles)
    : link_(std::move(link)),
      queue_(queue),
      macName_(std::move(macName)),
      appVersion_(std::move(appVersion)),
      logger_(logger),
      buttonTitles_(std::move(buttonTitles)) {}

void PhoneSession::handleConnectionState(PhoneLinkState state) {
    switch (state) {
        case PhoneLinkState::ready:
            armHandshakeDeadline();
            receiveNext();
            break;
        case PhoneLinkState::failed:
        case PhoneLinkState::cancelled:
            close();
            break;
    }
}

// Keeping the task in handshakeDeadline_ lets requestApprovalIfReady and close call it off.
void PhoneSession::armHandshakeDeadline() {
    handshakeDeadline_ =
        core::ScheduledTask(queue_, queue_.postAfter(handshakeTimeout, [weak = weak_from_this()] {
            if (auto self = weak.lock(); self && !self->isApproved_ && !self->dropped_) {
                self->drop();
            }
        }));
}

// Asks for one chunk only; handleReceive asks for the next once this one is dealt with, so chunks
// are handled in order and reading stops as soon as the session is closing.
void PhoneSession::receiveNext() {
    link_->receive(phone::kReceiveChunkLimit,
                   [weak = weak_from_this()](std::string content, bool isComplete,
                                             std::optional<std::string> error) {
                       if (auto self = weak.lock()) {
                           self->handleReceive(content, isComplete, error);
                       }
                   });
}

void PhoneSession::handleReceive(const std::string& content, bool isComplete,
                                 const std::optional<std::string>& error) {
    // Content is used before the end or the error is looked at, because the last chunk can carry
    // both data and the end of the stream.
    if (!content.empty()) {
        consume(content);
    }
    if (!isComplete && !error && !dropped_) {
        receiveNext();
    } else {
        close();
    }
}

void PhoneSession::consume(std::string_view bytes) {
    if (dropped_) {
        return;
    }
    // Until it is approved a peer gets a handshake's worth of bytes and lines; a flood is
    // dropped before any of it is cut into lines.
    if (!isApproved_) {
        // Bytes are counted before framing and over all chunks, so many small chunks reach the
        // limit just as one large one does. Exactly the limit still passes; one byte more drops
        // the peer.
        unapprovedBytes_ += bytes.size();
        if (unapprovedBytes_ > phone::kUnapprovedByteLimit) {
            return drop();
        }
    }
    // One chunk can hold several lines, and a line can change the state for those after it: a drop
    // makes the rest of the chunk be skipped, and an approval lifts the line limit from the next
    // line on.
    const bool kept = framer_.consume(bytes, [this](std::string_view line) {
        if (dropped_) {
            return;
        }
        if (!isApproved_ && linesHandled_ >= phone::kUnapprovedLineLimit) {
            return drop();
        }
        // Lines that do not decode count as well, so junk uses up an unapproved peer's allowance.
        // With a limit of n, n lines are handled and the next one drops the peer.
        ++linesHandled_;
        if (const auto message = phone::decodeWireMessage(line)) {
            handle(*message);
        }
    });
    if (!kept) {
        drop();
    }
}

// The flag is set before the cancel, so lines still waiting in the current chunk are ignored. The
// teardown is left to close, reached when handleReceive sees the flag or the link reports its end.
void PhoneSession::drop() {
    dropped_ = true;
    link_->cancel();
}

// Once a hello has been accepted, further ones are ignored; otherwise a second hello could replace
// the key and identity the approval was asked for. Unknown types are ignored without dropping the
// phone.
void PhoneSession::handle(const WireMessage& message) {
    if (message.type == "hello") {
        if (!requestedApproval_) {
            handleHello(message);
        }
    } else if (message.type == "secure") {
        handleSecure(message);
    }
}

// Checks the key, then the identity, then the connection claim, and drops the phone at the first
// failure. The session key and requestedApproval_ are set only after all of them pass, so sealed
// messages mean nothing until then.
void PhoneSession::handleHello(const WireMessage& hello) {
    const auto phoneKey = core::base64Decode(hello.publicKey.value_or(""));
    if (!hello.publicKey || !phoneKey || phoneKey->size() != 32) {
        return drop();
    }
    core::X25519KeyPair own;
    try {
        own = makeKeyPair();
    } catch (const core::PluginError& error) {
        // Only this failure is reported to the server, since it concerns the computer and not this
        // phone; other runtime errors just end the connection.
        if (callbacks.onCryptoUnavailable) {
            callbacks.onCryptoUnavailable(error.what());
        }
        return drop();
    } catch (const std::runtime_error&) {
        return drop();
    }
    const auto shared = core::x25519SharedSecret(own.privateKey, *phoneKey);
    if (!shared) {
        return drop();
    }
    std::string key = phone::deriveSessionKey(*shared);

    // The decoded key bytes are passed, not their base64 text, because the phone's signature
    // covers the raw key. This ties the identity to the key agreed here.
    const auto identity =
        phone::verifyPhoneIdentity(hello.identityPublicKey, hello.identitySignature, *phoneKey);
    if (std::holds_alternative<phone::InvalidIdentity>(identity)) {
        return drop();
    }
    if (const auto* verified = std::get_if<phone::VerifiedIdentity>(&identity)) {
        identityFingerprint_ = verified->fingerprint;
        // A phone with an identity confirms with a sealed "pairingReady" before approval is asked
        // for. One without an identity need not, and the completion of the serverKey send below
        // asks instead.
        waitsForPairingReady_ = true;
    } else {
        identityFingerprint_.reset();
        waitsForPairingReady_ = false;
    }

    if (callbacks.authorizeDirectConnection &&
        !callbacks.authorizeDirectConnection(hello.listenerID, hello.invitationID,
                                             hello.invitationToken, identityFingerprint_)) {
        return drop();
    }

    sessionKey_ = key;
    requestedApproval_ = true;
    pendingDisplayName_ = phone::displayName(hello.deviceName);
    pendingPairingCode_ = phone::pairingCode(key);

    // This goes out unsealed because the phone needs the public key to derive the session key.
    // Asking for approval only once it has been sent keeps a prompt from appearing for a phone
    // that could not be reached.
    WireMessage serverKey{.type = "serverKey"};
    serverKey.publicKey = core::base64Encode(own.publicKey);
    send(serverKey, [weak = weak_from_this()] {
        if (auto self = weak.lock(); self && !self->waitsForPairingReady_) {
            self->requestApprovalIfReady();
        }
    });
}

// Messages that cannot be used, for want of a key, a payload, enough bytes or a valid seal, are
// ignored and leave the connection open.
void PhoneSession::handleSecure(const WireMessage& outer) {
    if (!sessionKey_ || !outer.payload) {
        return;
    }
    // Before the approval only "pairingReady" means anything, and only until the approval is
    // asked for; nothing an unapproved peer seals is remembered, so it costs no memory.
    const bool awaitsPairingReady = !isApproved_ && pendingDisplayName_.has_value();
    if (!isApproved_ && !awaitsPairingReady) {
        return;
    }
    const auto box = core::base64Decode(*outer.payload);
    if (!box || box->size() < phone::kSealedBoxMinimumSize) {
        return;
    }
    const auto plaintext = phone::openBox(*sessionKey_, *box);
    if (!plaintext) {
        return;
    }
    if (awaitsPairingReady) {
        // A repeated "pairingReady" does nothing: the approval is asked for at most once.
        if (const auto inner = phone::decodeWireMessage(*plaintext);
            inner && inner->type == "pairingReady") {
            requestApprovalIfReady();
        }
        return;
    }
    // A box this session already accepted (or sent itself) is dropped like a forged one.
    if (!replayGuard_.accept(std::string_view(*box).substr(0, phone::kNonceSize))) {
        return;
    }
    const auto inner = phone::decodeWireMessage(*plaintext);
    if (!inner) {
        return;
    }
    if (inner->type != "pairingReady") {
        handleSecureMessage(*inner);
    }
}

// Can be reached from both the serverKey completion and a "pairingReady". Whichever comes first
// takes the pending name and code, and the emptied fields turn the other away.
void PhoneSession::requestApprovalIfReady() {
    if (!requestedApproval_ || isApproved_ || !pendingDisplayName_ || !pendingPairingCode_) {
        return;
    }
    const std::string name = std::move(*pendingDisplayName_);
    const std::string code = std::move(*pendingPairingCode_);
    pendingDisplayName_.reset();
    pendingPairingCode_.reset();
    handshakeDeadline_.cancel();
    // A trusted identity is let in here without onApprovalRequested being called; any other phone
    // waits for resolveApproval.
    if (identityFingerprint_ && callbacks.isIdentityTrusted &&
        callbacks.isIdentityTrusted(*identityFingerprint_)) {
        isApproved_ = true;
        sendReady();
        logger_.log("PHONE REMOTE trusted_identity_approved");
        return;
    }
    if (callbacks.onApprovalRequested) {
        callbacks.onApprovalRequested(name, code, identityFingerprint_);
    }
}

void PhoneSession::resolveApproval(bool approved) {
    if (!requestedApproval_ || isApproved_) {
        return;
    }
    if (approved) {
        isApproved_ = true;
        sendReady();
        logger_.log("PHONE REMOTE approved");
    } else {
        // The connection is cut only after the denial has been sent; cancelling at once could lose
        // the message. An approval given earlier cannot be taken back here, because the check
        // above returns.
        sendSecure(WireMessage{.type = "denied"}, [weak = weak_from_this()] {
            if (auto self = weak.lock()) {
                self->link_->cancel();
            }
        });
        logger_.log("PHONE REMOTE denied");
    }
}

void PhoneSession::sendReady() {
    WireMessage ready{.type = "ready"};
    ready.deviceName = macName_;
    ready.buttonTitles = buttonTitles_;
    ready.appVersion = appVersion_;
    ready.capabilities = phoneCapabilities();
    // onApproved waits until "ready" has been sent, while isApproved_ is already true, so the
    // session may serve requests before the callback runs.
    sendSecure(ready, [weak = weak_from_this()] {
        if (auto self = weak.lock(); self && self->callbacks.onApproved) {
            self->callbacks.onApproved();
        }
    });
}

// Does nothing without a session key, which is the case before an accepted hello and again after
// close. The completion runs only after a successful send.
void PhoneSession::sendSecure(const WireMessage& inner, std::function<void()> completion) {
    if (!sessionKey_) {
        return;
    }
    std::string box;
    try {
        const std::string nonce = core::randomBytes(phone::kNonceSize);
        box = phone::sealBox(*sessionKey_, nonce, phone::encodeWireMessage(inner));
        // Both directions use the same key, so a box of ours sent back by the peer would open.
        // Remembering its nonce makes handleSecure reject it.
        replayGuard_.accept(nonce);
    } catch (const std::exception&) {
        return;
    }
    WireMessage outer{.type = "secure"};
    outer.payload = core::base64Encode(box);
    send(outer, std::move(completion));
}

void PhoneSession::send(const WireMessage& outer, std::function<void()> completion) {
    std::string bytes = phone::encodeWireMessage(outer);
    // The line break ends the message for the receiver. It cannot occur inside a JSON string,
    // where line breaks are escaped.
    bytes.push_back('\n');
    link_->send(std::move(bytes), [weak = weak_from_this(), completion = std::move(completion)](
                                      std::optional<std::string> error) {
        auto self = weak.lock();
        if (!self) {
            return;
        }
        if (error) {
            self->link_->cancel();
        } else if (completion) {
            completion();
        }
    });
}

void PhoneSession::handleSecureMessage(const WireMessage& inner) {
    const auto button = core::fromRawValue<RemoteButton>(inner.command.value_or(""));
    if (inner.type == "command") {
        // A missing command is checked for itself, so it fails whatever the lookup of the
        // substitute text gives.
        if (!inner.command || !button) {
            return sendCommandFailure();
        }
        if (callbacks.onCommand) {
            callbacks.onCommand(*button, doneOnQueue());
        }
    } else if (inner.type == "buttonEvent") {
        const auto phase = core::fromRawValue<RemoteButtonPhase>(inner.buttonPhase.value_or(""));
        if (!inner.command || !button || !inner.buttonPhase || !phase) {
            return sendCommandFailure();
        }
        if (callbacks.onButtonEvent) {
            callbacks.onButtonEvent(*button, *phase, doneOnQueue());
        }
    } else if (inner.type == "voiceStart") {
        if (isVoiceActive_ || isVoiceStarting_) {
            return sendVoiceStartResult(RemoteVoiceStartResult::busy);
        }
        // Set before the owner is asked, so audio arriving from now on is held and a second
        // voiceStart is answered as busy.
        isVoiceStarting_ = true;
        if (!callbacks.onVoiceStart) {
            isVoiceStarting_ = false;
            return sendVoiceStartResult(RemoteVoiceStartResult::unavailable);
        }
        // The answer is posted even if the owner gives it at once, so finishVoiceStart runs on the
        // queue and not inside this call. The queue is captured by reference and must outlive the
        // answer.
        callbacks.onVoiceStart(
            [weak = weak_from_this(), &queue = queue_](RemoteVoiceStartResult result) {
                queue.post([weak, result] {
                    if (auto self = weak.lock()) {
                        self->finishVoiceStart(result);
                    }
                });
            });
    } else if (inner.type == "voiceStop") {
        if (isVoiceActive_ || isVoiceStarting_) {
            discardAudioBeforeStart(AudioBeforeStartDiscardReason::voiceStop);
            isVoiceActive_ = false;
            isVoiceStarting_ = false;
            if (callbacks.onVoiceStop) {
                callbacks.onVoiceStop();
            }
        }
    } else if (inner.type == "audio") {
        if (!(isVoiceActive_ || isVoiceStarting_) || !inner.samples) {
            return;
        }
        const auto bytes = core::base64Decode(*inner.samples);
        // A sample takes two bytes, so an odd count cannot be whole samples and the frame is
        // ignored.
        if (!bytes || bytes->size() % 2 != 0) {
            return;
        }
        auto samples = phone::pcm16Samples(*bytes);
        if (isVoiceStarting_) {
            // A frame is held whole or dropped whole. With room for 100 more samples, a frame of
            // 160 is dropped and counted, yet a later one of 80 is still kept.
            if (audioBeforeStartSamples_ + samples.size() > maximumAudioBeforeStart) {
                audioBeforeStartDropped_ += samples.size();
                return;
            }
            audioBeforeStartSamples_ += samples.size();
            audioBeforeStart_.push_back(std::move(samples));
            return;
        }
        if (callbacks.onAudio) {
            callbacks.onAudio(samples);
        }
    }
}

// The returned function may outlive the session, in which case the answer is discarded, but it
// must not outlive the queue it refers to.
Done PhoneSession::doneOnQueue() {
    return [weak = weak_from_this(), &queue = queue_](bool handled) {
        queue.post([weak, handled] {
            if (auto self = weak.lock()) {
                self->finishCommand(handled);
            }
        });
    };
}

void PhoneSession::sendCommandFailure() {
    WireMessage error{.type = "error"};
    error.detail = std::string(phone::kCommandFailureDetail);
    sendSecure(error);
}

// A successful start sends nothing; the phone hears only of refusals.
void PhoneSession::sendVoiceStartResult(RemoteVoiceStartResult result) {
    if (result == RemoteVoiceStartResult::started) {
        return;
    }
    WireMessage error{.type = "error"};
    error.detail =
        std::string(result == RemoteVoiceStartResult::busy ? phone::kVoiceBusyDetail
                                                           : phone::kVoiceUnavailableDetail);
    sendSecure(error);
}

void PhoneSession::finishCommand(bool handled) {
    if (!handled) {
        sendCommandFailure();
    }
}

void PhoneSession::finishVoiceStart(RemoteVoiceStartResult result) {
    // With no start waiting, as after a voiceStop or close, the answer is ignored and voice stays
    // off.
    if (!isVoiceStarting_) {
        return;
    }
    isVoiceStarting_ = false;
    if (result != RemoteVoiceStartResult::started) {
        discardAudioBeforeStart(result == RemoteVoiceStartResult::busy
                                    ? AudioBeforeStartDiscardReason::busy
                                    : AudioBeforeStartDiscardReason::unavailable);
        sendVoiceStartResult(result);
        return;
    }
    isVoiceActive_ = true;
    // The held frames and counters are emptied before any callback runs, so the next start begins
    // from zero. The frames then go out in arrival order, ahead of audio handled later on the
    // queue.
    auto held = std::exchange(audioBeforeStart_, {});
    const auto samples = std::exchange(audioBeforeStartSamples_, 0);
    const auto dropped = std::exchange(audioBeforeStartDropped_, 0);
    if (held.empty() && dropped == 0) {
        return;
    }
    logger_.log("PHONE REMOTE audio_before_start played frames=" + std::to_string(held.size()) +
                " samples=" + std::to_string(samples) +
                " dropped_samples=" + std::to_string(dropped));
    for (const auto& frame : held) {
        if (callbacks.onAudio) {
            callbacks.onAudio(frame);
        }
    }
}

void PhoneSession::discardAudioBeforeStart(AudioBeforeStartDiscardReason reason) {
    const auto frames = audioBeforeStart_.size();
    // The sample count joins kept and dropped audio, while the frame count covers kept frames
    // only: 3 frames of 160 kept and one of 160 dropped log frames=3 samples=640.
    const auto samples =
        std::exchange(audioBeforeStartSamples_, 0) + std::exchange(audioBeforeStartDropped_, 0);
    audioBeforeStart_.clear();
    if (samples > 0 || frames > 0) {
        logger_.log("PHONE REMOTE audio_before_start discarded reason=" +
                    std::string(core::rawValue(reason)) + " frames=" + std::to_string(frames) +
                    " samples=" + std::to_string(samples));
    }
}

// May be called again: the voice flags are cleared and onClosed is taken out on the first call, so
// neither onVoiceStop nor onClosed is repeated.
void PhoneSession::close() {
    if (isVoiceActive_ || isVoiceStarting_) {
        discardAudioBeforeStart(AudioBeforeStartDiscardReason::closed);
        isVoiceActive_ = false;
        isVoiceStarting_ = false;
        if (callbacks.onVoiceStop) {
            callbacks.onVoiceStop();
        }
    }
    handshakeDeadline_.cancel();
    // The handler is removed before the cancel, so the cancelled state does not lead back into
    // close.
    link_->setStateHandler({});
    link_->cancel();
    sessionKey_.reset();
    if (auto onClosed = std::move(callbacks.onClosed)) {
        // A moved-from std::function has no specified content, so it is emptied explicitly before
        // the callback runs.
        callbacks.onClosed = nullptr;
        onClosed();
    }
}

}  // namespace farvox::transports
