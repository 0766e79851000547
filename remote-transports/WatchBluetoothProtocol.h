#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "remote-transports/RemoteTransport.h"

// What the watch and this computer agree on over Bluetooth LE: the GATT service, the JSON
// message both ends send, the binary audio chunk the watch writes, the IMA ADPCM block inside a
// frame of chunks, and running statistics of decoded voice. Plain values and pure functions;
// bytes are held in std::string.

namespace farvox::transports {

struct WatchBluetoothProtocol {
    static constexpr std::string_view serviceUUID = "7A3C2E52-61B8-4F0D-9C27-3B85E4D1A6F0";
    static constexpr std::string_view writeCharacteristicUUID =
        "7A3C2E53-61B8-4F0D-9C27-3B85E4D1A6F0";
    static constexpr std::string_view notifyCharacteristicUUID =
        "7A3C2E54-61B8-4F0D-9C27-3B85E4D1A6F0";
    // "W" then "B" on the wire: the only big-endian field.
    static constexpr std::uint16_t audioMagic = 0x5742;
    static constexpr std::uint8_t audioVersion = 1;
    // The largest payload the watch puts in one chunk.
    static constexpr std::size_t audioChunkPayloadSize = 152;
    static constexpr std::size_t audioChunkHeaderSize = 9;
    // The largest attribute value ATT carries; a longer write is no value of this protocol.
    static constexpr std::size_t maximumWriteValueSize = 512;
    // The name this computer advertises.
    static constexpr std::string_view localName = "Oruna";
    // The watch's name when its hello gives none.
    static constexpr std::string_view defaultWatchName = "Apple Watch";
};

// One JSON message, either way. Absent fields are left out when written; when read, `type` must
// be a string, any other member may be missing or null, and one present with the wrong JSON type
// makes the whole message unreadable. Unknown members are ignored.
struct WatchBluetoothMessage {
    std::string type;
    std::optional<std::string> deviceName;
    std::optional<std::string> command;
    std::optional<std::string> detail;
    std::optional<std::string> appVersion;
    std::optional<ButtonTitles> buttonTitles;
    std::optional<std::vector<std::string>> capabilities;
    std::optional<std::string> buttonPhase;
    std::optional<std::string> identityPublicKey;
    std::optional<std::string> pairingCode;
    friend bool operator==(const WatchBluetoothMessage&, const WatchBluetoothMessage&) = default;
};

// Compact UTF-8 JSON.
std::string encodeWatchBluetoothMessage(const WatchBluetoothMessage& message);
// The message in `text`; nullopt when it is not a JSON object of the shape above.
std::optional<WatchBluetoothMessage> decodeWatchBluetoothMessage(std::string_view text);

namespace watch_message {
// From the watch.
inline constexpr std::string_view hello = "hello";
inline constexpr std::string_view command = "command";
inline constexpr std::string_view buttonEvent = "buttonEvent";
inline constexpr std::string_view voiceStart = "voiceStart";
inline constexpr std::string_view voiceStop = "voiceStop";
// From this computer.
inline constexpr std::string_view helloAck = "helloAck";
inline constexpr std::string_view ready = "ready";
inline constexpr std::string_view denied = "denied";
inline constexpr std::string_view voiceReady = "voiceReady";
inline constexpr std::string_view error = "error";
}  // namespace watch_message

// The `detail` of an "error".
namespace watch_error {
inline constexpr std::string_view voiceBusy = "voice_busy";
inline constexpr std::string_view voiceOutputUnavailable = "voice_output_unavailable";
inline constexpr std::string_view command = "command";
inline constexpr std::string_view button = "button";
}  // namespace watch_error

// One chunk of a frame (one ADPCM block). Wire form: "W", "B", version 1, chunkIndex,
// chunkCount, frameID (little-endian), sampleCount (little-endian), then the payload.
struct WatchBluetoothAudioChunk {
    std::uint16_t frameID = 0;
    std::uint8_t chunkIndex = 0;
    std::uint8_t chunkCount = 0;
    std::uint16_t sampleCount = 0;
    std::string payload;
    friend bool operator==(const WatchBluetoothAudioChunk&,
                           const WatchBluetoothAudioChunk&) = default;

    std::string encoded() const;
    // The chunk in one write value; nullopt when the value is shorter than the header, has
    // another magic or version, or an index not below its count. The payload's length is not
    // checked here.
    static std::optional<WatchBluetoothAudioChunk> decode(std::string_view value);
};

// A sender's split of one block into chunks of at most `audioChunkPayloadSize` bytes (at most
// 255 of them; a longer block is cut there). An empty block gives one empty chunk.
std::vector<WatchBluetoothAudioChunk> splitWatchBluetoothFrame(std::uint16_t frameID,
                                                               std::uint16_t sampleCount,
                                                               std::string_view block);

// IMA ADPCM blocks: the first sample as a signed 16-bit little-endian predictor, a step index
// byte (read as at most 88), a reserved byte, then one 4-bit code per further sample, the
// earlier one in the low nibble. Each block starts afresh.
struct WatchBluetoothADPCM {
    // One block; an empty list gives zero bytes.
    static std::string encode(const AudioSamples& samples);
    // Exactly `sampleCount` samples; nullopt when the count is not positive, the block is
    // shorter than its header or its codes run out first. Bytes left over are ignored.
    static std::optional<AudioSamples> decode(std::string_view block, int sampleCount);
};

// Running statistics of signed 16-bit samples (-32768 counts as magnitude 32768).
struct WatchBluetoothAudioSignalMetrics {
    std::int64_t sampleCount = 0;
    std::int64_t nonZeroSampleCount = 0;
    std::int64_t peak = 0;
    std::uint64_t squaredSampleSum = 0;
    friend bool operator==(const WatchBluetoothAudioSignalMetrics&,
                           const WatchBluetoothAudioSignalMetrics&) = default;

    void append(const AudioSamples& samples);
    // The root mean square, truncated toward zero; 0 before any sample.
    std::int64_t rms() const;
};

}  // namespace farvox::transports
