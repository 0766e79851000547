/*
 * Defines the record of one onboarding step event and the enumerations it is made of, each paired
 * with a table of texts. The log line and the JSON form use those texts, not the enumerators'
 * numbers. Each table specialises a template of farvox::core, which cannot be done from inside
 * farvox::foundation, so the namespace is closed and reopened around it. The JSON macro for an
 * enumeration follows its table.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/foundation/OnboardingVocabulary.h"
#include "app/foundation/RawValueJson.h"
#include "platform/core/Clock.h"

namespace farvox::foundation {

// The numbers behind these names may change freely as far as JSON is concerned; changing a text in
// the table below makes JSON already written with the old text unreadable.
enum class FirstUseEventKind : std::uint8_t {
    entered,
    passed,
    blocked,
    retry,
    recovered,
    completed
};

}  // namespace farvox::foundation

template <>
struct farvox::core::RawValueTable<farvox::foundation::FirstUseEventKind> {
    using FirstUseEventKind = foundation::FirstUseEventKind;
    // The count is written by hand. A new enumerator needs a row and a higher count: too many rows
    // do not compile, but a count above the rows compiles and leaves a last entry pairing the zero
    // enumerator, entered, with an empty text.
    static constexpr std::array<std::pair<FirstUseEventKind, std::string_view>, 6> entries{{
        {FirstUseEventKind::entered, "entered"},
        {FirstUseEventKind::passed, "passed"},
        {FirstUseEventKind::blocked, "blocked"},
        {FirstUseEventKind::retry, "retry"},
        {FirstUseEventKind::recovered, "recovered"},
        {FirstUseEventKind::completed, "completed"},
    }};
};

namespace farvox::foundation {

// Stands in the enumeration's own namespace, where argument-dependent lookup finds the JSON
// functions that FirstUseEvent's conversions rely on.
FARVOX_RAW_VALUE_JSON(FirstUseEventKind)

// Why an onboarding step cannot be passed; the raw value is the dotted code.
enum class FirstUseFailureReason : std::uint8_t {
    // The part of a code before the dot groups the reasons: permission, remote, audio, voice,
    // controls and complete.
    bluetoothPermissionDenied,
    inputMonitoringPermissionDenied,
    accessibilityPermissionDenied,
    remoteNotFound,
    remoteButtonNotReady,
    audioNoOutputDevice,
    audioSelectedDeviceMissing,
    audioOutputNotReady,
    voiceSessionNotStarted,
    voiceNoSamples,
    voiceSessionNotEnded,
    voiceManualInput,
    voiceNoTranscript,
    voiceInputTargetNotReady,
    voiceInputTargetFocusLost,
    voiceAudioDeliveryFailed,
    voiceExternalToolNoCommit,
    controlsNotConfirmed,
    completeRuntimeRegressed,
};

}  // namespace farvox::foundation

template <>
struct farvox::core::RawValueTable<farvox::foundation::FirstUseFailureReason> {
    using FirstUseFailureReason = foundation::FirstUseFailureReason;
    using R = FirstUseFailureReason;
    // The codes are not derived from the enumerators: bluetoothPermissionDenied is
    // "permission.bluetooth_denied", with the words in another order. Renaming an enumerator
    // therefore leaves the JSON unchanged.
    static constexpr std::array<std::pair<R, std::string_view>, 19> entries{{
        {R::bluetoothPermissionDenied, "permission.bluetooth_denied"},
        {R::inputMonitoringPermissionDenied, "permission.input_monitoring_denied"},
        {R::accessibilityPermissionDenied, "permission.accessibility_denied"},
        {R::remoteNotFound, "remote.not_found"},
        {R::remoteButtonNotReady, "remote.button_not_ready"},
        {R::audioNoOutputDevice, "audio.no_output_device"},
        {R::audioSelectedDeviceMissing, "audio.selected_device_missing"},
        {R::audioOutputNotReady, "audio.output_not_ready"},
        {R::voiceSessionNotStarted, "voice.session_not_started"},
        {R::voiceNoSamples, "voice.no_samples"},
        {R::voiceSessionNotEnded, "voice.session_not_ended"},
        {R::voiceManualInput, "voice.manual_input"},
        {R::voiceNoTranscript, "voice.no_transcript"},
        {R::voiceInputTargetNotReady, "voice.input_target_not_ready"},
        {R::voiceInputTargetFocusLost, "voice.input_target_focus_lost"},
        {R::voiceAudioDeliveryFailed, "voice.audio_delivery_failed"},
        {R::voiceExternalToolNoCommit, "voice.external_tool_no_commit"},
        {R::controlsNotConfirmed, "controls.not_confirmed"},
        {R::completeRuntimeRegressed, "complete.runtime_regressed"},
    }};
};

namespace farvox::foundation {

FARVOX_RAW_VALUE_JSON(FirstUseFailureReason)

enum class FirstUseVoiceAttemptResult : std::uint8_t {
    // A result in its own right, written to JSON as "none"; an event without any voice result
    // leaves the member out instead.
    none,
    passed,
    inputTargetNotReady,
    inputTargetFocusLost,
    audioDeliveryFailed,
    noSamples,
    manualInput,
    externalToolNoCommit,
};

}  // namespace farvox::foundation

template <>
struct farvox::core::RawValueTable<farvox::foundation::FirstUseVoiceAttemptResult> {
    using FirstUseVoiceAttemptResult = foundation::FirstUseVoiceAttemptResult;
    using R = FirstUseVoiceAttemptResult;
    // These texts carry no group prefix, so they are not interchangeable with the failure codes:
    // noSamples is "no_samples" here, while voiceNoSamples is "voice.no_samples" there.
    static constexpr std::array<std::pair<R, std::string_view>, 8> entries{{
        {R::none, "none"},
        {R::passed, "passed"},
        {R::inputTargetNotReady, "input_target_not_ready"},
        {R::inputTargetFocusLost, "input_target_focus_lost"},
        {R::audioDeliveryFailed, "audio_delivery_failed"},
        {R::noSamples, "no_samples"},
        {R::manualInput, "manual_input"},
        {R::externalToolNoCommit, "external_tool_no_commit"},
    }};
};

namespace farvox::foundation {

FARVOX_RAW_VALUE_JSON(FirstUseVoiceAttemptResult)

// One entry of the onboarding's diagnostic journal.
struct FirstUseEvent {
    core::WallTime timestamp;
    FirstUseEventKind kind = FirstUseEventKind::entered;
    OnboardingStep step = OnboardingStep::welcome;
    // Reading accepts any whole number that fits in 64 signed bits, negative ones included.
    std::int64_t elapsedMilliseconds = 0;
    // Nothing ties the optional parts to kind: a blocked event without a reason is written and
    // read like any other.
    std::optional<FirstUseFailureReason> failureReason;
    std::optional<std::int64_t> voiceAttemptID;
    std::optional<FirstUseVoiceAttemptResult> voiceResult;

    // kind|step|failure code|attempt|voice result, each absent part "none".
    std::string logDescription() const;

    // Compares every field, the timestamp too, so the same step recorded at two times gives
    // unequal events. A new field joins the comparison by itself, but has to be added to both JSON
    // functions by hand.
    friend bool operator==(const FirstUseEvent&, const FirstUseEvent&) = default;
};

// "timestamp" (seconds since 2001-01-01 UTC), "kind", "step", "elapsedMilliseconds" required;
// "failureReason", "voiceAttemptID", "voiceResult" left out when absent.
void to_json(core::Json& json, const FirstUseEvent& event);
// Members with other names are ignored. On an exception the event passed in keeps its values.
void from_json(const core::Json& json, FirstUseEvent& event);

}  // namespace farvox::foundation
