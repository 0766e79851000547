/*
 * Plays 16-bit voice samples into a chosen output device and accounts for each written buffer
 * until it is played or interrupted. configure opens the stream, write counts and enqueues, and
 * the stream's callback reaches handleBufferPlayed, which releases a waiting drain after the last
 * pending buffer. stateLock_ covers the stream, device and status, playbackLock_ the counts and
 * the drain; the two are not nested, and logging, stream calls and handlers run outside both.
 * Generation numbers let late callbacks and timers recognize that they are out of date.
 */
#include "app/voice/VirtualAudioOutput.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace farvox::voice {

using desktop::AudioScope;

namespace {

// diagnosticSnapshot starts removing old per-delivery counters once there are more entries than
// this.
constexpr std::size_t kMaximumGenerationEntries = 32;
// How far behind the delivery generation asked for an entry may lie before it can be removed.
constexpr std::int64_t kKeptGenerations = 16;
constexpr core::Duration kRejectionLogInterval = core::seconds(1);

// Counter arithmetic never wraps: an overflow is a fault of the program.
std::int64_t add(std::int64_t a, std::int64_t b) {
    std::int64_t sum = 0;
    if (__builtin_add_overflow(a, b, &sum)) {
        std::abort();
    }
    return sum;
}

// Keeps pending counts from going negative: 5 minus 8 gives 0.
std::int64_t subtractClamped(std::int64_t value, std::int64_t amount) {
    return value > amount ? value - amount : 0;
}

void addScheduled(VirtualAudioPlaybackCounters& counters, std::int64_t samples) {
    counters.scheduledBuffers = add(counters.scheduledBuffers, 1);
    counters.scheduledSamples = add(counters.scheduledSamples, samples);
}

void addPlayed(VirtualAudioPlaybackCounters& counters, std::int64_t samples) {
    counters.playedBuffers = add(counters.playedBuffers, 1);
    counters.playedSamples = add(counters.playedSamples, samples);
}

void addInterrupted(VirtualAudioPlaybackCounters& counters, std::int64_t buffers,
                    std::int64_t samples) {
    counters.interruptedBuffers = add(counters.interruptedBuffers, buffers);
    counters.interruptedSamples = add(counters.interruptedSamples, samples);
}

std::string describeOrNone(const std::optional<AudioDeviceInfo>& device) {
    return device ? describeAudioDevice(*device) : "none";
}

}  // namespace

VirtualAudioOutput::VirtualAudioOutput(desktop::AudioDeviceCatalog& catalog,
                                       desktop::AudioOutputStreamOpener& opener,
                                       core::Scheduler& mainQueue, core::Logger& logger)
    : catalog_(catalog), opener_(opener), mainQueue_(mainQueue), logger_(logger) {}

VirtualAudioOutput::~VirtualAudioOutput() {
    // Closing the stream waits for its running callbacks, which still find this object whole.
    std::shared_ptr<desktop::AudioOutputStream> stream;
    {
        // The lock is let go before the stream is closed, since a running callback may need it in
        // handleConfigurationChange and the close would then wait forever.
        const std::lock_guard lock(stateLock_);
        stream = std::move(stream_);
    }
    stream.reset();
    guard_.revoke();
}

// The shared copy keeps the stream alive for a caller that goes on using it after the lock is
// released, even if configure or stopPlayback lets go of it meanwhile.
std::shared_ptr<desktop::AudioOutputStream> VirtualAudioOutput::currentStream() const {
    const std::lock_guard lock(stateLock_);
    return stream_;
}

AudioOutputStatus VirtualAudioOutput::status() const {
    const std::lock_guard lock(stateLock_);
    return status_;
}

std::optional<AudioDeviceInfo> VirtualAudioOutput::selectedDevice() const {
    const std::lock_guard lock(stateLock_);
    return selectedDevice_;
}

bool VirtualAudioOutput::holdsPlayback() const {
    const std::lock_guard lock(stateLock_);
    return stream_ != nullptr || selectedDevice_.has_value();
}

