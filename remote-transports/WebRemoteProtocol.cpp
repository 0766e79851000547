/*
 * Turns the web remote's wire data into values and back, and smooths its audio. Text frames go
 * through an encoder and a strict decoder that gives either a whole message or nothing. Binary
 * frames are parsed into a sequence number and samples, which the jitter buffer stores by sequence
 * and hands out in order. Inserting, trimming and playing all share the expected sequence, the
 * next slot to play, which moves forward one slot at a time except when the stream restarts.
 */
#include "remote-transports/WebRemoteProtocol.h"

#include "platform/core/Json.h"
#include "remote-transports/WireJsonMembers.h"

namespace farvox::transports {

std::string encodeWebRemoteWireMessage(const WebRemoteWireMessage& message) {
    core::Json json = core::Json::object();
    json["type"] = message.type;
    json["protocolVersion"] = message.protocolVersion;
    wire::put(json, "sessionId", message.sessionID);
    wire::put(json, "joinURL", message.joinURL);
    wire::put(json, "pairingCode", message.pairingCode);
    wire::put(json, "expiresAt", message.expiresAt);
    wire::put(json, "macName", message.macName);
    wire::put(json, "deviceName", message.deviceName);
    wire::put(json, "appVersion", message.appVersion);
    wire::putButtonTitles(json, message.buttonTitles);
    wire::put(json, "command", message.command);
    wire::put(json, "timestamp", message.timestamp);
    wire::put(json, "code", message.code);
    wire::put(json, "detail", message.detail);
    wire::put(json, "recoverable", message.recoverable);
    wire::put(json, "reason", message.reason);
    wire::put(json, "capabilities", message.capabilities);
    wire::put(json, "buttonPhase", message.buttonPhase);
    return core::toCompactJson(json);
}

std::optional<WebRemoteWireMessage> decodeWebRemoteWireMessage(std::string_view text) {
    const auto parsed = core::parseJson(text);
    if (!parsed || !parsed->is_object()) {
        return std::nullopt;
    }
    const core::Json& json = *parsed;
    WebRemoteWireMessage message;
    const auto type = json.find("type");
    const auto version = json.find("protocolVersion");
    // The version must be a JSON integer: 1 passes, while 1.0 and "1" make the frame unreadable.
    if (type == json.end() || !type->is_string() || version == json.end() ||
        !version->is_number_integer()) {
        return std::nullopt;
    }
    message.type = type->get<std::string>();
    // The parser stores non-negative integers as unsigned, so version 1 takes this branch and -3
    // the other.
    if (version->is_number_unsigned()) {
        const auto value = version->get<std::uint64_t>();
        // Beyond the signed range: no version this side speaks.
        message.protocolVersion =
            value > static_cast<std::uint64_t>(INT64_MAX) ? -1 : static_cast<std::int64_t>(value);
    } else {
        message.protocolVersion = version->get<std::int64_t>();
    }
    // Reading stops at the first field of a wrong type; the half-filled message is local and is
    // dropped with the return.
    if (!wire::readString(json, "sessionId", message.sessionID) ||
        !wire::readString(json, "joinURL", message.joinURL) ||
        !wire::readString(json, "pairingCode", message.pairingCode) ||
        !wire::readString(json, "expiresAt", message.expiresAt) ||
        !wire::readString(json, "macName", message.macName) ||
        !wire::readString(json, "deviceName", message.deviceName) ||
        !wire::readString(json, "appVersion", message.appVersion) ||
        !wire::readString(json, "command", message.command) ||
        !wire::readString(json, "code", message.code) ||
        !wire::readString(json, "detail", message.detail) ||
        !wire::readString(json, "reason", message.reason) ||
        !wire::readString(json, "buttonPhase", message.buttonPhase)) {
        return std::nullopt;
    }
    if (!wire::readButtonTitles(json, message.buttonTitles)) {
        return std::nullopt;
    }
    if (const auto it = json.find("timestamp"); it != json.end() && !it->is_null()) {
        // Integers and fractions both pass and become a double.
        if (!it->is_number()) {
            return std::nullopt;
        }
        message.timestamp = it->get<double>();
    }
    if (const auto it = json.find("recoverable"); it != json.end() && !it->is_null()) {
        if (!it->is_boolean()) {
            return std::nullopt;
        }
        message.recoverable = it->get<bool>();
    }
    if (!wire::readCapabilities(json, message.capabilities)) {
        return std::nullopt;
    }
    return message;
}

bool WebRemoteSessionState::isEnabled() const {
    return is<WaitingForPhone>() || is<AwaitingApproval>() || is<Connected>() || is<Connecting>();
}

std::optional<std::string> WebRemoteSessionState::joinURL() const {
    if (const auto* waiting = as<WaitingForPhone>()) {
        return waiting->joinURL;
    }
    if (const auto* awaiting = as<AwaitingApproval>()) {
        return awaiting->joinURL;
    }
    return std::nullopt;
}

std::optional<std::string> WebRemoteSessionState::pairingCode() const {
    if (const auto* waiting = as<WaitingForPhone>()) {
        return waiting->pairingCode;
    }
    if (const auto* awaiting = as<AwaitingApproval>()) {
        return awaiting->pairingCode;
    }
    return std::nullopt;
}

std::string_view webRemoteStateName(const WebRemoteSessionState& state) {
    // Indexed by the variant's position, so this order must match the alternatives of Value: index
    // 3 is Failed and gives "failed". A new case needs its name at the same position.
    static constexpr std::string_view names[] = {
        "waitingForPhone", "awaitingApproval", "connected", "failed",
        "disabled",        "unavailable",      "connecting"};
    return names[state.value.index()];
}

std::optional<WebRemoteAudioFrame> parseWebRemoteAudioFrame(std::string_view bytes) {
    // Five header bytes plus two per sample make every valid length odd: 7 bytes hold one sample,
    // 4101 hold 2048. The size checks come first so that the version byte exists when it is read.
    if (bytes.size() < kWebAudioFrameMinimumBytes || bytes.size() > kWebAudioFrameMaximumBytes ||
        bytes.size() % 2 == 0 || static_cast<std::uint8_t>(bytes[0]) != 1) {
        return std::nullopt;
    }
    // char may be signed; going through an unsigned byte keeps values from 0x80 up from spreading
    // sign bits into the shifts below.
    const auto byte = [&](std::size_t at) { return static_cast<std::uint8_t>(bytes[at]); };
    WebRemoteAudioFrame frame;
    frame.sequence = (std::uint32_t{byte(1)} << 24) | (std::uint32_t{byte(2)} << 16) |
                     (std::uint32_t{byte(3)} << 8) | std::uint32_t{byte(4)};
    const std::size_t count = (bytes.size() - 5) / 2;
    frame.samples.resize(count);
    for (std::size_t k = 0; k < count; ++k) {
        // The low byte comes first: FE FF gives 0xFFFE, which is -2 as a signed sample.
        const auto value =
            static_cast<std::uint16_t>(byte(5 + 2 * k) | (std::uint16_t{byte(6 + 2 * k)} << 8));
        frame.samples[k] = static_cast<std::int16_t>(value);
    }
    return frame;
}

void WebRemoteAudioJitterBuffer::insert(AudioSamples samples, std::uint32_t sequence) {
    if (samples.empty()) {
        return;
    }
    if (!expectedSequence) {
        // The first frame fixes where the stream begins; one with a lower sequence arriving after
        // it counts as late, even before playback has started.
        expectedSequence = sequence;
    } else {
        // The distance in sequence space, so that 0 after 4 294 967 295 is one step ahead.
        const auto distance = static_cast<std::int32_t>(sequence - *expectedSequence);
        if (distance < 0) {
            return;  // late: its slot has been played or skipped
        }
        // With the default limit of 40 and slot 100 expected, sequence 180 is still stored, but
        // 181 restarts the stream there. The old frames go because the new position has passed
        // them, and pre-buffering begins again.
        if (static_cast<std::size_t>(distance) > 2 * maximumFrameCount) {
            frames.clear();
            expectedSequence = sequence;
            started = false;
        }
    }
    // A second frame with a sequence still held replaces the first.
    frames[sequence] = std::move(samples);
    trimToCapacity();
}

void WebRemoteAudioJitterBuffer::trimToCapacity() {
    if (!expectedSequence) {
        return;
    }
    // Each round gives up the expected slot, whether or not a frame is in it, so the loop may need
    // more rounds than there are frames to drop. With slot 10 missing and 11 to 51 held, the first
    // round only moves to 11; the second drops 11, leaving 40 frames and slot 12 expected.
    while (frames.size() > maximumFrameCount) {
        frames.erase(*expectedSequence);
        *expectedSequence += 1;
        // Playback counts as started once slots are skipped, so the next tick does not wait for
        // the pre-buffer.
        started = true;
    }
}

std::optional<AudioSamples> WebRemoteAudioJitterBuffer::nextFrame(bool flush) {
    if (!expectedSequence) {
        return std::nullopt;
    }
    if (!started) {
        // Without flush, an utterance shorter than the pre-buffer, say 5 frames, would never be
        // played.
        if (!flush && frames.size() < startFrameCount) {
            return std::nullopt;
        }
        started = true;
    }
    if (const auto it = frames.find(*expectedSequence); it != frames.end()) {
        AudioSamples samples = std::move(it->second);
        frames.erase(it);
        *expectedSequence += 1;
        return samples;
    }
    // The expected sequence stays where it is, so the delayed frame still counts as on time when
    // it arrives.
    if (frames.empty()) {
        return std::nullopt;  // underrun: resume with the next frame, without pre-buffering
    }
    *expectedSequence += 1;
    // Later frames are held, so this slot is given up as silence: with 7 missing and 8 held, this
    // tick is silent and the next plays 8. Should 7 arrive afterwards, insert drops it.
    return AudioSamples(kWebAudioSamplesPerTick, 0);
}

void WebRemoteAudioJitterBuffer::reset() {
    // The next inserted frame sets a new starting sequence and pre-buffers again; the two
    // frame-count settings are kept.
    frames.clear();
    expectedSequence.reset();
    started = false;
}

}  // namespace farvox::transports
