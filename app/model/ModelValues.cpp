/*
 * Measures runs of 16 kHz voice samples and decides what a stop request does to a mobile voice
 * session. Bluetooth batches go through record into a bounded tail, and summary later measures
 * that tail and its end with the same helper. The watch metrics keep running totals instead of
 * samples, so they can grow batch by batch and give their RMS at any point. beginStop works purely
 * on the state's own fields and leaves acting on the outcome to its caller. Nothing here locks, so
 * calls on one object must not overlap.
 */
#include "app/model/ModelValues.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace farvox::model {

namespace {

template <typename Iterator>
SampleWindowStatistics statistics(Iterator begin, Iterator end) {
    SampleWindowStatistics out;
    std::uint64_t squares = 0;
    for (auto it = begin; it != end; ++it) {
        // Widened before the absolute value is taken: -32768 has no positive counterpart in 16
        // bits, but gives 32768 here.
        const std::int64_t value = *it;
        const std::int64_t magnitude = std::llabs(value);
        ++out.samples;
        out.nonZero += value != 0 ? 1 : 0;
        out.peak = std::max(out.peak, magnitude);
        squares += static_cast<std::uint64_t>(magnitude * magnitude);
    }
    // Whole milliseconds, rounded down: 4800 samples give 300, 1600 give 100.
    out.milliseconds = out.samples * 1000 / 16000;
    if (out.samples > 0) {
        out.rms = static_cast<std::int64_t>(
            std::sqrt(static_cast<double>(squares) / static_cast<double>(out.samples)));
    }
    return out;
}

}  // namespace

void BluetoothVoiceTailDiagnostics::record(std::span<const std::int16_t> samples,
                                           double uptimeSeconds) {
    // Returning before the time is stored keeps the reported age counting from the last batch that
    // held audio.
    if (samples.empty()) {
        return;
    }
    lastAudioUptime_ = uptimeSeconds;
    // A batch that fills the tail by itself replaces it, and only its last 4800 samples are kept.
    if (samples.size() >= kTailSamples) {
        recentSamples_.assign(samples.end() - static_cast<std::ptrdiff_t>(kTailSamples),
                              samples.end());
        return;
    }
    // Makes room first, so the tail never exceeds 4800 samples. With 4800 held and 240 arriving,
    // keep is 4560 and the oldest 240 go.
    const std::size_t keep = kTailSamples - samples.size();
    if (recentSamples_.size() > keep) {
        recentSamples_.erase(
            recentSamples_.begin(),
            recentSamples_.begin() + static_cast<std::ptrdiff_t>(recentSamples_.size() - keep));
    }
    recentSamples_.insert(recentSamples_.end(), samples.begin(), samples.end());
}

BluetoothVoiceTailDiagnostics::Summary BluetoothVoiceTailDiagnostics::summary(
    double nowUptimeSeconds) const {
    Summary out;
    out.tail = statistics(recentSamples_.begin(), recentSamples_.end());
    // With fewer than 1600 samples held, the final window is the whole tail and both statistics
    // are equal.
    const std::size_t finalCount = std::min(recentSamples_.size(), kFinalWindowSamples);
    out.finalWindow = statistics(recentSamples_.end() - static_cast<std::ptrdiff_t>(finalCount),
                                 recentSamples_.end());
    if (lastAudioUptime_) {
        const double age = std::round((nowUptimeSeconds - *lastAudioUptime_) * 1000.0);
        // A time earlier than the last batch gives 0 rather than a negative age.
        out.lastAudioAgeMilliseconds = std::max<std::int64_t>(0, static_cast<std::int64_t>(age));
    }
    return out;
}

void BluetoothVoiceTailDiagnostics::clear() {
    recentSamples_.clear();
    lastAudioUptime_.reset();
}

MobileVoiceLifecycleState::StopOutcome MobileVoiceLifecycleState::beginStop(
    MobileVoiceSource source) {
    StopOutcome outcome;
    if (activeSource != source) {
        return outcome;
    }
    if (stoppingSource == source) {
        outcome.kind = StopOutcome::Kind::alreadyStopping;
        if (pendingRestartSource == source) {
            pendingRestartSource.reset();
            outcome.cancelledPendingRestart = true;
        }
        return outcome;
    }
    // The source stays active and a pending restart is left alone; this marks the stop as begun.
    // The first one gets generation 1, so 0 in an outcome means that no stop began.
    stoppingSource = source;
    outcome.kind = StopOutcome::Kind::stopBegun;
    outcome.generation = ++stopGeneration;
    return outcome;
}

const char* mobileVoiceSourceName(std::optional<MobileVoiceSource> source) {
    if (!source) {
        return "none";
    }
    switch (*source) {
        case MobileVoiceSource::nearbyPhone:
            return "iphone";
        case MobileVoiceSource::nearbyWatch:
            return "watch";
        case MobileVoiceSource::web:
            return "web";
    }
    return "none";
}

void WatchBluetoothAudioSignalMetrics::append(std::span<const std::int16_t> samples) {
    for (const std::int16_t sample : samples) {
        const auto magnitude = static_cast<std::uint64_t>(std::llabs(std::int64_t{sample}));
        ++sampleCount;
        nonZeroSampleCount += sample != 0 ? 1 : 0;
        peak = std::max(peak, magnitude);
        // One square is at most 2^30, so the 64-bit sum has room for about 2^34 samples.
        squaredSampleSum += magnitude * magnitude;
    }
}

std::uint64_t WatchBluetoothAudioSignalMetrics::rms() const {
    if (sampleCount == 0) {
        return 0;
    }
    // For the samples 3 and -4 the sum is 25, the mean 12.5 and the result 3.
    return static_cast<std::uint64_t>(
        std::sqrt(static_cast<double>(squaredSampleSum) / static_cast<double>(sampleCount)));
}

}  // namespace farvox::model