std::int64_t VirtualAudioOutput::pendingVoiceBufferCount() const {
    const std::lock_guard lock(playbackLock_);
    return pendingVoiceBufferCount_;
}

void VirtualAudioOutput::setOnConfigurationChange(std::function<void()> handler) {
    const std::lock_guard lock(stateLock_);
    onConfigurationChange_ = std::move(handler);
}

void VirtualAudioOutput::setStatus(AudioOutputStatus::Kind kind, std::string detail) {
    const std::lock_guard lock(stateLock_);
    status_ = {kind, std::move(detail)};
}

std::vector<float> VirtualAudioOutput::makeFloatBuffer(std::span<const std::int16_t> samples) {
    std::vector<float> buffer(samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i) {
        // 32767 maps to exactly 1.0, while -32768 lands slightly below -1.0.
        buffer[i] = static_cast<float>(samples[i] / 32767.0);
    }
    return buffer;
}

std::optional<AudioDeviceInfo> VirtualAudioOutput::currentOutputDevice() const {
    const auto stream = currentStream();
    if (!stream) {
        return std::nullopt;
    }
    const auto bound = stream->boundDevice();
    return bound ? audioDeviceInfo(*bound) : std::nullopt;
}

bool VirtualAudioOutput::isPlaybackReady() const {
    const auto selected = selectedDevice();
    const auto stream = currentStream();
    if (!selected || !stream || !stream->isRunning() || !stream->isPlaying()) {
        return false;
    }
    const auto current = currentOutputDevice();
    // A running stream is not enough here: it must also be bound to the device that was selected,
    // which the system may have changed.
    return current && current->id == selected->id;
}

// The weaker test used before enqueueing: unlike isPlaybackReady it does not ask which device the
// stream is bound to.
bool VirtualAudioOutput::canSchedulePlayback(
    const std::shared_ptr<desktop::AudioOutputStream>& stream) const {
    return selectedDevice() && stream && stream->isRunning() && stream->isPlaying();
}

std::string VirtualAudioOutput::playbackStateSummary() const {
    const auto stream = currentStream();
    const bool running = stream && stream->isRunning();
    const bool playing = stream && stream->isPlaying();
    return std::string("engine_running=") + core::logBool(running) +
           " player_playing=" + core::logBool(playing) + " selected={" +
           describeOrNone(selectedDevice()) + "}";
}

std::string VirtualAudioOutput::stateDescription() const {
    const auto selected = selectedDevice();
    const auto current = currentOutputDevice();
    // Stays "unknown" when either device is missing, so that case can be told from a real
    // mismatch.
    std::string bound = "unknown";
    if (selected && current) {
        bound = core::logBool(selected->id == current->id);
    }
    return playbackStateSummary() + " actual_output={" + describeOrNone(current) + "} " +
           "bound_to_selected=" + bound + " " + describeDefaultAudioRoute(catalog_);
}

