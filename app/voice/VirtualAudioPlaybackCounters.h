#pragma once

#include <cstdint>

namespace farvox::voice {

// What the virtual audio output did with the voice it was given: buffers and samples handed to
// the device, played by it, and thrown away before they were played.
struct VirtualAudioPlaybackCounters {
    std::int64_t scheduledBuffers = 0;
    std::int64_t scheduledSamples = 0;
    std::int64_t playedBuffers = 0;
    std::int64_t playedSamples = 0;
    std::int64_t interruptedBuffers = 0;
    std::int64_t interruptedSamples = 0;
    friend bool operator==(const VirtualAudioPlaybackCounters&,
                           const VirtualAudioPlaybackCounters&) = default;
};

}  // namespace farvox::voice
