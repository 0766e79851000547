#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

// The 4-bit IMA ADPCM step: the step sizes, the step-index rule and the decoding of one code.
// The remotes' codecs frame their blocks differently; they share this.
namespace farvox::core::ima_adpcm {

inline constexpr int kMaximumStepIndex = 88;

inline constexpr std::array<int, 89> kStepSizes{
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,   21,    23,
    25,    28,    31,    34,    37,    41,    45,    50,    55,    60,    66,   73,    80,
    88,    97,    107,   118,   130,   143,   157,   173,   190,   209,   230,  253,   279,
    307,   337,   371,   408,   449,   494,   544,   598,   658,   724,   796,  876,   963,
    1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,  2272,  2499,  2749, 3024,  3327,
    3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,  9493, 10442, 11487,
    12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};

inline constexpr int clampSample(int value) {
    return std::clamp(value, -32768, 32767);
}

// The step index after a code (only its low four bits count).
inline constexpr int nextStepIndex(int index, int code) {
    constexpr std::array<int, 8> kAdjustments{-1, -1, -1, -1, 2, 4, 6, 8};
    return std::clamp(index + kAdjustments[static_cast<std::size_t>(code & 0x07)], 0,
                      kMaximumStepIndex);
}

// Decodes one code (its low four bits) against the running predictor and step index, moves
// both on and returns the new sample.
inline constexpr std::int16_t decodeCode(int& predictor, int& stepIndex, int code) {
    const int step = kStepSizes[static_cast<std::size_t>(stepIndex)];
    int difference = step >> 3;
    if ((code & 0x04) != 0) {
        difference += step;
    }
    if ((code & 0x02) != 0) {
        difference += step >> 1;
    }
    if ((code & 0x01) != 0) {
        difference += step >> 2;
    }
    if ((code & 0x08) != 0) {
        difference = -difference;
    }
    predictor = clampSample(predictor + difference);
    stepIndex = nextStepIndex(stepIndex, code);
    return static_cast<std::int16_t>(predictor);
}

}  // namespace farvox::core::ima_adpcm
