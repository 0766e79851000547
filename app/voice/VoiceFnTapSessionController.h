#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "app/remote/VoiceFnTapScheduledTask.h"
#include "app/voice/SampleRing.h"
#include "app/voice/VoiceInputDestination.h"
#include "platform/core/LivenessGuard.h"
#include "platform/core/RawValueTable.h"

namespace farvox::voice {

enum class VoiceFnTapFailure : std::uint8_t { startTapFailed, stopTapFailed };

}  // namespace farvox::voice

template <>
struct farvox::core::RawValueTable<farvox::voice::VoiceFnTapFailure> {
    using Failure = voice::VoiceFnTapFailure;
    static constexpr std::array<std::pair<Failure, std::string_view>, 2> entries{{
        {Failure::startTapFailed, "start_tap_failed"},
        {Failure::stopTapFailed, "stop_tap_failed"},
    }};
};

namespace farvox::voice {

// Starts and stops the dictation tool with two short taps of the dictation key around a voice
// stream of the remote. When the stream begins it waits until the destination is ready, taps
// the key, hands the samples collected so far (the pre-roll) to the output in one block and
// forwards the live samples; when the stream ends it lets the queued audio play out and taps
// the key again. A stream that begins while the previous session winds down is queued and
// started afterwards. Everything runs on the main thread; delayed steps and completions carry
// the session's generation and do nothing once it moved on or the controller is gone. Logs
// nothing: failures go to onFailure.
class VoiceFnTapSessionController {
  public:
    struct Phase {
        enum class Kind : std::uint8_t { idle, starting, active, draining, stopping };
        Kind kind = Kind::idle;
        std::int64_t generation = 0;  // 0 when idle
        static Phase idle() { return {}; }
        static Phase starting(std::int64_t g) { return {Kind::starting, g}; }
        static Phase active(std::int64_t g) { return {Kind::active, g}; }
        static Phase draining(std::int64_t g) { return {Kind::draining, g}; }
        static Phase stopping(std::int64_t g) { return {Kind::stopping, g}; }
        friend bool operator==(const Phase&, const Phase&) = default;
    };

    // What the controller does outside itself.
    struct Operations {
        remote::VoiceFnTapScheduler schedule;
        // Whether the focused field may receive dictation (the destination wait's request).
        std::function<VoiceInputDestinationWait(
            std::function<void(VoiceInputDestinationWaitResult)>)>
            destinationReadiness;
        // One key-down (true) or key-up (false) of the dictation key; whether it was posted.
        std::function<bool(bool pressed)> setFunctionKeyPressed;
        std::function<void(std::span<const std::int16_t>)> enqueueAudio;
        // Calls the completion once, when the audio handed over so far has played.
        std::function<void(std::function<void()>)> drainAudio;
        std::function<void(VoiceFnTapFailure)> onFailure;
    };

    // The model's values: 0.15 s, 0.12 s and five seconds of samples.
    VoiceFnTapSessionController(double startDelaySeconds, double tapDurationSeconds,
                                std::size_t maximumPreRollSampleCount, Operations operations);
    VoiceFnTapSessionController(const VoiceFnTapSessionController&) = delete;
    VoiceFnTapSessionController& operator=(const VoiceFnTapSessionController&) = delete;

    bool isEnabled() const { return isEnabled_; }
    void setEnabled(bool enabled) { isEnabled_ = enabled; }
    bool isSuspended() const { return isSuspended_; }
    void setSuspended(bool suspended) { isSuspended_ = suspended; }

    const Phase& phase() const { return phase_; }
    std::int64_t generation() const { return generation_; }
    bool remoteEnded() const { return remoteEnded_; }
    bool functionKeyIsPressed() const { return functionKeyIsPressed_; }
    bool suppressAudioUntilRemoteStop() const { return suppressAudioUntilRemoteStop_; }
    bool hasPendingVoice() const { return pendingVoice_.has_value(); }
    std::size_t preRollSampleCount() const { return preRoll_.size(); }
    std::size_t pendingVoiceSampleCount() const {
        return pendingVoice_ ? pendingVoice_->samples.size() : 0;
    }

    // The remote's voice stream began. False (and nothing happens) while disabled or suspended.
    bool voiceBegan();
    // The remote's voice stream ended. False only when idle with nothing queued.
    bool voiceEnded();
    // One block of the remote's samples. True when the controller took it (forwarded, kept or
    // dropped); false when the caller writes it to the output itself.
    bool receive(std::span<const std::int16_t> samples);
    // Ends or abandons the session on the owner's request; `completion` runs once the controller
    // is idle (and not swallowing the rest of a stream).
    void stop(bool remoteEnded, bool suppressAudioUntilRemoteStop,
              std::function<void()> completion = {});
    // Final shutdown: disabled and suspended, the tool stopped when it runs, idle.
    void reset();

  private:
    struct PendingVoice {
        SampleRing samples;
        bool ended = false;
    };

    bool isCurrent(Phase::Kind kind, std::int64_t g) const {
        return phase_ == Phase{kind, g} && generation_ == g;
    }
    void start(std::optional<std::vector<std::int16_t>> preRoll, bool ended);
    void destinationAnswered(std::int64_t g, const VoiceInputDestinationWaitResult& result);
    void abandonStart(std::int64_t g);
    void pressKey(std::int64_t g);
    void releaseFirstTap(std::int64_t g);
    void beginDraining(std::int64_t g);
    void drainCompleted(std::int64_t g);
    void releaseSecondTap(std::int64_t g);
    void finishSession();
    // Key-down then key-up with no pause; false when either could not be posted.
    bool immediateTap();
    void releaseHeldKey();
    void enterIdle();
    void cancelScheduledTasks();
    void runIdleCompletions();
    void fail(VoiceFnTapFailure kind);

    double startDelay_;
    double tapDuration_;
    std::size_t maximumPreRollSampleCount_;
    Operations operations_;

    Phase phase_;
    bool isEnabled_ = false;
    bool isSuspended_ = false;
    std::int64_t generation_ = 0;
    SampleRing preRoll_;
    bool remoteEnded_ = false;
    std::optional<PendingVoice> pendingVoice_;
    std::vector<remote::VoiceFnTapScheduledTask> scheduledTasks_;
    bool functionKeyIsPressed_ = false;
    std::vector<std::function<void()>> idleCompletions_;
    bool suppressAudioUntilRemoteStop_ = false;
    core::LivenessGuard guard_;
};

}  // namespace farvox::voice
