/*
 * Runs the computer's end of a watch remote over Bluetooth LE, as the peripheral a watch writes to
 * and is notified by. Starting creates the peripheral; once it is powered on, the service is added
 * and then advertised. A hello opens a session for one central and asks the owner for approval;
 * until that is given, commands and audio are dropped. Afterwards buttons and decoded voice go to
 * the owner's callbacks, while replies pass through one list of pending notifications. Core holds
 * this state for use on the work queue, and late answers are matched by request id or generation.
 */
#include "remote-transports/WatchBluetoothRemoteServer.h"

#include <cstdio>
#include <deque>
#include <map>
#include <utility>

#include "platform/core/Crypto.h"
#include "remote-transports/WatchBluetoothProtocol.h"

namespace farvox::transports {

namespace {

// A frame whose chunks are still arriving.
struct AudioFrame {
    // Both values come from the first chunk to arrive; a later chunk of the frame that disagrees
    // with either is dropped.
    std::uint8_t chunkCount = 0;
    std::uint16_t sampleCount = 0;
    // Keyed by chunk index, so chunks may come in any order, and a repeated one replaces its
    // earlier copy instead of counting twice.
    std::map<int, std::string> chunks;
    // When its first chunk came, to find the oldest.
    std::uint64_t arrival = 0;
};

std::string flag(bool value) {
    return value ? "true" : "false";
}

// Two decimal digits, uniformly from the system's secure random source.
std::string randomPairingCode() {
    for (;;) {
        const auto byte = static_cast<std::uint8_t>(core::randomBytes(1).front());
        // Bytes from 200 up are drawn again to keep the codes equally likely: 0 to 199 holds each
        // remainder exactly twice, while 200 to 255 would give 00 to 55 a third chance. A byte of
        // 107 becomes "07".
        if (byte < 200) {
            char code[3];
            std::snprintf(code, sizeof code, "%02d", byte % 100);
            return code;
        }
    }
}

bool sameUUID(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        // Folds ASCII letters only, which is enough for hexadecimal digits, so a UUID reported in
        // lower case still matches the upper-case constants.
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) {
            return false;
        }
    }
    return true;
}

}  // namespace

// Held through a shared pointer so that callbacks and queued steps can keep weak ones: work that
// arrives after the server is gone finds nothing to lock and does nothing.
struct WatchBluetoothRemoteServer::Core : std::enable_shared_from_this<Core> {
    explicit Core(Environment environment) : env(std::move(environment)) {}

    Environment env;
    RemoteTransportCallbacks callbacks;
    std::unique_ptr<BluetoothPeripheral> manager;
    // The service's characteristics exist (added or being added).
    bool hasCharacteristics = false;
    // The central that last subscribed to notifications. It is tracked apart from the session
    // because either can come first: a reset session keeps the subscription, so a new hello on it
    // can still be answered.
    std::optional<BluetoothCentralId> subscribedCentral;
    // Set by the hello; from then until the reset, writes from other centrals are skipped.
    std::optional<BluetoothCentralId> sessionCentral;
    bool approved = false;
    // What the owner was last told, so that connection changes are reported in pairs and never
    // twice in a row.
    bool reportedConnectionState = false;
    // True from the first hello until the session is reset, and so still true after approval; it
    // is what blocks a second hello.
    bool requestedApproval = false;
    bool voiceActive = false;
    bool voiceStartPending = false;
    // Raised by each start, stop and reset. An answer to a voice start counts only while it
    // carries the current number.
    std::uint64_t voiceStartGeneration = 0;
    // The request shown to the owner, until it is decided or voided.
    std::optional<ApprovalRequestId> pendingRequest;
    std::optional<std::string> pendingPairingCode;
    ButtonTitles buttonTitles;
    std::map<std::uint16_t, AudioFrame> audioFrames;
    // Only ever grows, and is used just to compare ages; frame ids cannot serve for that because
    // they are 16 bits wide and may wrap.
    std::uint64_t frameArrivals = 0;
    // Encoded messages in sending order. They wait here while nobody is subscribed or the
    // peripheral takes no more.
    std::deque<std::string> pendingNotifications;
    std::int64_t audioPacketCount = 0;
    std::int64_t audioPacketByteCount = 0;
    std::int64_t audioFrameCount = 0;
    std::int64_t audioDecodeFailureCount = 0;
    std::int64_t audioDroppedInactiveCount = 0;
    std::int64_t audioMetadataMismatchCount = 0;
    WatchBluetoothAudioSignalMetrics audioSignalMetrics;

