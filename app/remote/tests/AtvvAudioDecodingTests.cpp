/*
 * Checks the voice decoding chain stage by stage: nibble decoding, cutting the byte stream into
 * frames, filtering with gain, and decodeFrame, which joins decoding and post-processing. Small
 * cases carry hand-worked numbers, while the golden vectors run whole sequences of frames from a
 * JSON file. The decoder keeps its predictor and step index from one frame to the next, so the
 * frames of a vector must be decoded in order with one decoder. A pending sync overrides that
 * state once and is then cleared.
 */
#include "app/remote/AtvvAudioDecoding.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>

#include "platform/core/Json.h"

namespace farvox::remote {
namespace {

// Reads two digits per byte. The bound i + 1 < size keeps an empty string from underflowing and
// drops an odd last digit, so "0A1" gives only 0x0A. A pair such as "zz" makes std::stoi throw,
// which fails the test.
std::vector<std::uint8_t> fromHex(const std::string& hex) {
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

// The path starts at the source directory given by the build, so the working directory does not
// matter. A file that cannot be opened reaches the parser as empty text.
core::Json loadVectors() {
    std::ifstream in(std::string(FARVOX_SOURCE_DIR) + "/app/remote/tests/data/adpcm_vectors.json");
    std::stringstream text;
    text << in.rdbuf();
    return core::parseJsonOrThrow(text.str());
}

TEST(IMAADPCMDecoderTest, DecodesOneByteInEitherNibbleOrder) {
    IMAADPCMDecoder high;
    // High nibble first: code 7 at step 7 adds 0 + 7 + 3 + 1 = 11 and raises the index to 8. Code
    // 0 at step 16 then adds 16 >> 3 = 2, giving 13, and lowers the index to 7.
    EXPECT_EQ(high.decode(std::vector<std::uint8_t>{0x70}), (AudioSamples{11, 13}));
    EXPECT_EQ(high.predictor(), 13);
    EXPECT_EQ(high.stepIndex(), 7);

    IMAADPCMDecoder low;
    low.setLowNibbleFirst(true);
    // The same byte with code 0 first: 7 >> 3 = 0 leaves the predictor at 0, and the index is held
    // at 0 instead of becoming -1. Code 7 then gives 11 and index 8.
    EXPECT_EQ(low.decode(std::vector<std::uint8_t>{0x70}), (AudioSamples{0, 11}));
    EXPECT_EQ(low.predictor(), 11);
    EXPECT_EQ(low.stepIndex(), 8);
}

TEST(IMAADPCMDecoderTest, NegativeZeroDifferenceAndSaturation) {
    IMAADPCMDecoder decoder;
    // Code 8 is the sign bit with no magnitude, so at step 7 it subtracts 7 >> 3 = 0.
    EXPECT_EQ(decoder.decodeNibble(8), 0);
    EXPECT_EQ(decoder.stepIndex(), 0);

    // Code 7 raises the index by 8 each time, so it meets its limit of 88 after 11 rounds. The
    // remaining rounds push the predictor against the 16-bit limit, where it must stay and not
    // wrap.
    for (int i = 0; i < 400; ++i) {
        decoder.decodeNibble(7);
        ASSERT_LE(decoder.predictor(), 32767);
        ASSERT_LE(decoder.stepIndex(), 88);
    }
    EXPECT_EQ(decoder.predictor(), 32767);
    EXPECT_EQ(decoder.stepIndex(), 88);
    for (int i = 0; i < 400; ++i) {
        decoder.decodeNibble(15);
        ASSERT_GE(decoder.predictor(), -32768);
    }
    EXPECT_EQ(decoder.predictor(), -32768);

    // The nibble order is a setting and not decoding state, so reset must keep it while it clears
    // the predictor and index.
    decoder.setLowNibbleFirst(true);
    decoder.reset();
    EXPECT_EQ(decoder.predictor(), 0);
    EXPECT_EQ(decoder.stepIndex(), 0);
    EXPECT_TRUE(decoder.lowNibbleFirst());
}

// Vectors from the independent reference decoder in tests/data/make_adpcm_vectors.py.
TEST(IMAADPCMDecoderTest, MatchesGoldenVectors) {
    // Copied out by value, because the document returned by loadVectors is a temporary that ends
    // with this statement.
    const core::Json vectors = loadVectors().at("vectors");
    ASSERT_GE(vectors.size(), 10u);
    for (const auto& vector : vectors) {
        SCOPED_TRACE(vector.at("name").get<std::string>());
        // JSON has no number for NaN, so a gain written as a string stands for it.
        const double gain = vector.at("gainDB").is_string()
                                ? std::numeric_limits<double>::quiet_NaN()
                                : vector.at("gainDB").get<double>();
        IMAADPCMDecoder decoder;
        decoder.setLowNibbleFirst(vector.at("lowNibbleFirst").get<bool>());
        std::optional<PendingAudioSync> sync;
        const auto& frames = vector.at("frames");
        for (std::size_t i = 0; i < frames.size(); ++i) {
            if (vector.contains("sync") && vector["sync"]["beforeFrame"].get<std::size_t>() == i) {
                sync = PendingAudioSync{vector["sync"]["predictor"].get<std::int64_t>(),
                                        vector["sync"]["stepIndex"].get<std::int64_t>()};
            }
            const auto bytes = fromHex(frames[i].get<std::string>());
            const auto& expected = vector.at("expected")[i];
            // The raw samples are decoded on copies of the decoder and the sync. Decoding on the
            // originals would advance the state and use up the frame before decodeFrame sees it.
            IMAADPCMDecoder rawDecoder = decoder;
            std::optional<PendingAudioSync> rawSync = sync;
            if (rawSync) {
                rawDecoder.setState(rawSync->predictor, rawSync->stepIndex);
            }
            EXPECT_EQ(rawDecoder.decode(bytes), expected.at("raw").get<AudioSamples>());

            const AudioSamples block = decodeFrame(decoder, sync, bytes, gain);
            EXPECT_FALSE(sync.has_value());
            EXPECT_EQ(block, expected.at("processed").get<AudioSamples>()) << "frame " << i;
            EXPECT_EQ(decoder.predictor(), expected.at("predictorAfter").get<int>());
            EXPECT_EQ(decoder.stepIndex(), expected.at("stepIndexAfter").get<int>());
        }
    }
}

TEST(FrameAccumulatorTest, CutsTheStreamIntoWholeFrames) {
    FrameAccumulator accumulator;
    const std::vector<std::uint8_t> hundred(100, 0x11);
    // 100 bytes are short of a frame. The next 100 make 200, which gives one frame of 120 and
    // leaves 80 waiting.
    EXPECT_TRUE(accumulator.append(hundred, 120).empty());
    const auto frames = accumulator.append(hundred, 120);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].size(), 120u);
    EXPECT_EQ(accumulator.pendingByteCount(), 80u);

