#pragma once

// The voice remote's side of the audio link, for tests: 4-bit IMA ADPCM at 16 kHz, mono, two
// samples per byte with the high nibble first, cut into the remote's 120-byte frames. The encoder
// starts from predictor 0 and step index 0, as the host's decoder does at each stream start, and
// tracks the decoder's state itself, so what the host decodes is exactly `decoded()`.
#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/core/ImaAdpcm.h"

namespace farvox::testsupport {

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
    std::uint8_t encodeSample(std::int16_t sample) {
        const int step = core::ima_adpcm::kStepSizes[static_cast<std::size_t>(index_)];
        int difference = sample - predictor_;
        std::uint8_t code = 0;
        if (difference < 0) {
            code = 8;
            difference = -difference;
        }
        // Choose the three magnitude bits; the decoder's own step reconstructs the sample.
        int threshold = step;
        for (std::uint8_t bit = 4; bit != 0; bit >>= 1) {
            if (difference >= threshold) {
                code |= bit;
                difference -= threshold;
            }
            threshold >>= 1;
        }
        decoded_.push_back(core::ima_adpcm::decodeCode(predictor_, index_, code));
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

}  // namespace farvox::testsupport
