#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "app/foundation/RawValueJson.h"
#include "app/voice/VirtualAudioOutputDiagnosticSnapshot.h"

namespace farvox::voice {

// How the latest batch of a voice session reached the output.
enum class VoiceAudioDeliveryRoute : std::uint8_t {
    none,
    virtualAudioDirect,
    // Handed to the dictation-key tap session, which writes it to the output itself.
    virtualAudioViaFnTap,
};

// The verdict on one session's delivery; never stored, known by its code.
enum class VoiceAudioDeliveryResult : std::uint8_t {
    unavailable,
    receiving,
    noSamples,
    outputNotReady,
    routeMismatch,
    enqueueFailed,
    playbackInterrupted,
    playbackPending,
    playbackIncomplete,
    deliveredToSelectedDevice,
};

}  // namespace farvox::voice

template <>
struct farvox::core::RawValueTable<farvox::voice::VoiceAudioDeliveryRoute> {
    using Route = voice::VoiceAudioDeliveryRoute;
    static constexpr std::array<std::pair<Route, std::string_view>, 3> entries{{
        {Route::none, "none"},
        {Route::virtualAudioDirect, "virtual_audio_direct"},
        {Route::virtualAudioViaFnTap, "virtual_audio_via_fn_tap"},
    }};
};

template <>
struct farvox::core::RawValueTable<farvox::voice::VoiceAudioDeliveryResult> {
    using R = voice::VoiceAudioDeliveryResult;
    static constexpr std::array<std::pair<R, std::string_view>, 10> entries{{
        {R::unavailable, "unavailable"},
        {R::receiving, "receiving"},
        {R::noSamples, "no_samples"},
        {R::outputNotReady, "output_not_ready"},
        {R::routeMismatch, "route_mismatch"},
        {R::enqueueFailed, "enqueue_failed"},
        {R::playbackInterrupted, "playback_interrupted"},
        {R::playbackPending, "playback_pending"},
        {R::playbackIncomplete, "playback_incomplete"},
        {R::deliveredToSelectedDevice, "delivered_to_selected_device"},
    }};
};

namespace farvox::voice {

// The text code of a delivery result ("route_mismatch", ...).
inline std::string_view code(VoiceAudioDeliveryResult result) {
    return core::rawValue(result);
}

// How the audio of one voice session was delivered. The default value is the record before the
// first session of the process: generation 0, source "none", nothing counted.
struct VoiceAudioDeliveryDiagnostic {
    // The session's delivery generation; 0 before the first session.
    std::int64_t generation = 0;
    // The raw value of the session's usage source; "none" before the first session.
    std::string source = "none";
    VoiceAudioDeliveryRoute route = VoiceAudioDeliveryRoute::none;
    bool sessionEnded = false;
    // Non-empty batches received for the session and the samples in them.
    std::int64_t receivedBatches = 0;
    std::int64_t receivedSamples = 0;
    // Writes of the session the output refused.
    std::int64_t enqueueFailures = 0;
    VirtualAudioOutputDiagnosticSnapshot outputAtStart;
    VirtualAudioOutputDiagnosticSnapshot outputAtObservation;
    // The generation's counters at session start; later values are judged by their growth.
    VirtualAudioPlaybackCounters countersAtStart;

    // Judges the output as it was at session start (readiness, binding), then the growth of the
    // sample counters since then; buffer counts are never judged.
    VoiceAudioDeliveryResult result() const;

    friend bool operator==(const VoiceAudioDeliveryDiagnostic&,
                           const VoiceAudioDeliveryDiagnostic&) = default;
};

}  // namespace farvox::voice
