/*
 * Runs one relay session at a time over a WebSocket, from creating the session through approving a
 * phone page to carrying its buttons and voice. The public methods that act on a session post to
 * Core on the queue, and Core::start opens the socket whose handlers drive the rest. Each incoming
 * message goes through received to handle, which changes the state, calls the owner or answers,
 * and then the next message is asked for. The owner's answers come back as posted tasks that carry
 * an id or token, so a late one is recognised and dropped. Every way of ending a session goes
 * through closeSession, after which a new start is needed.
 */
#include "remote-transports/WebRemoteRelayClient.h"

#include <algorithm>
#include <utility>

#include "platform/core/Iso8601.h"

namespace farvox::transports {

namespace {

// An absolute URL as far as this side needs one: a scheme, then no white space or control
// characters.
bool isAbsoluteURL(std::string_view text) {
    // Only the first colon ends the scheme, so later ones, as in a port, are not examined. "a:b"
    // passes, while ":b" (no scheme), "https:" (nothing after it) and "1a:b" (scheme starts with a
    // digit) do not.
    const auto colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0 || colon + 1 == text.size()) {
        return false;
    }
    const auto isAlpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (!isAlpha(text[0])) {
        return false;
    }
    for (std::size_t i = 1; i < colon; ++i) {
        const char c = text[i];
        if (!isAlpha(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') {
            return false;
        }
    }
    return std::none_of(text.begin(), text.end(), [](char c) {
        // The cast matters where char is signed: the byte 0xC3 would be -61 there, count as below
        // 0x20 and make any non-ASCII address fail.
        const auto byte = static_cast<unsigned char>(c);
        return byte <= 0x20 || byte == 0x7f;
    });
}

// An internet date and time with a fraction of a second; other forms give no expiry.
std::optional<core::WallTime> parseExpiry(const std::optional<std::string>& text) {
    // The test is only for a dot: "2030-01-01T00:00:00Z" gives no expiry, while
    // "2030-01-01T00:00:00.000Z" goes on to the parser.
    if (!text || text->find('.') == std::string::npos) {
        return std::nullopt;
    }
    return core::parseIso8601(*text);
}

// Builds the answer to a request that could not be served. The callers here keep the session
// running after sending it, which is why it is marked recoverable.
WebRemoteWireMessage errorMessage(const WebRemoteErrorCode& error) {
    return {.type = std::string(web_message::error),
            .code = std::string(error.code),
            .detail = std::string(error.detail),
            .recoverable = true};
}

}  // namespace

// Holds the state and does the work of the client. It must be owned by a shared_ptr, because
// queued tasks and handlers keep only a weak reference to it and turn into no-ops once the client
// has released it.
struct WebRemoteRelayClient::Core : std::enable_shared_from_this<Core> {
    explicit Core(Environment environment) : env(environment) {}

    Environment env;
    RemoteTransportCallbacks callbacks;
    StateHandler onStateChange;

    std::shared_ptr<WebSocketLink> socket;
    // Keeps its last value after the socket is dropped, so it means something only together with
    // the other tests in isCurrent.
    WebSocketId socketId = 0;
    // Set by onOpen and cleared only by the next start, so it is to be read only for a socket that
    // isCurrent accepts.
    bool isOpen = false;
    core::ScheduledTask openDeadline;
    core::ScheduledTask lifetimeDeadline;

    std::optional<std::string> relayURL;
    std::string macName = "Mac";
    std::optional<std::string> appVersion;
    ButtonTitles buttonTitles;
    std::optional<std::string> joinURL;
    std::optional<std::string> pairingCode;
    std::optional<ApprovalRequestId> pendingApproval;
    // Becomes true only in resolveApproval. A new session, a new approval request and closeSession
    // each take it back, and until it is set commands, button events and voice starts are dropped
    // without an answer.
    bool isApproved = false;