    FrameAccumulator fresh;
    std::vector<std::uint8_t> bytes(260);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Each value equals its position, so the checks below show that no byte is lost or
        // repeated at a cut: the frames cover 0 to 119 and 120 to 239, and the rest starts at 240.
        bytes[i] = static_cast<std::uint8_t>(i);
    }
    const auto two = fresh.append(bytes, 120);
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[0].front(), 0);
    EXPECT_EQ(two[1].front(), 120);
    EXPECT_EQ(two[1].back(), 239);
    EXPECT_EQ(fresh.pendingByteCount(), 20u);
    EXPECT_EQ(fresh.pending().front(), 240);
    fresh.reset();
    EXPECT_EQ(fresh.pendingByteCount(), 0u);
}

TEST(FrameAccumulatorTest, NonPositiveFrameSizeDropsTheBytes) {
    FrameAccumulator accumulator;
    accumulator.append(std::vector<std::uint8_t>(5, 1), 120);
    for (const std::int64_t size : {0, -1, -120}) {
        EXPECT_TRUE(accumulator.append(std::vector<std::uint8_t>(300, 1), size).empty());
        // Only the new bytes are dropped; the 5 that were already waiting stay.
        EXPECT_EQ(accumulator.pendingByteCount(), 5u);
    }
}

TEST(PostProcessTest, FiltersInteriorSamplesAndAppliesGain) {
    struct Case {
        AudioSamples in;
        double gain;
        AudioSamples out;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const std::vector<Case> cases{
        {{-1, 0, 0}, 0.0, {-1, -1, 0}},
        {{1, -1, 2}, 0.0, {1, 0, 2}},
        {{1000, 1000, 1000}, 6.0, {1995, 1995, 1995}},
        {{20000}, 24.0, {32767}},
        {{-20000}, 24.0, {-32768}},
        {{1000}, 30.0, {15849}},  // clamped to +24 dB
        {{10000}, -30.0, {631}},  // clamped to -24 dB
        {{1000, 2000}, nan, {1000, 2000}},
        {{1000}, inf, {1000}},
        {{1000}, -inf, {1000}},
        {{3, 5}, 6.0, {6, 10}},  // two samples: amplified, not filtered
        {{}, 6.0, {}},
    };
    for (const auto& c : cases) {
        // The first row shows that the filter rounds a negative fraction down, to -1, and leaves
        // the end samples alone. A gain of 6 dB is a factor of about 1.995, so 1000 becomes 1995;
        // a gain that is not finite changes nothing.
        EXPECT_EQ(postProcessDecodedSamples(c.in, c.gain), c.out) << "gain " << c.gain;
    }
}

TEST(PostProcessTest, RoundsHalvesAwayFromZero) {
    // 10^(d/20) = 1.5 exactly enough that 1 * 1.5 rounds away from zero on both sides.
    const double gain = 20.0 * std::log10(1.5);
    // Both signs are needed: adding a half and rounding down would also give 2 here, but -1 for
    // the negative sample.
    EXPECT_EQ(postProcessDecodedSamples(AudioSamples{1}, gain), AudioSamples{2});
    EXPECT_EQ(postProcessDecodedSamples(AudioSamples{-1}, gain), AudioSamples{-2});
}

TEST(DecodeFrameTest, ResynchronisationAppliesToTheNextFrameOnly) {
    IMAADPCMDecoder decoder;
    std::optional<PendingAudioSync> sync = PendingAudioSync{-200, 32};
    const std::vector<std::uint8_t> frame(4, 0x00);
    const auto first = decodeFrame(decoder, sync, frame, 0.0);
    EXPECT_FALSE(sync.has_value());
    // Code 0 adds step >> 3 and lowers the index by one: from (-200, 32) the first sample is
    // -200 + (157 >> 3) = -181.
    IMAADPCMDecoder reference;
    reference.setState(-200, 32);
    EXPECT_EQ(reference.decode(frame).front(), -181);
    // The raw and processed values can be compared because the first sample is an end that the
    // filter skips and 0 dB is a factor of 1. Without the sync a new decoder would give 0.
    EXPECT_EQ(first.front(), -181);
}

}  // namespace
}  // namespace farvox::remote
