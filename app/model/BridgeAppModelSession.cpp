/*
 * Opens and closes the voice session shared by Bluetooth and mobile voice. Opening picks the usage
 * source, starts a new delivery generation and gives the recording and the transcript the same ID
 * and start time. Callers set their active flag before beginVoiceSession and clear it before
 * endVoiceSession, since the first reads it to name the source and the second refuses to end while
 * one is set. isStreaming_ makes a repeated begin or end do nothing.
 */
#include "app/model/BridgeAppModel.h"
#include "platform/core/RawValueTable.h"

namespace farvox::model {

using foundation::UsageEventSource;

void BridgeAppModel::beginVoiceSession() {
    if (isStreaming_.value()) {
        return;
    }
    privateFeature_.startVoiceSession();
    audioRouting_.cancelTestTone(voice::TestToneStatus::blockedVoiceActive, "voice_start");
    const core::WallTime startedAt = mainQueue_.clock().now();
    UsageEventSource source = UsageEventSource::unknown;
    // Bluetooth wins if both are active; with neither, the session is recorded as unknown.
    if (bluetoothVoiceActive_) {
        source = UsageEventSource::bluetoothRemote;
    } else if (mobileVoiceLifecycle_.activeSource) {
        source = *mobileVoiceLifecycle_.activeSource == MobileVoiceSource::web
                     ? UsageEventSource::webRemote
                     : UsageEventSource::nearbyPhone;
    }
    const core::Uuid sessionID = core::Uuid::random();
    // Audio written for this session carries this number, which keeps its delivery figures apart
    // from those of earlier sessions.
    const std::int64_t generation = ++voiceAudioDeliveryGeneration_;
    const auto snapshot = audioOutput_.diagnosticSnapshot(generation);
    voice::VoiceAudioDeliveryDiagnostic diagnostic;
    diagnostic.generation = generation;
    diagnostic.source = std::string(core::rawValue(source));
    diagnostic.outputAtStart = snapshot;
    // Starts equal to outputAtStart, so a session without audio shows no change between the two.
    diagnostic.outputAtObservation = snapshot;
    diagnostic.countersAtStart = snapshot.counters;
    voiceAudioDeliveryDiagnostic_ = std::move(diagnostic);
    publish(activeVoiceSource_, std::optional(source));
    settings_.recordButtonPress(foundation::UsageControl::voiceKey(), source, startedAt,
                                deps_.usageCalendar());
    voiceSessionStartedAt_ = startedAt;
    voiceSessionID_ = sessionID;
    voiceSessionUsageSource_ = source;
    const auto frontmost = deps_.frontmostApplication ? deps_.frontmostApplication() : std::nullopt;
    recordingAssetCoordinator().beginSession(
        history::RecordingSessionStart{sessionID, startedAt, source, frontmost});
    log(frontmost ? "RECORDING ASSET application_fallback bundle=" + frontmost->bundleIdentifier
                  : std::string("RECORDING ASSET application_fallback unavailable"));
    transcriptCaptureCoordinator().beginSession(sessionID, startedAt, source);
    publishStatus(isStreaming_, true);
}

void BridgeAppModel::endVoiceSession(bool interruptPlayback) {
    // A stop from one source must not end a session that another still uses, so each voice flag
    // has to be cleared first.
    if (bluetoothVoiceActive_ || mobileVoiceLifecycle_.activeSource || !isStreaming_.value()) {
        return;
    }
    const core::WallTime endedAt = mainQueue_.clock().now();
    if (voiceSessionStartedAt_) {
        const double duration =
            std::chrono::duration<double>(endedAt - *voiceSessionStartedAt_).count();
        settings_.recordVoiceSession(*voiceSessionStartedAt_, endedAt, duration,
                                     voiceSessionUsageSource_.value_or(UsageEventSource::unknown),
                                     deps_.usageCalendar());
        voiceSessionStartedAt_.reset();
    }
    voiceSessionUsageSource_.reset();
    // Copied before the member is cleared, because the recording is finished only at the end, and
    // only if a session ID existed.
    const auto sessionID = voiceSessionID_;
    voiceSessionID_.reset();
    voiceAudioDeliveryDiagnostic_.sessionEnded = true;
    voiceAudioDeliveryDiagnostic_.outputAtObservation =
        audioOutput_.diagnosticSnapshot(voiceAudioDeliveryDiagnostic_.generation);
    publishStatus(isStreaming_, false);
    publish(activeVoiceSource_, std::optional<UsageEventSource>{});
    if (interruptPlayback) {
        audioOutput_.restartPlayer();
    }
    privateFeature_.finishVoiceSession();
    transcriptCaptureCoordinator().finishSession(endedAt);
    if (sessionID) {
        recordingAssetCoordinator().finishSession(endedAt, "session_end");
    }
}

}  // namespace farvox::model
