// What the onboarding derives for its steps: the capabilities and gates, the failure reason and
// its diagnostic context, and the status and checklist texts the page shows.
#include <algorithm>

#include "app/onboarding/OnboardingController.h"

namespace farvox::onboarding {

using foundation::FirstUseFailureReason;
using voice::FirstUseVoiceAttemptPhase;

namespace {

// Empty text counts as blank, because all_of over an empty range is true. Only the six ASCII
// blanks listed are skipped, so one letter or a non-ASCII space makes the text count as present.
bool isBlank(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
    });
}

}  // namespace

// Gathered afresh from settings, readings and attempt flags at each call, never cached.
// canContinue, diagnosticContext and progressChecklistRows all read it, so a rule changed here
// moves the gate, the failure reason and the checklist together. Without a Bluetooth reading,
// bluetoothGranted stays false whatever the method.
OnboardingCapabilities OnboardingController::capabilities() const {
    OnboardingCapabilities c;
    // An override wins in both directions. Without one only the usage `available` counts, so
    // `assigned` and `unknown` both give false.
    c.systemFunctionKeyAvailable = options_.systemFunctionKeyAvailableOverride.value_or(
        systemFunctionKeyUsage_ == OnboardingSystemFunctionKeyUsage::available);
    // The reading's verdict as every page gives it: a desktop without Bluetooth refuses a phone
    // or web user nothing, and stops the voice remote's user.
    c.bluetoothGranted =
        bluetoothReading_ &&
        desktop::isBluetoothAllowed(*bluetoothReading_, foundation::needsRemoteInputAccess(
                                                            settings_.onboardingControlMethod()));
    // Input monitoring is the remote's devices: a phone or web user has nothing to grant.
    c.inputMonitoringGranted = inputMonitoringGranted_ || !foundation::needsRemoteInputAccess(
                                                              settings_.onboardingControlMethod());
    c.accessibilityGranted = accessibilityGranted_;
    c.remoteConnected = isRemoteConnected();
    c.remoteButtonObserved = !observedRemoteButtons_.empty();
    c.audioReady = model_.isAudioOutputReady();
    c.audioOutputSelected = isAudioOutputSelected();
    c.voiceSessionStarted = voiceSessionStarted_;
    c.voiceSamplesReceived = voiceSamplesReceived_;
    c.voiceSessionEnded = voiceSessionEnded_;
    // Blank text does not count, so a lone newline in the field leaves this false.
    c.transcriptionAppeared = hasTranscriptText();
    c.manualTranscriptInputObserved = manualTranscriptInputObserved_;
    c.testedRemoteButtonCount = static_cast<std::int64_t>(testedControlButtons_.size());
    return c;
}

// Two stages: the free function judges step, settings and capabilities, and a refusal there is
// final. Three steps then add a condition that function is not handed. A new condition on state
// held only by the controller belongs in the second stage.
bool OnboardingController::canContinue() const {
    const auto s = step();
    // The override counts on the last step only and replaces the whole check: false blocks even
    // when all capabilities are met, true lets the user on without reading them.
    if (s == OnboardingStep::complete && options_.completeRuntimeReadyOverride) {
        return *options_.completeRuntimeReadyOverride;
    }
    // The namespace must be spelled out: inside the class a bare canContinue finds this member,
    // which takes no arguments, and not the free function.
    if (!onboarding::canContinue(
            s, settings_.onboardingVoiceTool(), settings_.onboardingRemoteAvailability(),
            settings_.onboardingControlMethod(), settings_.voiceKeyMode(), capabilities())) {
        return false;
    }
    // The rule above knows which tool was chosen but is not told whether it can be used here.
    if (s == OnboardingStep::voiceTool) {
        return isSelectedVoiceToolAvailable();
    }
    if (s == OnboardingStep::controlMethod) {
        // A method chosen earlier that cannot work here (the relay went away) leads nowhere.
        return isControlMethodChoosable(settings_.onboardingControlMethod());
    }
    // Both the attempt and the user's own confirmation are needed. Starting a new attempt moves
    // the phase away from passed and closes this gate again, while the confirmation survives a new
    // attempt and resetVoiceTest.
    if (s == OnboardingStep::voiceTest) {
        return voiceAttempt_.phase == FirstUseVoiceAttemptPhase::passed &&
               externalToolMicrophoneConfirmed_;
    }
    return true;
}