    void log(const std::string& line) { env.logger.log(line); }
    // Runs `work` as a later step on the queue, while the server lives.
    void later(core::Task work) {
        // The lock holds the server for the whole of the work, which is why callers may capture a
        // raw pointer to it inside.
        env.queue.post([weak = weak_from_this(), work = std::move(work)] {
            if (auto self = weak.lock()) {
                work();
            }
        });
    }

    void start();
    void stop();
    void updateButtonTitles(ButtonTitles titles);
    void handleStateUpdate(BluetoothPeripheralState state);
    void addService();
    void handleServiceAdded(const std::string& uuid, const std::optional<std::string>& error);
    void handleAdvertisingStarted(const std::optional<std::string>& error);
    void handleWrites(const std::vector<BluetoothWriteRequest>& requests);
    void handleSubscribe(const BluetoothCentralId& central, const std::string& characteristic);
    void handleUnsubscribe(const BluetoothCentralId& central, const std::string& characteristic);
    void handle(const WatchBluetoothMessage& message, const BluetoothCentralId& central);
    void handleHello(const WatchBluetoothMessage& message, const BluetoothCentralId& central);
    void handleAudioChunk(const WatchBluetoothAudioChunk& chunk);
    void dropOldestFrameIfFull(std::uint16_t arriving);
    void decide(ApprovalRequestId request, bool approve);
    void approve();
    void deny();
    void sendReady();
    void sendError(std::string_view detail);
    void startVoice();
    void stopVoice();
    void applyVoiceStartResult(RemoteVoiceStartResult result, std::uint64_t generation);
    void resetAudioStatistics();
    std::string audioFields() const;
    void logAudioSummary(const std::string& reason);
    void resetSession(bool reportState);
    void notify(const WatchBluetoothMessage& message);
    void enqueue(std::string bytes);
    void flushPendingNotifications();
    Done refusalNotice(std::string_view detail);
};

WatchBluetoothRemoteServer::WatchBluetoothRemoteServer(Environment environment)
    : core_(std::make_shared<Core>(std::move(environment))) {}

// Destruction by itself does not run stop(), and a stop still waiting in the queue then finds no
// server. An owner who wants the closing callbacks has to let that step run first.
WatchBluetoothRemoteServer::~WatchBluetoothRemoteServer() = default;

void WatchBluetoothRemoteServer::setCallbacks(RemoteTransportCallbacks callbacks) {
    // Assigned at once, not posted, so call it before start() or on the queue; otherwise it could
    // change the callbacks while a step is using them. Any callback may be left empty.
    core_->callbacks = std::move(callbacks);
}

void WatchBluetoothRemoteServer::start() {
    core_->env.queue.post([weak = std::weak_ptr<Core>(core_)] {
        if (auto self = weak.lock()) {
            self->start();
        }
    });
}

void WatchBluetoothRemoteServer::stop() {
    core_->env.queue.post([weak = std::weak_ptr<Core>(core_)] {
        if (auto self = weak.lock()) {
            self->stop();
        }
    });
}

void WatchBluetoothRemoteServer::updateButtonTitles(ButtonTitles titles) {
    core_->env.queue.post(
        [weak = std::weak_ptr<Core>(core_), titles = std::move(titles)]() mutable {
            if (auto self = weak.lock()) {
                self->updateButtonTitles(std::move(titles));
            }
        });
}

// MARK: - Running

