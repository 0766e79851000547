// The voice test of the onboarding: attempts, their focus and audio bookkeeping, the transcript
// deadline and the microphone confirmation.
#include <algorithm>

#include "app/onboarding/OnboardingController.h"

namespace farvox::onboarding {

using foundation::FirstUseEventKind;
using foundation::FirstUseVoiceAttemptResult;
using foundation::OnboardingControlMethod;
using foundation::UsageEventSource;
using voice::FirstUseVoiceAttemptPhase;
using voice::VoiceAudioDeliveryResult;

namespace {

// Text that is in the field when the session ends passes this long after it, unless it turns out
// to be typed by hand.
constexpr auto kTranscriptSettling = std::chrono::seconds(3);
// How long the test waits for the tool's text once the voice has played: a recogniser of the
// whisper kind on a laptop's processor takes several seconds for a sentence.
constexpr auto kToolTextWait = std::chrono::seconds(20);
// Text of unknown origin that follows the tool's typing by no more than this is still the tool's.
constexpr auto kToolTypingPause = std::chrono::seconds(1);
// After the test gave up waiting, the tool's text still passes it for this long after the key
// went up; later text is the user's.
constexpr auto kLatePassBound = std::chrono::seconds(60);

// Only results that are final failures. A pending playback is not among them, so endVoiceSession
// lets it wait, whereas transcriptDeadlineReached accepts nothing but a confirmed delivery.
bool deliveryFailed(VoiceAudioDeliveryResult result) {
    return result == VoiceAudioDeliveryResult::outputNotReady ||
           result == VoiceAudioDeliveryResult::routeMismatch ||
           result == VoiceAudioDeliveryResult::enqueueFailed ||
           result == VoiceAudioDeliveryResult::playbackInterrupted;
}

}  // namespace

// Monotonic, so changing the computer's clock neither shortens nor stretches a wait. It comes from
// the queue that also runs the delayed tasks.
core::MonotonicTime OnboardingController::uptime() const {
    return mainQueue_.clock().monotonicNow();
}

// Cut down to whole milliseconds, so 1.9 ms gives 1, and never below zero.
std::int64_t OnboardingController::elapsedMilliseconds(core::MonotonicTime since) const {
    const auto elapsed = uptime() - since;
    return std::max<std::int64_t>(
        0, std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

// The number is handed in so that the count of attempts goes on across a reset.
voice::FirstUseVoiceAttemptDiagnostic OnboardingController::idleAttempt(
    std::int64_t attemptID) const {
    voice::FirstUseVoiceAttemptDiagnostic attempt;
    attempt.attemptID = attemptID;
    attempt.triggerPath = "none";
    attempt.editorMounted = focus_.editorMounted;
    return attempt;
}

// The record comes first because its generation selects the output snapshot that belongs to the
// same playback.
voice::VoiceAudioDeliveryDiagnostic OnboardingController::observedDelivery() const {
    auto delivery = model_.voiceAudioDeliveryDiagnostic();
    delivery.outputAtObservation = model_.audioOutputDiagnosticSnapshot(delivery.generation);
    return delivery;
}

// The attempt holds a copy, so this must run before audioDelivery.result() is read, or the verdict
// rests on an older state.
void OnboardingController::refreshAttemptAudioRecord() {
    voiceAttempt_.audioDelivery = observedDelivery();
}

// Each method accepts exactly one source. A phone that speaks while the physical remote is chosen
// neither starts nor ends an attempt, and no source or no method matches nothing.
bool OnboardingController::voiceSourceMatchesControlMethod(
    std::optional<UsageEventSource> source) const {
    if (!source) {
        return false;
    }
    switch (settings_.onboardingControlMethod()) {
        case OnboardingControlMethod::physicalRemote:
            return *source == UsageEventSource::bluetoothRemote;
        case OnboardingControlMethod::iPhoneApp:
            return *source == UsageEventSource::nearbyPhone;
        case OnboardingControlMethod::webRemote:
            return *source == UsageEventSource::webRemote;
        case OnboardingControlMethod::unselected:
            break;
    }
    return false;
}

// The source is checked for the end of a stream as well as for its start, so the model must still
// name it when `streaming` turns false.
void OnboardingController::handleStreamingChange(bool streaming) {
    if (step() != OnboardingStep::voiceTest) {
        return;
    }
    const auto source = model_.activeVoiceSource();
    if (!voiceSourceMatchesControlMethod(source)) {
        return;
    }
    if (!streaming) {
        // A stream that was already running when the step opened has no attempt to end.
        if (voiceSessionStarted_) {
            endVoiceSession();
        }
        return;
    }
    startVoiceAttempt(std::string(core::rawValue(source.value_or(UsageEventSource::unknown))));
}

// Clears all that belongs to the last attempt before building the next, and may run while the last
// one is still waiting for its text. The microphone confirmation is not part of an attempt and
// stays.
void OnboardingController::startVoiceAttempt(const std::string& triggerPath) {
    // A fresh token makes a deadline still queued for the last attempt stale;
    // transcriptDeadlineReached compares it.
    voiceTranscriptDeadlineToken_ = tokens_();
    voiceAttemptStartedAt_ = uptime();
    voiceTranscriptWaitStartedAt_.reset();
    activeFocusLossStartedAt_.reset();
    toolTypingOpenUntil_.reset();
    voiceSessionStarted_ = true;
    voiceSamplesReceived_ = false;
    voiceSessionEnded_ = false;
    manualTranscriptInputObserved_ = false;
    transcript_.clear();
    // Read once, before focus is requested below: triggerReady must tell how things stood when the
    // voice began, even if the request succeeds a moment later.
    const bool ready = focus_.ready();
    voice::FirstUseVoiceAttemptDiagnostic attempt;
    attempt.attemptID = voiceAttempt_.attemptID + 1;
    attempt.phase = FirstUseVoiceAttemptPhase::recording;
    attempt.triggerPath = triggerPath;
    attempt.triggerReady = ready;
    attempt.editorMounted = focus_.editorMounted;
    attempt.windowKeyAtStart = focus_.windowKey;
    attempt.firstResponderAtStart = focus_.firstResponder;
    attempt.externalToolMicrophoneUserConfirmed = externalToolMicrophoneConfirmed_;
    attempt.audioDelivery = observedDelivery();
    // Built aside and moved in at the end, because the new number is taken from the old attempt.
    voiceAttempt_ = std::move(attempt);
    lastRecordedFailure_.reset();
    if (!ready) {
        requestTranscriptFocus();
    }
    log(voiceAttemptStartedLine(voiceAttempt_, focus_, externalToolMicrophoneConfirmed_));
}

// May run many times in one attempt; each call refreshes the audio record, but only the first sets
// the latency.
void OnboardingController::handleVoiceSamplesReceived(bool received) {
    if (!received || step() != OnboardingStep::voiceTest ||
        !voiceSourceMatchesControlMethod(model_.activeVoiceSource())) {
        return;
    }
    voiceSamplesReceived_ = true;
    refreshAttemptAudioRecord();
    if (!voiceAttempt_.firstSampleLatencyMilliseconds && voiceAttemptStartedAt_) {
        voiceAttempt_.firstSampleLatencyMilliseconds = elapsedMilliseconds(*voiceAttemptStartedAt_);
    }
}

void OnboardingController::handleTranscriptFocusChange(const TranscriptFocus& snapshot) {
    act([this, snapshot] {
        // Compared before focus_ is overwritten, since only a real change is logged.
        const bool changedFocus = snapshot != focus_;
        focus_ = snapshot;
        const auto phase = voiceAttempt_.phase;
        // Loss and recovery count only while an attempt runs; at other times the snapshot is just
        // stored.
        if (phase == FirstUseVoiceAttemptPhase::recording ||
            phase == FirstUseVoiceAttemptPhase::awaitingTranscript) {
            const auto now = uptime();
            if (snapshot.ready()) {
                // Focus is back: the open interval goes into the total and is closed, so it cannot
                // be added twice.
                if (activeFocusLossStartedAt_) {
                    voiceAttempt_.totalFocusLossMilliseconds +=
                        elapsedMilliseconds(*activeFocusLossStartedAt_);
                    activeFocusLossStartedAt_.reset();
                    voiceAttempt_.focusRecovered = true;
                }
            } else {
                // The causes pile up over the whole attempt and are never taken back, so a later
                // recovery does not hide why focus was lost.
                voiceAttempt_.focusLost = true;
                voiceAttempt_.focusEditorUnmounted |= !snapshot.editorMounted;
                voiceAttempt_.focusWindowNotKey |= !snapshot.windowKey;
                voiceAttempt_.focusFirstResponderChanged |= !snapshot.firstResponder;
                // Several snapshots without focus make one loss. If the window loses the key and
                // then the editor unmounts before focus returns, the count rises by 1 while both
                // causes are marked.
                if (!activeFocusLossStartedAt_) {
                    activeFocusLossStartedAt_ = now;
                    ++voiceAttempt_.focusLossCount;
                    if (!voiceAttempt_.firstFocusLossLatencyMilliseconds &&
                        voiceAttemptStartedAt_) {
                        voiceAttempt_.firstFocusLossLatencyMilliseconds =
                            elapsedMilliseconds(*voiceAttemptStartedAt_);
                    }
                }
            }
            voiceAttempt_.editorMounted = snapshot.editorMounted;
        }
        if (changedFocus) {
            log(transcriptTargetLine(voiceAttempt_, focus_));
        }
    });
}

// Brings the audio record and the focus total up to date before a verdict reads them. Only the
// deadline passes true, so focusReadyAtDeadline stays unset in an attempt that ends earlier.
void OnboardingController::updateFocusTracking(bool atDeadline) {
    refreshAttemptAudioRecord();
    const bool ready = focus_.ready();
    if (atDeadline) {
        voiceAttempt_.focusReadyAtDeadline = ready;
    }
    if (activeFocusLossStartedAt_) {
        voiceAttempt_.totalFocusLossMilliseconds += elapsedMilliseconds(*activeFocusLossStartedAt_);
        // If focus is still missing the interval starts again from now, so the next sum adds only
        // what follows. Lost at 2 s, counted at 5 s and back at 6 s gives 3 + 1 = 4 s.
        activeFocusLossStartedAt_ = ready ? std::nullopt : std::optional(uptime());
        voiceAttempt_.focusRecovered = voiceAttempt_.focusRecovered || ready;
    }
}

// Closes the recording and either fails the attempt at once or gives the tool time for its text.
// The phase check makes a second end harmless to the first one's figures.
void OnboardingController::endVoiceSession() {
    if (voiceAttempt_.phase != FirstUseVoiceAttemptPhase::recording) {
        return;
    }
    voiceSessionEnded_ = true;
    // Must come before finishVoiceAttempt, which accepts a verdict in this phase only.
    voiceAttempt_.phase = FirstUseVoiceAttemptPhase::awaitingTranscript;
    const bool ready = focus_.ready();
    voiceAttempt_.firstResponderAtEnd = ready;
    voiceAttempt_.focusReadyAtEnd = ready;
    refreshAttemptAudioRecord();
    if (voiceAttemptStartedAt_) {
        voiceAttempt_.sessionDurationMilliseconds = elapsedMilliseconds(*voiceAttemptStartedAt_);
    }
    // The transcript wait and the bound for a late pass are both measured from here.
    voiceTranscriptWaitStartedAt_ = uptime();
    const auto delivery = voiceAttempt_.audioDelivery.result();
    // Mostly a first guess. Only the three results tested below end the attempt now; the others
    // can still change while the tool types, so they lead to the deadline.
    FirstUseVoiceAttemptResult provisional;
    if (manualTranscriptInputObserved_) {
        provisional = FirstUseVoiceAttemptResult::manualInput;
    } else if (!voiceSamplesReceived_) {
        provisional = FirstUseVoiceAttemptResult::noSamples;
    } else if (!voiceAttempt_.triggerReady) {
        provisional = FirstUseVoiceAttemptResult::inputTargetNotReady;
    } else if (deliveryFailed(delivery)) {
        provisional = FirstUseVoiceAttemptResult::audioDeliveryFailed;
    } else if (hasTranscriptText() &&
               delivery == VoiceAudioDeliveryResult::deliveredToSelectedDevice) {
        provisional = FirstUseVoiceAttemptResult::passed;
    } else if (ready) {
        provisional = FirstUseVoiceAttemptResult::externalToolNoCommit;
    } else {
        provisional = FirstUseVoiceAttemptResult::inputTargetFocusLost;
    }
    // More waiting cannot mend these: the text was typed by hand, no voice arrived, or its
    // delivery failed. Even a provisional pass waits, because the text may yet prove to be typed
    // by hand.
    if (provisional == FirstUseVoiceAttemptResult::manualInput ||
        provisional == FirstUseVoiceAttemptResult::noSamples ||
        provisional == FirstUseVoiceAttemptResult::audioDeliveryFailed) {
        finishVoiceAttempt(provisional);
        return;
    }
    scheduleTranscriptDeadline(voiceAttempt_.attemptID);
}

// Only the newest deadline counts, since the new token outdates any earlier one. Text already in
// the field means a wait of 3 s, an empty field one of 20 s.
void OnboardingController::scheduleTranscriptDeadline(std::int64_t attemptID) {
    voiceTranscriptDeadlineToken_ = tokens_();
    // Text already there settles; otherwise the tool gets the time a slow one needs.
    const auto wait =
        hasTranscriptText() ? core::Duration(kTranscriptSettling) : core::Duration(kToolTextWait);
    // The queued task can outlive the controller, so it checks the flag before it uses `this`.
    // Token and attempt number travel by value to be compared when it runs.
    mainQueue_.postAfter(wait, [this, alive = std::weak_ptr<bool>(alive_),
                                token = voiceTranscriptDeadlineToken_, attemptID] {
        if (const auto live = alive.lock(); live && *live) {
            handle([this, token, attemptID] { transcriptDeadlineReached(token, attemptID); });
        }
    });
}

void OnboardingController::transcriptDeadlineReached(const core::Uuid& token,
                                                     std::int64_t attemptID) {
    // A deadline is not cancelled but ignored when late: the user left the step, a newer deadline
    // or attempt took over, or the verdict has already fallen.
    if (step() != OnboardingStep::voiceTest || token != voiceTranscriptDeadlineToken_ ||
        attemptID != voiceAttempt_.attemptID ||
        voiceAttempt_.phase != FirstUseVoiceAttemptPhase::awaitingTranscript) {
        return;
    }
    // Runs before the checks below because it refreshes the delivery they read and sets
    // focusReadyAtDeadline.
    updateFocusTracking(true);
    // The voice still plays into the device (the stop tap waits for a long pre-roll): the tool
    // cannot have typed yet, so the test waits on. The output's wait is bounded.
    if (voiceAttempt_.audioDelivery.result() == VoiceAudioDeliveryResult::playbackPending &&
        !manualTranscriptInputObserved_ && !hasTranscriptText()) {
        // With the field still empty this gives another full 20 s under a new token.
        scheduleTranscriptDeadline(attemptID);
        return;
    }
    // The earliest broken link in the chain names the failure. Without samples there can be no
    // text either, and the result is then noSamples and not externalToolNoCommit. Text passes only
    // after a confirmed delivery, so the delivery is asked first.
    FirstUseVoiceAttemptResult result;
    if (manualTranscriptInputObserved_) {
        result = FirstUseVoiceAttemptResult::manualInput;
    } else if (!voiceSamplesReceived_) {
        result = FirstUseVoiceAttemptResult::noSamples;
    } else if (!voiceAttempt_.triggerReady) {
        result = FirstUseVoiceAttemptResult::inputTargetNotReady;
    } else if (voiceAttempt_.audioDelivery.result() !=
               VoiceAudioDeliveryResult::deliveredToSelectedDevice) {
        result = FirstUseVoiceAttemptResult::audioDeliveryFailed;
    } else if (hasTranscriptText()) {
        // An empty field with focus ready points at the tool; without focus the text had nowhere
        // to go.
        result = FirstUseVoiceAttemptResult::passed;
    } else if (voiceAttempt_.focusReadyAtDeadline == true) {
        result = FirstUseVoiceAttemptResult::externalToolNoCommit;
    } else {
        result = FirstUseVoiceAttemptResult::inputTargetFocusLost;
    }
    finishVoiceAttempt(result);
}

// Gives the one verdict of an attempt, and a second is dropped. It also does nothing during
// recording: text typed by hand then only leaves its flag, and endVoiceSession turns that into the
// result.
void OnboardingController::finishVoiceAttempt(FirstUseVoiceAttemptResult result) {
    if (voiceAttempt_.phase != FirstUseVoiceAttemptPhase::awaitingTranscript) {
        return;
    }
    // Outdates the deadline still queued, as the verdict may come before it.
    voiceTranscriptDeadlineToken_ = tokens_();
    updateFocusTracking(false);
    if (voiceTranscriptWaitStartedAt_) {
        voiceAttempt_.transcriptWaitMilliseconds =
            elapsedMilliseconds(*voiceTranscriptWaitStartedAt_);
    }
    voiceAttempt_.result = result;
    voiceAttempt_.phase = result == FirstUseVoiceAttemptResult::passed
                              ? FirstUseVoiceAttemptPhase::passed
                              : FirstUseVoiceAttemptPhase::failed;
    if (result == FirstUseVoiceAttemptResult::passed) {
        // The tool may still be typing when its first words pass the test; edits of unknown origin
        // inside this pause do not count as the user's.
        toolTypingOpenUntil_ = uptime() + kToolTypingPause;
    }
    const auto reason = voice::failureReason(result);
    record(result == FirstUseVoiceAttemptResult::passed ? FirstUseEventKind::passed
                                                        : FirstUseEventKind::blocked,
           OnboardingStep::voiceTest, reason, voiceAttempt_.attemptID, result);
    lastRecordedFailure_ = reason;
    log(voiceAttemptTerminalLine(voiceAttempt_));
}

void OnboardingController::updateTranscript(std::string text, TranscriptEditOrigin origin) {
    act([this, text = std::move(text), origin] {
        // A repeat of the same text is no edit and must not be judged, or it could count as manual
        // input.
        if (text == transcript_) {
            return;
        }
        // Copied, not moved, because what a lambda captures is const unless it is mutable.
        transcript_ = text;
        handleTranscriptChange(transcript_, origin);
    });
}

// Decides by time whether an edit of unknown origin is the tool's. It is not a plain query: after
// a pass each accepted edit prolongs the typing window, so call it once per edit and only for the
// unknown origin.
bool OnboardingController::takeUnknownEditForTheTools() {
    if (!voiceSessionStarted_) {
        return false;
    }
    switch (voiceAttempt_.phase) {
        case FirstUseVoiceAttemptPhase::recording:
        case FirstUseVoiceAttemptPhase::awaitingTranscript:
            return true;
        // A slow tool may still deliver after the test gave up, but only where text was all that
        // was missing.
        case FirstUseVoiceAttemptPhase::failed:
            return failedForWantOfText() && withinLatePassBound();
        case FirstUseVoiceAttemptPhase::passed: {
            const auto now = uptime();
            if (!toolTypingOpenUntil_ || now > *toolTypingOpenUntil_) {
                return false;
            }
            // The window slides with the typing. After a pass at 0 s, edits at 0.8 s and 1.6 s are
            // taken and the window then ends at 2.6 s; one at 2.7 s is the user's.
            toolTypingOpenUntil_ = now + kToolTypingPause;
            return true;
        }
        case FirstUseVoiceAttemptPhase::idle:
            break;
    }
    return false;
}

// Looks for typing by hand. The program's own edits and blank text, such as a cleared field, are
// no evidence and end here.
void OnboardingController::handleTranscriptChange(const std::string& text,
                                                  TranscriptEditOrigin origin) {
    if (step() != OnboardingStep::voiceTest || origin == TranscriptEditOrigin::program ||
        std::all_of(text.begin(), text.end(), [](char c) {
            return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
        })) {
        return;
    }
    // Where the desktop cannot say who pressed a key, only the time tells the tool's typing
    // from the user's.
    if (origin == TranscriptEditOrigin::unknown && takeUnknownEditForTheTools()) {
        return;
    }
    // Set before the finish, which takes effect only while the transcript is awaited. During
    // recording the flag alone carries the finding to the end of the session.
    manualTranscriptInputObserved_ = true;
    log("ONBOARDING TRANSCRIPT manual_keyboard_input=true");
    finishVoiceAttempt(FirstUseVoiceAttemptResult::manualInput);
}

// The quick way to a pass, without waiting for the deadline. Text that appears during recording is
// turned away here and judged after the settling time.
void OnboardingController::handleTranscriptTextAppeared(bool appeared) {
    if (!appeared || !voiceSessionEnded_ || manualTranscriptInputObserved_) {
        return;
    }
    if (failedForWantOfText()) {
        if (withinLatePassBound()) {
            passLateAttempt();
        }
        return;
    }
    // Refreshes the delivery first. If it is not confirmed yet the attempt stays open and the
    // deadline decides.
    updateFocusTracking(false);
    if (voiceAttempt_.audioDelivery.result() ==
        VoiceAudioDeliveryResult::deliveredToSelectedDevice) {
        finishVoiceAttempt(FirstUseVoiceAttemptResult::passed);
    }
}

// Only these two results can be put right by text that comes later; missing samples or a failed
// delivery cannot.
bool OnboardingController::failedForWantOfText() const {
    return voiceAttempt_.phase == FirstUseVoiceAttemptPhase::failed &&
           !manualTranscriptInputObserved_ &&
           (voiceAttempt_.result == FirstUseVoiceAttemptResult::externalToolNoCommit ||
            voiceAttempt_.result == FirstUseVoiceAttemptResult::inputTargetFocusLost);
}

// Counted from the end of the session, not from the failure: an attempt that failed after 20 s has
// 40 s left. Exactly 60 s still counts, and without a start time the answer is false.
bool OnboardingController::withinLatePassBound() const {
    return voiceTranscriptWaitStartedAt_ &&
           uptime() - *voiceTranscriptWaitStartedAt_ <= kLatePassBound;
}

// Turns a failed attempt into a passed one directly, since finishVoiceAttempt refuses a phase that
// is already failed. Callers must have checked failedForWantOfText and the bound.
void OnboardingController::passLateAttempt() {
    // The voice reached the device; the tool was slower than the wait, and the step is open.
    const auto failure = voice::failureReason(voiceAttempt_.result);
    if (voiceTranscriptWaitStartedAt_) {
        voiceAttempt_.transcriptWaitMilliseconds =
            elapsedMilliseconds(*voiceTranscriptWaitStartedAt_);
    }
    // Overwritten only after the failure reason was read from it, because the recovery below is
    // recorded under that reason.
    voiceAttempt_.result = FirstUseVoiceAttemptResult::passed;
    voiceAttempt_.phase = FirstUseVoiceAttemptPhase::passed;
    toolTypingOpenUntil_ = uptime() + kToolTypingPause;
    // Recovery goes before the pass, so the blocked event written earlier is closed first.
    record(FirstUseEventKind::recovered, OnboardingStep::voiceTest, failure,
           voiceAttempt_.attemptID);
    record(FirstUseEventKind::passed, OnboardingStep::voiceTest, std::nullopt,
           voiceAttempt_.attemptID, FirstUseVoiceAttemptResult::passed);
    lastRecordedFailure_.reset();
    log(voiceAttemptTerminalLine(voiceAttempt_));
}

void OnboardingController::resetVoiceTest() {
    act([this] {
        // A deadline queued before the reset must not judge the empty attempt.
        voiceTranscriptDeadlineToken_ = tokens_();
        voiceAttemptStartedAt_.reset();
        voiceTranscriptWaitStartedAt_.reset();
        activeFocusLossStartedAt_.reset();
        toolTypingOpenUntil_.reset();
        voiceSessionStarted_ = false;
        voiceSamplesReceived_ = false;
        voiceSessionEnded_ = false;
        manualTranscriptInputObserved_ = false;
        transcript_.clear();
        // The number is kept, so a reset after attempt 3 is followed by attempt 4 and no number is
        // used twice.
        voiceAttempt_ = idleAttempt(voiceAttempt_.attemptID);
        lastRecordedFailure_.reset();
        requestTranscriptFocus();
    });
}

void OnboardingController::setExternalToolMicrophoneConfirmed(bool confirmed) {
    act([this, confirmed] {
        // Setting the same value again writes no second log line.
        if (confirmed == externalToolMicrophoneConfirmed_) {
            return;
        }
        externalToolMicrophoneConfirmed_ = confirmed;
        logExternalMicrophoneConfirmation(confirmed);
    });
}

// Does nothing without a confirmation, so the log shows only resets that took one away. The reason
// goes into the log and decides nothing.
void OnboardingController::resetExternalMicrophoneConfirmation(const std::string& reason) {
    act([this, reason] {
        if (!externalToolMicrophoneConfirmed_) {
            return;
        }
        externalToolMicrophoneConfirmed_ = false;
        log("ONBOARDING EXTERNAL_MICROPHONE_CONFIRMATION reset reason=" + reason);
        logExternalMicrophoneConfirmation(false);
    });
}

// Tool and device are read as the line is written, so it describes the selection of that moment.
void OnboardingController::logExternalMicrophoneConfirmation(bool confirmed) {
    log(std::string("ONBOARDING EXTERNAL_MICROPHONE_CONFIRMATION source=user confirmed=") +
        (confirmed ? "true" : "false") + " tool=" +
        std::string(core::rawValue(settings_.onboardingVoiceTool())) + " expected_device=" +
        std::string(core::rawValue(voice::classifyVirtualAudioDevice(selectedSupportedDevice()))));
}

// Writes an event only when the reason changes. From A to none it records recovered and passed;
// from A to B, recovered for A and then blocked for B.
void OnboardingController::recordFailureTransition(
    std::optional<foundation::FirstUseFailureReason> reason) {
    const auto s = step();
    // The voice test records its own events in finishVoiceAttempt and passLateAttempt, which would
    // otherwise be doubled here.
    if (s == OnboardingStep::voiceTest) {
        return;
    }
    if (!reason) {
        // Without an earlier failure there is nothing to recover from, and no pass is recorded
        // either.
        if (lastRecordedFailure_) {
            record(FirstUseEventKind::recovered, s, lastRecordedFailure_);
            record(FirstUseEventKind::passed, s, std::nullopt);
        }
        lastRecordedFailure_.reset();
        return;
    }
    // Without this, each call during one lasting failure would record it as blocked again.
    if (reason == lastRecordedFailure_) {
        return;
    }
    if (lastRecordedFailure_) {
        record(FirstUseEventKind::recovered, s, lastRecordedFailure_);
    }
    record(FirstUseEventKind::blocked, s, reason);
    lastRecordedFailure_ = reason;
}

}  // namespace farvox::onboarding
