#pragma once

// The voice remote's side of the audio link, for the road tests: 4-bit IMA ADPCM at 16 kHz,
// mono, two samples per byte with the high nibble first, cut into the remote's 120-byte frames.
// The encoder starts from predictor 0 and step index 0, as the host's decoder does at each stream
// start, and tracks the decoder's state itself, so what the host decodes is exactly `decoded()`.
#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace farvox::road {

inline constexpr std::size_t kAdpcmFrameBytes = 120;  // 240 samples, 15 ms at 16 kHz

class ImaAdpcmEncoder {
  public:
    // Encodes `samples` (an odd count is padded with one silent sample) and returns the bytes.
    std::vector<std::uint8_t> encode(std::span<const std::int16_t> samples) {
        std::vector<std::uint8_t> out;
        out.reserve(samples.size() / 2 + 1);
        for (std::size_t i = 0; i < samples.size(); i += 2) {
            const std::uint8_t high = encodeSample(samples[i]);
            const std::uint8_t low =
                encodeSample(i + 1 < samples.size() ? samples[i + 1] : std::int16_t{0});
            out.push_back(static_cast<std::uint8_t>((high << 4) | low));
        }
        return out;
    }

    // What a decoder that saw every byte so far produced, one sample per nibble.
    const std::vector<std::int16_t>& decoded() const { return decoded_; }

  private:
    static constexpr std::array<int, 89> kSteps{
        7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,   21,    23,
        25,    28,    31,    34,    37,    41,    45,    50,    55,    60,    66,   73,    80,
        88,    97,    107,   118,   130,   143,   157,   173,   190,   209,   230,  253,   279,
        307,   337,   371,   408,   449,   494,   544,   598,   658,   724,   796,  876,   963,
        1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,  2272,  2499,  2749, 3024,  3327,
        3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,  9493, 10442, 11487,
        12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};
    static constexpr std::array<int, 8> kIndexChange{-1, -1, -1, -1, 2, 4, 6, 8};

    std::uint8_t encodeSample(std::int16_t sample) {
        const int step = kSteps[static_cast<std::size_t>(index_)];
        int difference = sample - predictor_;
        std::uint8_t code = 0;
        if (difference < 0) {
            code = 8;
            difference = -difference;
        }
        // Choose the three magnitude bits, then reconstruct exactly as the decoder will.
        int threshold = step;
        for (std::uint8_t bit = 4; bit != 0; bit >>= 1) {
            if (difference >= threshold) {
                code |= bit;
                difference -= threshold;
            }
            threshold >>= 1;
        }
        int delta = step >> 3;
        if (code & 1) {
            delta += step >> 2;
        }
        if (code & 2) {
            delta += step >> 1;
        }
        if (code & 4) {
            delta += step;
        }
        predictor_ = std::clamp(predictor_ + ((code & 8) ? -delta : delta), -32768, 32767);
        index_ = std::clamp(index_ + kIndexChange[code & 7], 0, 88);
        decoded_.push_back(static_cast<std::int16_t>(predictor_));
        return code;
    }

    int predictor_ = 0;
    int index_ = 0;
    std::vector<std::int16_t> decoded_;
};

// The bytes cut into whole frames; the last one is padded with silence codes.
inline std::vector<std::vector<std::uint8_t>> adpcmFrames(std::vector<std::uint8_t> bytes) {
    std::vector<std::vector<std::uint8_t>> frames;
    for (std::size_t offset = 0; offset < bytes.size(); offset += kAdpcmFrameBytes) {
        const auto end = std::min(bytes.size(), offset + kAdpcmFrameBytes);
        std::vector<std::uint8_t> frame(bytes.begin() + static_cast<std::ptrdiff_t>(offset),
                                        bytes.begin() + static_cast<std::ptrdiff_t>(end));
        frame.resize(kAdpcmFrameBytes, 0x00);
        frames.push_back(std::move(frame));
    }
    return frames;
}

}  // namespace farvox::road
