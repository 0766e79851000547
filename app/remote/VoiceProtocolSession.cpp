/*
 * Runs the voice channel of a Bluetooth remote: it subscribes to the audio and control
 * characteristics, agrees on capabilities, and turns incoming bytes into decoded sample blocks for
 * the delegate. Set-up moves from handleCharacteristics() through the subscription answers to
 * requestCapabilities(), and a valid response makes the connection ready. From then on control
 * messages start, synchronise and stop the stream, while audio that arrives ahead of its start
 * message can start it too. Flags and monotonic time stamps decide which late messages are turned
 * away. endStream(), resetStream() and forgetPeripheral() each clear a larger part of that state.
 */
#include "app/remote/VoiceProtocolSession.h"

#include <algorithm>
#include <cmath>

#include "app/remote/BluetoothRemoteConnection.h"
#include "platform/core/Logger.h"

namespace farvox::remote {

using Phase = BluetoothLifecyclePhase::Kind;

namespace {}  // namespace

VoiceProtocolSession::VoiceProtocolSession(Dependencies dependencies,
                                           BluetoothRemoteConnection& connection,
                                           const BridgeDelegateHandle& delegate)
    : dependencies_(std::move(dependencies)), connection_(connection), delegate_(delegate) {}

bool VoiceProtocolSession::isReady() const {
    return connection_.lifecycle().kind == Phase::ready;
}

double VoiceProtocolSession::secondsSince(core::MonotonicTime time) const {
    // The monotonic clock keeps the time windows below unaffected by changes to the wall clock.
    return core::toSeconds(dependencies_.scheduler.clock().monotonicNow() - time);
}

// MARK: - Voice channel set-up

void VoiceProtocolSession::handleCharacteristics(
    BluetoothPeripheral& peripheral,
    const std::optional<std::vector<GattCharacteristic>>& characteristics,
    const OptionalError& error) {
    if (error) {
        connection_.updateState(BluetoothBridgeState::failed(
            {"connection.error.voice_channel_discovery_failed", {error->description}}));
        connection_.disconnectAndRetry();
        return;
    }
    if (auto tx = findCharacteristic(characteristics, atvv::transmitUuid())) {
        transmitCharacteristic_ = tx;
    }
    if (auto audio = findCharacteristic(characteristics, atvv::audioUuid())) {
        audioCharacteristic_ = audio;
        peripheral.setNotifyValue(true, *audio);
    }
    if (auto control = findCharacteristic(characteristics, atvv::controlUuid())) {
        controlCharacteristic_ = control;
        peripheral.setNotifyValue(true, *control);
    }
    if (transmitCharacteristic_ && audioCharacteristic_ && controlCharacteristic_) {
        // With subscriptions still unconfirmed this call returns without writing; each
        // confirmation in handleNotificationState() tries again, and the one that completes the
        // set sends the request.
        requestCapabilities();
    } else {
        connection_.updateState(
            BluetoothBridgeState::failed({"connection.error.voice_channel_incomplete", {}}));
        connection_.disconnectAndRetry();
    }
}

void VoiceProtocolSession::handleNotificationState(const GattCharacteristic& characteristic,
                                                   bool isNotifying, const OptionalError& error) {
    if (error) {
        connection_.updateState(BluetoothBridgeState::failed(
            {"connection.error.voice_channel_subscription_failed", {error->description}}));
        connection_.disconnectAndRetry();
        return;
    }
    const core::Uuid& uuid = characteristic.uuid;
    // Errors are handled above for any characteristic, but a plain state change matters only for
    // these two.
    if (uuid != atvv::audioUuid() && uuid != atvv::controlUuid()) {
        return;
    }
    if (isNotifying) {
        subscribedUUIDs_.insert(uuid);
        requestCapabilities();
    } else {
        subscribedUUIDs_.erase(uuid);
        // Losing either subscription fails the connection in any phase, also after it became
        // ready.
        connection_.failConnection("connection.error.voice_channel_subscription_inactive");
    }
}

bool VoiceProtocolSession::writeCommand(const Bytes& command) {
    const PeripheralPtr& peripheral = connection_.peripheral();
    if (!peripheral || !transmitCharacteristic_) {
        return false;
    }
    // Writing without response is preferred where the characteristic offers it. The true returned
    // below means the command was handed to the peripheral, not that the remote has acted on it.
    const GattWriteType type = (transmitCharacteristic_->properties & kPropertyWriteWithoutResponse)
                                   ? GattWriteType::withoutResponse
                                   : GattWriteType::withResponse;
    peripheral->writeValue(command, *transmitCharacteristic_, type);
    return true;
}

void VoiceProtocolSession::requestCapabilities() {
    if (connection_.lifecycle().kind != Phase::discovering || !transmitCharacteristic_ ||
        !audioCharacteristic_ || !controlCharacteristic_ ||
        !subscribedUUIDs_.contains(atvv::audioUuid()) ||
        !subscribedUUIDs_.contains(atvv::controlUuid()) || !connection_.peripheral() ||
        capabilitiesRequested_) {
        return;
    }
    // Stays set until forgetPeripheral(), so repeated subscription answers cannot send the request
    // twice on one link.
    capabilitiesRequested_ = true;
    writeCommand(atvvGetCapsCommand());
    connection_.awaitCapabilities();
    log("ATVV CAPABILITIES requested name=" + connection_.peripheralName("MI RC"));
}

void VoiceProtocolSession::handleCapabilitiesResponse(const Bytes& value) {
    // A late or repeated response is dropped here, before it can overwrite the capabilities in
    // use.
    if (!connection_.isInCurrentPhase(Phase::awaitingCapabilities)) {
        log("ATVV CAPS ignored_stale_phase");
        return;
    }
    const auto parsed = parseATVVCapabilities(value);
    if (!parsed) {
        connection_.failConnection("connection.error.invalid_voice_response");
        return;
    }
    capabilities_ = *parsed;
    log("ATVV CAPS version=" + std::to_string(capabilities_.version) +
        " codec=" + std::to_string(capabilities_.selectedCodec) +
        " frame=" + std::to_string(capabilities_.frameSize));
    if (capabilities_.sampleRate != 16000) {
        fail("connection.error.unsupported_16khz_codec");
        return;
    }
    // Set before becomeReady(), so that anything opening the microphone in reaction to readiness
    // finds it already true.
    capabilitiesConfirmed_ = true;
    connection_.becomeReady();
}

// MARK: - Control messages

void VoiceProtocolSession::handleControl(const Bytes& value) {
    if (value.empty()) {
        return;
    }
    switch (value[0]) {
        case atvv::kAudioStop:
            if (isReady()) {
                endStream();
            }
            return;
        case atvv::kAudioStart:
            handleAudioStart(value);
            return;
        case atvv::kStartSearch: {
            // The remote's own request takes the same path as the host's, so it is refused while
            // the microphone is open or a stream runs.
            const bool written = openMicrophone();
            log(written ? "ATVV MIC_OPEN remote_request" : "ATVV MIC_OPEN remote_request_ignored");
            return;
        }
        case atvv::kAudioSync:
            handleAudioSync(value);
            return;
        case atvv::kCapabilitiesResponse:
            handleCapabilitiesResponse(value);
            return;
        default:
            return;
    }
}

void VoiceProtocolSession::handleAudioStart(const Bytes& value) {
    if (!isReady() || !capabilitiesConfirmed_ || capabilities_.sampleRate != 16000) {
        log("ATVV STREAM_START ignored_not_ready");
        return;
    }
    std::uint8_t streamID = 0;
    // Shorter messages keep the agreed codec and use stream 0. As an example, the bytes {start, 3,
    // 2, 5} give interaction 3, codec 2, a rate of 16000 and stream 5. Any other codec sets the
    // rate to 8000 and fails the link; openMicrophone() and acceptAudio() then refuse until new
    // capabilities are stored.
    if (value.size() >= 3) {
        capabilities_.interaction = value[1];
        capabilities_.selectedCodec = value[2];
        capabilities_.sampleRate = value[2] == 2 ? 16000 : 8000;
        if (value[2] != 2) {
            fail("connection.error.unsupported_8khz_codec");
            return;
        }
        if (value.size() >= 4) {
            streamID = value[3];
        }
    }
    // A start that comes this soon after a cancelled open answers the request that was withdrawn,
    // so the stream is closed under its own ID. The time stamp stays, so further starts within the
    // window are turned away too.
    if (cancelledMicrophoneOpenAt_ &&
        secondsSince(*cancelledMicrophoneOpenAt_) < kCancelledOpenWindowSeconds) {
        writeCommand(atvvMicCloseCommand(capabilities_, streamID));
        log("ATVV STREAM_START ignored_cancelled session=" + std::to_string(streamID));
        return;
    }
    cancelledMicrophoneOpenAt_.reset();
    sessionID_ = streamID;
    beginStream();
}

void VoiceProtocolSession::handleAudioSync(const Bytes& value) {
    if (!isReady() || value.size() < 7) {
        return;
    }
    // Bytes 4 and 5 form a signed 16-bit number, high byte first: 0xFF 0x38 is 65336 unsigned and
    // becomes -200. Byte 6 is the highest index read, hence the minimum of 7 bytes.
    pendingSync_ = PendingAudioSync{
        static_cast<std::int16_t>(static_cast<std::uint16_t>((value[4] << 8) | value[5])),
        value[6]};
    if (accumulator_.pendingByteCount() > 0) {
        log("ATVV FRAME discarded session=" + std::to_string(sessionID_) +
            " reason=sync partial_frame_bytes=" + std::to_string(accumulator_.pendingByteCount()));
    }
    // Bytes left from before the sync cannot be joined to those after it, so the next frame starts
    // with the first byte that follows.
    accumulator_.reset();
}

// MARK: - Audio

bool VoiceProtocolSession::acceptAudio(std::size_t byteCount) {
    if (!capabilitiesConfirmed_ || capabilities_.sampleRate != 16000) {
        log("ATVV AUDIO ignored_not_ready");
        return false;
    }
    // Checked before streaming_, so audio is dropped within the window even while a stream is
    // marked as running. After the window the stamp is cleared and audio counts again.
    if (cancelledMicrophoneOpenAt_) {
        if (secondsSince(*cancelledMicrophoneOpenAt_) < kCancelledOpenWindowSeconds) {
            log("ATVV AUDIO ignored_cancelled_open");
            return false;
        }
        cancelledMicrophoneOpenAt_.reset();
    }
    if (streaming_) {
        return true;
    }
    // Audio just after a stop is the tail of the old stream; without this check it would begin a
    // new one.
    if (lastStopAt_ && secondsSince(*lastStopAt_) < kAfterStopWindowSeconds) {
        const long long delayMs = std::max(0LL, std::llround(secondsSince(*lastStopAt_) * 1000));
        log("ATVV AUDIO ignored_after_stop session=" + std::to_string(sessionID_) +
            " delay_ms=" + std::to_string(delayMs) + " bytes=" + std::to_string(byteCount));
        return false;
    }
    // The start message has not come yet, so sessionID_ still holds its earlier value. When the
    // message arrives it sets the ID and calls beginStream() again, which resets decoding but does
    // not tell the delegate a second time.
    beginStream();
    log("ATVV STREAM implicit_audio_race");
    // The delegate may have stopped the bridge or refused the stream and reset it.
    return streaming_ && isReady();
}

void VoiceProtocolSession::handleAudio(const Bytes& value) {
    if (!acceptAudio(value.size())) {
        return;
    }
    // Only complete frames come back; a partial one waits in the accumulator for the next packet.
    const auto frames = accumulator_.append(value, capabilities_.frameSize);
    for (const auto& frame : frames) {
        // Read anew for each frame, so a changed gain takes effect in the middle of a stream; 0 dB
        // is used when no source is set.
        const double gain = dependencies_.voiceGainDecibels ? dependencies_.voiceGainDecibels() : 0;
        AudioSamples block = decodeFrame(decoder_, pendingSync_, frame, gain);
        delegate_.notify([&](auto& d, auto& bridge) {
            d.bluetoothBridgeDidReceiveAudio(bridge, std::move(block));
        });
        if (!streaming_) {
            break;  // the delegate ended the link from inside the callback
        }
    }
}

// MARK: - Microphone

bool VoiceProtocolSession::openMicrophone() {
    if (!isReady() || !capabilitiesConfirmed_ || capabilities_.sampleRate != 16000 ||
        microphoneOpened_ || streaming_) {
        log("ATVV MIC_OPEN host_request_rejected");
        return false;
    }
    if (!writeCommand(atvvMicOpenCommand(capabilities_))) {
        log("ATVV MIC_OPEN host_request_write_failed");
        return false;
    }
    // State changes only after the command was written. Clearing the stamp ends the window of an
    // earlier cancelled open, so the start message for this one is accepted.
    cancelledMicrophoneOpenAt_.reset();
    microphoneOpened_ = true;
    log("ATVV MIC_OPEN host_request");
    return true;
}

bool VoiceProtocolSession::closeMicrophone() {
    if (!microphoneOpened_ && !streaming_) {
        return true;
    }
    std::optional<core::MonotonicTime> cancellation;
    // Only an open that has not yet produced a stream counts as cancelled, since its start message
    // may still be on the way. With a stream running the value stays empty, and the assignment
    // below clears any older stamp.
    if (microphoneOpened_ && !streaming_) {
        cancellation = dependencies_.scheduler.clock().monotonicNow();
    }
    const bool written = writeCommand(atvvMicCloseCommand(capabilities_, sessionID_));
    // Cleared even when the write failed. streaming_ is left alone here and falls when the
    // remote's stop message reaches endStream() or the link is reset.
    microphoneOpened_ = false;
    cancelledMicrophoneOpenAt_ = cancellation;
    log("ATVV MIC_CLOSE request session=" + std::to_string(sessionID_) +
        " written=" + core::logBool(written));
    return written;
}

bool VoiceProtocolSession::extendMicrophone() {
    // The write comes last, so nothing is sent unless the other conditions hold. A stream that
    // began without openMicrophone() cannot be extended.
    if (microphoneOpened_ && streaming_ && capabilities_.usesVersion1Commands() &&
        writeCommand(atvvMicExtendCommand(sessionID_))) {
        log("ATVV MIC_EXTEND request session=" + std::to_string(sessionID_));
        return true;
    }
    log("ATVV MIC_EXTEND rejected session=" + std::to_string(sessionID_));
    return false;
}

// MARK: - Stream

void VoiceProtocolSession::resetDecoding() {
    accumulator_.reset();
    pendingSync_.reset();
    decoder_.reset();
}

void VoiceProtocolSession::beginStream() {
    const std::size_t pending = accumulator_.pendingByteCount();
    if (pending > 0) {
        log("ATVV FRAME discarded session=" + std::to_string(sessionID_) +
            " reason=stream_start streaming_before=" + core::logBool(streaming_) +
            " partial_frame_bytes=" + std::to_string(pending));
    }
    // Done even when a stream is already running, so a repeated start decodes from a fresh state
    // and only the notification below is skipped.
    resetDecoding();
    lastStopAt_.reset();
    if (streaming_) {
        return;
    }
    // Set before the delegate is told, so that closing or extending the microphone from inside the
    // callback already sees a running stream.
    streaming_ = true;
    delegate_.notify([](auto& d, auto& bridge) { d.bluetoothBridgeDidStartVoiceStream(bridge); });
    log("ATVV STREAM START session=" + std::to_string(sessionID_));
}

void VoiceProtocolSession::endStream() {
    if (!streaming_) {
        return;
    }
    // Cleared first and reported last: a delegate that ends the stream again from its callback
    // returns at once, and the frame loop in handleAudio() sees the change.
    streaming_ = false;
    microphoneOpened_ = false;
    const std::size_t pending = accumulator_.pendingByteCount();
    accumulator_.reset();
    pendingSync_.reset();
    // Opens the window in which acceptAudio() treats incoming bytes as leftovers.
    lastStopAt_ = dependencies_.scheduler.clock().monotonicNow();
    log("ATVV STREAM STOP session=" + std::to_string(sessionID_) +
        " partial_frame_bytes=" + std::to_string(pending));
    delegate_.notify([](auto& d, auto& bridge) { d.bluetoothBridgeDidEndVoiceStream(bridge); });
}

void VoiceProtocolSession::resetStream() {
    // Unlike endStream(), this records no stop time, so audio that follows is not held back by a
    // new after-stop window. The delegate hears of an end only if a stream was running.
    if (streaming_) {
        streaming_ = false;
        delegate_.notify([](auto& d, auto& bridge) { d.bluetoothBridgeDidEndVoiceStream(bridge); });
    }
    microphoneOpened_ = false;
    cancelledMicrophoneOpenAt_.reset();
    sessionID_ = 0;
    resetDecoding();
}

void VoiceProtocolSession::forgetPeripheral() {
    transmitCharacteristic_.reset();
    audioCharacteristic_.reset();
    controlCharacteristic_.reset();
    subscribedUUIDs_.clear();
    capabilitiesRequested_ = false;
    capabilitiesConfirmed_ = false;
    capabilities_ = {};
    // Comes last, so a delegate that reacts to the end of the stream by opening the microphone is
    // refused, as the capabilities are no longer confirmed.
    resetStream();
}

void VoiceProtocolSession::fail(const std::string& key) {
    connection_.updateState(BluetoothBridgeState::failed({key, {}}));
    // The close command must go out while the peripheral is still connected, so the disconnect
    // comes at the end. closeMicrophone() leaves streaming_ unchanged, which lets the branch below
    // still tell a running stream from an idle one.
    closeMicrophone();
    if (streaming_) {
        endStream();
    } else {
        resetDecoding();
    }
    connection_.disconnectAndRetry();
}

}  // namespace farvox::remote
