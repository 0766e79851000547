/*
 * Carries a voice stream through starting, active, draining and stopping back to idle: samples are
 * buffered while starting, forwarded while active, and dropped while winding down unless a new
 * stream is queued to take them. Each session has its own generation number, which delayed steps
 * compare before acting. Several steps check the phase again after calling an operation, because
 * that call may have re-entered the controller. A failed tap disables the controller until
 * setEnabled(true).
 */
#include "app/voice/VoiceFnTapSessionController.h"

#include <utility>

namespace farvox::voice {

using Kind = VoiceFnTapSessionController::Phase::Kind;

VoiceFnTapSessionController::VoiceFnTapSessionController(double startDelaySeconds,
                                                         double tapDurationSeconds,
                                                         std::size_t maximumPreRollSampleCount,
                                                         Operations operations)
    : startDelay_(startDelaySeconds),
      tapDuration_(tapDurationSeconds),
      maximumPreRollSampleCount_(maximumPreRollSampleCount),
      operations_(std::move(operations)),
      preRoll_(maximumPreRollSampleCount) {}

// The enabled and suspended flags are tested only here and in finishSession, so switching them
// does not cut short a session that is already running.
bool VoiceFnTapSessionController::voiceBegan() {
    if (!isEnabled_ || isSuspended_) {
        return false;
    }
    switch (phase_.kind) {
        case Kind::starting:
        case Kind::active:
            break;
        case Kind::draining:
        case Kind::stopping:
            // A repeated begin keeps the queue and the samples already in it.
            if (!pendingVoice_) {
                pendingVoice_.emplace(PendingVoice{SampleRing(maximumPreRollSampleCount_), false});
            }
            break;
        case Kind::idle:
            start(std::nullopt, false);
            break;
    }
    return true;
}

bool VoiceFnTapSessionController::voiceEnded() {
    // Cleared before the phase is examined, so that completions held back by the suppression can
    // run: below when idle, otherwise when the session finishes.
    suppressAudioUntilRemoteStop_ = false;
    // With a stream queued, the end belongs to that stream and not to the session still winding
    // down.
    if (pendingVoice_) {
        pendingVoice_->ended = true;
        return true;
    }
    switch (phase_.kind) {
        case Kind::starting:
        case Kind::draining:
        case Kind::stopping:
            // While starting, the end is only noted; releaseFirstTap acts on it after it has
            // handed over the pre-roll.
            remoteEnded_ = true;
            return true;
        case Kind::active:
            remoteEnded_ = true;
            if (generation_ == phase_.generation) {
                beginDraining(phase_.generation);
            }
            return true;
        case Kind::idle:
            runIdleCompletions();
            return false;
    }
    return false;
}

bool VoiceFnTapSessionController::receive(std::span<const std::int16_t> samples) {
    // An empty block gets the same answer a full one would, but is neither stored nor forwarded.
    if (samples.empty()) {
        return phase_.kind == Kind::idle && !pendingVoice_ ? suppressAudioUntilRemoteStop_ : true;
    }
    if (pendingVoice_) {
        pendingVoice_->samples.append(samples);
        return true;
    }
    switch (phase_.kind) {
        case Kind::starting:
            preRoll_.append(samples);
            return true;
        case Kind::active:
            operations_.enqueueAudio(samples);
            return true;
        case Kind::draining:
        case Kind::stopping:
            return true;
        case Kind::idle:
            return suppressAudioUntilRemoteStop_;
    }
    return false;
}

void VoiceFnTapSessionController::stop(bool remoteEnded, bool suppressAudioUntilRemoteStop,
                                       std::function<void()> completion) {
    // Stored before the phase is examined, because the starting and idle branches try to run the
    // completions at once. With suppression on they stay stored until voiceEnded clears it.
    if (completion) {
        idleCompletions_.push_back(std::move(completion));
    }
    pendingVoice_.reset();
    suppressAudioUntilRemoteStop_ = suppressAudioUntilRemoteStop;
    switch (phase_.kind) {
        case Kind::starting: {
            // Raised before the tasks are cancelled: a cancellation may answer the destination
            // wait, and that answer must find its session outdated.
            ++generation_;
            cancelScheduledTasks();
            if (functionKeyIsPressed_) {
                const bool released = operations_.setFunctionKeyPressed(false);
                functionKeyIsPressed_ = !released;
                // The key went down and up: the first tap was complete and the tool has
                // started, so it takes a second tap to stop it again.
                if (released && !immediateTap()) {
                    operations_.onFailure(VoiceFnTapFailure::stopTapFailed);
                }
            }
            enterIdle();
            runIdleCompletions();
            break;
        }
        case Kind::active:
            remoteEnded_ = remoteEnded;
            if (generation_ == phase_.generation) {
                beginDraining(phase_.generation);
            }
            break;
        case Kind::draining:
        case Kind::stopping:
            remoteEnded_ = remoteEnded;
            break;
        case Kind::idle:
            runIdleCompletions();
            break;
    }
}

void VoiceFnTapSessionController::reset() {
    isEnabled_ = false;
    isSuspended_ = true;
    pendingVoice_.reset();
    ++generation_;
    cancelScheduledTasks();
    const bool keyWasDown = functionKeyIsPressed_;
    bool released = false;
    if (functionKeyIsPressed_) {
        released = operations_.setFunctionKeyPressed(false);
        functionKeyIsPressed_ = !released;
    }
    // In the stopping phase the second press has already gone out and the release above completes
    // it, so another tap would start the tool again. In the starting phase the tool runs only if
    // that release completed the first tap.
    const bool toolRuns = phase_.kind == Kind::active || phase_.kind == Kind::draining ||
                          (phase_.kind == Kind::starting && keyWasDown && released);
    if (toolRuns && !immediateTap()) {
        operations_.onFailure(VoiceFnTapFailure::stopTapFailed);
    }
    enterIdle();
    runIdleCompletions();
}

void VoiceFnTapSessionController::start(std::optional<std::vector<std::int16_t>> preRoll,
                                        bool ended) {
    // Phase and generation_ now hold the same number, and isCurrent needs both to match. A step
    // scheduled for session 4 does nothing once stop has raised generation_ to 5.
    const std::int64_t g = ++generation_;
    phase_ = Phase::starting(g);
    preRoll_.clear();
    if (preRoll) {
        preRoll_.append(*preRoll);
    }
    remoteEnded_ = preRoll.has_value() && ended;
    auto wait = operations_.destinationReadiness(
        guard_.wrap([this, g](const VoiceInputDestinationWaitResult& result) {
            destinationAnswered(g, result);
        }));
    switch (wait.kind) {
        case VoiceInputDestinationWait::Kind::immediate:
            // The start delay applies only to an immediate answer; after a wait,
            // destinationAnswered presses the key at once.
            scheduledTasks_.push_back(
                operations_.schedule(startDelay_, guard_.wrap([this, g] { pressKey(g); })));
            break;
        case VoiceInputDestinationWait::Kind::waiting:
            scheduledTasks_.push_back(std::move(wait.task));
            break;
        case VoiceInputDestinationWait::Kind::cancelled:
            abandonStart(g);
            break;
    }
}

void VoiceFnTapSessionController::destinationAnswered(
    std::int64_t g, const VoiceInputDestinationWaitResult& result) {
    if (!isCurrent(Kind::starting, g)) {
        return;
    }
    if (result.isReady()) {
        pressKey(g);
    } else {
        abandonStart(g);
    }
}

void VoiceFnTapSessionController::abandonStart(std::int64_t g) {
    if (!isCurrent(Kind::starting, g)) {
        return;
    }
    generation_ = g + 1;
    // Copied first because enterIdle clears remoteEnded_.
    const bool streamEnded = remoteEnded_;
    enterIdle();
    // The stream goes on without the tool: its samples must not reach the output either.
    suppressAudioUntilRemoteStop_ = !streamEnded;
    runIdleCompletions();
}

void VoiceFnTapSessionController::pressKey(std::int64_t g) {
    if (!isCurrent(Kind::starting, g)) {
        return;
    }
    if (operations_.setFunctionKeyPressed(true)) {
        functionKeyIsPressed_ = true;
        scheduledTasks_.push_back(
            operations_.schedule(tapDuration_, guard_.wrap([this, g] { releaseFirstTap(g); })));
    } else if (isCurrent(Kind::starting, g)) {
        fail(VoiceFnTapFailure::startTapFailed);
    }
}

void VoiceFnTapSessionController::releaseFirstTap(std::int64_t g) {
    // Checked before the key-up is posted, so a late timer cannot release a key that a newer
    // session holds down.
    if (generation_ != g) {
        return;
    }
    const bool released = operations_.setFunctionKeyPressed(false);
    // The key state is recorded before the phase check, so it stays correct even if the post ended
    // the session.
    functionKeyIsPressed_ = !released;
    if (!isCurrent(Kind::starting, g)) {
        return;
    }
    if (!released) {
        fail(VoiceFnTapFailure::startTapFailed);
        return;
    }
    phase_ = Phase::active(g);
    // The buffered samples go out before the next live block is taken, which keeps the audio in
    // order.
    if (!preRoll_.empty()) {
        const auto samples = preRoll_.take();
        operations_.enqueueAudio(samples);
    }
    // A short stream can end before the first tap is complete. Its samples were handed over just
    // above, so it drains and gets its closing tap like any other.
    if (remoteEnded_ && isCurrent(Kind::active, g)) {
        beginDraining(g);
    }
}

void VoiceFnTapSessionController::beginDraining(std::int64_t g) {
    // Set before drainAudio, because drainCompleted ignores a completion that arrives in any other
    // phase, including one made during the call.
    phase_ = Phase::draining(g);
    operations_.drainAudio(guard_.wrap([this, g] { drainCompleted(g); }));
}

void VoiceFnTapSessionController::drainCompleted(std::int64_t g) {
    if (!isCurrent(Kind::draining, g)) {
        return;
    }
    // Leaving the draining phase also makes a repeated drain completion for this session do
    // nothing.
    phase_ = Phase::stopping(g);
    if (operations_.setFunctionKeyPressed(true)) {
        functionKeyIsPressed_ = true;
        scheduledTasks_.push_back(
            operations_.schedule(tapDuration_, guard_.wrap([this, g] { releaseSecondTap(g); })));
    } else if (isCurrent(Kind::stopping, g)) {
        fail(VoiceFnTapFailure::stopTapFailed);
    }
}

void VoiceFnTapSessionController::releaseSecondTap(std::int64_t g) {
    if (generation_ != g) {
        return;
    }
    const bool released = operations_.setFunctionKeyPressed(false);
    functionKeyIsPressed_ = !released;
    if (!isCurrent(Kind::stopping, g)) {
        return;
    }
    if (!released) {
        fail(VoiceFnTapFailure::stopTapFailed);
        return;
    }
    finishSession();
}

void VoiceFnTapSessionController::finishSession() {
    enterIdle();
    runIdleCompletions();
    // The completions just run may have begun another session or disabled the controller, so
    // everything is tested again before the queued stream starts; otherwise that stream is
    // discarded.
    if (isEnabled_ && !isSuspended_ && pendingVoice_ && phase_.kind == Kind::idle) {
        PendingVoice pending = std::move(*pendingVoice_);
        // The queue must be empty before start, or receive would go on filling it instead of the
        // new session's pre-roll.
        pendingVoice_.reset();
        start(pending.samples.take(), pending.ended);
    } else {
        pendingVoice_.reset();
    }
}

bool VoiceFnTapSessionController::immediateTap() {
    if (!operations_.setFunctionKeyPressed(true)) {
        return false;
    }
    functionKeyIsPressed_ = true;
    const bool released = operations_.setFunctionKeyPressed(false);
    // A key-up that could not be posted leaves the key held: going idle tries once more.
    functionKeyIsPressed_ = !released;
    return released;
}

// A failed release leaves the flag set, so the next call tries again.
void VoiceFnTapSessionController::releaseHeldKey() {
    if (functionKeyIsPressed_) {
        functionKeyIsPressed_ = !operations_.setFunctionKeyPressed(false);
    }
}

// Leaves generation_ alone, so callers that cut a session short raise it first. pendingVoice_
// survives too, because finishSession reads it afterwards.
void VoiceFnTapSessionController::enterIdle() {
    phase_ = Phase::idle();
    preRoll_.clear();
    remoteEnded_ = false;
    cancelScheduledTasks();
    releaseHeldKey();
}

void VoiceFnTapSessionController::cancelScheduledTasks() {
    // A cancellation may answer a destination wait, which calls back into the controller.
    auto tasks = std::exchange(scheduledTasks_, {});
    // Tasks that have already run stay in the list until now, so their cancellations are called as
    // well.
    for (auto& task : tasks) {
        if (task.cancellation) {
            task.cancellation();
        }
    }
}

void VoiceFnTapSessionController::runIdleCompletions() {
    if (phase_.kind != Kind::idle || suppressAudioUntilRemoteStop_) {
        return;
    }
    // The list is emptied first, so a completion that calls stop adds to a fresh list and does not
    // disturb this loop.
    auto completions = std::exchange(idleCompletions_, {});
    for (auto& completion : completions) {
        completion();
    }
}

void VoiceFnTapSessionController::fail(VoiceFnTapFailure kind) {
    isEnabled_ = false;
    pendingVoice_.reset();
    ++generation_;
    cancelScheduledTasks();
    // If this release fails, enterIdle makes a second attempt.
    releaseHeldKey();
    enterIdle();
    runIdleCompletions();
    // Reported last, so the handler finds the controller idle and may enable it again without the
    // cleanup undoing that.
    operations_.onFailure(kind);
}

}  // namespace farvox::voice