    // A voice start asked of the owner and not yet answered, by its token: a stop meanwhile
    // ends it with onVoiceStop, and its late answer then starts nothing.
    std::optional<std::uint64_t> voiceStartPending;
    // Only counts up, also across sessions, so an answer to an old voice start can never match a
    // newer one.
    std::uint64_t voiceStartTokens = 0;
    bool isVoiceActive = false;
    // The phone has asked to stop while frames were still buffered: the ticks go on until the
    // buffer yields nothing, and then the voice ends.
    bool voiceStopPending = false;
    WebRemoteAudioJitterBuffer audioJitterBuffer;
    core::ScheduledTask audioTimer;
    core::MonotonicTime audioOrigin;
    std::uint64_t audioTicks = 0;
    // Goes up whenever the audio timer is started or the active voice ends. A tick carries the
    // value it was armed with and does nothing if that has changed.
    std::uint64_t audioGeneration = 0;

    // True before the first start and after every closeSession. While it is true, send and
    // requestReceive do nothing and isCurrent refuses every id.
    bool stopped = true;

    core::Scheduler& queue() { return env.queue; }

    // Wraps a handler so that it runs only while Core is alive, with Core put before the handler's
    // own arguments. The locked pointer also keeps Core alive until the work returns, even if the
    // client is released during it.
    template <typename F>
    auto guarded(F work) {
        return [weak = weak_from_this(), work = std::move(work)](auto&&... args) mutable {
            if (auto self = weak.lock()) {
                work(*self, std::forward<decltype(args)>(args)...);
            }
        };
    }
    // Puts work on the queue even when the caller is already running there. An owner that answers
    // from inside its callback therefore does not re-enter the handler that called it.
    void post(std::function<void(Core&)> work) {
        queue().post([weak = weak_from_this(), work = std::move(work)] {
            if (auto self = weak.lock()) {
                work(*self);
            }
        });
    }

    // Guards against events of a replaced socket: if socket 3 gave way to socket 4, a late event
    // with id 3 is ignored.
    bool isCurrent(WebSocketId id) const { return !stopped && socket && id == socketId; }

    void publishState(WebRemoteSessionState state) {
        // The handler is looked up when the task runs on the main queue, not when the state is
        // posted; without a handler the state is dropped.
        env.mainQueue.post([weak = weak_from_this(), state = std::move(state)] {
            auto self = weak.lock();
            if (self && self->onStateChange) {
                self->onStateChange(state);
            }
        });
    }

