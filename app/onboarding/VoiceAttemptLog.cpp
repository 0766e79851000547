/*
 * Turns the diagnostic of a voice attempt and the editor's focus flags into single log lines of
 * key=value fields. Each public function starts a Line with a head that carries the attempt id,
 * chains its fields in a fixed order and takes the finished text out with str. Optional values
 * become a word when they are missing, so a reader can tell an absent measurement from false or
 * zero. Nothing is kept between calls, and writing the line is left to the caller.
 */
#include "app/onboarding/VoiceAttemptLog.h"

#include <algorithm>
#include <optional>

namespace farvox::onboarding {
namespace {

const char* text(bool value) {
    return value ? "true" : "false";
}
// The dereferenced value is a plain bool and so picks the overload above, not this one again.
std::string text(std::optional<bool> value) {
    return value ? text(*value) : "unknown";
}
// A measured 0 prints as "0", and only a missing value prints as "unavailable".
std::string milliseconds(std::optional<std::int64_t> value) {
    return value ? std::to_string(*value) : "unavailable";
}
// Gives what was added since the session's start: 9600 now and 3200 at the start give 6400. A
// counter that is now lower than at the start, say 100 against 3200, gives 0 and not -3100.
std::string growth(std::int64_t now, std::int64_t atStart) {
    return std::to_string(std::max<std::int64_t>(0, now - atStart));
}

// Fields joined by one space after the head.
class Line {
  public:
    explicit Line(std::string head) : text_(std::move(head)) {}
    // Key and value are appended as they are, without quotes or escapes, so fields can be split at
    // spaces only while the values hold none.
    Line& add(std::string_view key, std::string_view value) {
        text_ += ' ';
        text_ += key;
        text_ += '=';
        text_ += value;
        return *this;
    }
    // Pass counts as std::int64_t: a plain int converts equally well to this type and to bool, and
    // the call would be ambiguous.
    Line& add(std::string_view key, std::int64_t value) { return add(key, std::to_string(value)); }
    Line& add(std::string_view key, bool value) { return add(key, std::string_view(text(value))); }
    // Without this overload a string literal would go to the bool one, because a pointer converts
    // to bool before it converts to string_view, and the field would read "true".
    Line& add(std::string_view key, const char* value) { return add(key, std::string_view(value)); }
    Line& add(std::string_view key, const std::string& value) {
        return add(key, std::string_view(value));
    }
    // Moves the text out, so it has to be the last call on a Line. The result is a value because
    // the temporary Line ends with the caller's return expression.
    std::string str() { return std::move(text_); }

