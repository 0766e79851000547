#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string>

#include "app/foundation/XiaomiRemoteModel.h"
#include "platform/core/Clock.h"

namespace farvox::model {

// The transport that owns a mobile voice session; log lines name them "iphone", "watch", "web".
enum class MobileVoiceSource : std::uint8_t { nearbyPhone, nearbyWatch, web };

// Which mobile source is active, stopping or waiting to restart, and the stop generation.
struct MobileVoiceLifecycleState {
    std::optional<MobileVoiceSource> activeSource;
    std::optional<MobileVoiceSource> stoppingSource;
    std::optional<MobileVoiceSource> pendingRestartSource;
    std::uint64_t stopGeneration = 0;
    friend bool operator==(const MobileVoiceLifecycleState&,
                           const MobileVoiceLifecycleState&) = default;

    struct StopOutcome {
        enum class Kind : std::uint8_t { ignored, alreadyStopping, stopBegun };
        Kind kind = Kind::ignored;
        // Already stopping: a restart the source had asked for was given up.
        bool cancelledPendingRestart = false;
        // Stop begun: the new stop generation.
        std::uint64_t generation = 0;
    };
    // A stop request of `source`: ignored unless it is the active source; a second stop of the
    // stopping source gives up its pending restart; otherwise the stop begins.
    StopOutcome beginStop(MobileVoiceSource source);
};

// "iphone", "watch", "web"; "none" for no source.
const char* mobileVoiceSourceName(std::optional<MobileVoiceSource> source);

// The permissions the last voice-trigger refresh applied.
struct HIDPermissionSnapshot {
    bool inputMonitoringGranted = false;
    bool accessibilityGranted = false;
    friend bool operator==(const HIDPermissionSnapshot&, const HIDPermissionSnapshot&) = default;
};

// Count, length, non-zero samples, peak and RMS of a run of 16 kHz samples.
struct SampleWindowStatistics {
    std::int64_t samples = 0;
    std::int64_t milliseconds = 0;
    std::int64_t nonZero = 0;
    std::int64_t peak = 0;
    std::int64_t rms = 0;
    friend bool operator==(const SampleWindowStatistics&, const SampleWindowStatistics&) = default;
};

// The last 0.3 s of a Bluetooth voice stream and when its last audio came.
class BluetoothVoiceTailDiagnostics {
  public:
    static constexpr std::size_t kTailSamples = 4800;
    static constexpr std::size_t kFinalWindowSamples = 1600;

    struct Summary {
        SampleWindowStatistics tail;
        SampleWindowStatistics finalWindow;
        // Milliseconds since the last non-empty batch; none without one.
        std::optional<std::int64_t> lastAudioAgeMilliseconds;
    };

    // An empty batch changes nothing.
    void record(std::span<const std::int16_t> samples, double uptimeSeconds);
    Summary summary(double nowUptimeSeconds) const;
    void clear();
    std::size_t sampleCount() const { return recentSamples_.size(); }

  private:
    std::deque<std::int16_t> recentSamples_;
    std::optional<double> lastAudioUptime_;
};

// The runtime log's record of Bluetooth voice streams: counts and route of the running or the
// last stream; the trace number, start and tail belong to the running stream only.
struct BluetoothVoiceTrace {
    std::uint64_t counter = 0;
    std::optional<std::uint64_t> activeTraceID;
    std::optional<core::MonotonicTime> startedAt;
    foundation::XiaomiRemoteModel model = foundation::XiaomiRemoteModel::unknown;
    std::int64_t decodedBatchCount = 0;
    std::int64_t decodedSampleCount = 0;
    std::int64_t enqueueFailureCount = 0;
    std::string route = "none";
};

// The signal of a run of received voice: counts, the largest magnitude and the sum of squares.
struct WatchBluetoothAudioSignalMetrics {
    std::uint64_t sampleCount = 0;
    std::uint64_t nonZeroSampleCount = 0;
    std::uint64_t peak = 0;
    std::uint64_t squaredSampleSum = 0;

    void append(std::span<const std::int16_t> samples);
    // The integer part of the root of the mean square; 0 without samples.
    std::uint64_t rms() const;
    friend bool operator==(const WatchBluetoothAudioSignalMetrics&,
                           const WatchBluetoothAudioSignalMetrics&) = default;
};

}  // namespace farvox::model