bool VirtualAudioOutput::configure(const std::string& deviceUID) {
    // Taken before stopPlayback, which clears the stream and the device that this text describes.
    const auto previous = stateDescription();
    // Stopping first means the failure paths below leave no old stream playing under a failed
    // status.
    stopPlayback();
    if (deviceUID.empty()) {
        setStatus(AudioOutputStatus::Kind::noneSelected);
        logger_.log("AUDIO CONFIGURE skipped reason=no_selected_device previous={" + previous +
                    "}");
        return false;
    }

    std::vector<AudioDeviceInfo> outputs;
    {
        // Held just for the listing and released before the device is opened.
        const std::lock_guard lock(audioDeviceLock());
        outputs = listAudioDevices(catalog_, AudioScope::output);
    }
    const auto found = std::find_if(outputs.begin(), outputs.end(),
                                    [&](const auto& device) { return device.uid == deviceUID; });
    if (found == outputs.end()) {
        setStatus(AudioOutputStatus::Kind::selectedUnavailable);
        logger_.log("AUDIO CONFIGURE failed reason=selected_device_unavailable available={" +
                    describeAudioDevices(outputs) + "}");
        return false;
    }
    const AudioDeviceInfo device = *found;
    const auto target = "target={" + describeAudioDevice(device) + "}";
    logger_.log("AUDIO CONFIGURE begin " + target + " previous={" + previous + "}");

    // The registration of this configuration: a change reported by an earlier stream, or by this
    // one once it is replaced, carries another number and is ignored.
    std::uint64_t generation = 0;
    {
        const std::lock_guard lock(stateLock_);
        generation = ++configurationGeneration_;
    }
    auto opened =
        opener_.open({.id = device.id, .uid = device.uid, .name = device.name},
                     guard_.wrap([this, generation] { handleConfigurationChange(generation); }));
    if (auto* failure = std::get_if<desktop::AudioOutputOpenFailure>(&opened)) {
        // The failed step decides the status and its detail: bindDevice keeps the numeric code as
        // text, start keeps the failure's description, and noServer passes no detail.
        switch (failure->step) {
            case desktop::AudioOutputOpenFailure::Step::noServer:
                setStatus(AudioOutputStatus::Kind::noServer);
                logger_.log("AUDIO CONFIGURE failed reason=no_output_unit " + target);
                break;
            case desktop::AudioOutputOpenFailure::Step::bindDevice:
                setStatus(AudioOutputStatus::Kind::selectFailed, std::to_string(failure->code));
                logger_.log("AUDIO CONFIGURE failed reason=set_current_device " + target + " " +
                            core::errorLogFields("os_status", failure->code));
                break;
            case desktop::AudioOutputOpenFailure::Step::start:
                setStatus(AudioOutputStatus::Kind::startFailed, failure->description);
                logger_.log("AUDIO ERROR start_failed " +
                            core::errorLogFields(failure->domain, failure->code) + " " + target +
                            " state={" + stateDescription() + "}");
                break;
        }
        return false;
    }
    // Turned into a shared pointer so that currentStream can hand out copies.
    std::shared_ptr<desktop::AudioOutputStream> stream =
        std::move(std::get<std::unique_ptr<desktop::AudioOutputStream>>(opened));
    // The stream is not yet in stream_, so a failure here can stop and drop it before any other
    // method could pick it up.
    if (!stream->play()) {
        stream->stop();
        stream.reset();
        setStatus(AudioOutputStatus::Kind::selectedUnavailable);
        logger_.log("AUDIO ERROR player_start_exception " + target);
        return false;
    }

    std::shared_ptr<desktop::AudioOutputStream> replaced;
    {
        // Stream, device and status are published together under one lock.
        const std::lock_guard lock(stateLock_);
        replaced = std::exchange(stream_, std::move(stream));
        selectedDevice_ = device;
        status_ = {AudioOutputStatus::Kind::playing, device.name};
    }
    // Released outside the lock, because closing a stream waits for callbacks that may want
    // stateLock_. After the stopPlayback above the slot is normally empty already.
    replaced.reset();
    logger_.log("AUDIO READY " + target + " state={" + stateDescription() + "}");
    return true;
}

