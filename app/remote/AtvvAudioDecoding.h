#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/core/ImaAdpcm.h"

namespace farvox::remote {

// One block of signed 16-bit samples, 16 kHz mono.
using AudioSamples = std::vector<std::int16_t>;

// 4-bit IMA ADPCM, mono. One instance per remote link: its predictor and step index carry over
// from one frame to the next.
class IMAADPCMDecoder {
  public:
    static constexpr int kMaximumStepIndex = core::ima_adpcm::kMaximumStepIndex;

    // Decodes one 4-bit code (only its low four bits count) and returns the new predictor.
    std::int16_t decodeNibble(std::uint8_t code);
    // Two samples per byte, in the nibble order of `lowNibbleFirst`.
    AudioSamples decode(std::span<const std::uint8_t> frame);
    // Appends the samples of `frame` to `out` (the allocation-free form of decode).
    void decodeInto(std::span<const std::uint8_t> frame, AudioSamples& out);
    // Predictor and step index back to 0; the nibble order stays.
    void reset();
    // Sets the state, clamping both values to their ranges.
    void setState(std::int64_t predictor, std::int64_t stepIndex);

    int predictor() const { return predictor_; }
    int stepIndex() const { return stepIndex_; }
    bool lowNibbleFirst() const { return lowNibbleFirst_; }
    void setLowNibbleFirst(bool value) { lowNibbleFirst_ = value; }

  private:
    int predictor_ = 0;
    int stepIndex_ = 0;
    bool lowNibbleFirst_ = false;
};

// Cuts the audio byte stream into whole frames.
class FrameAccumulator {
  public:
    // The whole frames now available, oldest first, each exactly `frameSize` bytes. With a frame
    // size of 0 or less the bytes are dropped and nothing changes.
    std::vector<std::vector<std::uint8_t>> append(std::span<const std::uint8_t> bytes,
                                                  std::int64_t frameSize);
    void reset() { pending_.clear(); }
    std::size_t pendingByteCount() const { return pending_.size(); }
    const std::vector<std::uint8_t>& pending() const { return pending_; }

  private:
    std::vector<std::uint8_t> pending_;
};

// The decoder state that an AUDIO_SYNC message announces for the next frame.
struct PendingAudioSync {
    std::int64_t predictor = 0;
    std::int64_t stepIndex = 0;
    friend bool operator==(const PendingAudioSync&, const PendingAudioSync&) = default;
};

// Gain in decibels as applied: NaN and infinities count as 0, the rest is clamped to -24…+24.
double effectiveGainDecibels(double gainDB);

// Three-tap smoothing of the interior samples of one frame, then the gain (rounded half away
// from zero, saturated to 16 bits). Same number of samples out as in.
AudioSamples postProcessDecodedSamples(std::span<const std::int16_t> samples, double gainDB);
// The same, in place.
void postProcessDecodedSamplesInPlace(AudioSamples& samples, double gainDB);

// The frame pipeline: applies a pending resynchronisation (and clears it), decodes the frame and
// post-processes it with the given gain.
AudioSamples decodeFrame(IMAADPCMDecoder& decoder, std::optional<PendingAudioSync>& pendingSync,
                         std::span<const std::uint8_t> frame, double gainDB);

}  // namespace farvox::remote