void WatchBluetoothRemoteServer::Core::start() {
    // A second start is ignored, so the running peripheral and its session are kept.
    if (manager) {
        return;
    }
    const std::weak_ptr<Core> weak = weak_from_this();
    // Every event but the writes becomes a step of its own on the queue.
    BluetoothPeripheral::Handlers handlers{
        .onStateUpdate =
            [weak](BluetoothPeripheralState state) {
                if (auto self = weak.lock()) {
                    self->later([self = self.get(), state] { self->handleStateUpdate(state); });
                }
            },
        .onServiceAdded =
            [weak](const std::string& uuid, std::optional<std::string> error) {
                if (auto self = weak.lock()) {
                    self->later([self = self.get(), uuid, error] {
                        self->handleServiceAdded(uuid, error);
                    });
                }
            },
        .onAdvertisingStarted =
            [weak](std::optional<std::string> error) {
                if (auto self = weak.lock()) {
                    self->later(
                        [self = self.get(), error] { self->handleAdvertisingStarted(error); });
                }
            },
        .onWrites =
            [weak](std::vector<BluetoothWriteRequest> requests) {
                // Handled before the handler returns, so this event must be delivered where Core's
                // state may be touched. Messages are thus acted on in the order written, and their
                // replies are posted as later steps.
                if (auto self = weak.lock()) {
                    self->handleWrites(requests);
                }
            },
        .onSubscribe =
            [weak](const BluetoothCentralId& central, const std::string& characteristic) {
                if (auto self = weak.lock()) {
                    self->later([self = self.get(), central, characteristic] {
                        self->handleSubscribe(central, characteristic);
                    });
                }
            },
        .onUnsubscribe =
            [weak](const BluetoothCentralId& central, const std::string& characteristic) {
                if (auto self = weak.lock()) {
                    self->later([self = self.get(), central, characteristic] {
                        self->handleUnsubscribe(central, characteristic);
                    });
                }
            },
        .onReadyToUpdateSubscribers =
            [weak] {
                if (auto self = weak.lock()) {
                    self->later([self = self.get()] { self->flushPendingNotifications(); });
                }
            },
    };
    manager = env.peripherals.makePeripheral(std::move(handlers));
    log("WATCH BLE starting");
}

void WatchBluetoothRemoteServer::Core::stop() {
    if (manager) {
        manager->stopAdvertising();
        manager->removeAllServices();
    }
    // Later steps may still run after this, which is why the event handlers test for a missing
    // manager.
    manager.reset();
    hasCharacteristics = false;
    subscribedCentral.reset();
    pendingNotifications.clear();
    // With false the owner gets no cancellation for an open approval request, but is still told
    // about a lost connection, a button reset and the end of voice.
    resetSession(false);
    log("WATCH BLE stopped");
}

void WatchBluetoothRemoteServer::Core::updateButtonTitles(ButtonTitles titles) {
    // Kept even without an approved watch, so that the next "ready" carries the newest titles.
    buttonTitles = std::move(titles);
    if (approved) {
        sendReady();
    }
}

// MARK: - The peripheral's events

void WatchBluetoothRemoteServer::Core::handleStateUpdate(BluetoothPeripheralState state) {
    log("WATCH BLE state=" + std::to_string(static_cast<int>(state)));
    if (state == BluetoothPeripheralState::poweredOn) {
        addService();
        return;
    }
    // Clearing this lets the next power-on add the service again; left true, addService would
    // return early and nothing would be advertised.
    hasCharacteristics = false;
    subscribedCentral.reset();
    resetSession(true);
}

void WatchBluetoothRemoteServer::Core::addService() {
    // The state is asked for again because the event was queued: by now the server may have
    // stopped or Bluetooth may have been switched off.
    if (!manager || manager->state() != BluetoothPeripheralState::poweredOn || hasCharacteristics) {
        return;
    }
    // Set before the result is known, so that a second power-on event does not add the service
    // twice. A failure in handleServiceAdded takes it back.
    hasCharacteristics = true;
    manager->addService({
        .uuid = std::string(WatchBluetoothProtocol::serviceUUID),
        .primary = true,
        .characteristics =
            {
                {.uuid = std::string(WatchBluetoothProtocol::writeCharacteristicUUID),
                 .properties = gatt_property::write | gatt_property::writeWithoutResponse,
                 .writeable = true},
                {.uuid = std::string(WatchBluetoothProtocol::notifyCharacteristicUUID),
                 .properties = gatt_property::notify,
                 .readable = true},
            },
    });
    log("WATCH BLE service_add_requested");
}