// Accepts a block only while the stream runs and plays; a refused block is counted as rejected and
// not kept for later. The caller's deliveryGeneration is the key under which the buffer is
// counted, beside the overall totals.
bool VirtualAudioOutput::write(std::span<const std::int16_t> samples,
                               std::int64_t deliveryGeneration) {
    if (samples.empty()) {
        recordRejectedWrite("empty_samples");
        return false;
    }
    const auto stream = currentStream();
    if (!stream) {
        recordRejectedWrite("player_missing");
        return false;
    }
    if (!canSchedulePlayback(stream)) {
        recordRejectedWrite("playback_not_ready");
        return false;
    }
    const auto buffer = makeFloatBuffer(samples);
    if (buffer.empty()) {
        recordRejectedWrite("buffer_creation_failed");
        return false;
    }

    std::int64_t resumedAfter = 0;
    {
        const std::lock_guard lock(stateLock_);
        // The first accepted write takes the count and zeroes it in one step, so a run of
        // rejections is reported as resumed once: after 7 refusals the next success logs
        // rejected_count=7.
        resumedAfter = std::exchange(rejectedWriteCount_, 0);
    }
    if (resumedAfter > 0) {
        logger_.log("AUDIO WRITE resumed rejected_count=" + std::to_string(resumedAfter) +
                    " state={" + playbackStateSummary() + "}");
    }

    const auto count = static_cast<std::int64_t>(samples.size());
    std::uint64_t playbackGeneration = 0;
    {
        const std::lock_guard lock(playbackLock_);
        // Counted before enqueue, because the played callback may run before enqueue returns. Its
        // subtraction would be clamped at 0, and the later addition would leave a buffer pending
        // that never finishes and holds up a drain.
        pendingVoiceBufferCount_ = add(pendingVoiceBufferCount_, 1);
        pendingVoiceSampleCount_ = add(pendingVoiceSampleCount_, count);
        // Read under the same lock as the counts: an interruption from here on both counts this
        // buffer as interrupted and makes its callback out of date.
        playbackGeneration = playbackGeneration_;
        addScheduled(playbackCounters_, count);
        addScheduled(countersByDeliveryGeneration_[deliveryGeneration], count);
        auto& pending = pendingByDeliveryGeneration_[deliveryGeneration];
        pending.buffers = add(pending.buffers, 1);
        pending.samples = add(pending.samples, count);
    }
    stream->enqueue(buffer, guard_.wrap([this, count, playbackGeneration, deliveryGeneration] {
        handleBufferPlayed(count, playbackGeneration, deliveryGeneration);
    }));
    return true;
}

void VirtualAudioOutput::recordRejectedWrite(const char* reason) {
    const auto now = mainQueue_.clock().monotonicNow();
    std::optional<std::int64_t> logCount;
    {
        const std::lock_guard lock(stateLock_);
        rejectedWriteCount_ = add(rejectedWriteCount_, 1);
        // Limits the log, not the count: refusals at 0, 0.4 and 1.2 seconds give lines with counts
        // 1 and 3. An accepted write leaves the time alone, so a new run starting within the
        // interval is silent at first.
        if (!lastRejectedWriteLog_ || now - *lastRejectedWriteLog_ >= kRejectionLogInterval) {
            lastRejectedWriteLog_ = now;
            logCount = rejectedWriteCount_;
        }
    }
    // Logged after the lock is released, since stateDescription takes stateLock_ itself.
    if (logCount) {
        logger_.log("AUDIO WRITE rejected count=" + std::to_string(*logCount) +
                    " reason=" + reason + " state={" + stateDescription() + "}");
    }
}

// Moves one buffer from pending to played, both in the totals and for its delivery generation.
// When nothing is left pending it writes the queued drain log lines and hands the waiting
// completion to the main queue.
void VirtualAudioOutput::handleBufferPlayed(std::int64_t samples, std::uint64_t playbackGeneration,
                                            std::int64_t deliveryGeneration) {
    std::vector<std::string> contexts;
    std::function<void()> completion;
    std::uint64_t drainGeneration = 0;
    {
        const std::lock_guard lock(playbackLock_);
        if (playbackGeneration != playbackGeneration_) {
            return;  // thrown away already, and counted as interrupted then
        }
        pendingVoiceBufferCount_ = subtractClamped(pendingVoiceBufferCount_, 1);
        pendingVoiceSampleCount_ = subtractClamped(pendingVoiceSampleCount_, samples);
        addPlayed(playbackCounters_, samples);
        addPlayed(countersByDeliveryGeneration_[deliveryGeneration], samples);
        if (const auto pending = pendingByDeliveryGeneration_.find(deliveryGeneration);
            pending != pendingByDeliveryGeneration_.end()) {
            pending->second.buffers = subtractClamped(pending->second.buffers, 1);
            pending->second.samples = subtractClamped(pending->second.samples, samples);
            // Dropping finished entries leaves in the map just the generations with audio
            // outstanding, which is what the pruning in diagnosticSnapshot relies on.
            if (pending->second.buffers == 0 && pending->second.samples == 0) {
                pendingByDeliveryGeneration_.erase(pending);
            }
        }
        if (pendingVoiceBufferCount_ == 0) {
            contexts = std::exchange(pendingDrainLogContexts_, {});
            // Taking the completion out here disarms handleDrainTimeout, so the two paths cannot
            // both call it.
            completion = std::exchange(drainCompletion_, nullptr);
            drainGeneration = drainGeneration_;
        }
    }
    for (const auto& context : contexts) {
        logger_.log("AUDIO PLAYBACK drained " + context + " pending_buffers=0");
    }
    if (completion) {
        // finishDrain restarts the player, so it is posted rather than run inside the stream's own
        // callback.
        mainQueue_.post(guard_.wrap([this, drainGeneration, completion = std::move(completion)] {
            finishDrain(drainGeneration, completion);
        }));
    }
}

