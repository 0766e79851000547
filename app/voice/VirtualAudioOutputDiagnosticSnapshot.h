#pragma once

#include <cstdint>
#include <optional>

#include "app/voice/VirtualAudioDeviceDiagnosticKind.h"
#include "app/voice/VirtualAudioPlaybackCounters.h"

namespace farvox::voice {

// The virtual audio output's state for one voice-delivery generation at one moment.
struct VirtualAudioOutputDiagnosticSnapshot {
    VirtualAudioDeviceDiagnosticKind selectedDeviceKind =
        VirtualAudioDeviceDiagnosticKind::unavailable;
    VirtualAudioDeviceDiagnosticKind actualDeviceKind =
        VirtualAudioDeviceDiagnosticKind::unavailable;
    bool engineRunning = false;  // the stream exists and its device runs
    bool playerPlaying = false;  // the stream exists and plays
    // None when the selected or the actual device is unknown; else whether they are one device.
    std::optional<bool> boundToSelectedDevice;
    std::int64_t pendingBuffers = 0;
    std::int64_t pendingSamples = 0;
    VirtualAudioPlaybackCounters counters;
    friend bool operator==(const VirtualAudioOutputDiagnosticSnapshot&,
                           const VirtualAudioOutputDiagnosticSnapshot&) = default;
};

}  // namespace farvox::voice