    void start(WebRemoteStart values);
    void stop();
    void updateButtonTitles(ButtonTitles titles);
    void tearDown(bool reportState);
    void fail(std::string_view text);
    void closeSession(int closeCode);
    void send(WebRemoteWireMessage message);
    void requestReceive();
    void received(WebSocketId id, std::optional<WebSocketMessage> message,
                  const std::string& error);
    void handle(const WebRemoteWireMessage& message);
    void resolveApproval(ApprovalRequestId id, bool approved);
    void finishVoiceStart(std::uint64_t token, bool started);
    void startAudioTimer();
    void armAudioTick();
    void audioTimerFired();
    void finishVoice();
    Done doneFor(WebSocketId id);
};

void WebRemoteRelayClient::Core::start(WebRemoteStart values) {
    // Must come before the new values are stored, because it clears relayURL and the pairing data.
    // It reports no state, so the owner goes straight to Connecting.
    tearDown(false);
    relayURL = values.relayURL;
    macName = std::move(values.macName);
    appVersion = std::move(values.appVersion);
    buttonTitles = std::move(values.buttonTitles);
    stopped = false;
    isOpen = false;
    publishState(WebRemoteSessionState::Connecting{});

    socket = env.sockets.open(
        *relayURL, {
                       .onDialing = guarded([](Core& self, WebSocketId id) {
                           // The opening time is counted from dialling rather than from start, so
                           // waiting for a network does not use it up.
                           if (!self.isCurrent(id) || self.isOpen) {
                               return;
                           }
                           self.openDeadline = core::ScheduledTask(
                               self.queue(),
                               self.queue().postAfter(openTimeout, self.guarded([id](Core& core) {
                                   if (core.isCurrent(id) && !core.isOpen) {
                                       core.fail(web_failure::cannotConnect);
                                   }
                               })));
                       }),
                       .onOpen = guarded([](Core& self, WebSocketId id) {
                           if (!self.isCurrent(id)) {
                               return;
                           }
                           self.isOpen = true;
                           self.openDeadline.cancel();
                           // The titles are read when the socket opens, so a change made after
                           // start is included here.
                           self.send({.type = std::string(web_message::sessionCreate),
                                      .macName = self.macName,
                                      .appVersion = self.appVersion,
                                      .buttonTitles = self.buttonTitles,
                                      .capabilities = webCapabilities()});
                           // Starts the receive loop; from here on received asks for each
                           // following message itself.
                           self.requestReceive();
                       }),
                       .onClosed = guarded([](Core& self, WebSocketId id) {
                           if (self.isCurrent(id)) {
                               self.fail(web_failure::closedByPeer);
                           }
                       }),
                       .onFailed = guarded([](Core& self, WebSocketId id, const std::string&) {
                           if (self.isCurrent(id)) {
                               self.fail(web_failure::cannotConnect);
                           }
                       }),
                   });
    // The link promises never to call a handler inside the call that caused it, so the id is
    // stored before any handler compares against it.
    socketId = socket->id();
    const WebSocketId id = socketId;
    // Counted from start, so it also bounds a socket that never gets as far as dialling, for which
    // openDeadline is never set.
    lifetimeDeadline = core::ScheduledTask(
        queue(), queue().postAfter(socketLifetime, guarded([id](Core& self) {
                                       if (self.isCurrent(id)) {
                                           self.fail(web_failure::cannotConnect);
                                       }
                                   })));
}

void WebRemoteRelayClient::Core::stop() {
    if (!stopped) {
        // Has to precede tearDown, which drops the socket; after that, send would discard the
        // message.
        send({.type = std::string(web_message::sessionClose),
              .reason = std::string(kWebSessionCloseReason)});
    }
    tearDown(true);
}

void WebRemoteRelayClient::Core::updateButtonTitles(ButtonTitles titles) {
    // Kept even when nothing is running, though the next start replaces it with the titles it is
    // given.
    buttonTitles = std::move(titles);
    if (!stopped) {
        send({.type = std::string(web_message::buttonTitles), .buttonTitles = buttonTitles});
    }
}

// Ends the session with a normal closure and forgets its addresses and code. Both start and stop
// use it, and it is harmless when nothing is running.
void WebRemoteRelayClient::Core::tearDown(bool reportState) {
    closeSession(kWebSocketNormalClosure);
    relayURL.reset();
    joinURL.reset();
    pairingCode.reset();
    if (reportState) {
        publishState(WebRemoteSessionState::Disabled{});
    }
}

// Ends a running session because of an error or the other side's wish. Only the first failure of a
// session is reported, since closeSession sets stopped and later calls return at once. The text is
// copied into the state, so a view into the message being handled is enough.
void WebRemoteRelayClient::Core::fail(std::string_view text) {
    if (stopped) {
        return;
    }
    closeSession(kWebSocketGoingAway);
    publishState(WebRemoteSessionState::Failed{std::string(text)});
}

// Ends what a running session holds: the phone's buttons, its voice, an open approval request
// and the socket (closed with `closeCode`), and the session's deadlines.
void WebRemoteRelayClient::Core::closeSession(int closeCode) {
    // Skipped when no session is running, so the first start, or a second stop, does not send the
    // owner a reset.
    if (!stopped && callbacks.onButtonEventsReset) {
        callbacks.onButtonEventsReset();
    }
    finishVoice();
    // The request is cleared before the owner hears of it, so an answer arriving afterwards no
    // longer matches in resolveApproval.
    if (const auto request = std::exchange(pendingApproval, std::nullopt)) {
        if (callbacks.onApprovalCancelled) {
            callbacks.onApprovalCancelled(*request);
        }
    }
    isApproved = false;
    if (socket) {
        socket->close(closeCode);
        socket.reset();
    }
    openDeadline.cancel();
    lifetimeDeadline.cancel();
    stopped = true;
}

void WebRemoteRelayClient::Core::send(WebRemoteWireMessage message) {
    if (!socket || stopped) {
        return;
    }
    socket->send(encodeWebRemoteWireMessage(message),
                 guarded([](Core& self, WebSocketId id, const std::optional<std::string>& error) {
                     // A failed send ends the whole session, but only if it belongs to the present
                     // socket.
                     if (error && self.isCurrent(id)) {
                         self.fail(web_failure::sendFailed);
                     }
                 }));
}

void WebRemoteRelayClient::Core::requestReceive() {
    if (!socket || stopped) {
        return;
    }
    socket->receive(
        guarded([](Core& self, WebSocketId id, std::optional<WebSocketMessage> message,
                   const std::string& error) { self.received(id, std::move(message), error); }));
}

void WebRemoteRelayClient::Core::received(WebSocketId id, std::optional<WebSocketMessage> message,
                                          const std::string&) {
    if (!isCurrent(id)) {
        return;
    }
    if (!message) {
        fail(web_failure::receiveFailed);
        return;
    }
    // Audio outside an active voice session is dropped, as is a frame that does not parse; neither
    // ends the connection. Text that does not decode or has another protocol version is likewise
    // passed over in silence.
    if (message->kind == WebSocketMessage::Kind::binary) {
        if (isVoiceActive) {
            if (auto frame = parseWebRemoteAudioFrame(message->data)) {
                audioJitterBuffer.insert(std::move(frame->samples), frame->sequence);
            }
        }
    } else if (const auto decoded = decodeWebRemoteWireMessage(message->data);
               decoded && decoded->protocolVersion == kWebRemoteProtocolVersion) {
        handle(*decoded);
    }
    // Asked for only after the message has been dealt with, which keeps one receive outstanding
    // and messages in order. If handling it ended the session, requestReceive sees stopped and the
    // loop ends here.
    requestReceive();
}

// Makes the completion the owner calls after a command or button event. Success sends nothing; a
// refusal is answered with an error, and only on the socket the event came from, so a new session
// never gets the answer to an old command.
Done WebRemoteRelayClient::Core::doneFor(WebSocketId id) {
    return [weak = weak_from_this(), id](bool handled) {
        auto self = weak.lock();
        if (!self || handled) {
            return;
        }
        self->post([id](Core& core) {
            if (core.isCurrent(id)) {
                core.send(errorMessage(web_error::commandUnavailable));
            }
        });
    };
}

// Acts on one decoded message according to its type; an unknown type matches no branch and is
// ignored.
void WebRemoteRelayClient::Core::handle(const WebRemoteWireMessage& message) {
    namespace type = web_message;
    const std::string& kind = message.type;
    if (kind == type::sessionCreated) {
        isApproved = false;
        // Both the address and the code are required, and lacking either ends the session. An
        // unusable expiry does not: the state is then published without one.
        if (!message.joinURL || !isAbsoluteURL(*message.joinURL) || !message.pairingCode) {
            fail(web_failure::invalidSession);
            return;
        }
        joinURL = message.joinURL;
        pairingCode = message.pairingCode;
        publishState(WebRemoteSessionState::WaitingForPhone{*joinURL, *pairingCode,
                                                            parseExpiry(message.expiresAt)});
    } else if (kind == type::sessionPendingApproval) {
        // A code in the message takes precedence for this request, but the stored one stays as it
        // was. Without an earlier joinURL, any code or a device name the request is ignored.
        const auto code = message.pairingCode ? message.pairingCode : pairingCode;
        if (!joinURL || !code || !message.deviceName) {
            return;
        }
        isApproved = false;
        // A newer request replaces the open one: the owner closes the old prompt.
        if (const auto previous = std::exchange(pendingApproval, std::nullopt)) {
            if (callbacks.onApprovalCancelled) {
                callbacks.onApprovalCancelled(*previous);
            }
        }
        const ApprovalRequest request{
            .id = nextApprovalRequestId(), .deviceName = *message.deviceName, .pairingCode = *code};
        // Recorded before the owner is asked, so that its answer finds the id it has to match.
        pendingApproval = request.id;
        publishState(WebRemoteSessionState::AwaitingApproval{*joinURL, *code, request.deviceName});
        if (callbacks.onApprovalRequested) {
            callbacks.onApprovalRequested(request, [weak = weak_from_this(),
                                                    id = request.id](bool approved) {
                if (auto self = weak.lock()) {
                    self->post([id, approved](Core& core) { core.resolveApproval(id, approved); });
                }
            });
        }
    } else if (kind == type::sessionReady) {
        publishState(WebRemoteSessionState::Connected{
            message.deviceName.value_or(std::string(kWebDefaultDeviceName))});
    } else if (kind == type::command) {
        if (!isApproved) {
            return;
        }
        // A missing command and a name that is no RemoteButton both end up empty and get the same
        // error answer.
        const auto button =
            message.command ? core::fromRawValue<RemoteButton>(*message.command) : std::nullopt;
        if (!button) {
            send(errorMessage(web_error::invalidCommand));
        } else if (callbacks.onCommand) {
            callbacks.onCommand(*button, doneFor(socketId));
        }
    } else if (kind == type::buttonEvent) {
        if (!isApproved) {
            return;
        }
        const auto button =
            message.command ? core::fromRawValue<RemoteButton>(*message.command) : std::nullopt;
        const auto phase = message.buttonPhase
                               ? core::fromRawValue<RemoteButtonPhase>(*message.buttonPhase)
                               : std::nullopt;
        if (!button || !phase) {
            send(errorMessage(web_error::invalidButtonEvent));
        } else if (callbacks.onButtonEvent) {
            callbacks.onButtonEvent(*button, *phase, doneFor(socketId));
        }
    } else if (kind == type::voiceStart) {
        if (!isApproved) {
            return;
        }
        // A second start while one is pending or active is refused without disturbing the first.
        if (isVoiceActive || voiceStartPending || !callbacks.onVoiceStart) {
            send(errorMessage(web_error::voiceUnavailable));
            return;
        }
        const auto token = ++voiceStartTokens;
        voiceStartPending = token;
        callbacks.onVoiceStart([weak = weak_from_this(), token](bool started) {
            if (auto self = weak.lock()) {
                self->post([token, started](Core& core) { core.finishVoiceStart(token, started); });
            }
        });
    } else if (kind == type::voiceStop) {
        // Three cases: a start still unanswered is withdrawn, an active voice with an empty buffer
        // ends now, and one with buffered frames is left for the ticks to play out.
        if (voiceStartPending) {
            finishVoice();
        } else if (!isVoiceActive) {
            return;
        } else if (audioJitterBuffer.frames.empty()) {
            finishVoice();
        } else {
            voiceStopPending = true;
        }
    } else if (kind == type::heartbeat) {
        // Milliseconds since the clock's epoch as a floating-point number, so 1.5 seconds becomes
        // 1500.0.
        const auto now =
            std::chrono::duration<double, std::milli>(queue().clock().now().time_since_epoch());
        send({.type = std::string(type::heartbeat), .timestamp = now.count()});
    } else if (kind == type::error) {
        // The member is optional, and a missing value does not equal true, so an error that leaves
        // it out ends the session. A recoverable one ends only the voice.
        if (message.recoverable == true) {
            finishVoice();
        } else {
            fail(message.detail ? std::string_view(*message.detail) : web_failure::relayError);
        }
    } else if (kind == type::sessionClose) {
        // The end of the session by the other side is also reported as Failed, with its reason as
        // the text when it gives one.
        fail(message.reason ? std::string_view(*message.reason) : web_failure::sessionEnded);
    }
}

void WebRemoteRelayClient::Core::resolveApproval(ApprovalRequestId id, bool approved) {
    // An empty pendingApproval also differs from any id, so a second answer to the same request is
    // dropped. If request 6 replaced request 5, a late answer to 5 changes nothing.
    if (stopped || pendingApproval != id) {
        return;
    }
    pendingApproval.reset();
    if (approved) {
        isApproved = true;
        send({.type = std::string(web_message::sessionApprove)});
    } else {
        // The denial must go out before fail closes the socket and makes send a no-op.
        send({.type = std::string(web_message::sessionDeny)});
        fail(web_failure::denied);
    }
}

void WebRemoteRelayClient::Core::finishVoiceStart(std::uint64_t token, bool started) {
    // Stopped, or ended by a stop meanwhile (which already called onVoiceStop): nothing starts.
    if (stopped || voiceStartPending != token) {
        return;
    }
    voiceStartPending.reset();
    if (started) {
        isVoiceActive = true;
        voiceStopPending = false;
        // The buffer is emptied before the first tick is armed and before the phone is told it may
        // talk, so no frame of an earlier voice session is played.
        audioJitterBuffer.reset();
        startAudioTimer();
        send({.type = std::string(web_message::voiceReady)});
    } else {
        send(errorMessage(web_error::voiceUnavailable));
    }
}

void WebRemoteRelayClient::Core::startAudioTimer() {
    audioTimer.cancel();
    ++audioGeneration;
    // With the count at zero, the first tick falls one playoutInterval after this moment.
    audioOrigin = queue().clock().monotonicNow();
    audioTicks = 0;
    armAudioTick();
}

// Ticks keep to a fixed cadence from the start of the voice session, so a late tick does not
// delay the ones after it; after a long stall the cadence starts afresh instead of catching up.
void WebRemoteRelayClient::Core::armAudioTick() {
    const auto now = queue().clock().monotonicNow();
    ++audioTicks;
    // Taking a 10 ms interval and an origin of 0, the third tick is due at 30. Armed at 24 it
    // waits 6 ms; armed at 34 it is 4 ms late and runs at once, and the fourth is still due at 40.
    // Armed at 45 it is more than one interval late, so the origin moves to 45 and the tick to 55.
    auto due = audioOrigin + playoutInterval * static_cast<std::int64_t>(audioTicks);
    if (now - due > playoutInterval) {
        audioOrigin = now;
        audioTicks = 1;
        due = now + playoutInterval;
    }
    // Guards against a tick that was armed for an earlier voice session and still runs after that
    // session has ended.
    const auto generation = audioGeneration;
    audioTimer =
        core::ScheduledTask(queue(), queue().postAfter(std::max(due - now, core::Duration::zero()),
                                                       guarded([generation](Core& self) {
                                                           if (generation == self.audioGeneration) {
                                                               self.audioTimerFired();
                                                           }
                                                       })));
}

void WebRemoteRelayClient::Core::audioTimerFired() {
    if (!isVoiceActive) {
        return;
    }
    if (auto frame = audioJitterBuffer.nextFrame(voiceStopPending)) {
        // Armed before the owner gets the frame, so the wait is worked out from when this tick ran
        // and not from when onAudio returns.
        armAudioTick();
        if (callbacks.onAudio) {
            callbacks.onAudio(*frame);
        }
    } else if (voiceStopPending) {
        finishVoice();
    } else {
        armAudioTick();  // an underrun: wait for the next frame
    }
}

// Ends the voice in whichever stage it is and calls onVoiceStop once; with no voice it does
// nothing, so callers need not check. A pending and an active voice never coexist: a start is
// refused while one is active, and finishVoiceStart clears the pending token before it sets the
// active flag.
void WebRemoteRelayClient::Core::finishVoice() {
    if (voiceStartPending) {
        voiceStartPending.reset();
        if (callbacks.onVoiceStop) {
            callbacks.onVoiceStop();
        }
        return;
    }
    if (!isVoiceActive) {
        return;
    }
    isVoiceActive = false;
    voiceStopPending = false;
    ++audioGeneration;
    audioTimer.cancel();
    audioJitterBuffer.reset();
    if (callbacks.onVoiceStop) {
        callbacks.onVoiceStop();
    }
}

WebRemoteRelayClient::WebRemoteRelayClient(Environment environment)
    : core_(std::make_shared<Core>(environment)) {}

WebRemoteRelayClient::~WebRemoteRelayClient() = default;

// Assigned in place rather than posted, while Core reads the callbacks on its queue, so it must
// not run at the same time as work there.
void WebRemoteRelayClient::setCallbacks(RemoteTransportCallbacks callbacks) {
    core_->callbacks = std::move(callbacks);
}

void WebRemoteRelayClient::setStateHandler(StateHandler handler) {
    core_->onStateChange = std::move(handler);
}

void WebRemoteRelayClient::start(WebRemoteStart start) {
    // The task is mutable so that it can move the captured values on into Core::start.
    core_->post([start = std::move(start)](Core& core) mutable { core.start(std::move(start)); });
}

void WebRemoteRelayClient::stop() {
    core_->post([](Core& core) { core.stop(); });
}

void WebRemoteRelayClient::updateButtonTitles(ButtonTitles titles) {
    core_->post([titles = std::move(titles)](Core& core) mutable {
        core.updateButtonTitles(std::move(titles));
    });
}

}  // namespace farvox::transports