void VirtualAudioOutput::interruptPendingPlayback() {
    std::vector<std::string> contexts;
    std::function<void()> superseded;
    {
        const std::lock_guard lock(playbackLock_);
        if (pendingVoiceBufferCount_ >= 1) {
            contexts = pendingDrainLogContexts_;
        }
        // What is pending becomes interrupted, so scheduled equals played plus interrupted plus
        // pending: of 5 buffers with 3 played, the other 2 are added here and pending returns to
        // 0.
        addInterrupted(playbackCounters_, pendingVoiceBufferCount_, pendingVoiceSampleCount_);
        for (const auto& [generation, pending] : pendingByDeliveryGeneration_) {
            addInterrupted(countersByDeliveryGeneration_[generation], pending.buffers,
                           pending.samples);
        }
        pendingByDeliveryGeneration_.clear();
        pendingVoiceBufferCount_ = 0;
        pendingVoiceSampleCount_ = 0;
        // Callbacks of the discarded buffers now carry an old number and are ignored; otherwise
        // those buffers would be counted as played as well.
        ++playbackGeneration_;
        pendingDrainLogContexts_.clear();
        superseded = std::exchange(drainCompletion_, nullptr);
        // A timer or a posted finishDrain of the earlier drain now sees another number and does
        // not restart the player.
        ++drainGeneration_;
    }
    for (const auto& context : contexts) {
        logger_.log("AUDIO PLAYBACK interrupted " + context);
    }
    postSuperseded(std::move(superseded));
}

// Gives a replaced or cancelled drain its call. Posting keeps the completion from running inside
// the method that displaced it, and it goes unwrapped because it uses nothing of this object.
void VirtualAudioOutput::postSuperseded(std::function<void()> completion) {
    if (completion) {
        mainQueue_.post(std::move(completion));
    }
}

// Settles the counts first, then detaches the stream and the device under the lock and stops the
// stream outside it. With no stream present the call still discards pending counts and any waiting
// drain.
void VirtualAudioOutput::stopPlayback() {
    interruptPendingPlayback();
    std::shared_ptr<desktop::AudioOutputStream> stream;
    {
        const std::lock_guard lock(stateLock_);
        // A change reported late by the stopped stream no longer matches and is ignored.
        ++configurationGeneration_;
        stream = std::move(stream_);
        stream_.reset();
        selectedDevice_.reset();
    }
    if (stream) {
        stream->stop();
    }
}

// Writes off the pending buffers even when there is no running stream to restart. If the restart
// fails, playback is given up completely and the configuration handler is told.
void VirtualAudioOutput::restartPlayer() {
    interruptPendingPlayback();
    const auto stream = currentStream();
    if (!stream || !stream->isRunning()) {
        return;
    }
    const auto previous = stateDescription();
    if (stream->restart()) {
        return;
    }
    logger_.log("AUDIO ERROR player_restart_exception state={" + previous + "}");
    stopPlayback();
    std::function<void()> handler;
    {
        const std::lock_guard lock(stateLock_);
        // Copied and called outside the lock, so the handler may call configure, which takes
        // stateLock_.
        handler = onConfigurationChange_;
    }
    if (handler) {
        handler();
    }
}