bool OnboardingController::hasTranscriptText() const {
    return !isBlank(transcript_);
}

// Derived at each call and not stored, so it can change between two calls when a setting or
// reading does. An empty result means that nothing blocks the step.
std::optional<FirstUseFailureReason> OnboardingController::currentFailureReason() const {
    // Comparing the optional with true leaves out both an unset override and one set to false.
    // With false the reason is still derived, so a blocked last step can say why.
    if (step() == OnboardingStep::complete && options_.completeRuntimeReadyOverride == true) {
        return std::nullopt;
    }
    return voice::deriveFirstUseFailureReason(diagnosticContext());
}

voice::FirstUseDiagnosticContext OnboardingController::diagnosticContext() const {
    voice::FirstUseDiagnosticContext context;
    context.step = step();
    context.remoteAvailability = settings_.onboardingRemoteAvailability();
    context.controlMethod = settings_.onboardingControlMethod();
    context.capabilities = capabilities();
    // Tells only that a choice is stored; whether that device is present now is a matter for the
    // capabilities.
    context.hasSelectedAudioUID = !settings_.selectedAudioDeviceUID().empty();
    // The attempt is kept after the step is left. Handing it over on the voice test alone keeps an
    // old failed attempt from explaining a failure elsewhere.
    if (context.step == OnboardingStep::voiceTest) {
        context.voiceAttempt = voiceAttempt_;
    }
    return context;
}

// The first match wins. Manual input comes before the phase because it can be noticed during
// recording, when finishVoiceAttempt does not yet accept a verdict and the phase still says
// recording.
std::string OnboardingController::voiceTestStatusKey() const {
    // One verdict: the status says what the attempt says, as the card and the side panel do.
    if (manualTranscriptInputObserved_) {
        return "onboarding.voice_test.manual_input";
    }
    switch (voiceAttempt_.phase) {
        case voice::FirstUseVoiceAttemptPhase::passed:
            return "onboarding.voice_test.success";
        case voice::FirstUseVoiceAttemptPhase::failed:
            return "onboarding.voice_test.failed";
        case voice::FirstUseVoiceAttemptPhase::awaitingTranscript:
            // Text may stand in the field while the verdict is open, as in the settling time. The
            // status already reports success then, but canContinue waits for the passed phase.
            return hasTranscriptText() ? "onboarding.voice_test.success"
                                       : "onboarding.voice_test.waiting_tool";
        case voice::FirstUseVoiceAttemptPhase::recording:
        case voice::FirstUseVoiceAttemptPhase::idle:
            break;
    }
    // For idle and recording the furthest flag decides, so samples are asked before the start. One
    // recording goes from waiting_voice to receiving when it starts, and to waiting_text with its
    // first samples.
    if (voiceSamplesReceived_) {
        return "onboarding.voice_test.waiting_text";
    }
    if (voiceSessionStarted_) {
        return "onboarding.voice_test.receiving";
    }
    return "onboarding.voice_test.waiting_voice";
}

// Without a supported device selected, the right half asks for a choice instead of naming a
// device.
std::string OnboardingController::voiceTestTargetLine() const {
    const auto device = selectedSupportedDevice();
    return localization_.string(titleKey(settings_.onboardingVoiceTool())) + "  \u00B7  " +
           (device ? device->name : localization_.string("onboarding.audio.select_required"));
}

// Separates a failure worth a card from a step the user is still busy with. It only reads the
// watch that watchFailureForCard keeps, so without that call a reason outside the voice test never
// gets a card.
std::optional<foundation::FirstUseFailureReason> OnboardingController::recoveryCardReason() const {
    // A web remote without a relay is not a remote to wake: its step says what is missing.
    if (step() == OnboardingStep::remote &&
        settings_.onboardingControlMethod() == OnboardingControlMethod::webRemote &&
        !model_.isWebRemoteRelayConfigured()) {
        return std::nullopt;
    }
    const auto reason = currentFailureReason();
    if (!reason || step() == OnboardingStep::voiceTest) {
        return reason;  // the voice test fails only with an attempt
    }
    if (!cardWatch_ || cardWatch_->step != step() || cardWatch_->reason != reason) {
        return std::nullopt;  // just began: the watch takes it up after this batch
    }
    // While the prompt is open the user has something to answer, so the card stays away however
    // long that takes.
    if (cardWatch_->awaitingApproval) {
        return std::nullopt;
    }
    // With remoteNotFound first seen at 100 s the card is due at 130 s; a returned failure shows
    // at once. The comparison must include equality, since the timer is set for exactly this wait
    // and may wake on the very moment.
    if (cardWatch_->returned || uptime() - cardWatch_->since >= recoveryCardWait(*reason)) {
        return reason;
    }
    return std::nullopt;
}

