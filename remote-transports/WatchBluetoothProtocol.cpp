/*
 * Translates between the values the watch link works with and the bytes that cross it. Control
 * messages go through JSON, where one bad member rejects the whole message. Voice takes a longer
 * path: samples become one ADPCM block, the block is split into numbered chunks, and each chunk is
 * written behind a fixed binary header; reading runs the same steps backwards, with the caller
 * joining the chunks. No state is kept between calls except in the signal metrics, which add up
 * over the samples given to them.
 */
#include "remote-transports/WatchBluetoothProtocol.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "platform/core/ImaAdpcm.h"
#include "platform/core/Json.h"
#include "remote-transports/WireJsonMembers.h"

namespace farvox::transports {

namespace {

namespace ima_adpcm = core::ima_adpcm;

// Goes through an unsigned byte because char may be signed: 0xFF would otherwise widen to -1 and,
// once ORed into a 16-bit field, set all its high bits. The caller checks that the offset is in
// range.
std::uint8_t byteAt(std::string_view bytes, std::size_t at) {
    return static_cast<std::uint8_t>(bytes[at]);
}

}  // namespace

// MARK: - Messages

std::string encodeWatchBluetoothMessage(const WatchBluetoothMessage& message) {
    core::Json json = core::Json::object();
    json["type"] = message.type;
    wire::put(json, "deviceName", message.deviceName);
    wire::put(json, "command", message.command);
    wire::put(json, "detail", message.detail);
    wire::put(json, "appVersion", message.appVersion);
    wire::putButtonTitles(json, message.buttonTitles);
    wire::put(json, "capabilities", message.capabilities);
    wire::put(json, "buttonPhase", message.buttonPhase);
    wire::put(json, "identityPublicKey", message.identityPublicKey);
    wire::put(json, "pairingCode", message.pairingCode);
    return core::toCompactJson(json);
}

std::optional<WatchBluetoothMessage> decodeWatchBluetoothMessage(std::string_view text) {
    const auto parsed = core::parseJson(text);
    if (!parsed || !parsed->is_object()) {
        return std::nullopt;
    }
    const core::Json& json = *parsed;
    const auto type = json.find("type");
    if (type == json.end() || !type->is_string()) {
        return std::nullopt;
    }
    // The text of the type is not compared with the known names, so an unknown type still decodes
    // and is left to the caller.
    WatchBluetoothMessage message{.type = type->get<std::string>()};
    if (!wire::readString(json, "deviceName", message.deviceName) ||
        !wire::readString(json, "command", message.command) ||
        !wire::readString(json, "detail", message.detail) ||
        !wire::readString(json, "appVersion", message.appVersion) ||
        !wire::readString(json, "buttonPhase", message.buttonPhase) ||
        !wire::readString(json, "identityPublicKey", message.identityPublicKey) ||
        !wire::readString(json, "pairingCode", message.pairingCode)) {
        return std::nullopt;
    }
    if (!wire::readButtonTitles(json, message.buttonTitles)) {
        return std::nullopt;
    }
    if (!wire::readCapabilities(json, message.capabilities)) {
        return std::nullopt;
    }
    return message;
}

// MARK: - Audio chunks

std::string WatchBluetoothAudioChunk::encoded() const {
    std::string out;
    out.reserve(WatchBluetoothProtocol::audioChunkHeaderSize + payload.size());
    // The order must match the offsets that decode reads: 3 and 4 for index and count, 5 and 6 for
    // the frame, 7 and 8 for the sample count. A frameID of 0x1234 goes out as 0x34, 0x12.
    out.push_back(static_cast<char>(WatchBluetoothProtocol::audioMagic >> 8));
    out.push_back(static_cast<char>(WatchBluetoothProtocol::audioMagic & 0xFF));
    out.push_back(static_cast<char>(WatchBluetoothProtocol::audioVersion));
    out.push_back(static_cast<char>(chunkIndex));
    out.push_back(static_cast<char>(chunkCount));
    out.push_back(static_cast<char>(frameID & 0xFF));
    out.push_back(static_cast<char>(frameID >> 8));
    out.push_back(static_cast<char>(sampleCount & 0xFF));
    out.push_back(static_cast<char>(sampleCount >> 8));
    out.append(payload);
    return out;
}

std::optional<WatchBluetoothAudioChunk> WatchBluetoothAudioChunk::decode(std::string_view value) {
    if (value.size() < WatchBluetoothProtocol::audioChunkHeaderSize) {
        return std::nullopt;
    }
    const auto magic = static_cast<std::uint16_t>((byteAt(value, 0) << 8) | byteAt(value, 1));
    // The index test also turns away a count of 0, since no index is below it. The text of a JSON
    // object cannot begin with the magic, which lets a caller try this decoder first.
    if (magic != WatchBluetoothProtocol::audioMagic ||
        byteAt(value, 2) != WatchBluetoothProtocol::audioVersion ||
        byteAt(value, 3) >= byteAt(value, 4)) {
        return std::nullopt;
    }
    return WatchBluetoothAudioChunk{
        .frameID = static_cast<std::uint16_t>(byteAt(value, 5) | (byteAt(value, 6) << 8)),
        .chunkIndex = byteAt(value, 3),
        .chunkCount = byteAt(value, 4),
        .sampleCount = static_cast<std::uint16_t>(byteAt(value, 7) | (byteAt(value, 8) << 8)),
        .payload = std::string(value.substr(WatchBluetoothProtocol::audioChunkHeaderSize)),
    };
}

std::vector<WatchBluetoothAudioChunk> splitWatchBluetoothFrame(std::uint16_t frameID,
                                                               std::uint16_t sampleCount,
                                                               std::string_view block) {
    constexpr std::size_t most = WatchBluetoothProtocol::audioChunkPayloadSize;
    // Rounds up: 400 bytes give (400 + 151) / 152 = 3 chunks, of 152, 152 and 96 bytes. The lower
    // bound keeps one chunk for an empty block; the upper one keeps the count within its single
    // wire byte, enough for 255 * 152 = 38760 bytes.
    const std::size_t count = std::clamp<std::size_t>((block.size() + most - 1) / most, 1, 255);
    std::vector<WatchBluetoothAudioChunk> chunks;
    chunks.reserve(count);
    for (std::size_t index = 0; index < count; ++index) {
        chunks.push_back(
            {.frameID = frameID,
             .chunkIndex = static_cast<std::uint8_t>(index),
             .chunkCount = static_cast<std::uint8_t>(count),
             .sampleCount = sampleCount,
             .payload = std::string(block.substr(std::min(index * most, block.size()), most))});
    }
    return chunks;
}

// MARK: - ADPCM

std::string WatchBluetoothADPCM::encode(const AudioSamples& samples) {
    if (samples.empty()) {
        return {};
    }
    std::string block;
    // The n - 1 codes after the first sample fill n / 2 bytes, an odd last code taking a byte of
    // its own: 4 samples give 3 codes in 2 bytes.
    block.reserve(4 + samples.size() / 2);
    const auto first = static_cast<std::uint16_t>(samples.front());
    block.push_back(static_cast<char>(first & 0xFF));
    block.push_back(static_cast<char>(first >> 8));
    block.push_back('\0');  // step index
    block.push_back('\0');  // reserved
    // Follows the value a decoder rebuilds, not the true sample, so the error of one code is seen
    // and offset by the next instead of adding up.
    int predictor = samples.front();
    int index = 0;
    bool lowNibble = true;
    for (std::size_t i = 1; i < samples.size(); ++i) {
        int diff = samples[i] - predictor;
        int code = 0;
        if (diff < 0) {
            code = 8;
            diff = -diff;
        }
        // The comparisons approximate diff by the step, its half and its quarter, while vpdiff
        // gathers the change a decoder will apply. With step 16 and diff 21, vpdiff starts at 2;
        // 21 >= 16 sets 4 and leaves 5; 5 < 8 sets nothing; 5 >= 4 sets 1. The code is 5 and the
        // predictor moves by 22.
        int step = ima_adpcm::kStepSizes[static_cast<std::size_t>(index)];
        int vpdiff = step >> 3;
        if (diff >= step) {
            code |= 4;
            diff -= step;
            vpdiff += step;
        }
        step >>= 1;
        if (diff >= step) {
            code |= 2;
            diff -= step;
            vpdiff += step;
        }
        step >>= 1;
        if (diff >= step) {
            code |= 1;
            vpdiff += step;
        }
        predictor =
            ima_adpcm::clampSample((code & 8) != 0 ? predictor - vpdiff : predictor + vpdiff);
        index = ima_adpcm::nextStepIndex(index, code);
        if (lowNibble) {
            block.push_back(static_cast<char>(code));
        } else {
            block.back() = static_cast<char>(byteAt(block, block.size() - 1) | (code << 4));
        }
        lowNibble = !lowNibble;
    }
    return block;
}

std::optional<AudioSamples> WatchBluetoothADPCM::decode(std::string_view block, int sampleCount) {
    if (sampleCount <= 0 || block.size() < 4) {
        return std::nullopt;
    }
    // The check above keeps both subtractions below from wrapping. A count of 161 needs 160 codes,
    // so 80 bytes after the header; a count of 1 needs none.
    const auto count = static_cast<std::size_t>(sampleCount);
    // Every byte after the header holds two codes.
    if ((block.size() - 4) * 2 < count - 1) {
        return std::nullopt;
    }
    int predictor = static_cast<std::int16_t>(byteAt(block, 0) | (byteAt(block, 1) << 8));
    // The limit keeps an index byte from the wire inside the step table.
    int index = std::min<int>(byteAt(block, 2), ima_adpcm::kMaximumStepIndex);
    AudioSamples samples;
    samples.reserve(count);
    samples.push_back(static_cast<std::int16_t>(predictor));
    for (std::size_t at = 4; at < block.size() && samples.size() < count; ++at) {
        const std::uint8_t byte = byteAt(block, at);
        for (const int code : {byte & 0x0F, byte >> 4}) {
            // With an even count the last high nibble is spare, so the loop must be able to stop
            // between the two halves of a byte.
            if (samples.size() == count) {
                break;
            }
            samples.push_back(ima_adpcm::decodeCode(predictor, index, code));
        }
    }
    return samples;
}

// MARK: - Signal statistics

void WatchBluetoothAudioSignalMetrics::append(const AudioSamples& samples) {
    for (const std::int16_t sample : samples) {
        // Widened before negating, because the magnitude of -32768 does not fit a signed 16-bit
        // value. One square is at most 2^30, so the 64-bit sum has room for about 2^34 samples.
        const std::uint64_t magnitude = sample < 0
                                            ? static_cast<std::uint64_t>(-std::int64_t{sample})
                                            : static_cast<std::uint64_t>(sample);
        if (sample != 0) {
            ++nonZeroSampleCount;
        }
        squaredSampleSum += magnitude * magnitude;
        peak = std::max(peak, static_cast<std::int64_t>(magnitude));
    }
    sampleCount += static_cast<std::int64_t>(samples.size());
}

std::int64_t WatchBluetoothAudioSignalMetrics::rms() const {
    if (sampleCount <= 0) {
        return 0;
    }
    // Samples 3 and -4 give a sum of 25 over 2, and the root of 12.5 is returned as 3.
    return static_cast<std::int64_t>(
        std::sqrt(static_cast<double>(squaredSampleSum) / static_cast<double>(sampleCount)));
}

}  // namespace farvox::transports