void WatchBluetoothRemoteServer::Core::handleServiceAdded(const std::string& uuid,
                                                          const std::optional<std::string>& error) {
    if (!sameUUID(uuid, WatchBluetoothProtocol::serviceUUID) || !manager) {
        return;
    }
    if (error) {
        log("WATCH BLE service_add_failed error=" + *error);
        hasCharacteristics = false;
        return;
    }
    // Advertising waits for the service to be added, so a watch that connects can find the
    // characteristics.
    manager->startAdvertising(std::string(WatchBluetoothProtocol::localName),
                              {std::string(WatchBluetoothProtocol::serviceUUID)});
    log("WATCH BLE advertising_requested");
}

void WatchBluetoothRemoteServer::Core::handleAdvertisingStarted(
    const std::optional<std::string>& error) {
    log(error ? "WATCH BLE advertising_failed error=" + *error : "WATCH BLE advertising");
}

void WatchBluetoothRemoteServer::Core::handleWrites(
    const std::vector<BluetoothWriteRequest>& requests) {
    if (requests.empty()) {
        return;
    }
    for (const auto& request : requests) {
        // Tested anew for each request, because a hello earlier in the same batch may just have
        // opened the session. Before any hello, every central gets through, but only a hello has
        // an effect then.
        if (sessionCentral && request.central != *sessionCentral) {
            continue;
        }
        if (!request.value) {
            continue;
        }
        const std::string& value = *request.value;
        // No attribute value is longer; a longer one is no value of this protocol.
        if (value.size() > WatchBluetoothProtocol::maximumWriteValueSize) {
            log("WATCH BLE rejected invalid packet bytes=" + std::to_string(value.size()));
        } else if (const auto chunk = WatchBluetoothAudioChunk::decode(value)) {
            handleAudioChunk(*chunk);
        } else if (const auto message = decodeWatchBluetoothMessage(value)) {
            handle(*message, request.central);
        } else {
            log("WATCH BLE rejected invalid packet bytes=" + std::to_string(value.size()));
        }
    }
    if (requests.size() > 1) {
        log("WATCH BLE write_batch requests=" + std::to_string(requests.size()));
    }
}

void WatchBluetoothRemoteServer::Core::handleSubscribe(const BluetoothCentralId& central,
                                                       const std::string& characteristic) {
    if (!sameUUID(characteristic, WatchBluetoothProtocol::notifyCharacteristicUUID)) {
        return;
    }
    subscribedCentral = central;
    // A watch that subscribes after its approval would otherwise have to wait for the next change
    // of titles to get a "ready".
    if (approved) {
        sendReady();
    }
    // Sends what gathered before the subscription, such as a "helloAck". The "ready" above is only
    // posted, so it joins the list behind these.
    flushPendingNotifications();
    log("WATCH BLE subscribed");
}

void WatchBluetoothRemoteServer::Core::handleUnsubscribe(const BluetoothCentralId& central,
                                                         const std::string& characteristic) {
    // Only the current subscriber can end the session this way; one that a later subscriber has
    // replaced is ignored.
    if (!sameUUID(characteristic, WatchBluetoothProtocol::notifyCharacteristicUUID) ||
        subscribedCentral != central) {
        return;
    }
    subscribedCentral.reset();
    resetSession(true);
    log("WATCH BLE unsubscribed");
}

// MARK: - Messages

void WatchBluetoothRemoteServer::Core::handle(const WatchBluetoothMessage& message,
                                              const BluetoothCentralId& central) {
    // Hello comes before the approval test because it is the message that leads to approval.
    if (message.type == watch_message::hello) {
        handleHello(message, central);
        return;
    }
    if (!approved) {
        return;
    }
    if (message.type == watch_message::command) {
        // A missing or unknown button name is dropped without an error to the watch. "error" is
        // sent only when the owner's callback reports that it did not handle the button.
        const auto button = core::fromRawValue<RemoteButton>(message.command.value_or(""));
        if (!button || !callbacks.onCommand) {
            return;
        }
        callbacks.onCommand(*button, refusalNotice(watch_error::command));
    } else if (message.type == watch_message::buttonEvent) {
        const auto button = core::fromRawValue<RemoteButton>(message.command.value_or(""));
        const auto phase = core::fromRawValue<RemoteButtonPhase>(message.buttonPhase.value_or(""));
        if (!button || !phase || !callbacks.onButtonEvent) {
            return;
        }
        callbacks.onButtonEvent(*button, *phase, refusalNotice(watch_error::button));
    } else if (message.type == watch_message::voiceStart) {
        startVoice();
    } else if (message.type == watch_message::voiceStop) {
        stopVoice();
    }
}

