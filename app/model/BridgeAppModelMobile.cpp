/*
 * Runs voice sessions whose audio comes from a phone or the web instead of the Bluetooth remote,
 * one source at a time. A start checks the audio output, holds the voice key and opens the
 * session; each batch then goes to the recording, if one runs, and to the audio output. A stop has
 * two steps: the queued audio drains first, and only then are the key, the session and the virtual
 * audio let go. A start from the same source during the drain is kept and carried out when the
 * drain ends.
 */
#include <string>
#include <utility>

#include "app/model/BridgeAppModel.h"

namespace farvox::model {

using transports::RemoteVoiceStartResult;

namespace {

const char* resultName(RemoteVoiceStartResult result) {
    switch (result) {
        case RemoteVoiceStartResult::started:
            return "started";
        case RemoteVoiceStartResult::busy:
            return "busy";
        case RemoteVoiceStartResult::unavailable:
            return "unavailable";
    }
    // Reached only by a value outside the enumerators; leaving out a default lets compilers warn
    // when a new one is not handled.
    return "unavailable";
}

}  // namespace

// Answers at once when the start succeeds or fails, and later when it is deferred. An empty
// completion is allowed.
void BridgeAppModel::handleMobileVoiceStart(MobileVoiceSource source, VoiceStartReply completion) {
    auto& lifecycle = mobileVoiceLifecycle_;
    if (!lifecycle.activeSource) {
        const auto result = startMobileVoice(source);
        if (completion) {
            completion(result);
        }
        return;
    }
    // Only one restart can wait, and only for the source that is stopping. A second start during
    // the drain, or one from another source, is answered busy.
    if (lifecycle.activeSource == source && lifecycle.stoppingSource == source &&
        !lifecycle.pendingRestartSource) {
        // The source starts again while its last session drains: answer once that stop is done.
        lifecycle.pendingRestartSource = source;
        // Kept unanswered until finishMobileVoiceStop has tried the restart or another stop
        // cancels it.
        pendingMobileVoiceRestartCompletion_ = std::move(completion);
        log(std::string("MOBILE VOICE restart_deferred source=") + mobileVoiceSourceName(source));
        return;
    }
    log(std::string("MOBILE VOICE start_rejected reason=busy requested=") +
        mobileVoiceSourceName(source) + " active=" + mobileVoiceSourceName(lifecycle.activeSource) +
        " stopping=" + mobileVoiceSourceName(lifecycle.stoppingSource));
    if (completion) {
        completion(RemoteVoiceStartResult::busy);
    }
}

// Narrows the result to a bool: busy and unavailable both arrive as false.
void BridgeAppModel::handleWebVoiceStart(std::function<void(bool)> completion) {
    handleMobileVoiceStart(MobileVoiceSource::web,
                           [completion = std::move(completion)](RemoteVoiceStartResult result) {
                               // The lambda handed on is itself callable, so
                               // handleMobileVoiceStart cannot notice an empty completion inside
                               // it; it has to be tested here.
                               if (completion) {
                                   completion(result == RemoteVoiceStartResult::started);
                               }
                           });
}

// Takes the audio output first, then the key, and records the source last. A failure on the way
// therefore has only the virtual audio to release and leaves no active source behind.
RemoteVoiceStartResult BridgeAppModel::startMobileVoice(MobileVoiceSource source) {
    const std::string name = mobileVoiceSourceName(source);
    if (mobileVoiceLifecycle_.activeSource) {
        log("MOBILE VOICE start_rejected reason=busy requested=" + name +
            " active=" + mobileVoiceSourceName(mobileVoiceLifecycle_.activeSource));
        return RemoteVoiceStartResult::busy;
    }
    // A release still waiting from an earlier session would otherwise take the output away from
    // this one.
    audioRouting_.cancelVirtualAudioRelease("mobile_voice_start_" + name, "required_again");
    if (!audioRouting_.checkAudioHealth("mobile_voice_start")) {
        log("MOBILE VOICE start_rejected reason=audio_output requested=" + name);
        audioRouting_.releaseVirtualAudio("mobile_voice_configure_failed");
        return RemoteVoiceStartResult::unavailable;
    }
    if (!setVoiceKeyHeld(true, true, Owner::mobile)) {
        log("MOBILE VOICE start_rejected reason=function_key requested=" + name);
        audioRouting_.releaseVirtualAudio("mobile_voice_function_key_failed");
        return RemoteVoiceStartResult::unavailable;
    }
    if (hasReceivedCurrentVoiceSamples_.value()) {
        publish(hasReceivedCurrentVoiceSamples_, false);
    }
    // Has to be set before beginVoiceSession(), which reads it to choose the usage source: web
    // becomes webRemote, the other becomes nearbyPhone.
    mobileVoiceLifecycle_.activeSource = source;
    mobileVoiceAudioBatchCount_ = 0;
    mobileVoiceAudioEnqueueFailureCount_ = 0;
    mobileVoiceAudioSourceMismatchCount_ = 0;
    mobileVoiceAudioSignalMetrics_ = {};
    beginVoiceSession();
    log("MOBILE VOICE started source=" + name);
    return RemoteVoiceStartResult::started;
}

// Only begins the stop. activeSource has to stay set through the drain, so late batches are still
// accepted and other sources still get busy.
void BridgeAppModel::handleMobileVoiceStop(MobileVoiceSource source) {
    const std::string name = mobileVoiceSourceName(source);
    const auto outcome = mobileVoiceLifecycle_.beginStop(source);
    using Kind = MobileVoiceLifecycleState::StopOutcome::Kind;
    switch (outcome.kind) {
        case Kind::ignored:
            log("MOBILE VOICE stop_ignored requested=" + name +
                " active=" + mobileVoiceSourceName(mobileVoiceLifecycle_.activeSource));
            return;
        case Kind::alreadyStopping:
            if (outcome.cancelledPendingRestart) {
                // The member is emptied before the call, so a completion that leads to another
                // start can store a new one without losing it.
                auto completion = std::exchange(pendingMobileVoiceRestartCompletion_, {});
                if (completion) {
                    completion(RemoteVoiceStartResult::unavailable);
                }
                log("MOBILE VOICE restart_cancelled source=" + name + " reason=stop_before_ready");
            }
            log("MOBILE VOICE stop_ignored reason=already_stopping source=" + name);
            return;
        case Kind::stopBegun:
            break;
    }
    // Logged before the drain, so pending_buffers tells how much is still to be played.
    logMobileVoiceAudioSummary(source, "voice_stop");
    // The dictation key stays down until the queued audio has played (a bounded wait), so the
    // tool hears the end.
    audioOutput_.drain(guard_.wrap([this, source, generation = outcome.generation] {
        finishMobileVoiceStop(source, generation);
    }));
}

void BridgeAppModel::finishMobileVoiceStop(MobileVoiceSource source, std::uint64_t generation) {
    auto& lifecycle = mobileVoiceLifecycle_;
    // A drain callback may arrive after its stop has been superseded; it acts only if the
    // generation and both sources still match.
    if (lifecycle.stopGeneration != generation || lifecycle.activeSource != source ||
        lifecycle.stoppingSource != source) {
        return;
    }
    const std::string name = mobileVoiceSourceName(source);
    // Both are cleared before endVoiceSession(), which returns early while a source is active, and
    // before a restart, which would be refused as busy.
    lifecycle.activeSource.reset();
    lifecycle.stoppingSource.reset();
    if (!setVoiceKeyHeld(false, true, Owner::mobile)) {
        forceReleaseVoiceKey();
    }
    endVoiceSession(true);
    log("MOBILE VOICE stopped source=" + name);
    if (lifecycle.pendingRestartSource == source) {
        // The request is taken out before starting, so it cannot be served twice. The virtual
        // audio is not released in between; startMobileVoice does that itself if the output or the
        // key fails.
        lifecycle.pendingRestartSource.reset();
        auto completion = std::exchange(pendingMobileVoiceRestartCompletion_, {});
        const auto result = startMobileVoice(source);
        log("MOBILE VOICE restart_completed source=" + name + " result=" + resultName(result));
        if (completion) {
            completion(result);
        }
        return;
    }
    audioRouting_.releaseVirtualAudio("mobile_voice_stopped");
}

// Batches are accepted by source alone, so one that arrives during the drain still counts and
// plays.
void BridgeAppModel::handleMobileVoiceAudio(std::span<const std::int16_t> samples,
                                            MobileVoiceSource source) {
    const std::string name = mobileVoiceSourceName(source);
    if (mobileVoiceLifecycle_.activeSource != source) {
        const std::int64_t count = ++mobileVoiceAudioSourceMismatchCount_;
        // Logs the 1st, 20th, 40th and so on, to keep a steady stream of stray batches from
        // flooding the log.
        if (count == 1 || count % 20 == 0) {
            log("MOBILE VOICE audio_dropped reason=source_mismatch requested=" + name +
                " active=" + mobileVoiceSourceName(mobileVoiceLifecycle_.activeSource) +
                " count=" + std::to_string(count));
        }
        return;
    }
    auto& recording = recordingAssetCoordinator();
    if (recording.isRecording()) {
        // The span only borrows the caller's samples, so the recording is given a copy.
        recording.append(std::vector<std::int16_t>(samples.begin(), samples.end()));
    }
    // Published once per session, at the first batch that is not empty; startMobileVoice sets it
    // back.
    if (!samples.empty() && !hasReceivedCurrentVoiceSamples_.value()) {
        publish(hasReceivedCurrentVoiceSamples_, true);
    }
    const std::int64_t batch = ++mobileVoiceAudioBatchCount_;
    mobileVoiceAudioSignalMetrics_.append(samples);
    auto& diagnostic = voiceAudioDeliveryDiagnostic_;
    const std::int64_t generation = diagnostic.generation;
    const bool accepted = audioOutput_.write(samples, generation);
    // Empty batches and those without a positive generation stay out of the diagnostic, though
    // they are still written and counted as batches.
    if (!samples.empty() && generation > 0) {
        diagnostic.route = voice::VoiceAudioDeliveryRoute::virtualAudioDirect;
        ++diagnostic.receivedBatches;
        diagnostic.receivedSamples += static_cast<std::int64_t>(samples.size());
        diagnostic.outputAtObservation = audioOutput_.diagnosticSnapshot(generation);
    }
    if (!accepted) {
        // diagnostic refers to the member itself, so this second comparison catches a new session
        // that replaced it after generation was read.
        if (generation > 0 && generation == diagnostic.generation) {
            ++diagnostic.enqueueFailures;
            diagnostic.outputAtObservation = audioOutput_.diagnosticSnapshot(generation);
        }
        ++mobileVoiceAudioEnqueueFailureCount_;
    }
    if (batch == 1 || batch % 20 == 0) {
        const auto& metrics = mobileVoiceAudioSignalMetrics_;
        // The totals cover the session so far, while accepted speaks only of this batch.
        log("MOBILE VOICE audio source=" + name + " batches=" + std::to_string(batch) +
            " samples=" + std::to_string(metrics.sampleCount) + " nonzero=" +
            std::to_string(metrics.nonZeroSampleCount) + " peak=" + std::to_string(metrics.peak) +
            " rms=" + std::to_string(metrics.rms()) + " accepted=" + (accepted ? "true" : "false") +
            " enqueue_failures=" + std::to_string(mobileVoiceAudioEnqueueFailureCount_) +
            " pending_buffers=" + std::to_string(audioOutput_.pendingVoiceBufferCount()));
    }
}

void BridgeAppModel::logMobileVoiceAudioSummary(MobileVoiceSource source,
                                                const std::string& reason) {
    const auto& metrics = mobileVoiceAudioSignalMetrics_;
    log(std::string("MOBILE VOICE audio_summary source=") + mobileVoiceSourceName(source) +
        " reason=" + reason + " batches=" + std::to_string(mobileVoiceAudioBatchCount_) +
        " samples=" + std::to_string(metrics.sampleCount) +
        " nonzero=" + std::to_string(metrics.nonZeroSampleCount) +
        " peak=" + std::to_string(metrics.peak) + " rms=" + std::to_string(metrics.rms()) +
        " enqueue_failures=" + std::to_string(mobileVoiceAudioEnqueueFailureCount_) +
        " source_mismatches=" + std::to_string(mobileVoiceAudioSourceMismatchCount_) +
        " pending_buffers=" + std::to_string(audioOutput_.pendingVoiceBufferCount()));
}

}  // namespace farvox::model
