/*
 * Cuts a byte stream into frames and turns each frame into 16-bit samples. The decoder's predictor
 * and step index and the accumulator's leftover bytes survive between calls, so input must go in
 * once and in stream order. Smoothing and gain work on one frame at a time and carry nothing over.
 */
#include "app/remote/AtvvAudioDecoding.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace farvox::remote {

namespace {

constexpr std::int16_t saturate16(std::int64_t value) {
    return static_cast<std::int16_t>(std::clamp<std::int64_t>(value, -32768, 32767));
}

}  // namespace

std::int16_t IMAADPCMDecoder::decodeNibble(std::uint8_t code) {
    return core::ima_adpcm::decodeCode(predictor_, stepIndex_, code & 0x0F);
}

void IMAADPCMDecoder::decodeInto(std::span<const std::uint8_t> frame, AudioSamples& out) {
    out.reserve(out.size() + frame.size() * 2);
    for (const std::uint8_t byte : frame) {
        const std::uint8_t high = byte >> 4;
        const std::uint8_t low = byte & 0x0F;
        // The two calls must stay in this order, since each code moves the state the next one
        // starts from. Byte 0x1F decodes as 1 then 15, or 15 then 1 with the low nibble first.
        out.push_back(decodeNibble(lowNibbleFirst_ ? low : high));
        out.push_back(decodeNibble(lowNibbleFirst_ ? high : low));
    }
}

AudioSamples IMAADPCMDecoder::decode(std::span<const std::uint8_t> frame) {
    AudioSamples samples;
    decodeInto(frame, samples);
    return samples;
}

void IMAADPCMDecoder::reset() {
    predictor_ = 0;
    stepIndex_ = 0;
}

void IMAADPCMDecoder::setState(std::int64_t predictor, std::int64_t stepIndex) {
    // Clamped while still 64-bit, because narrowing first could turn a huge value into one that
    // looks valid.
    predictor_ = static_cast<int>(std::clamp<std::int64_t>(predictor, -32768, 32767));
    stepIndex_ = static_cast<int>(std::clamp<std::int64_t>(stepIndex, 0, kMaximumStepIndex));
}

std::vector<std::vector<std::uint8_t>> FrameAccumulator::append(std::span<const std::uint8_t> bytes,
                                                                std::int64_t frameSize) {
    std::vector<std::vector<std::uint8_t>> frames;
    // A size of 0 would keep the loop below running forever. Bytes already pending stay.
    if (frameSize <= 0) {
        return frames;
    }
    const auto size = static_cast<std::size_t>(frameSize);
    pending_.insert(pending_.end(), bytes.begin(), bytes.end());
    std::size_t offset = 0;
    // With 50 bytes pending, 200 new ones and a size of 120, two frames come out and 10 bytes
    // stay.
    while (pending_.size() - offset >= size) {
        frames.emplace_back(pending_.begin() + static_cast<std::ptrdiff_t>(offset),
                            pending_.begin() + static_cast<std::ptrdiff_t>(offset + size));
        offset += size;
    }
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(offset));
    return frames;
}

double effectiveGainDecibels(double gainDB) {
    // Tested before the clamp, which would let NaN through and turn an infinity into 24 or -24.
    if (!std::isfinite(gainDB)) {
        return 0.0;
    }
    return std::clamp(gainDB, -24.0, 24.0);
}

void postProcessDecodedSamplesInPlace(AudioSamples& samples, double gainDB) {
    const std::size_t count = samples.size();
    if (count == 0) {
        return;
    }
    const double factor = std::pow(10.0, effectiveGainDecibels(gainDB) / 20.0);
    // Each filtered value comes from the unfiltered neighbours: keep the previous raw sample.
    std::int64_t previous = samples[0];
    for (std::size_t n = 0; n < count; ++n) {
        const std::int64_t current = samples[n];
        std::int64_t filtered = current;
        // The first and last samples lack a neighbour and get the gain only. Raw values 100, 200,
        // 400 make the middle one 900 >> 2 = 225.
        if (n > 0 && n + 1 < count) {
            filtered = (previous + 2 * current + static_cast<std::int64_t>(samples[n + 1])) >> 2;
        }
        previous = current;
        samples[n] = saturate16(static_cast<std::int64_t>(
            std::round(std::clamp(static_cast<double>(filtered) * factor, -40000.0, 40000.0))));
    }
}

AudioSamples postProcessDecodedSamples(std::span<const std::int16_t> samples, double gainDB) {
    AudioSamples out(samples.begin(), samples.end());
    postProcessDecodedSamplesInPlace(out, gainDB);
    return out;
}

AudioSamples decodeFrame(IMAADPCMDecoder& decoder, std::optional<PendingAudioSync>& pendingSync,
                         std::span<const std::uint8_t> frame, double gainDB) {
    // Set before decoding, as the first code builds on this state, and cleared so that it serves
    // one frame only.
    if (pendingSync) {
        decoder.setState(pendingSync->predictor, pendingSync->stepIndex);
        pendingSync.reset();
    }
    AudioSamples samples;
    decoder.decodeInto(frame, samples);
    postProcessDecodedSamplesInPlace(samples, gainDB);
    return samples;
}

}  // namespace farvox::remote