void WatchBluetoothRemoteServer::Core::handleHello(const WatchBluetoothMessage& message,
                                                   const BluetoothCentralId& central) {
    if (requestedApproval) {
        return;  // a new handshake only after the session was reset
    }
    // Set before anything is sent or asked, so that a repeated hello can neither change the code
    // nor put a second request before the owner.
    requestedApproval = true;
    sessionCentral = central;
    pendingPairingCode = randomPairingCode();
    // The watch and the owner's request get the same code, so a person can compare the two.
    notify({.type = std::string(watch_message::helloAck),
            .appVersion = env.appVersion,
            .capabilities = watchCapabilities(),
            .pairingCode = pendingPairingCode});
    if (!callbacks.onApprovalRequested) {
        return;  // the session waits
    }
    // The hello's key is unsigned, so it proves nothing and is not passed on as an identity.
    const ApprovalRequest request{
        .id = nextApprovalRequestId(),
        .deviceName =
            message.deviceName.value_or(std::string(WatchBluetoothProtocol::defaultWatchName)),
        .pairingCode = pendingPairingCode.value_or("00"),
        .identityFingerprint = std::nullopt,
    };
    // Stored before the owner is asked, so that any answer finds an id to match.
    pendingRequest = request.id;
    callbacks.onApprovalRequested(
        request, [weak = weak_from_this(), &queue = env.queue, id = request.id](bool approve) {
            // The answer may come late or from another thread, so it is posted with its id for
            // decide() to check. The queue is captured by reference and must outlive every answer
            // still to come.
            queue.post([weak, id, approve] {
                if (auto self = weak.lock()) {
                    self->decide(id, approve);
                }
            });
        });
}

// MARK: - Approval

void WatchBluetoothRemoteServer::Core::decide(ApprovalRequestId request, bool approveIt) {
    // A decision for a request of an earlier session does nothing, even when a new hello has
    // opened another session since.
    if (pendingRequest != request) {
        return;
    }
    // Cleared first: deny() resets the session, which would otherwise report the request just
    // decided as cancelled. It also makes a second answer to the same request do nothing.
    pendingRequest.reset();
    if (approveIt) {
        approve();
    } else {
        deny();
    }
}

void WatchBluetoothRemoteServer::Core::approve() {
    if (!requestedApproval) {
        return;
    }
    approved = true;
    // The code has served its purpose once the owner has agreed.
    pendingPairingCode.reset();
    sendReady();
    // Tells the owner only on a real change, so approving cannot report the same connection twice.
    if (approved != reportedConnectionState) {
        reportedConnectionState = approved;
        if (callbacks.onConnectionStateChange) {
            callbacks.onConnectionStateChange(true);
        }
    }
    log("WATCH BLE approved");
}

void WatchBluetoothRemoteServer::Core::deny() {
    if (!requestedApproval) {
        return;
    }
    // The message survives the reset on the next line, which empties the pending list, because
    // notify() adds it in a later step. The subscription is kept too, so it can still be
    // delivered.
    notify({.type = std::string(watch_message::denied)});
    resetSession(true);
    log("WATCH BLE denied");
}

void WatchBluetoothRemoteServer::Core::sendReady() {
    if (!approved) {
        return;
    }
    notify({.type = std::string(watch_message::ready),
            .deviceName = env.macName,
            .appVersion = env.appVersion,
            .buttonTitles = buttonTitles,
            .capabilities = watchCapabilities()});
}

void WatchBluetoothRemoteServer::Core::sendError(std::string_view detail) {
    notify({.type = std::string(watch_message::error), .detail = std::string(detail)});
}

// MARK: - Voice

void WatchBluetoothRemoteServer::Core::startVoice() {
    // A start still waiting for its answer counts as busy as well, so at most one request to the
    // owner is current.
    if (voiceActive || voiceStartPending) {
        sendError(watch_error::voiceBusy);
        return;
    }
    // With numbers: a start takes 5, a stop raises it to 6 and a new start takes 7. The late
    // answer for 5 finds a start pending, but 5 is not 7, so it is ignored.
    const std::uint64_t generation = ++voiceStartGeneration;
    voiceStartPending = true;
    askVoiceStart(callbacks, [weak = weak_from_this(), &queue = env.queue,
                              generation](RemoteVoiceStartResult result) {
        queue.post([weak, result, generation] {
            if (auto self = weak.lock()) {
                self->applyVoiceStartResult(result, generation);
            }
        });
    });
}