// Used for the timer in watchFailureForCard and for the check in recoveryCardReason. Both must
// take the wait from here: a timer shorter than the check would wake too early and find the card
// not yet due.
core::Duration OnboardingController::recoveryCardWait(foundation::FirstUseFailureReason reason) {
    using R = foundation::FirstUseFailureReason;
    switch (reason) {
        case R::remoteNotFound:
            // Picking up the phone, opening its app and scanning, or waking the remote.
            return core::seconds(30);
        case R::controlsNotConfirmed:
            return core::seconds(30);
        case R::remoteButtonNotReady:
            return core::seconds(15);
        case R::completeRuntimeRegressed:
            // The connection and the device list come back on their own after a start.
            return core::seconds(5);
        default:
            return core::seconds(15);
    }
}

// Only the phone app and the web page have an approval prompt, so the other two methods answer
// false.
bool OnboardingController::remoteAwaitsApproval() const {
    switch (settings_.onboardingControlMethod()) {
        case OnboardingControlMethod::iPhoneApp:
            return model_.isPhoneRemoteAwaitingApproval();
        case OnboardingControlMethod::webRemote:
            return model_.webRemoteState().kind == OnboardingWebRemoteState::Kind::awaitingApproval;
        case OnboardingControlMethod::physicalRemote:
        case OnboardingControlMethod::unselected:
            break;
    }
    return false;
}

// Compares step, reason and approval state with the watch held, and replaces the watch only when
// one of them changed. A new watch means a new start time and a new timer.
void OnboardingController::watchFailureForCard() {
    const auto s = step();
    const auto reason = currentFailureReason();
    const bool awaiting = s == OnboardingStep::remote &&
                          reason == foundation::FirstUseFailureReason::remoteNotFound &&
                          remoteAwaitsApproval();
    // This return keeps a running wait alive. Without it each call would set `since` to now, and
    // frequent calls could put the card off for good.
    if (cardWatch_ && cardWatch_->step == s && cardWatch_->reason == reason &&
        cardWatch_->awaitingApproval == awaiting) {
        return;
    }
    // The prompt was answered or withdrawn without a connection: the wait begins anew.
    const bool approvalEnded = cardWatch_ && cardWatch_->step == s &&
                               cardWatch_->reason == reason && cardWatch_->awaitingApproval;
    CardWatch watch;
    // The reasons already seen carry over within one step only. After a change of step the set is
    // empty, so the first failure there is a wait again.
    if (cardWatch_ && cardWatch_->step == s) {
        watch.seen = std::move(cardWatch_->seen);
    }
    watch.step = s;
    watch.reason = reason;
    watch.since = uptime();
    // When a prompt opens, the reason is already among those seen and `returned` becomes true;
    // this flag is what hides the card then. When the prompt closes, approvalEnded clears
    // `returned` and the full wait runs.
    watch.awaitingApproval = awaiting;
    // A watch without a reason still keeps the seen set. That is how remoteNotFound, then nothing,
    // then remoteNotFound again is recognised as returned.
    if (reason) {
        // A failure that had gone and is back (the remote dropped, the device vanished) is
        // something that failed, not a wait.
        watch.returned = !approvalEnded && watch.seen.contains(*reason);
        // Inserted after the lookup above; the other way round every first failure would pass for
        // a returned one.
        watch.seen.insert(*reason);
    }
    // The former watch's timer is dropped first, since several kinds of new watch set none.
    cardTimer_ = {};
    // A timer is needed only where time alone makes the card due. A returned failure shows at
    // once, an open prompt shows none, and the voice test does not wait.
    if (reason && !watch.returned && !awaiting && s != OnboardingStep::voiceTest) {
        cardTimer_ = core::ScheduledTask(
            mainQueue_, mainQueue_.postAfter(
                            recoveryCardWait(*reason), [this, alive = std::weak_ptr<bool>(alive_)] {
                                // The task holds a bare `this`, so it may touch the controller
                                // only while the flag still exists and is true.
                                if (const auto live = alive.lock(); live && *live) {
                                    // The batch is empty because no state changes; only the time
                                    // has moved on.
                                    handle([] {});
                                }
                            }));
    }
    // Stored last, because the lines above still read the former watch.
    cardWatch_ = std::move(watch);
}

