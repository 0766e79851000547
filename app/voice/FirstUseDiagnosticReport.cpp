/*
 * Gathers facts about the machine and writes them, with a snapshot of the first-use state, as a
 * plain text report. The system facts come from `uname`, the process ID and the os-release file;
 * the report function then reads only its two arguments, so the same input gives the same text.
 * Values that were not measured are spelled out as words such as "unknown" or "unavailable"
 * instead of being left out, which keeps the set of keys fixed. The journal's last events follow
 * the key lines.
 */
#include "app/voice/FirstUseDiagnosticReport.h"

#include <sys/utsname.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <fstream>
#include <iterator>

#include "app/foundation/ButtonAction.h"
#include "platform/core/Iso8601.h"
#include "platform/core/Text.h"

namespace farvox::voice {

using foundation::rawValue;

// Chosen by the preprocessor, so it names what the program was built for, which can differ from
// the machine `uname` describes, as when an x86_64 build runs under emulation. A 32-bit RISC-V or
// big-endian PowerPC build matches no branch and reports "unknown".
std::string_view builtArchitecture() {
#if defined(__x86_64__)
    return "x86_64";
#elif defined(__aarch64__)
    return "arm64";
#elif defined(__i386__)
    return "i386";
#elif defined(__arm__)
    return "arm";
#elif defined(__riscv) && __riscv_xlen == 64
    return "riscv64";
#elif defined(__powerpc64__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    return "ppc64le";
#elif defined(__s390x__)
    return "s390x";
#else
    return "unknown";
#endif
}

namespace {

// The result is a view into the caller's text and lives no longer than it. The carriage return is
// in the set so that lines ending in CRLF, split at the line feed, lose it too.
std::string_view trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// Gives nothing when the file cannot be opened or reading fails, but an empty string for an empty
// file; the caller's fallback depends on that difference. The size is checked before each read,
// and 64 KiB is sixteen full buffers, so longer files are cut at that length.
std::optional<std::string> readSmallFile(const char* path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    std::string text;
    constexpr std::size_t kLimit = 64 * 1024;
    char buffer[4096];
    // The last, short read puts the stream into a failed state but still delivers bytes. Testing
    // `gcount()` instead of the stream keeps them; the following read delivers 0 and ends the
    // loop.
    while (text.size() < kLimit && in.read(buffer, sizeof buffer).gcount() > 0) {
        text.append(buffer, static_cast<std::size_t>(in.gcount()));
    }
    // Reaching the end of the file sets only the end and fail bits, so `bad()` singles out a real
    // read error.
    if (in.bad()) {
        return std::nullopt;
    }
    return text;
}

}  // namespace

// Scans the whole text, so the last assignment of a key wins, even an empty one: "NAME=a" followed
// by "NAME=" gives nothing. A missing key and an empty value look the same to the caller.
std::optional<std::string> osReleaseValue(std::string_view osRelease, std::string_view key) {
    std::optional<std::string_view> value;
    while (!osRelease.empty()) {
        const auto end = osRelease.find('\n');
        const auto line = trimmed(osRelease.substr(0, end));
        // The '=' must follow the key directly, so looking for "VERSION" passes over
        // "VERSION_ID=12", where the next character is '_'. The size test comes first because it
        // makes the index valid.
        if (line.size() > key.size() && line.starts_with(key) && line[key.size()] == '=') {
            value = line.substr(key.size() + 1);
        }
        // The last line may lack a line feed; the rest then becomes empty and the loop ends.
        osRelease = end == std::string_view::npos ? std::string_view{} : osRelease.substr(end + 1);
    }
    if (!value) {
        return std::nullopt;
    }
    auto text = *value;
    // Only a matching pair around the value is removed. The size test keeps a lone quote character
    // from counting as both ends.
    if (text.size() >= 2 && (text.front() == '"' || text.front() == '\'') &&
        text.back() == text.front()) {
        text = trimmed(text.substr(1, text.size() - 2));
    }
    if (text.empty()) {
        return std::nullopt;
    }
    return core::repairUtf8(text);
}

// Gives ARM machines the same word as `builtArchitecture()`, so that the two architecture lines of
// the report can be compared. Other names pass unchanged, for example "armv7l".
std::string reportedMachineArchitecture(std::string_view machine) {
    if (machine == "aarch64" || machine == "arm64") {
        return "arm64";
    }
    return machine.empty() ? "unknown" : std::string(machine);
}

// Each source may fail on its own: the fields it would have filled keep the defaults of
// `DiagnosticSystemFacts`, and the rest are still read.
DiagnosticSystemFacts readDiagnosticSystemFacts() {
    DiagnosticSystemFacts facts;
    facts.bundleIdentifier = std::string(foundation::kOwnApplicationIdentifier);
    facts.processID = static_cast<std::int64_t>(::getpid());
    struct utsname names {};
    if (::uname(&names) == 0) {
        facts.hardwareArchitecture = reportedMachineArchitecture(names.machine);
        if (names.release[0] != '\0') {
            facts.kernel = core::repairUtf8(names.release);
        }
    }
    auto osRelease = readSmallFile("/etc/os-release");
    // The second path is tried only when the first file cannot be read, not when it merely lacks
    // the keys wanted below.
    if (!osRelease) {
        osRelease = readSmallFile("/usr/lib/os-release");
    }
    if (osRelease) {
        auto name = osReleaseValue(*osRelease, "PRETTY_NAME");
        if (!name) {
            name = osReleaseValue(*osRelease, "NAME");
        }
        facts.osName = name.value_or("unknown");
        facts.osVersion = osReleaseValue(*osRelease, "VERSION_ID").value_or("unknown");
    }
    return facts;
}

// Writes one journal entry as a single line. The failure is always present, as "none" when there
// is none, while the attempt and the voice result appear only when the event carries them; a
// reader of the line must not count on fixed positions after `failure=`.
std::string reportLine(const foundation::FirstUseEvent& event) {
    std::string line = "- " + core::formatIso8601WholeSeconds(event.timestamp);
    line += ' ';
    line += rawValue(event.kind);
    line += " step=";
    line += rawValue(event.step);
    line += " elapsed_ms=" + std::to_string(event.elapsedMilliseconds);
    line += " failure=";
    line += event.failureReason ? rawValue(*event.failureReason) : "none";
    if (event.voiceAttemptID) {
        line += " attempt=" + std::to_string(*event.voiceAttemptID);
    }
    if (event.voiceResult) {
        line += " voice_result=";
        line += rawValue(*event.voiceResult);
    }
    return line;
}

// Keeps letters and digits of any script plus '-', '.' and '_', and drops everything else, line
// breaks and '=' included, so the value cannot break up its report line. "en_US.UTF-8" stays
// whole, while "pt BR=1" becomes "ptBR1". When nothing is left the result is "unknown".
std::string sanitizedDiagnosticLanguage(std::string_view language) {
    std::string kept;
    std::int32_t offset = 0;
    const auto length = static_cast<std::int32_t>(language.size());
    while (offset < length) {
        const auto start = offset;
        UChar32 scalar = 0;
        // The macro moves `offset` past the character, and past at least one byte of a malformed
        // sequence, so the loop always advances. It sets `scalar` negative for malformed input;
        // `start` was saved beforehand so that the original bytes can be copied.
        U8_NEXT(reinterpret_cast<const std::uint8_t*>(language.data()), offset, length, scalar);
        if (scalar < 0) {
            continue;
        }
        if (u_isalnum(scalar) || scalar == '-' || scalar == '.' || scalar == '_') {
            kept.append(language.substr(static_cast<std::size_t>(start),
                                        static_cast<std::size_t>(offset - start)));
        }
    }
    return kept.empty() ? "unknown" : kept;
}

namespace {

std::string flag(bool value) {
    return value ? "true" : "false";
}

// Keeps "not known" apart from "false", which a plain flag would merge.
std::string optionalFlag(const std::optional<bool>& value) {
    return value ? flag(*value) : "unknown";
}

std::string optionalMilliseconds(const std::optional<std::int64_t>& value) {
    return value ? std::to_string(*value) : "unavailable";
}

// Turns running counters into the amount added since the attempt began: 480 at the start and 1440
// later gives 960. A counter that is lower than at the start, as after a reset, gives 0 and not a
// negative number.
std::string growth(std::int64_t observed, std::int64_t atStart) {
    return std::to_string(std::max<std::int64_t>(observed - atStart, 0));
}

constexpr std::size_t kJournalLines = 20;

}  // namespace

// Collects the lines in a fixed order and joins them at the end. Audio facts come from two
// moments, the output at the start of the attempt and at its observation, and the key names say
// which one is meant.
std::string makeFirstUseDiagnosticsReport(const FirstUseDiagnosticSnapshot& snapshot,
                                          const DiagnosticSystemFacts& facts) {
    const auto& context = snapshot.context;
    const auto& k = context.capabilities;
    const auto& a = snapshot.voiceAttempt;
    const auto& d = a.audioDelivery;
    const auto& start = d.outputAtStart;
    const auto& observed = d.outputAtObservation;
    const auto& counters = observed.counters;
    const auto& initial = d.countersAtStart;
    // Derived from the context here, so the `failure` line follows the same state as the step and
    // permission lines. It is separate from `voice_observed_failure`, which comes from the
    // attempt's result.
    const auto failure = deriveFirstUseFailureReason(context);

    std::vector<std::string> lines;
    // The keys passed below contain no '=', so the first one in a line separates key from value
    // even when the value has more.
    const auto add = [&lines](std::string_view key, std::string_view value) {
        std::string line(key);
        line += '=';
        line += value;
        lines.push_back(std::move(line));
    };
    lines.emplace_back("Parlivo first-use diagnostics");
    add("diagnostic_schema", "3");
    add("generated_at", core::formatIso8601(snapshot.generatedAt));
    add("app_version", snapshot.appVersion);
    add("app_build", snapshot.appBuild);
    add("source_revision", "unknown");
    add("build_channel", "unknown");
    add("release_tag", "unknown");
    add("bundle_id", facts.bundleIdentifier.value_or("unknown"));
    add("process_id", std::to_string(facts.processID));
    add("process_architecture", facts.processArchitecture);
    add("hardware_architecture", facts.hardwareArchitecture);
    add("os_name", facts.osName);
    add("os_version", facts.osVersion);
    add("kernel", facts.kernel);
    add("app_language", sanitizedDiagnosticLanguage(snapshot.appLanguage));
    add("architecture", snapshot.architecture);
    add("step", rawValue(context.step));
    add("voice_tool", rawValue(snapshot.voiceTool));
    add("voice_key_mode", rawValue(snapshot.voiceKeyMode));
    add("onboarding_voice_key_policy", snapshot.onboardingVoiceKeyPolicy);
    // Computed from the key mode alone; the policy text on the line before has no influence on it.
    add("voice_key_policy_compliant",
        flag(snapshot.voiceKeyMode == foundation::VoiceKeyMode::function));
    add("remote_availability", rawValue(context.remoteAvailability));
    add("control_method", rawValue(context.controlMethod));
    add("failure", failure ? rawValue(*failure) : "none");
    add("permission_bluetooth", flag(k.bluetoothGranted));
    add("permission_input_monitoring", flag(k.inputMonitoringGranted));
    add("permission_accessibility", flag(k.accessibilityGranted));
    add("control_connected", flag(k.remoteConnected));
    add("control_button_observed", flag(k.remoteButtonObserved));
    add("audio_device_selected", flag(context.hasSelectedAudioUID));
    add("audio_device_available", flag(k.audioOutputSelected));
    add("audio_output_ready", flag(k.audioReady));
    add("voice_started", flag(k.voiceSessionStarted));
    add("voice_samples_received", flag(k.voiceSamplesReceived));
    add("voice_ended", flag(k.voiceSessionEnded));
    add("transcription_appeared", flag(k.transcriptionAppeared));
    add("manual_transcript_input_observed", flag(k.manualTranscriptInputObserved));
    add("voice_attempt", std::to_string(a.attemptID));
    add("voice_attempt_phase", rawValue(a.phase));
    add("voice_trigger_path", a.triggerPath);
    add("voice_trigger_ready", flag(a.triggerReady));
    add("voice_editor_mounted", flag(a.editorMounted));
    add("voice_window_key_at_start", flag(a.windowKeyAtStart));
    add("voice_first_responder_at_start", flag(a.firstResponderAtStart));
    add("voice_first_responder_at_end", flag(a.firstResponderAtEnd));
    add("voice_focus_lost", flag(a.focusLost));
    add("voice_focus_loss_count", std::to_string(a.focusLossCount));
    add("voice_focus_editor_unmounted", flag(a.focusEditorUnmounted));
    add("voice_focus_window_not_key", flag(a.focusWindowNotKey));
    add("voice_focus_first_responder_changed", flag(a.focusFirstResponderChanged));
    add("voice_focus_recovered", flag(a.focusRecovered));
    add("voice_focus_ready_at_end", flag(a.focusReadyAtEnd));
    add("voice_focus_ready_at_deadline", optionalFlag(a.focusReadyAtDeadline));
    add("voice_focus_first_loss_latency_ms",
        optionalMilliseconds(a.firstFocusLossLatencyMilliseconds));
    add("voice_focus_total_loss_ms", std::to_string(a.totalFocusLossMilliseconds));
    add("voice_first_sample_latency_ms", optionalMilliseconds(a.firstSampleLatencyMilliseconds));
    add("voice_session_duration_ms", optionalMilliseconds(a.sessionDurationMilliseconds));
    // A session without a measured duration reports false here, so this line has to be read with
    // the one before, which then says "unavailable". With a duration, 999 gives true and 1000
    // gives false.
    add("voice_session_under_1s",
        flag(a.sessionDurationMilliseconds && *a.sessionDurationMilliseconds < 1000));
    add("voice_transcript_wait_ms", optionalMilliseconds(a.transcriptWaitMilliseconds));
    add("voice_external_tool_microphone_observable", "false");
    add("voice_external_tool_microphone_user_confirmed",
        flag(a.externalToolMicrophoneUserConfirmed));
    // The microphone expected in the other tool is the device selected when the attempt started,
    // the same value as `voice_audio_selected_device` below.
    add("voice_external_tool_expected_microphone", rawValue(start.selectedDeviceKind));
    add("voice_external_tool_next_checks",
        "microphone_matches_selected_device,voice_input_enabled,trigger_mode_matches_fn,"
        "session_duration_sufficient");
    add("voice_audio_generation", std::to_string(d.generation));
    add("voice_audio_source", d.source);
    add("voice_audio_route", rawValue(d.route));
    add("voice_audio_delivery_result", code(d.result()));
    add("voice_audio_received_batches", std::to_string(d.receivedBatches));
    add("voice_audio_received_samples", std::to_string(d.receivedSamples));
    add("voice_audio_enqueue_failures", std::to_string(d.enqueueFailures));
    add("voice_audio_selected_device", rawValue(start.selectedDeviceKind));
    add("voice_audio_actual_device_at_start", rawValue(start.actualDeviceKind));
    add("voice_audio_bound_at_start", optionalFlag(start.boundToSelectedDevice));
    add("voice_audio_engine_running_at_start", flag(start.engineRunning));
    add("voice_audio_player_playing_at_start", flag(start.playerPlaying));
    add("voice_audio_actual_device_at_observation", rawValue(observed.actualDeviceKind));
    add("voice_audio_bound_at_observation", optionalFlag(observed.boundToSelectedDevice));
    // From here to the interrupted samples the counters are written as growth since the attempt's
    // start, so earlier playback does not count towards this attempt.
    add("voice_audio_scheduled_buffers",
        growth(counters.scheduledBuffers, initial.scheduledBuffers));
    add("voice_audio_scheduled_samples",
        growth(counters.scheduledSamples, initial.scheduledSamples));
    add("voice_audio_played_buffers", growth(counters.playedBuffers, initial.playedBuffers));
    add("voice_audio_played_samples", growth(counters.playedSamples, initial.playedSamples));
    add("voice_audio_interrupted_buffers",
        growth(counters.interruptedBuffers, initial.interruptedBuffers));
    add("voice_audio_interrupted_samples",
        growth(counters.interruptedSamples, initial.interruptedSamples));
    // Pending amounts are a level at the moment of observation and not a running total, so no
    // start value is subtracted.
    add("voice_audio_pending_buffers", std::to_string(observed.pendingBuffers));
    add("voice_audio_pending_samples", std::to_string(observed.pendingSamples));
    add("voice_terminal_result", rawValue(a.result));
    add("voice_observed_failure", observedFailure(a.result));
    add("voice_probable_cause", a.probableCause());
    add("voice_probable_cause_confirmed", flag(a.resultIsNotExternalToolNoCommit()));
    add("voice_diagnostic_boundary", diagnosticBoundary(a.result));
    add("tested_button_count", std::to_string(k.testedRemoteButtonCount));
    add("bluetooth_status", snapshot.bluetoothStatus);
    add("button_status", snapshot.buttonStatus);
    add("audio_status", snapshot.audioStatus);
    lines.emplace_back("recent_events:");

    const auto& events = snapshot.events;
    // The comparison comes first because the sizes are unsigned and a short journal would wrap
    // around. With 27 events 7 are skipped and the last 20 are written; with 5 none are skipped.
    // Without events the heading above ends the report.
    const auto skipped = events.size() > kJournalLines ? events.size() - kJournalLines : 0;
    std::transform(events.begin() + static_cast<std::ptrdiff_t>(skipped), events.end(),
                   std::back_inserter(lines), reportLine);

    std::string report;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // The line break goes between lines only, so the report does not end with one.
        if (i > 0) {
            report += '\n';
        }
        report += lines[i];
    }
    return report;
}

}  // namespace farvox::voice