void WatchBluetoothRemoteServer::Core::stopVoice() {
    // Voids an answer still on its way, which could otherwise turn voice on after the watch had
    // stopped it.
    ++voiceStartGeneration;
    voiceStartPending = false;
    // Logged before the frames are cleared, so that pending_frames still counts the unfinished
    // ones.
    logAudioSummary("voice_stop");
    voiceActive = false;
    audioFrames.clear();
    // Called even when no voice was active or pending, so the owner must accept a stop without a
    // start before it.
    if (callbacks.onVoiceStop) {
        callbacks.onVoiceStop();
    }
}

void WatchBluetoothRemoteServer::Core::applyVoiceStartResult(RemoteVoiceStartResult result,
                                                             std::uint64_t generation) {
    if (!approved || !voiceStartPending || generation != voiceStartGeneration) {
        return;
    }
    voiceStartPending = false;
    switch (result) {
        case RemoteVoiceStartResult::busy:
            sendError(watch_error::voiceBusy);
            return;
        case RemoteVoiceStartResult::unavailable:
            sendError(watch_error::voiceOutputUnavailable);
            return;
        case RemoteVoiceStartResult::started:
            // The counters are cleared here and not at the stop, so they stay readable for the
            // summaries in between. Chunks dropped before this point are forgotten, and the next
            // inactive drop is logged again.
            resetAudioStatistics();
            voiceActive = true;
            // Sent only after voiceActive is set, so chunks the watch writes in response are
            // accepted.
            notify({.type = std::string(watch_message::voiceReady)});
            return;
    }
}

void WatchBluetoothRemoteServer::Core::resetAudioStatistics() {
    audioFrames.clear();
    audioPacketCount = 0;
    audioPacketByteCount = 0;
    audioFrameCount = 0;
    audioDecodeFailureCount = 0;
    audioDroppedInactiveCount = 0;
    audioMetadataMismatchCount = 0;
    audioSignalMetrics = {};
}

