/*
 * Turns the output's status and the test tone's status into localised messages, and tells which
 * values only restate the device list. Each function works from the value it is given and keeps no
 * state, so the order of calls does not matter. The switches have no default branch: a new
 * enumerator needs its own case here, or it ends up with the "none selected" key.
 */
#include "app/voice/AudioStatus.h"

namespace farvox::voice {

using foundation::LocalizedMessage;

// The three failure kinds give false, so a caller that asks here first will not cover a failure
// with what a refreshed device list says.
bool AudioOutputStatus::followsDeviceList() const {
    return kind == Kind::noneSelected || kind == Kind::selectedUnavailable || kind == Kind::playing;
}

LocalizedMessage AudioOutputStatus::message() const {
    switch (kind) {
        case Kind::noneSelected:
            return {"audio.output.none_selected", {}};
        case Kind::selectedUnavailable:
            return {"audio.output.selected_unavailable", {}};
        case Kind::playing:
            // The detail becomes the message's one argument. The kinds that take no argument drop
            // it, even when it is set.
            return {"audio.output.current_format", {detail}};
        case Kind::noServer:
            return {"audio.output.core_audio_open_failed", {}};
        case Kind::selectFailed:
            return {"audio.output.select_failed", {detail}};
        case Kind::startFailed:
            return {"audio.output.start_failed", {detail}};
    }
    // Reached only if the kind holds a value outside the enumerators, since each case above
    // returns.
    return {"audio.output.none_selected", {}};
}

// Outcomes of an attempt to play, such as `completed` or `deviceNotReady`, give false even though
// some of them also speak of the device.
bool isReadiness(TestToneStatus status) {
    return status == TestToneStatus::noneSelected || status == TestToneStatus::ready ||
           status == TestToneStatus::unavailable;
}

LocalizedMessage message(TestToneStatus status) {
    const char* key = "audio.output.none_selected";
    switch (status) {
        case TestToneStatus::noneSelected:
            break;
        case TestToneStatus::ready:
            key = "audio.test_tone.ready";
            break;
        case TestToneStatus::unavailable:
            key = "audio.output.none_or_unavailable";
            break;
        case TestToneStatus::blockedVoiceActive:
            key = "audio.test_tone.blocked_voice_active";
            break;
        case TestToneStatus::alreadyPlaying:
            key = "audio.test_tone.already_playing";
            break;
        case TestToneStatus::deviceNotReady:
            key = "audio.test_tone.device_not_ready";
            break;
        case TestToneStatus::playing:
            key = "audio.test_tone.playing";
            break;
        case TestToneStatus::completed:
            key = "audio.test_tone.completed";
            break;
        case TestToneStatus::cancelled:
            key = "audio.test_tone.cancelled";
            break;
        case TestToneStatus::cancelledDeviceChanged:
            key = "audio.test_tone.cancelled_device_changed";
            break;
        case TestToneStatus::stopped:
            // Shares the application's general "stopped" text instead of a test tone key of its
            // own.
            key = "app.status.stopped";
            break;
    }
    return {key, {}};
}

}  // namespace farvox::voice
