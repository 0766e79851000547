/*
 * Table-driven checks of the texts and reasons derived from a first voice attempt and from the
 * state of each onboarding step. The first two tests map an attempt's result to its failure code,
 * its observed failure, its diagnostic boundary and its probable cause. The last one starts from a
 * context in which everything holds, lets each row spoil part of it and compares the derived
 * reason. Reasons are compared as their raw string values, so a renamed code fails here even when
 * the enumerators stay the same.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "app/voice/FirstUseDiagnostics.h"

namespace farvox::voice {
namespace {

using foundation::FirstUseFailureReason;
using foundation::FirstUseVoiceAttemptResult;
using foundation::OnboardingCapabilities;
using foundation::OnboardingControlMethod;
using foundation::OnboardingRemoteAvailability;
using foundation::OnboardingStep;
using Reason = std::optional<FirstUseFailureReason>;

// Turns an absent reason into the text "none", so that a table can state "no failure" and a
// failure code in the same string column.
std::string codeOf(const Reason& reason) {
    return reason ? std::string(core::rawValue(*reason)) : "none";
}

// Each row sends one result through three independent functions. The texts need not resemble each
// other: inputTargetFocusLost gives the code "voice.input_target_focus_lost" but the observation
// "input_target_not_ready_at_deadline".
TEST(VoiceAttemptResults, DerivedTexts) {
    using Res = FirstUseVoiceAttemptResult;
    struct Case {
        Res result;
        const char* failure;
        const char* observed;
        const char* boundary;
    };
    // The results none and passed both derive no failure and no observation. Only
    // externalToolNoCommit moves the boundary to the external tool, whose internal state cannot be
    // observed; the other seven rows keep the boundary at the observable state.
    const Case cases[] = {
        {Res::none, "none", "none", "parlivo_observable_state"},
        {Res::passed, "none", "none", "parlivo_observable_state"},
        {Res::inputTargetNotReady, "voice.input_target_not_ready", "input_target_not_ready",
         "parlivo_observable_state"},
        {Res::inputTargetFocusLost, "voice.input_target_focus_lost",
         "input_target_not_ready_at_deadline", "parlivo_observable_state"},
        {Res::audioDeliveryFailed, "voice.audio_delivery_failed",
         "audio_not_delivered_to_selected_device", "parlivo_observable_state"},
        {Res::noSamples, "voice.no_samples", "audio_samples_not_received",
         "parlivo_observable_state"},
        {Res::manualInput, "voice.manual_input", "manual_input_observed",
         "parlivo_observable_state"},
        {Res::externalToolNoCommit, "voice.external_tool_no_commit",
         "transcript_commit_not_observed", "external_tool_internal_state_unavailable"},
    };
    // A result added to the enum fails this check until it gets a row here. Only the counts are
    // compared, so a row entered twice could hide a missing one.
    ASSERT_EQ(std::size(cases), core::allCases<Res>().size());
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(core::rawValue(c.result)));
        EXPECT_EQ(codeOf(failureReason(c.result)), c.failure);
        EXPECT_EQ(observedFailure(c.result), c.observed);
        EXPECT_EQ(diagnosticBoundary(c.result), c.boundary);
    }
    // The raw value is the snake_case text, not the enumerator's spelling. Parsing is exact as
    // well: "awaitingTranscript" gives nullopt.
    EXPECT_EQ(core::rawValue(FirstUseVoiceAttemptPhase::awaitingTranscript), "awaiting_transcript");
    EXPECT_EQ(core::fromRawValue<FirstUseVoiceAttemptPhase>("awaitingTranscript"), std::nullopt);
}

// The cause depends on the result and, for externalToolNoCommit, also on whether the user
// confirmed the external tool's microphone.
TEST(VoiceAttemptResults, ProbableCause) {
    using Res = FirstUseVoiceAttemptResult;
    struct Case {
        Res result;
        bool microphoneConfirmed;
        const char* cause;
        bool confirmed;
    };
    // The last two rows share a result and differ only in the microphone flag, which picks between
    // "external_tool_no_commit" and "external_tool_microphone_not_confirmed". The flag is false in
    // the other rows, and their cause does not mention the microphone.
    const Case cases[] = {
        {Res::none, false, "none", true},
        {Res::passed, false, "passed", true},
        {Res::inputTargetNotReady, false, "input_target_not_ready", true},
        {Res::inputTargetFocusLost, false, "input_target_focus_lost", true},
        {Res::audioDeliveryFailed, false, "audio_route_mismatch", true},
        {Res::noSamples, false, "no_samples", true},
        {Res::manualInput, false, "manual_input", true},
        {Res::externalToolNoCommit, true, "external_tool_no_commit", false},
        {Res::externalToolNoCommit, false, "external_tool_microphone_not_confirmed", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(core::rawValue(c.result)));
        FirstUseVoiceAttemptDiagnostic attempt;
        attempt.result = c.result;
        attempt.externalToolMicrophoneUserConfirmed = c.microphoneConfirmed;
        // A session that started on a ready output the stream was not bound to.
        attempt.audioDelivery.generation = 1;
        // The audio figures are the same for every row, so they cannot explain a difference
        // between causes. The noSamples row still has to give "no_samples" although 240 samples
        // are recorded here: the stored result decides, not the counter.
        attempt.audioDelivery.receivedSamples = 240;
        attempt.audioDelivery.outputAtStart.selectedDeviceKind =
            VirtualAudioDeviceDiagnosticKind::halvex2ch;
        attempt.audioDelivery.outputAtStart.engineRunning = true;
        attempt.audioDelivery.outputAtStart.playerPlaying = true;
        EXPECT_EQ(attempt.probableCause(), c.cause);
        // True for each result but externalToolNoCommit, so none and passed count as well.
        // Confirming the microphone changes the cause of that result but not this answer.
        EXPECT_EQ(attempt.resultIsNotExternalToolNoCommit(), c.confirmed);
    }
}

// The baseline that the rows of the step table spoil. The values are positional, so reordering
// fields of the same type would still compile and silently change what holds. The single false is
// the observed manual input, which would itself be a failure; the 3 is the number of tested
// buttons that the controls step accepts.
OnboardingCapabilities everythingHolds() {
    return {true, true, true, true, true, true, true, true, true, true, true, true, false, 3};
}

// Sets only the phase and the result; the rest of the attempt keeps its default values.
FirstUseVoiceAttemptDiagnostic attemptIn(FirstUseVoiceAttemptPhase phase,
                                         FirstUseVoiceAttemptResult result) {
    FirstUseVoiceAttemptDiagnostic attempt;
    attempt.phase = phase;
    attempt.result = result;
    return attempt;
}

// One row per rule of the derivation, grouped by step. Where a row breaks two conditions at once,
// it fixes which of them is reported first, so the order of the checks is part of what is tested.
TEST(FailureDerivation, ByStep) {
    using S = OnboardingStep;
    using M = OnboardingControlMethod;
    using A = OnboardingRemoteAvailability;
    using Phase = FirstUseVoiceAttemptPhase;
    using Res = FirstUseVoiceAttemptResult;
    using Change = std::function<void(FirstUseDiagnosticContext&)>;
    // A callable that does nothing, because the loop calls each row's change unconditionally and
    // an empty std::function would throw.
    const auto none = [](FirstUseDiagnosticContext&) {};
    // The worst context: no capabilities, no device, no method and no answer about the remote. The
    // four steps that never fail are run against it, which shows that they look at none of these.
    const auto nothingHolds = [](FirstUseDiagnosticContext& c) {
        c.capabilities = {};
        c.hasSelectedAudioUID = false;
        c.controlMethod = M::unselected;
        c.remoteAvailability = A::unselected;
    };
    struct Case {
        const char* name;
        S step;
        Change change;
        const char* failure;
    };
    const Case cases[] = {
        {"welcome never fails", S::welcome, nothingHolds, "none"},
        {"voice tool never fails", S::voiceTool, nothingHolds, "none"},
        {"remote availability never fails", S::remoteAvailability, nothingHolds, "none"},
        {"control method never fails", S::controlMethod, nothingHolds, "none"},

        {"permissions hold", S::permissions, none, "none"},
        {"no bluetooth", S::permissions,
         [](auto& c) {
             // Both permissions are missing, and Bluetooth is reported because it is checked
             // before input monitoring.
             c.capabilities.bluetoothGranted = false;
             c.capabilities.inputMonitoringGranted = false;
         },
         "permission.bluetooth_denied"},
        {"no input monitoring", S::permissions,
         [](auto& c) { c.capabilities.inputMonitoringGranted = false; },
         "permission.input_monitoring_denied"},
        {"no accessibility", S::permissions,
         [](auto& c) { c.capabilities.accessibilityGranted = false; },
         "permission.accessibility_denied"},
        {"no method chosen: only accessibility counts", S::permissions,
         [](auto& c) {
             // Without a chosen control method, Bluetooth and input monitoring are not required
             // yet, so losing both gives no failure.
             c.controlMethod = M::unselected;
             c.capabilities.bluetoothGranted = false;
             c.capabilities.inputMonitoringGranted = false;
         },
         "none"},
        {"no method chosen, no accessibility", S::permissions,
         [](auto& c) {
             // With all capabilities gone and no method chosen, the reason is accessibility and
             // not Bluetooth, which would come first if a method that needs it were chosen.
             c.controlMethod = M::unselected;
             c.capabilities = {};
         },
         "permission.accessibility_denied"},

        {"remote holds", S::remote, none, "none"},
        {"remote not connected", S::remote,
         [](auto& c) {
             // A remote that is not connected is reported before its missing button press. The
             // next row restores the connection and gets "remote.button_not_ready".
             c.capabilities.remoteConnected = false;
             c.capabilities.remoteButtonObserved = false;
         },
         "remote.not_found"},
        {"no button seen", S::remote, [](auto& c) { c.capabilities.remoteButtonObserved = false; },
         "remote.button_not_ready"},

        {"audio holds", S::audio, none, "none"},
        {"no device chosen", S::audio,
         [](auto& c) {
             // No chosen device and a chosen device that is absent are told apart by
             // hasSelectedAudioUID: false gives "audio.no_output_device", true with
             // audioOutputSelected false gives "audio.selected_device_missing".
             c.hasSelectedAudioUID = false;
             c.capabilities.audioOutputSelected = false;
         },
         "audio.no_output_device"},
        {"chosen device missing", S::audio,
         [](auto& c) { c.capabilities.audioOutputSelected = false; },
         "audio.selected_device_missing"},
        {"output not ready", S::audio, [](auto& c) { c.capabilities.audioReady = false; },
         "audio.output_not_ready"},
        {"phone app: unready output passes", S::audio,
         [](auto& c) {
             // With the phone app the output need not be ready. The same capability lost under the
             // physical remote, one row above, is a failure.
             c.controlMethod = M::iPhoneApp;
             c.capabilities.audioReady = false;
         },
         "none"},
        {"web remote: missing device still fails", S::audio,
         [](auto& c) {
             // Choosing the web remote does not excuse a missing device.
             c.controlMethod = M::webRemote;
             c.capabilities.audioOutputSelected = false;
         },
         "audio.selected_device_missing"},

        {"voice test holds", S::voiceTest, none, "none"},
        {"session not started", S::voiceTest, [](auto& c) { c.capabilities = {}; },
         "voice.session_not_started"},
        {"no samples", S::voiceTest,
         [](auto& c) {
             // Samples are checked before the end of the session, so this gives "voice.no_samples"
             // although the session has not ended either.
             c.capabilities.voiceSamplesReceived = false;
             c.capabilities.voiceSessionEnded = false;
         },
         "voice.no_samples"},
        {"not ended", S::voiceTest,
         [](auto& c) {
             // The end of the session is checked before the transcript, so a transcript that is
             // absent while the session still runs is not yet reported.
             c.capabilities.voiceSessionEnded = false;
             c.capabilities.transcriptionAppeared = false;
         },
         "voice.session_not_ended"},
        {"typed by hand", S::voiceTest,
         [](auto& c) { c.capabilities.manualTranscriptInputObserved = true; },
         "voice.manual_input"},
        {"no transcript", S::voiceTest,
         [](auto& c) { c.capabilities.transcriptionAppeared = false; }, "voice.no_transcript"},
        {"attempt awaiting transcript, nothing holds", S::voiceTest,
         [](auto& c) {
             // While an attempt awaits its transcript, nothing is reported: neither the empty
             // capabilities nor the attempt's own result noSamples counts.
             c.capabilities = {};
             c.voiceAttempt = attemptIn(Phase::awaitingTranscript, Res::noSamples);
         },
         "none"},
        {"failed attempt gives its result's reason", S::voiceTest,
         [](auto& c) { c.voiceAttempt = attemptIn(Phase::failed, Res::inputTargetFocusLost); },
         "voice.input_target_focus_lost"},
        {"failed attempt with result none", S::voiceTest,
         [](auto& c) {
             // A failed attempt answers for the step alone. Its result none maps to no reason, and
             // the derivation does not fall back to the capabilities, which would give
             // "voice.session_not_started".
             c.capabilities = {};
             c.voiceAttempt = attemptIn(Phase::failed, Res::none);
         },
         "none"},

        {"three buttons tested", S::controls, none, "none"},
        {"two buttons tested", S::controls,
         [](auto& c) { c.capabilities.testedRemoteButtonCount = 2; }, "controls.not_confirmed"},

        {"complete holds", S::complete, none, "none"},
        {"method no longer fits the answer", S::complete,
         [](auto& c) { c.remoteAvailability = A::noRemote; }, "complete.runtime_regressed"},
        {"bluetooth lost", S::complete, [](auto& c) { c.capabilities.bluetoothGranted = false; },
         "complete.runtime_regressed"},
        {"remote lost", S::complete, [](auto& c) { c.capabilities.remoteConnected = false; },
         "complete.runtime_regressed"},
        {"device lost", S::complete, [](auto& c) { c.capabilities.audioOutputSelected = false; },
         "complete.runtime_regressed"},
        {"output unready with the remote", S::complete,
         [](auto& c) { c.capabilities.audioReady = false; }, "complete.runtime_regressed"},
        {"output unready with the web remote", S::complete,
         [](auto& c) {
             // The answer and the method change together, because the web remote fits noRemote
             // while the physical remote does not. With that pair an unready output is no
             // regression.
             c.remoteAvailability = A::noRemote;
             c.controlMethod = M::webRemote;
             c.capabilities.audioReady = false;
         },
         "none"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FirstUseDiagnosticContext context;
        context.step = c.step;
        context.remoteAvailability = A::hasRemote;
        context.controlMethod = M::physicalRemote;
        context.capabilities = everythingHolds();
        context.hasSelectedAudioUID = true;
        // The change must come after the baseline is filled in; assigned earlier, its values would
        // be overwritten and each row would test the same healthy context.
        c.change(context);
        EXPECT_EQ(codeOf(deriveFirstUseFailureReason(context)), c.failure);
    }
}

}  // namespace
}  // namespace farvox::voice
