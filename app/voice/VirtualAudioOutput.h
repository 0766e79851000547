#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/voice/AudioDevices.h"
#include "app/voice/AudioStatus.h"
#include "app/voice/VirtualAudioOutputDiagnosticSnapshot.h"
#include "platform/core/LivenessGuard.h"
#include "platform/core/Logger.h"
#include "platform/core/Scheduler.h"
#include "platform/desktop/AudioDeviceCatalog.h"
#include "platform/desktop/AudioOutputStream.h"

namespace farvox::voice {

// Plays received voice (16-bit mono samples at 16 kHz) into the selected output device, normally
// the virtual device that the dictation tool records from, and keeps exact accounting of what
// was scheduled, played and thrown away, in total and per voice-delivery generation.
//
// Threads: configure, stopPlayback, restartPlayer, drain and the state queries run on the main
// queue or the audio start-up queue; write also runs on the remote transports' queues. Played
// notices and configuration changes arrive on the stream's callback thread; drain completions
// and drain time-outs run on `mainQueue`. Two locks, never held together nor while calling the
// stream, the catalog, the logger or a completion: one for the playback accounting, one for the
// stream, the selected device, the status and the rejection bookkeeping.
//
// Every drain completion is called exactly once: when the pending buffers have played, when its
// time-out (the playing time of what was pending when it began, at most kLongestDrainedVoice,
// plus kDrainSlack) passes, or (posted on `mainQueue` at once) when a later drain, a stop, a
// restart or cancelDrain() supersedes it.
class VirtualAudioOutput {
  public:
    static constexpr int kSampleRate = desktop::AudioOutputStream::kSampleRate;
    // What a drain waits beyond the pending voice's own playing time: the sound server's buffer
    // and a late callback.
    static constexpr core::Duration kDrainSlack = core::seconds(0.75);
    // The most pending voice a drain waits to play; more is thrown away when the wait ends.
    static constexpr core::Duration kLongestDrainedVoice = core::seconds(10);

    VirtualAudioOutput(desktop::AudioDeviceCatalog& catalog,
                       desktop::AudioOutputStreamOpener& opener, core::Scheduler& mainQueue,
                       core::Logger& logger);
    ~VirtualAudioOutput();
    VirtualAudioOutput(const VirtualAudioOutput&) = delete;
    VirtualAudioOutput& operator=(const VirtualAudioOutput&) = delete;

    // Rebuilds the stream on the output device with this UID; true when it plays there. Whatever
    // was pending is thrown away first.
    bool configure(const std::string& deviceUID);
    // A device is selected and the stream runs, plays and is on the selected device.
    bool isPlaybackReady() const;
    // "engine_running=.. player_playing=.. selected={..}".
    std::string playbackStateSummary() const;
    // The summary, the actual device, whether it is the selected one and the default route.
    std::string stateDescription() const;
    // The device the stream is on now, when complete.
    std::optional<AudioDeviceInfo> currentOutputDevice() const;

    // Throws away what is pending and closes the stream; the status stays.
    void stopPlayback();
    // Throws away what is pending and plays on from nothing.
    void restartPlayer();
    // Schedules the samples for `deliveryGeneration`; false (and a rejection, logged at most
    // once a second with the running count) when they are empty or the output cannot play.
    bool write(std::span<const std::int16_t> samples, std::int64_t deliveryGeneration);
    // Calls `completion` once everything pending has played, then plays on from nothing. Past the
    // time-out it throws the rest away, logged and counted as interrupted; with nothing pending it
    // calls it before returning.
    void drain(std::function<void()> completion);
    // Supersedes the waiting drain, if any: its completion is posted at once.
    void cancelDrain();
    // Logs "AUDIO PLAYBACK drained <context> pending_buffers=0" once nothing is pending (at once
    // when nothing is), or the interruption line when what is pending is thrown away first.
    void logWhenDrained(std::string context);
    VirtualAudioOutputDiagnosticSnapshot diagnosticSnapshot(std::int64_t deliveryGeneration);

    // Schedules samples outside the accounting (the test tone); `onPlayed` is posted on the main
    // queue when they have played and never when they are thrown away. False when nothing can
    // be scheduled.
    bool playOutsideAccounting(std::span<const std::int16_t> samples,
                               std::function<void()> onPlayed);

    // Each sample divided by 32767; empty for no samples.
    static std::vector<float> makeFloatBuffer(std::span<const std::int16_t> samples);

    AudioOutputStatus status() const;
    std::optional<AudioDeviceInfo> selectedDevice() const;
    // A stream or a selected device is still held (what a release lets go).
    bool holdsPlayback() const;
    std::int64_t pendingVoiceBufferCount() const;
    // Called on the stream's callback thread when the stream lost its working configuration.
    void setOnConfigurationChange(std::function<void()> handler);

  private:
    struct PendingDeliveryCounters {
        std::int64_t buffers = 0;
        std::int64_t samples = 0;
    };

    std::shared_ptr<desktop::AudioOutputStream> currentStream() const;
    bool canSchedulePlayback(const std::shared_ptr<desktop::AudioOutputStream>& stream) const;
    void recordRejectedWrite(const char* reason);
    void handleBufferPlayed(std::int64_t samples, std::uint64_t playbackGeneration,
                            std::int64_t deliveryGeneration);
    void interruptPendingPlayback();
    void finishDrain(std::uint64_t drainGeneration, const std::function<void()>& completion);
    void handleDrainTimeout(std::uint64_t drainGeneration, const std::function<void()>& completion);
    void postSuperseded(std::function<void()> completion);
    void handleConfigurationChange(std::uint64_t generation);
    void setStatus(AudioOutputStatus::Kind kind, std::string detail = {});

    desktop::AudioDeviceCatalog& catalog_;
    desktop::AudioOutputStreamOpener& opener_;
    core::Scheduler& mainQueue_;
    core::Logger& logger_;

    // The stream, the selected device, the status, the rejection bookkeeping and the
    // configuration-change registration.
    mutable std::mutex stateLock_;
    std::shared_ptr<desktop::AudioOutputStream> stream_;
    std::optional<AudioDeviceInfo> selectedDevice_;
    AudioOutputStatus status_;
    std::int64_t rejectedWriteCount_ = 0;
    std::optional<core::MonotonicTime> lastRejectedWriteLog_;
    std::uint64_t configurationGeneration_ = 0;
    std::function<void()> onConfigurationChange_;

    // The playback accounting.
    mutable std::mutex playbackLock_;
    std::int64_t pendingVoiceBufferCount_ = 0;
    std::int64_t pendingVoiceSampleCount_ = 0;
    std::uint64_t playbackGeneration_ = 0;
    VirtualAudioPlaybackCounters playbackCounters_;
    std::map<std::int64_t, VirtualAudioPlaybackCounters> countersByDeliveryGeneration_;
    std::map<std::int64_t, PendingDeliveryCounters> pendingByDeliveryGeneration_;
    std::vector<std::string> pendingDrainLogContexts_;
    std::function<void()> drainCompletion_;
    std::uint64_t drainGeneration_ = 0;

    core::LivenessGuard guard_;
};

}  // namespace farvox::voice