void WatchBluetoothRemoteServer::Core::handleAudioChunk(const WatchBluetoothAudioChunk& chunk) {
    if (!approved || !voiceActive) {
        // Only the first drop is logged, since a watch that goes on talking would otherwise fill
        // the log; the rest show up as a number in the summary.
        if (++audioDroppedInactiveCount == 1) {
            log("WATCH BLE AUDIO dropped reason=inactive frame=" + std::to_string(chunk.frameID) +
                " approved=" + flag(approved) + " voice_active=" + flag(voiceActive));
        }
        return;
    }
    ++audioPacketCount;
    // Counts the size on the wire: a full chunk adds 152 + 9 = 161 bytes. Chunks rejected below
    // for their metadata are included.
    audioPacketByteCount += static_cast<std::int64_t>(chunk.payload.size() +
                                                      WatchBluetoothProtocol::audioChunkHeaderSize);
    auto pending = audioFrames.find(chunk.frameID);
    // The chunk is dropped but the frame it clashes with stays, and can still be completed by
    // chunks that match its first one.
    if (pending != audioFrames.end() && (pending->second.chunkCount != chunk.chunkCount ||
                                         pending->second.sampleCount != chunk.sampleCount)) {
        ++audioMetadataMismatchCount;
        log("WATCH BLE AUDIO dropped reason=metadata frame=" + std::to_string(chunk.frameID) +
            " chunk=" + std::to_string(chunk.chunkIndex) + "/" + std::to_string(chunk.chunkCount) +
            " samples=" + std::to_string(chunk.sampleCount));
        return;
    }
    if (pending == audioFrames.end()) {
        // Room is made before the insertion, so the limit on unfinished frames holds at all times.
        dropOldestFrameIfFull(chunk.frameID);
        pending = audioFrames
                      .emplace(chunk.frameID, AudioFrame{.chunkCount = chunk.chunkCount,
                                                         .sampleCount = chunk.sampleCount,
                                                         .arrival = frameArrivals++})
                      .first;
    }
    AudioFrame& frame = pending->second;
    frame.chunks[chunk.chunkIndex] = chunk.payload;
    // Decoding has ensured that each index is below the count, so as many distinct indexes as the
    // count means that none is missing: a count of 3 needs 0, 1 and 2.
    if (frame.chunks.size() < frame.chunkCount) {
        return;
    }
    std::string block;
    // The map iterates by ascending index, which puts the block together in order whatever the
    // order of arrival.
    for (const auto& [index, payload] : frame.chunks) {
        block += payload;
    }
    // Copied out because erasing the entry destroys the frame. It is removed before decoding, so a
    // bad block does not keep its place in the map.
    const std::uint16_t sampleCount = frame.sampleCount;
    audioFrames.erase(pending);
    const auto samples = WatchBluetoothADPCM::decode(block, sampleCount);
    // Reached when the block is shorter than its header or than the announced samples need, or
    // when the sample count is 0. Voice goes on with the next frame.
    if (!samples) {
        ++audioDecodeFailureCount;
        log("WATCH BLE AUDIO dropped reason=decode frame=" + std::to_string(chunk.frameID) +
            " compressed_bytes=" + std::to_string(block.size()) +
            " samples=" + std::to_string(sampleCount));
        return;
    }
    ++audioFrameCount;
    audioSignalMetrics.append(*samples);
    // Logs the first frame as a sign of life and then each twentieth, so 45 frames give three
    // lines: 1, 20 and 40.
    if (audioFrameCount == 1 || audioFrameCount % 20 == 0) {
        log("WATCH BLE AUDIO decoded frames=" + std::to_string(audioFrameCount) + audioFields());
    }
    // Frames are passed on as they become complete; their ids are not used to put them back in
    // order.
    if (callbacks.onAudio) {
        callbacks.onAudio(*samples);
    }
}

void WatchBluetoothRemoteServer::Core::dropOldestFrameIfFull(std::uint16_t arriving) {
    if (audioFrames.size() < maximumPendingFrames) {
        return;
    }
    // A plain scan for the lowest arrival number, because the map is sorted by frame id, not by
    // age. The limit is above zero or the map could be empty here.
    auto oldest = audioFrames.begin();
    for (auto it = audioFrames.begin(); it != audioFrames.end(); ++it) {
        if (it->second.arrival < oldest->second.arrival) {
            oldest = it;
        }
    }
    // Counted as a frame that failed to decode: it never will.
    ++audioDecodeFailureCount;
    log("WATCH BLE AUDIO dropped reason=incomplete frame=" + std::to_string(oldest->first) +
        " chunks=" + std::to_string(oldest->second.chunks.size()) + "/" +
        std::to_string(oldest->second.chunkCount) + " next_frame=" + std::to_string(arriving));
    audioFrames.erase(oldest);
}

std::string WatchBluetoothRemoteServer::Core::audioFields() const {
    return " packets=" + std::to_string(audioPacketCount) +
           " bytes=" + std::to_string(audioPacketByteCount) +
           " samples=" + std::to_string(audioSignalMetrics.sampleCount) +
           " nonzero=" + std::to_string(audioSignalMetrics.nonZeroSampleCount) +
           " peak=" + std::to_string(audioSignalMetrics.peak) +
           " rms=" + std::to_string(audioSignalMetrics.rms()) +
           " pending_frames=" + std::to_string(audioFrames.size());
}

void WatchBluetoothRemoteServer::Core::logAudioSummary(const std::string& reason) {
    log("WATCH BLE AUDIO summary reason=" + reason + " frames=" + std::to_string(audioFrameCount) +
        " packets=" + std::to_string(audioPacketCount) +
        " bytes=" + std::to_string(audioPacketByteCount) +
        " samples=" + std::to_string(audioSignalMetrics.sampleCount) +
        " nonzero=" + std::to_string(audioSignalMetrics.nonZeroSampleCount) +
        " peak=" + std::to_string(audioSignalMetrics.peak) +
        " rms=" + std::to_string(audioSignalMetrics.rms()) +
        " decode_failures=" + std::to_string(audioDecodeFailureCount) +
        " inactive_drops=" + std::to_string(audioDroppedInactiveCount) +
        " metadata_mismatches=" + std::to_string(audioMetadataMismatchCount) +
        " pending_frames=" + std::to_string(audioFrames.size()));
}

