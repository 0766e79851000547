/*
 * Checks the watch's wire formats without a server: JSON messages, binary audio chunks, ADPCM
 * blocks and the signal statistics. Audio passes through them in sequence, as samples become one
 * block, the block is split into numbered chunks, and the receiver joins and decodes them. Vector
 * tables fix the exact bytes of chunks and blocks, while hand-written cases cover the limits at
 * which decoding must give nothing. A failed decode is an empty optional, so tests assert a value
 * before they look inside it.
 */
#include <gtest/gtest.h>

#include <random>

#include "platform/core/Json.h"
#include "remote-transports/WatchBluetoothProtocol.h"

namespace farvox::transports {
namespace {

// The vector structs stand before the included tables so that the tables can be built from them,
// and their int fields let bytes and samples be written as plain numbers.
struct EncodeVector {
    const char* name;
    std::vector<int> samples;
    std::vector<int> block;
};
struct DecodeVector {
    const char* name;
    std::vector<int> block;
    std::vector<int> samples;
};
struct ChunkVector {
    const char* name;
    int frameID;
    int chunkIndex;
    int chunkCount;
    int sampleCount;
    std::vector<int> payload;
    std::vector<int> wire;
};

#include "WatchAudioVectors.inc"

std::string bytes(const std::vector<int>& values) {
    std::string out;
    for (const int v : values) {
        // Values from 128 to 255 wrap to negative where char is signed, but the bit pattern stays
        // the same. Zero bytes are kept because the string is built one character at a time.
        out.push_back(static_cast<char>(v));
    }
    return out;
}

AudioSamples samples(const std::vector<int>& values) {
    return AudioSamples(values.begin(), values.end());
}

// MARK: - Messages

TEST(WatchBluetoothMessageTest, WritesOnlyThePresentFields) {
    // An empty optional leaves its key out altogether rather than writing null.
    EXPECT_EQ(encodeWatchBluetoothMessage({.type = "voiceReady"}), R"({"type":"voiceReady"})");
    // Keys come out in alphabetical order, "detail" before "type", which is what makes an exact
    // text comparison possible.
    EXPECT_EQ(encodeWatchBluetoothMessage({.type = "error", .detail = "voice_busy"}),
              R"({"detail":"voice_busy","type":"error"})");
    const WatchBluetoothMessage ack{.type = "helloAck",
                                    .appVersion = "2.1",
                                    .capabilities = watchCapabilities(),
                                    .pairingCode = "07"};
    // Both sides are parsed first, so the key order and line break of the literal do not matter.
    EXPECT_EQ(*core::parseJson(encodeWatchBluetoothMessage(ack)),
              core::parseJson(R"({"type":"helloAck","appVersion":"2.1","pairingCode":"07",
                  "capabilities":["buttonEventsV1","compressedAudioV1","voiceReadyV1"]})"));
}

TEST(WatchBluetoothMessageTest, ReadsEveryFieldBack) {
    // The type "x" is no known message, yet it decodes: the decoder checks the shape and leaves
    // the meaning of the type to its caller. The title also takes non-ASCII text through the round
    // trip.
    const WatchBluetoothMessage full{.type = "x",
                                     .deviceName = "Wrist",
                                     .command = "volume_up",
                                     .detail = "d",
                                     .appVersion = "1.0",
                                     .buttonTitles = ButtonTitles{{"ok", "好"}},
                                     .capabilities = std::vector<std::string>{"a", "b"},
                                     .buttonPhase = "press",
                                     .identityPublicKey = "AAEC",
                                     .pairingCode = "42"};
    EXPECT_EQ(decodeWatchBluetoothMessage(encodeWatchBluetoothMessage(full)), full);
}

TEST(WatchBluetoothMessageTest, DecodesOnlyObjectsOfTheRightShape) {
    // The type must be present and a string. Other known fields may be missing or null, but a
    // wrong kind of value in one of them refuses the whole message. Unknown keys such as "future"
    // are skipped, and text that is not valid UTF-8 is refused.
    const struct {
        const char* text;
        bool readable;
    } cases[] = {
        {R"({"type":"hello"})", true},
        {R"({"type":"hello","deviceName":null,"future":[1,{"a":2}]})", true},
        {R"({"type":"command","command":"ok","buttonTitles":null,"capabilities":null})", true},
        {R"({"deviceName":"Wrist"})", false},
        {R"({"type":null})", false},
        {R"({"type":7})", false},
        {R"({"type":"hello","deviceName":5})", false},
        {R"({"type":"ready","buttonTitles":{"ok":1}})", false},
        {R"({"type":"ready","buttonTitles":["ok"]})", false},
        {R"({"type":"ready","capabilities":"buttonEventsV1"})", false},
        {R"({"type":"ready","capabilities":[1]})", false},
        {R"({"type":"hello","identityPublicKey":true})", false},
        {R"(["type","hello"])", false},
        {R"("hello")", false},
        {R"({"type":"hello")", false},
        {"{\"type\":\"he\xFFllo\"}", false},
        {"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(decodeWatchBluetoothMessage(c.text).has_value(), c.readable) << c.text;
    }
    // A null field must read as an absent one, leaving a message equal to one built from the type
    // alone.
    const auto nulls = decodeWatchBluetoothMessage(R"({"type":"hello","deviceName":null})");
    ASSERT_TRUE(nulls);
    EXPECT_EQ(*nulls, WatchBluetoothMessage{.type = "hello"});
}

// MARK: - Chunks

TEST(WatchBluetoothAudioChunkTest, MatchesTheIndependentVectors) {
    for (const auto& v : kChunkVectors) {
        const WatchBluetoothAudioChunk chunk{
            .frameID = static_cast<std::uint16_t>(v.frameID),
            .chunkIndex = static_cast<std::uint8_t>(v.chunkIndex),
            .chunkCount = static_cast<std::uint8_t>(v.chunkCount),
            .sampleCount = static_cast<std::uint16_t>(v.sampleCount),
            .payload = bytes(v.payload)};
        // Encoding and decoding are both held against the same fixed bytes, so a matching mistake
        // in the two directions cannot cancel out.
        EXPECT_EQ(chunk.encoded(), bytes(v.wire)) << v.name;
        EXPECT_EQ(WatchBluetoothAudioChunk::decode(bytes(v.wire)), chunk) << v.name;
    }
}

TEST(WatchBluetoothAudioChunkTest, RefusesValuesThatAreNoChunk) {
    // The smallest chunk is the nine-byte header with no payload. Its first two bytes are the
    // magic, then come version 1, index 0 and count 1. The cases below change one part at a time:
    // an index must be less than its count, so 3 of 3 fails and 254 of 255 passes. A JSON message
    // starts with a brace instead of 0x57, which tells the two kinds of value apart.
    const std::string good = bytes({0x57, 0x42, 1, 0, 1, 0, 0, 1, 0});
    const struct {
        const char* name;
        std::string value;
        bool chunk;
    } cases[] = {
        {"exactly the header", good, true},
        {"a long payload", good + std::string(400, 'x'), true},
        {"eight bytes", good.substr(0, 8), false},
        {"magic swapped", bytes({0x42, 0x57, 1, 0, 1, 0, 0, 1, 0}), false},
        {"version 2", bytes({0x57, 0x42, 2, 0, 1, 0, 0, 1, 0}), false},
        {"version 0", bytes({0x57, 0x42, 0, 0, 1, 0, 0, 1, 0}), false},
        {"index equal to count", bytes({0x57, 0x42, 1, 3, 3, 0, 0, 1, 0}), false},
        {"count 0", bytes({0x57, 0x42, 1, 0, 0, 0, 0, 1, 0}), false},
        {"index 254 of 255", bytes({0x57, 0x42, 1, 254, 255, 0, 0, 1, 0}), true},
        {"a JSON message", R"({"type":"voiceStart"})", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(WatchBluetoothAudioChunk::decode(c.value).has_value(), c.chunk) << c.name;
    }
}

TEST(WatchBluetoothAudioChunkTest, SplitsAFrameIntoNumberedChunksThatJoinBack) {
    const std::string block(400, 'z');
    // The sizes belong together: 793 samples encode to 4 + 793 / 2 = 400 bytes, which need three
    // chunks.
    const auto chunks = splitWatchBluetoothFrame(9, 793, block);
    ASSERT_EQ(chunks.size(), 3u);
    std::string joined;
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        EXPECT_EQ(chunks[i].chunkIndex, i);
        EXPECT_EQ(chunks[i].chunkCount, 3);
        EXPECT_EQ(chunks[i].frameID, 9);
        EXPECT_EQ(chunks[i].sampleCount, 793);
        EXPECT_LE(chunks[i].payload.size(), WatchBluetoothProtocol::audioChunkPayloadSize);
        joined += chunks[i].payload;
    }
    EXPECT_EQ(joined, block);
    // An empty block still yields one chunk, so a frame is not lost without a trace, and 152 bytes
    // still fit into a single one.
    EXPECT_EQ(splitWatchBluetoothFrame(1, 1, "").size(), 1u);
    EXPECT_EQ(splitWatchBluetoothFrame(1, 1, std::string(152, 'a')).size(), 1u);
}

// MARK: - ADPCM

TEST(WatchBluetoothADPCMTest, EncodesAsTheIndependentCoder) {
    for (const auto& v : kEncodeVectors) {
        EXPECT_EQ(WatchBluetoothADPCM::encode(samples(v.samples)), bytes(v.block)) << v.name;
    }
}

TEST(WatchBluetoothADPCMTest, DecodesAsTheIndependentCoder) {
    for (const auto& v : kDecodeVectors) {
        EXPECT_EQ(WatchBluetoothADPCM::decode(bytes(v.block), static_cast<int>(v.samples.size())),
                  samples(v.samples))
            << v.name;
    }
    // The coding is lossy, so encoding vectors cannot be expected to decode to their input. Only
    // the first sample must match, because the block header stores it uncompressed.
    for (const auto& v : kEncodeVectors) {
        const auto decoded =
            WatchBluetoothADPCM::decode(bytes(v.block), static_cast<int>(v.samples.size()));
        ASSERT_TRUE(decoded) << v.name;
        EXPECT_EQ(decoded->front(), v.samples.front()) << v.name;
    }
}

TEST(WatchBluetoothADPCMTest, DecodesExactlyTheAskedCountOrNothing) {
    // The header begins with the first sample, low byte first: 0x10, 0x00 is 16, the value
    // expected at the front of each decoded result below. Each code byte after the header holds
    // two more samples, so one byte allows up to 3 and a request for 4 gives nothing.
    const std::string header = bytes({0x10, 0x00, 0, 0});
    const struct {
        const char* name;
        std::string block;
        int count;
        std::optional<std::size_t> decoded;
    } cases[] = {
        {"header alone, one sample", header, 1, 1},
        {"header alone, two samples", header, 2, std::nullopt},
        {"count 0", header, 0, std::nullopt},
        {"negative count", header, -3, std::nullopt},
        {"three bytes", header.substr(0, 3), 1, std::nullopt},
        {"one code byte, three samples", header + "\x21", 3, 3},
        {"one code byte, four samples", header + "\x21", 4, std::nullopt},
        {"one code byte, two samples", header + "\x21", 2, 2},
        {"bytes left over", header + std::string(10, '\x11'), 3, 3},
    };
    for (const auto& c : cases) {
        const auto out = WatchBluetoothADPCM::decode(c.block, c.count);
        // Must be an ASSERT: once both sides agree on having a value, the expected count can be
        // dereferenced below.
        ASSERT_EQ(out.has_value(), c.decoded.has_value()) << c.name;
        if (out) {
            EXPECT_EQ(out->size(), *c.decoded) << c.name;
            EXPECT_EQ(out->front(), 16) << c.name;
        }
    }
    // Two samples take the low nibble only: the high one (here a large jump) is ignored.
    EXPECT_EQ(WatchBluetoothADPCM::decode(header + "\x71", 2),
              WatchBluetoothADPCM::decode(header + "\x01", 2));
}

TEST(WatchBluetoothADPCMTest, BlockSizesFollowTheSampleCount) {
    // No samples give no header either, so an empty input is an empty block.
    EXPECT_EQ(WatchBluetoothADPCM::encode({}), "");
    EXPECT_EQ(WatchBluetoothADPCM::encode({5}).size(), 4u);
    // Beyond the first sample, 5, 6, 7 needs two codes and 5, 6 needs one; both take one byte,
    // giving 5 bytes in all.
    EXPECT_EQ(WatchBluetoothADPCM::encode({5, 6, 7}).size(), 5u);
    EXPECT_EQ(WatchBluetoothADPCM::encode({5, 6}).size(), 5u);
    // An odd number of codes leaves the last high nibble 0.
    EXPECT_EQ(static_cast<std::uint8_t>(WatchBluetoothADPCM::encode({0, 30000}).back()) >> 4, 0);
}

TEST(WatchBluetoothADPCMTest, RandomBlocksDecodeWithinRangeAndRoundTripTheirLength) {
    // The fixed seed gives the same engine sequence in each run, so a failure can be repeated.
    std::mt19937 random(7);
    std::uniform_int_distribution<int> byte(0, 255);
    std::uniform_int_distribution<int> sample(-32768, 32767);
    for (int round = 0; round < 200; ++round) {
        // Lengths run from 1 to 256, which avoids the empty input and covers both odd and even
        // code counts.
        AudioSamples input(1 + static_cast<std::size_t>(byte(random)));
        for (auto& s : input) {
            s = static_cast<std::int16_t>(sample(random));
        }
        const auto block = WatchBluetoothADPCM::encode(input);
        // For 256 samples this is 4 + 128 = 132 bytes; for a single one the division gives 0 and
        // only the header is left.
        EXPECT_EQ(block.size(), 4 + input.size() / 2);
        const auto out = WatchBluetoothADPCM::decode(block, static_cast<int>(input.size()));
        ASSERT_TRUE(out);
        EXPECT_EQ(out->size(), input.size());
        EXPECT_EQ(out->front(), input.front());
    }
}

// MARK: - Statistics

TEST(WatchBluetoothAudioSignalMetricsTest, CountsMagnitudesAndTheirRms) {
    WatchBluetoothAudioSignalMetrics metrics;
    // With no samples the result must be 0 rather than a division by zero.
    EXPECT_EQ(metrics.rms(), 0);
    metrics.append({});
    EXPECT_EQ(metrics, WatchBluetoothAudioSignalMetrics{});
    // The magnitude of -32768 is 32768, which does not fit a 16-bit sample, so the peak needs a
    // wider type.
    metrics.append({-32768});
    EXPECT_EQ(metrics.peak, 32768);
    EXPECT_EQ(metrics.squaredSampleSum, 1073741824u);
    metrics.append({0, 0});
    EXPECT_EQ(metrics.sampleCount, 3);
    EXPECT_EQ(metrics.nonZeroSampleCount, 1);

    WatchBluetoothAudioSignalMetrics small;
    small.append({3, -4});
    EXPECT_EQ(small.rms(), 3);  // sqrt(12.5), truncated
    EXPECT_EQ(small.peak, 4);

    WatchBluetoothAudioSignalMetrics loud;
    // The squares sum to 100000 times 2 to the 30th, far beyond 32 bits; a narrower sum would wrap
    // and spoil the rms.
    loud.append(AudioSamples(100000, -32768));
    EXPECT_EQ(loud.rms(), 32768);
}

}  // namespace
}  // namespace farvox::transports
