/*
 * Works out which text a session put into the focused field by comparing snapshots of that field.
 * A session waits as pending until a first snapshot is available, then becomes active with that
 * snapshot as its baseline. Once the end time is known, polling compares the field with the
 * baseline until the change settles, the destination changes or time runs out. The result is
 * either handed to onCapture or dropped with a logged reason. A generation number ties each
 * scheduled step to its session, so a step that outlives its session does nothing.
 */
#include "app/history/TranscriptCaptureCoordinator.h"

#include <cmath>

#include "platform/core/Text.h"

namespace farvox::history {

namespace {

constexpr const char* kPrefix = "TRANSCRIPT CAPTURE ";

}  // namespace

TranscriptCaptureCoordinator::TranscriptCaptureCoordinator(Dependencies dependencies)
    : dependencies_(std::move(dependencies)) {}

TranscriptCaptureCoordinator::~TranscriptCaptureCoordinator() {
    initialSnapshotTask_.cancel();
    pollTask_.cancel();
    timeoutTask_.cancel();
}

core::MonotonicTime TranscriptCaptureCoordinator::now() const {
    return dependencies_.mainQueue.clock().monotonicNow();
}

void TranscriptCaptureCoordinator::log(const std::string& line) {
    dependencies_.logger.log(kPrefix + line);
}

// The generation is captured by value when the step is scheduled. The step compares it with the
// current session's number and returns if they differ.
core::ScheduledTask TranscriptCaptureCoordinator::schedule(
    double delaySeconds, void (TranscriptCaptureCoordinator::*step)(std::int64_t),
    std::int64_t generation) {
    // The task is canceled when this object goes, so it never runs without it.
    auto& queue = dependencies_.mainQueue;
    return core::ScheduledTask(queue, queue.postAfter(core::seconds(delaySeconds),
                                                      [=, this] { (this->*step)(generation); }));
}

void TranscriptCaptureCoordinator::beginSession(const core::Uuid& sessionID,
                                                core::WallTime startedAt,
                                                foundation::UsageEventSource source) {
    // Comes before the enabled check, so text already accepted from the previous session is still
    // delivered when the feature has since been turned off.
    supersedeExistingSession();
    if (!dependencies_.isEnabled()) {
        log("skipped reason=feature_disabled");
        return;
    }
    // A fresh number per session; resetSessionState advances it as well, so numbers may skip but
    // do not repeat.
    const std::int64_t generation = ++generation_;
    PendingSession pending{sessionID,
                           generation,
                           startedAt,
                           source,
                           now() + core::seconds(dependencies_.timings.initialSnapshotTimeout),
                           std::nullopt};
    auto snapshot = dependencies_.snapshot();
    if (snapshot && snapshot->isSafeEditableDestination) {
        activate(pending, std::move(*snapshot), false);
    } else if (snapshot) {
        log("skipped reason=unsafe_destination");
    } else {
        // No snapshot is treated as temporary and retried, whereas an unsafe destination above
        // ends the attempt at once with nothing stored.
        pendingSession_ = pending;
        log("waiting reason=initial_focus_unavailable");
        initialSnapshotTask_ =
            schedule(dependencies_.timings.pollInterval,
                     &TranscriptCaptureCoordinator::retryInitialSnapshot, generation);
    }
}

// Settles the previous session by how far it got. Without an end time it is canceled; with an
// accepted change it is saved even if the text had not settled yet; otherwise one last look at the
// field decides.
void TranscriptCaptureCoordinator::supersedeExistingSession() {
    if (pendingSession_) {
        cancel("superseded_during_initial_focus");
    } else if (!activeSession_) {
        return;
    } else if (!activeSession_->endedAt) {
        cancel("superseded_before_finish");
    } else if (activeSession_->acceptedChange) {
        complete(*activeSession_, "next_session");
    } else if (auto finished = finalSnapshotAttempt(*activeSession_)) {
        complete(*finished, "next_session_snapshot");
    } else {
        cancel("superseded_without_text_change");
    }
}

void TranscriptCaptureCoordinator::retryInitialSnapshot(std::int64_t generation) {
    if (!pendingSession_ || pendingSession_->generation != generation) {
        return;
    }
    if (!dependencies_.isEnabled()) {
        cancel("feature_disabled_during_initial_focus");
        return;
    }
    auto snapshot = dependencies_.snapshot();
    if (snapshot && snapshot->isSafeEditableDestination) {
        // Passes a reference to the very member that activate clears, which is why activate copies
        // it first.
        activate(*pendingSession_, std::move(*snapshot), true);
    } else if (snapshot) {
        // Resets directly and does not go through cancel, so the log holds one "skipped" line and
        // no "canceled" line.
        resetSessionState();
        log("skipped reason=unsafe_destination");
    } else if (now() < pendingSession_->snapshotDeadline) {
        // The deadline is tested after the snapshot attempt, so a retry that runs late still gets
        // one try before the session is given up.
        initialSnapshotTask_ =
            schedule(dependencies_.timings.pollInterval,
                     &TranscriptCaptureCoordinator::retryInitialSnapshot, generation);
    } else {
        resetSessionState();
        log("skipped reason=initial_focus_unavailable");
        // Reported only when the wait ran out, not for unsafe destinations. The state is cleared
        // first, so the callback finds no session in progress.
        if (dependencies_.onUnreadableField) {
            dependencies_.onUnreadableField();
        }
    }
}

void TranscriptCaptureCoordinator::activate(const PendingSession& pending,
                                            TranscriptCaptureSnapshot target, bool isRetry) {
    const PendingSession session = pending;  // `pending` may be the member cleared below
    initialSnapshotTask_.cancel();
    pendingSession_.reset();
    activeSession_ = ActiveSession{
        session.id,      session.generation, session.startedAt, session.source, std::move(target),
        session.endedAt, std::nullopt,       std::nullopt,      std::nullopt,   false};
    log(std::string("target_ready retry=") + (isRetry ? "true" : "false"));
    // The session may have finished while its first snapshot was still awaited. finishSession only
    // noted the end time then, so polling has to start here.
    if (session.endedAt) {
        startPolling(session.generation);
    }
}

// The end time is taken once; a second call changes nothing. While the session is pending the time
// is stored without an enabled check, since retryInitialSnapshot makes that check itself.
void TranscriptCaptureCoordinator::finishSession(core::WallTime endedAt) {
    if (pendingSession_ && !pendingSession_->endedAt) {
        pendingSession_->endedAt = endedAt;
        return;
    }
    if (!dependencies_.isEnabled()) {
        return;
    }
    if (activeSession_ && !activeSession_->endedAt) {
        activeSession_->endedAt = endedAt;
        startPolling(activeSession_->generation);
    }
}

void TranscriptCaptureCoordinator::startPolling(std::int64_t generation) {
    // Scheduled before the first poll because that poll runs immediately and may end the session.
    // The reset then finds this task and cancels it; in the other order a timeout would be set for
    // a finished session.
    timeoutTask_ = schedule(dependencies_.timings.totalTimeout,
                            &TranscriptCaptureCoordinator::handleTimeout, generation);
    poll(generation);
}

void TranscriptCaptureCoordinator::handleTimeout(std::int64_t generation) {
    if (activeSession_ && activeSession_->generation == generation) {
        saveOrCancel("timeout");
    }
}

// For endings that say nothing against the text itself: a change seen so far is kept even if it
// had not settled, and without one the session is canceled.
void TranscriptCaptureCoordinator::saveOrCancel(const std::string& reason) {
    if (activeSession_ && activeSession_->acceptedChange) {
        complete(*activeSession_, reason);
    } else {
        cancel(reason);
    }
}

void TranscriptCaptureCoordinator::scheduleNextPoll(std::int64_t generation) {
    pollTask_ = schedule(dependencies_.timings.pollInterval, &TranscriptCaptureCoordinator::poll,
                         generation);
}

// Accepts a change only if it replaced exactly what was selected in the baseline. With a caret at
// 6 and nothing selected, the old range must be location 6, length 0; an edit elsewhere is not
// attributed to the session. Pure deletions and texts over the character limit are refused too.
std::optional<TranscriptTextChange> TranscriptCaptureCoordinator::validChange(
    const ActiveSession& session, const TranscriptCaptureSnapshot& snapshot) const {
    auto change =
        TranscriptTextChange::compute(session.target.text, snapshot.text, session.target.selection);
    if (!change || change->oldRange != session.target.selection || change->newText.empty() ||
        core::graphemeCount(change->newText) > kMaximumCharacters) {
        return std::nullopt;
    }
    return change;
}

void TranscriptCaptureCoordinator::poll(std::int64_t generation) {
    if (!activeSession_ || activeSession_->generation != generation) {
        return;
    }
    if (!dependencies_.isEnabled()) {
        cancel("feature_disabled_during_poll");
        return;
    }
    // This reference dies when complete or cancel resets the session, so every branch that ends
    // the session returns straight away.
    auto& session = *activeSession_;
    if (!session.endedAt) {
        return;
    }
    const auto snapshot = dependencies_.snapshot();
    if (!snapshot) {
        // The flag limits this message to one per session, as the poll can repeat many times. The
        // interval is in seconds, so 0.25 would be logged as 250.
        if (!session.loggedSnapshotUnavailableAfterFinish) {
            session.loggedSnapshotUnavailableAfterFinish = true;
            log("waiting reason=snapshot_unavailable_after_finish retry_ms=" +
                std::to_string(std::llround(dependencies_.timings.pollInterval * 1000)));
        }
        scheduleNextPoll(generation);
        return;
    }
    if (!snapshot->isSafeEditableDestination) {
        saveOrCancel("destination_became_unsafe");
        return;
    }
    // The same text in another field or application proves nothing, so identity is checked before
    // any text is compared.
    if (snapshot->focusIdentity != session.target.focusIdentity ||
        snapshot->bundleIdentifier != session.target.bundleIdentifier) {
        saveOrCancel("destination_changed");
        return;
    }
    if (snapshot->text == session.target.text) {
        // The baseline was empty and the field is empty again after a change was seen, as when a
        // message is sent. The text counts as captured and is not taken as undone.
        if (snapshot->text.empty() && session.acceptedChange) {
            complete(session, "destination_cleared");
            return;
        }
        // The field is back at its baseline, so the earlier change was undone. Clearing it keeps a
        // later timeout from saving text that is no longer there.
        session.stableText.reset();
        session.stableSince.reset();
        session.acceptedChange.reset();
        scheduleNextPoll(generation);
        return;
    }
    auto change = validChange(session, *snapshot);
    if (!change) {
        // An emptied field after an accepted change completes with the text seen before; other
        // changes that do not fit end the session without saving, even if one was accepted
        // earlier.
        if (snapshot->text.empty() && session.acceptedChange) {
            complete(session, "destination_cleared");
        } else {
            cancel("discontinuous_text_change");
        }
        return;
    }
    // Each new text restarts the stability clock. The change is accepted at once, so a timeout or
    // a switch of destination before it settles can still save it.
    if (!session.stableText || *session.stableText != snapshot->text) {
        session.stableText = snapshot->text;
        session.stableSince = now();
        session.acceptedChange = std::move(change);
        scheduleNextPoll(generation);
        return;
    }
    const bool settled =
        now() - *session.stableSince >= core::seconds(dependencies_.timings.stableDuration);
    // The caret must stand right behind the inserted text with nothing selected: an insertion at 6
    // of length 5 needs it at 11. Elsewhere, polling goes on and the accepted change waits for
    // another ending.
    const bool caretAfterInsertion =
        snapshot->selection.length == 0 &&
        snapshot->selection.location == change->newRange.location + change->newRange.length;
    if (settled && caretAfterInsertion) {
        complete(session, "stable");
        return;
    }
    scheduleNextPoll(generation);
}

// Takes one snapshot and asks for no settling time, because the next session is about to start. It
// returns a changed copy and leaves the active session untouched.
std::optional<TranscriptCaptureCoordinator::ActiveSession>
TranscriptCaptureCoordinator::finalSnapshotAttempt(const ActiveSession& session) {
    const auto snapshot = dependencies_.snapshot();
    if (!snapshot || !snapshot->isSafeEditableDestination ||
        snapshot->focusIdentity != session.target.focusIdentity ||
        snapshot->bundleIdentifier != session.target.bundleIdentifier) {
        return std::nullopt;
    }
    auto change = validChange(session, *snapshot);
    if (!change) {
        return std::nullopt;
    }
    ActiveSession finished = session;
    finished.acceptedChange = std::move(change);
    return finished;
}

void TranscriptCaptureCoordinator::complete(const ActiveSession& active,
                                            const std::string& reason) {
    const ActiveSession session = active;  // `active` may be the member cleared below
    if (!session.endedAt || !session.acceptedChange || session.acceptedChange->newText.empty()) {
        cancel("missing_accepted_change");
        return;
    }
    const CapturedTranscript transcript{session.id,
                                        session.startedAt,
                                        *session.endedAt,
                                        session.target.applicationName,
                                        session.target.bundleIdentifier,
                                        session.source,
                                        session.acceptedChange->newText};
    // The transcript was copied out above, so the state can be cleared before onCapture runs. A
    // callback that begins a new session then finds no old one to supersede.
    resetSessionState();
    log("saved reason=" + reason + " bundle=" + session.target.bundleIdentifier +
        " characters=" + std::to_string(core::graphemeCount(transcript.text)));
    dependencies_.onCapture(transcript);
}

void TranscriptCaptureCoordinator::cancel(const std::string& reason) {
    // Noted before the reset, which clears both members. Without a session the call still resets
    // but logs nothing.
    const bool existed = pendingSession_ || activeSession_;
    resetSessionState();
    if (existed) {
        log("canceled reason=" + reason);
    }
}

void TranscriptCaptureCoordinator::resetSessionState() {
    // Makes steps scheduled for the old session stale by number, in addition to canceling their
    // tasks.
    ++generation_;
    initialSnapshotTask_.cancel();
    pollTask_.cancel();
    timeoutTask_.cancel();
    pendingSession_.reset();
    activeSession_.reset();
}

}  // namespace farvox::history
