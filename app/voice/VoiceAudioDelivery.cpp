/*
 * Reduces one session's counters and output snapshots to a single verdict. The tests run in a
 * fixed order and the first match wins, so a fault in the output's setup hides every playback
 * fault behind it.
 */
#include "app/voice/VoiceAudioDelivery.h"

namespace farvox::voice {

VoiceAudioDeliveryResult VoiceAudioDeliveryDiagnostic::result() const {
    using R = VoiceAudioDeliveryResult;
    if (generation < 1) {
        return R::unavailable;
    }
    if (receivedSamples < 1) {
        return sessionEnded ? R::noSamples : R::receiving;
    }
    if (outputAtStart.selectedDeviceKind == VirtualAudioDeviceDiagnosticKind::unavailable ||
        !outputAtStart.engineRunning || !outputAtStart.playerPlaying) {
        return R::outputNotReady;
    }
    if (outputAtStart.boundToSelectedDevice != true) {
        return R::routeMismatch;
    }
    if (enqueueFailures != 0) {
        return R::enqueueFailed;
    }
    const auto& now = outputAtObservation.counters;
    if (now.interruptedSamples - countersAtStart.interruptedSamples > 0) {
        return R::playbackInterrupted;
    }
    if (!sessionEnded) {
        return R::receiving;
    }
    // With 4800 samples received and scheduledSamples grown from 1000 to 5000, only 4000 were
    // scheduled, so the verdict is playbackIncomplete even if some are still pending.
    if (now.scheduledSamples - countersAtStart.scheduledSamples < receivedSamples) {
        return R::playbackIncomplete;
    }
    if (outputAtObservation.pendingSamples != 0) {
        return R::playbackPending;
    }
    if (now.playedSamples - countersAtStart.playedSamples < receivedSamples) {
        return R::playbackIncomplete;
    }
    return R::deliveredToSelectedDevice;
}

}  // namespace farvox::voice
