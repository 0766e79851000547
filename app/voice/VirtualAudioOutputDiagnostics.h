#pragma once

#include <cstdint>
#include <optional>

#include "app/voice/VirtualAudioDeviceDiagnosticKind.h"

namespace farvox::voice {

// What the virtual audio output did with the buffers of one delivery generation (or of all).
struct VirtualAudioPlaybackCounters {
    std::int64_t scheduledBuffers = 0;
    std::int64_t scheduledSamples = 0;
    std::int64_t playedBuffers = 0;
    std::int64_t playedSamples = 0;
    // Thrown away before they were played: stop, restart, drain time-out.
    std::int64_t interruptedBuffers = 0;
    std::int64_t interruptedSamples = 0;

    friend bool operator==(const VirtualAudioPlaybackCounters&,
                           const VirtualAudioPlaybackCounters&) = default;
};

// The output's state for one delivery generation at one moment.
struct VirtualAudioOutputDiagnosticSnapshot {
    // The device the output was configured for.
    VirtualAudioDeviceDiagnosticKind selectedDeviceKind =
        VirtualAudioDeviceDiagnosticKind::unavailable;
    // The device the playback stream is bound to now.
    VirtualAudioDeviceDiagnosticKind actualDeviceKind =
        VirtualAudioDeviceDiagnosticKind::unavailable;
    bool engineRunning = false;
    bool playerPlaying = false;
    // Absent when the selected or the actual device is unknown.
    std::optional<bool> boundToSelectedDevice;
    std::int64_t pendingBuffers = 0;
    std::int64_t pendingSamples = 0;
    VirtualAudioPlaybackCounters counters;

    friend bool operator==(const VirtualAudioOutputDiagnosticSnapshot&,
                           const VirtualAudioOutputDiagnosticSnapshot&) = default;
};

}  // namespace farvox::voice