// Calls the completion once the pending voice has played, or after a timeout computed from its
// length. One drain waits at a time: a newer one takes its place, and the earlier completion is
// posted at once.
void VirtualAudioOutput::drain(std::function<void()> completion) {
    std::uint64_t generation = 0;
    bool nothingPending = false;
    std::int64_t pendingSamples = 0;
    std::function<void()> superseded;
    {
        const std::lock_guard lock(playbackLock_);
        // Raised even when nothing is pending, so that timers and tasks of earlier drains become
        // out of date.
        generation = ++drainGeneration_;
        nothingPending = pendingVoiceBufferCount_ == 0;
        pendingSamples = pendingVoiceSampleCount_;
        if (!nothingPending) {
            // A copy is stored here and another goes to the timer; the stored one also marks the
            // drain as still waiting, and whoever clears it makes the call.
            superseded = std::exchange(drainCompletion_, completion);
        }
    }
    // In this case the completion runs before drain returns, not through the main queue.
    if (nothingPending) {
        restartPlayer();
        completion();
        return;
    }
    postSuperseded(std::move(superseded));
    // Pending audio plays after whatever the server still holds: a one-block pre-roll or a
    // late-starting device can hold more than any fixed wait, which would cut the phrase's end.
    constexpr std::int64_t kLongest =
        std::chrono::duration_cast<std::chrono::microseconds>(kLongestDrainedVoice).count() *
        kSampleRate / 1'000'000;
    // At a rate of 48,000, for example, 24,000 pending samples give 500,000 microseconds, to which
    // kDrainSlack is added. Applying the cap before multiplying keeps the product in range.
    const auto playing =
        std::chrono::microseconds(std::min(pendingSamples, kLongest) * 1'000'000 / kSampleRate);
    const auto timeout = kDrainSlack + std::chrono::duration_cast<core::Duration>(playing);
    // The timer is not cancelled when the audio finishes earlier; handleDrainTimeout then finds
    // nothing to do.
    mainQueue_.postAfter(timeout,
                         guard_.wrap([this, generation, completion = std::move(completion)] {
                             handleDrainTimeout(generation, completion);
                         }));
}

void VirtualAudioOutput::finishDrain(std::uint64_t drainGeneration,
                                     const std::function<void()>& completion) {
    bool current = false;
    {
        const std::lock_guard lock(playbackLock_);
        // Between the last callback and this task a new drain, an interruption or cancelDrain may
        // have moved the number on. Restarting then would throw away audio written since.
        if (drainGeneration_ == drainGeneration) {
            drainGeneration_ = drainGeneration + 1;
            current = true;
        }
    }
    // A drain superseded after its buffers played still gets its one call, without a restart.
    if (current) {
        restartPlayer();
    }
    completion();
}

void VirtualAudioOutput::handleDrainTimeout(std::uint64_t drainGeneration,
                                            const std::function<void()>& completion) {
    bool timedOut = false;
    std::int64_t buffers = 0;
    std::int64_t samples = 0;
    {
        const std::lock_guard lock(playbackLock_);
        // Both tests are needed. The number shows that no later drain or interruption came, and
        // the stored completion shows that the buffers have not finished: handleBufferPlayed takes
        // it without changing the number, and finishDrain then makes the call.
        if (drainGeneration_ == drainGeneration && drainCompletion_) {
            drainCompletion_ = nullptr;
            ++drainGeneration_;
            timedOut = true;
            // Read before restartPlayer, which sets both counts back to zero.
            buffers = pendingVoiceBufferCount_;
            samples = pendingVoiceSampleCount_;
        }
    }
    if (timedOut) {
        logger_.log("AUDIO PLAYBACK drain_timeout discarded_buffers=" + std::to_string(buffers) +
                    " discarded_samples=" + std::to_string(samples));
        restartPlayer();
        completion();
    }
}

// Ends the waiting but leaves the pending audio playing and its queued log lines in place. The
// caller of the cancelled drain still gets its completion, posted to the main queue.
void VirtualAudioOutput::cancelDrain() {
    std::function<void()> superseded;
    {
        const std::lock_guard lock(playbackLock_);
        superseded = std::exchange(drainCompletion_, nullptr);
        ++drainGeneration_;
    }
    postSuperseded(std::move(superseded));
}

