#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/foundation/FirstUseEvent.h"
#include "app/foundation/OnboardingVocabulary.h"
#include "app/foundation/RawValueJson.h"
#include "app/voice/VoiceAudioDelivery.h"

namespace farvox::voice {

// Where one voice-test attempt of the onboarding stands.
enum class FirstUseVoiceAttemptPhase : std::uint8_t {
    idle,
    recording,
    // The session ended; the onboarding waits for text in its test editor.
    awaitingTranscript,
    passed,
    failed,
};

}  // namespace farvox::voice

template <>
struct farvox::core::RawValueTable<farvox::voice::FirstUseVoiceAttemptPhase> {
    using Phase = voice::FirstUseVoiceAttemptPhase;
    static constexpr std::array<std::pair<Phase, std::string_view>, 5> entries{{
        {Phase::idle, "idle"},
        {Phase::recording, "recording"},
        {Phase::awaitingTranscript, "awaiting_transcript"},
        {Phase::passed, "passed"},
        {Phase::failed, "failed"},
    }};
};

namespace farvox::voice {

// What a voice-test result means: the failure reason it stands for (none for none and passed),
// the text of the failure that was seen, and whether the evidence lies in state this application
// observes ("parlivo_observable_state") or inside the outside dictation tool.
std::optional<foundation::FirstUseFailureReason> failureReason(
    foundation::FirstUseVoiceAttemptResult result);
std::string_view observedFailure(foundation::FirstUseVoiceAttemptResult result);
std::string_view diagnosticBoundary(foundation::FirstUseVoiceAttemptResult result);

// Everything the onboarding records about one voice-test attempt.
struct FirstUseVoiceAttemptDiagnostic {
    std::int64_t attemptID = 0;
    FirstUseVoiceAttemptPhase phase = FirstUseVoiceAttemptPhase::idle;
    // How the dictation tool was to be started for this attempt.
    std::string triggerPath;
    bool triggerReady = false;
    bool editorMounted = false;
    bool windowKeyAtStart = false;
    bool firstResponderAtStart = false;
    bool firstResponderAtEnd = false;
    bool focusLost = false;
    std::int64_t focusLossCount = 0;
    bool focusEditorUnmounted = false;
    bool focusWindowNotKey = false;
    bool focusFirstResponderChanged = false;
    bool focusRecovered = false;
    bool focusReadyAtEnd = false;
    // Absent when no transcript deadline was reached.
    std::optional<bool> focusReadyAtDeadline;
    std::optional<std::int64_t> firstFocusLossLatencyMilliseconds;
    std::int64_t totalFocusLossMilliseconds = 0;
    std::optional<std::int64_t> firstSampleLatencyMilliseconds;
    std::optional<std::int64_t> sessionDurationMilliseconds;
    std::optional<std::int64_t> transcriptWaitMilliseconds;
    // The user confirmed that the dictation tool listens to the expected virtual microphone.
    bool externalToolMicrophoneUserConfirmed = false;
    VoiceAudioDeliveryDiagnostic audioDelivery;
    foundation::FirstUseVoiceAttemptResult result = foundation::FirstUseVoiceAttemptResult::none;

    // The most likely cause of the result: its raw value, except "audio_" + the delivery
    // result's code for a delivery failure, and "external_tool_microphone_not_confirmed" for an
    // outside tool that committed nothing while the user never confirmed its microphone.
    std::string probableCause() const;
    bool resultIsNotExternalToolNoCommit() const;

    friend bool operator==(const FirstUseVoiceAttemptDiagnostic&,
                           const FirstUseVoiceAttemptDiagnostic&) = default;
};

// The onboarding's state as the failure derivation and the report see it.
struct FirstUseDiagnosticContext {
    foundation::OnboardingStep step = foundation::OnboardingStep::welcome;
    foundation::OnboardingRemoteAvailability remoteAvailability =
        foundation::OnboardingRemoteAvailability::unselected;
    foundation::OnboardingControlMethod controlMethod =
        foundation::OnboardingControlMethod::unselected;
    foundation::OnboardingCapabilities capabilities;
    // The settings hold a chosen output device for the virtual microphone.
    bool hasSelectedAudioUID = false;
    // Only while the step is the voice test.
    std::optional<FirstUseVoiceAttemptDiagnostic> voiceAttempt;

    friend bool operator==(const FirstUseDiagnosticContext&,
                           const FirstUseDiagnosticContext&) = default;
};

// Why the context's step cannot be passed now, none when its requirements hold.
std::optional<foundation::FirstUseFailureReason> deriveFirstUseFailureReason(
    const FirstUseDiagnosticContext& context);

}  // namespace farvox::voice