// MARK: - Session

void WatchBluetoothRemoteServer::Core::resetSession(bool reportState) {
    // Noted before the flags are cleared, because the owner is told only at the end. A start still
    // pending counts too, since the owner has already been asked to begin.
    const bool voiceEnds = voiceActive || voiceStartPending;
    if (voiceActive) {
        logAudioSummary("session_reset");
    }
    // A request that was already decided has no id left here, so it is not reported as cancelled.
    if (reportState && pendingRequest && callbacks.onApprovalCancelled) {
        callbacks.onApprovalCancelled(*pendingRequest);
    }
    pendingRequest.reset();
    approved = false;
    if (reportedConnectionState) {
        // Updated before the callback, so the flag already holds what the owner is being told.
        reportedConnectionState = false;
        if (callbacks.onConnectionStateChange) {
            callbacks.onConnectionStateChange(false);
        }
    }
    requestedApproval = false;
    // Any voice answer from the ended session now carries an old number and is ignored, even if a
    // new session starts voice at once.
    ++voiceStartGeneration;
    voiceStartPending = false;
    voiceActive = false;
    pendingPairingCode.reset();
    sessionCentral.reset();
    audioFrames.clear();
    // Messages meant for the old session must not reach the next watch. Those notify() has posted
    // but not yet added are not affected.
    pendingNotifications.clear();
    // Reported on every reset, whether or not a button was held, so the owner must accept it at
    // any time.
    if (callbacks.onButtonEventsReset) {
        callbacks.onButtonEventsReset();
    }
    if (voiceEnds && callbacks.onVoiceStop) {
        callbacks.onVoiceStop();
    }
}

// MARK: - Notifications

void WatchBluetoothRemoteServer::Core::notify(const WatchBluetoothMessage& message) {
    // Encoded now and sent later, so the message keeps the values it had at this call, and the
    // caller can finish changing the session first. The raw pointer holds because later() locks
    // the server.
    later([this, bytes = encodeWatchBluetoothMessage(message)]() mutable {
        enqueue(std::move(bytes));
    });
}

void WatchBluetoothRemoteServer::Core::enqueue(std::string bytes) {
    // When the list is full the newest message is dropped, and those already waiting keep their
    // place and order.
    if (pendingNotifications.size() >= maximumPendingNotifications) {
        log("WATCH BLE notification_dropped pending=" +
            std::to_string(pendingNotifications.size()));
        return;
    }
    pendingNotifications.push_back(std::move(bytes));
    flushPendingNotifications();
}

// The owner's done callback for a button: false sends "error" with `detail`. It may run on any
// thread: the message is encoded there and the server is only touched on its queue, so the
// server is never kept alive, or destroyed, off its queue.
Done WatchBluetoothRemoteServer::Core::refusalNotice(std::string_view detail) {
    return [weak = weak_from_this(), &queue = env.queue,
            message = WatchBluetoothMessage{.type = std::string(watch_message::error),
                                            .detail = std::string(detail)}](bool handled) {
        if (handled) {
            return;
        }
        // Goes straight to enqueue(), as this is already a step on the queue, and captures no raw
        // pointer to the server.
        queue.post([weak, bytes = encodeWatchBluetoothMessage(message)]() mutable {
            if (auto self = weak.lock()) {
                self->enqueue(std::move(bytes));
            }
        });
    };
}

void WatchBluetoothRemoteServer::Core::flushPendingNotifications() {
    // Without a subscriber the messages are kept, not lost; handleSubscribe() calls this again.
    if (!manager || !hasCharacteristics || !subscribedCentral) {
        return;
    }
    const std::string characteristic(WatchBluetoothProtocol::notifyCharacteristicUUID);
    while (!pendingNotifications.empty()) {
        // A message leaves the list only once the peripheral has taken it, so a refused one stays
        // at the front and goes out first next time.
        if (!manager->updateValue(pendingNotifications.front(), characteristic)) {
            return;  // the ready notice retries
        }
        pendingNotifications.pop_front();
    }
}

}  // namespace farvox::transports