void VirtualAudioOutput::logWhenDrained(std::string context) {
    {
        const std::lock_guard lock(playbackLock_);
        // Test and insertion share one lock; otherwise the last buffer could finish in between and
        // the line would wait for a later drain.
        if (pendingVoiceBufferCount_ > 0) {
            pendingDrainLogContexts_.push_back(std::move(context));
            return;
        }
    }
    logger_.log("AUDIO PLAYBACK drained " + context + " pending_buffers=0");
}

// Reports the state of the stream together with the counts of one delivery generation. It also
// prunes old counters, so it changes the object and entries can disappear for other generations.
VirtualAudioOutputDiagnosticSnapshot VirtualAudioOutput::diagnosticSnapshot(
    std::int64_t deliveryGeneration) {
    VirtualAudioOutputDiagnosticSnapshot snapshot;
    const auto selected = selectedDevice();
    const auto current = currentOutputDevice();
    const auto stream = currentStream();
    snapshot.selectedDeviceKind = classifyVirtualAudioDevice(selected);
    snapshot.actualDeviceKind = classifyVirtualAudioDevice(current);
    snapshot.engineRunning = stream && stream->isRunning();
    snapshot.playerPlaying = stream && stream->isPlaying();
    if (selected && current) {
        snapshot.boundToSelectedDevice = selected->id == current->id;
    }
    // Taken after the stream and device queries, which use stateLock_, so the two locks are not
    // held together.
    const std::lock_guard lock(playbackLock_);
    if (const auto pending = pendingByDeliveryGeneration_.find(deliveryGeneration);
        pending != pendingByDeliveryGeneration_.end()) {
        snapshot.pendingBuffers = pending->second.buffers;
        snapshot.pendingSamples = pending->second.samples;
    }
    if (const auto counters = countersByDeliveryGeneration_.find(deliveryGeneration);
        counters != countersByDeliveryGeneration_.end()) {
        snapshot.counters = counters->second;
    }
    if (countersByDeliveryGeneration_.size() > kMaximumGenerationEntries) {
        // Asked for generation 40, this removes entries below 24 unless they still have audio
        // pending. For early generations the limit stays at 0.
        const auto cutOff = std::max<std::int64_t>(deliveryGeneration - kKeptGenerations, 0);
        std::erase_if(countersByDeliveryGeneration_, [&](const auto& entry) {
            return entry.first < cutOff && !pendingByDeliveryGeneration_.contains(entry.first);
        });
    }
    return snapshot;
}

// Plays samples that the pending counts do not include, so a drain does not wait for them and the
// statistics leave them out. onPlayed is posted to the main queue from the stream's callback; when
// false is returned it is not called.
bool VirtualAudioOutput::playOutsideAccounting(std::span<const std::int16_t> samples,
                                               std::function<void()> onPlayed) {
    const auto stream = currentStream();
    if (samples.empty() || !canSchedulePlayback(stream)) {
        return false;
    }
    stream->enqueue(makeFloatBuffer(samples), guard_.wrap([this, onPlayed = std::move(onPlayed)] {
        mainQueue_.post(onPlayed);
    }));
    return true;
}

void VirtualAudioOutput::handleConfigurationChange(std::uint64_t generation) {
    {
        const std::lock_guard lock(stateLock_);
        // Besides out-of-date numbers this drops a change reported while configure is still
        // opening the stream, when stream_ is empty.
        if (generation != configurationGeneration_ || !stream_) {
            return;
        }
    }
    // A change that left the stream playing on the selected device needs no action. The check
    // takes stateLock_ itself, so the block above has to release it first.
    if (isPlaybackReady()) {
        logger_.log("AUDIO ENGINE configuration_ignored generation=" + std::to_string(generation) +
                    " reason=healthy");
        return;
    }
    logger_.log("AUDIO ENGINE configuration_changed generation=" + std::to_string(generation));
    std::function<void()> handler;
    {
        const std::lock_guard lock(stateLock_);
        handler = onConfigurationChange_;
    }
    if (handler) {
        handler();
    }
}

}  // namespace farvox::voice