  private:
    std::string text_;
};

}  // namespace

std::string voiceAttemptStartedLine(const voice::FirstUseVoiceAttemptDiagnostic& attempt,
                                    const TranscriptFocus& focus, bool microphoneConfirmed) {
    // The audio fields show the output as it was when the session began; the terminal line repeats
    // them beside the later observation. The microphone confirmation is a parameter here, whereas
    // the terminal line takes it from the attempt.
    const auto& start = attempt.audioDelivery.outputAtStart;
    return Line("ONBOARDING VOICE_ATTEMPT started attempt=" + std::to_string(attempt.attemptID))
        .add("trigger_path", attempt.triggerPath)
        .add("trigger_ready", attempt.triggerReady)
        .add("editor_mounted", focus.editorMounted)
        .add("window_key", focus.windowKey)
        .add("first_responder", focus.firstResponder)
        .add("external_microphone_observable", false)
        .add("external_microphone_user_confirmed", microphoneConfirmed)
        .add("audio_generation", attempt.audioDelivery.generation)
        .add("audio_selected", core::rawValue(start.selectedDeviceKind))
        .add("audio_actual", core::rawValue(start.actualDeviceKind))
        .add("audio_bound", text(start.boundToSelectedDevice))
        .str();
}

std::string voiceAttemptTerminalLine(const voice::FirstUseVoiceAttemptDiagnostic& attempt) {
    const auto& delivery = attempt.audioDelivery;
    const auto& start = delivery.outputAtStart;
    const auto& observation = delivery.outputAtObservation;
    const auto& counters = observation.counters;
    const auto& atStart = delivery.countersAtStart;
    // A missing duration gives false as well, so session_under_1s=false has to be read together
    // with session_duration_ms. 999 ms gives true and 1000 ms gives false.
    const bool under1s =
        attempt.sessionDurationMilliseconds && *attempt.sessionDurationMilliseconds < 1000;
    // Scheduled, played and interrupted samples are printed as growth since the start. Received
    // and pending samples and enqueue failures are printed as the diagnostic gives them, with no
    // start value taken off.
    return Line("ONBOARDING VOICE_ATTEMPT terminal attempt=" + std::to_string(attempt.attemptID))
        .add("result", core::rawValue(attempt.result))
        .add("observed_failure", voice::observedFailure(attempt.result))
        .add("probable_cause", attempt.probableCause())
        .add("probable_cause_confirmed", attempt.resultIsNotExternalToolNoCommit())
        .add("boundary", voice::diagnosticBoundary(attempt.result))
        .add("audio_generation", delivery.generation)
        .add("audio_route", core::rawValue(delivery.route))
        .add("audio_result", voice::code(delivery.result()))
        .add("audio_selected", core::rawValue(start.selectedDeviceKind))
        .add("audio_actual_start", core::rawValue(start.actualDeviceKind))
        .add("audio_bound_start", text(start.boundToSelectedDevice))
        .add("audio_actual_observation", core::rawValue(observation.actualDeviceKind))
        .add("audio_bound_observation", text(observation.boundToSelectedDevice))
        .add("audio_received_samples", delivery.receivedSamples)
        .add("audio_scheduled_samples", growth(counters.scheduledSamples, atStart.scheduledSamples))
        .add("audio_played_samples", growth(counters.playedSamples, atStart.playedSamples))
        .add("audio_interrupted_samples",
             growth(counters.interruptedSamples, atStart.interruptedSamples))
        .add("audio_pending_samples", observation.pendingSamples)
        .add("audio_enqueue_failures", delivery.enqueueFailures)
        .add("focus_loss_count", attempt.focusLossCount)
        .add("focus_editor_unmounted", attempt.focusEditorUnmounted)
        .add("focus_window_not_key", attempt.focusWindowNotKey)
        .add("focus_first_responder_changed", attempt.focusFirstResponderChanged)
        .add("focus_recovered", attempt.focusRecovered)
        .add("focus_ready_at_end", attempt.focusReadyAtEnd)
        .add("focus_ready_at_deadline", text(attempt.focusReadyAtDeadline))
        .add("focus_total_loss_ms", attempt.totalFocusLossMilliseconds)
        .add("external_microphone_observable", false)
        .add("external_microphone_user_confirmed", attempt.externalToolMicrophoneUserConfirmed)
        .add("external_next_check", "microphone_matches_selected_device")
        .add("first_sample_latency_ms", milliseconds(attempt.firstSampleLatencyMilliseconds))
        .add("session_duration_ms", milliseconds(attempt.sessionDurationMilliseconds))
        .add("session_under_1s", under1s)
        .add("transcript_wait_ms", milliseconds(attempt.transcriptWaitMilliseconds))
        .str();
}

std::string transcriptTargetLine(const voice::FirstUseVoiceAttemptDiagnostic& attempt,
                                 const TranscriptFocus& focus) {
    // The focus flags come from the focus passed in and loss_count from the attempt. The ready
    // field is true just when the three flags before it are.
    return Line("ONBOARDING TRANSCRIPT_TARGET attempt=" + std::to_string(attempt.attemptID))
        .add("phase", core::rawValue(attempt.phase))
        .add("mounted", focus.editorMounted)
        .add("window_key", focus.windowKey)
        .add("first_responder", focus.firstResponder)
        .add("ready", focus.ready())
        .add("loss_count", attempt.focusLossCount)
        .str();
}

}  // namespace farvox::onboarding