std::optional<std::string> OnboardingController::completeReconnectKey() const {
    switch (settings_.onboardingControlMethod()) {
        case OnboardingControlMethod::iPhoneApp:
            return "onboarding.complete.reconnect_phone";
        case OnboardingControlMethod::webRemote:
            return "onboarding.complete.reconnect_web";
        case OnboardingControlMethod::physicalRemote:
        case OnboardingControlMethod::unselected:
            break;
    }
    return std::nullopt;
}

// The five steps with a title are the five for which progressChecklistRows gives rows; a step
// added to one belongs in the other.
std::optional<std::string> OnboardingController::progressChecklistTitleKey() const {
    switch (step()) {
        case OnboardingStep::permissions:
            return "onboarding.side.permissions";
        case OnboardingStep::remote:
            return "onboarding.side.remote";
        case OnboardingStep::audio:
            return "onboarding.side.audio";
        case OnboardingStep::voiceTest:
            return "onboarding.side.voice_test";
        case OnboardingStep::controls:
            return "onboarding.side.controls";
        default:
            return std::nullopt;
    }
}

std::vector<OnboardingChecklistRow> OnboardingController::progressChecklistRows() const {
    const auto method = settings_.onboardingControlMethod();
    const auto caps = capabilities();
    // Shared by the audio and voice test steps, so that both show the same text and the same tick.
    const OnboardingChecklistRow audio{foundation::usesPhoneOrWebRemote(method)
                                           ? "onboarding.side.audio_on_demand"
                                           : "onboarding.side.audio_ready",
                                       isAudioStepReady()};
    switch (step()) {
        case OnboardingStep::permissions: {
            std::vector<OnboardingChecklistRow> rows;
            // Whether Bluetooth is enough depends on the method, so without one there is no row.
            if (method != OnboardingControlMethod::unselected) {
                rows.push_back({"permission.bluetooth.title", caps.bluetoothGranted});
            }
            if (showsInputMonitoring()) {
                // Takes the plain reading: the capability of the same name is also true where the
                // method needs no remote input access.
                rows.push_back({"permission.input_monitoring.title", inputMonitoringGranted_});
            }
            rows.push_back({"permission.accessibility.title", accessibilityGranted_});
            return rows;
        }
        case OnboardingStep::remote: {
            // Every method sets the key; one added without a case would leave it empty.
            std::string key;
            switch (method) {
                case OnboardingControlMethod::unselected:
                    key = "onboarding.side.control_selected";
                    break;
                case OnboardingControlMethod::physicalRemote:
                    key = "onboarding.side.remote_connected";
                    break;
                case OnboardingControlMethod::iPhoneApp:
                    key = "onboarding.side.iphone_connected";
                    break;
                case OnboardingControlMethod::webRemote:
                    key = "onboarding.side.web_connected";
                    break;
            }
            return {{key, caps.remoteConnected},
                    {"onboarding.side.button_received", caps.remoteButtonObserved}};
        }
        case OnboardingStep::audio:
            return {{"onboarding.side.device_found", !supportedAudioDevices().empty()},
                    {"onboarding.side.device_selected", caps.audioOutputSelected},
                    audio};
        // The voice key row ticks only after the key went up, not when it goes down. The
        // transcript row needs text that was not typed by hand and an attempt that has not failed,
        // so text in the field alone is not enough.
        case OnboardingStep::voiceTest:
            return {{"onboarding.side.voice_key", voiceSessionStarted_ && voiceSessionEnded_},
                    {"onboarding.side.samples", voiceSamplesReceived_},
                    audio,
                    {"onboarding.side.transcript",
                     hasTranscriptText() && !manualTranscriptInputObserved_ &&
                         voiceAttempt_.phase != voice::FirstUseVoiceAttemptPhase::failed}};
        case OnboardingStep::controls:
            return {{"onboarding.side.three_buttons", testedControlButtons_.size() >= 3},
                    {"onboarding.side.mapping_enabled", settings_.customMappingEnabled()}};
        default:
            return {};
    }
}

}  // namespace farvox::onboarding
