#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/foundation/AppSettings.h"
#include "app/foundation/UserDefaults.h"
#include "app/voice/VoiceFnTapKeyPoster.h"
#include "app/voice/VoiceFnTapSessionController.h"
#include "platform/core/ManualScheduler.h"
#include "platform/fake/FakeKeyEventPoster.h"

namespace farvox::voice::testing {

// Answers readiness questions as a test tells it: at once, or by waiting until the test answers
// (the wait's task gives up with superseded, once, as the destination wait does).
class FakeDestination {
  public:
    using Completion = std::function<void(VoiceInputDestinationWaitResult)>;

    VoiceInputDestinationWait request(Completion completion) {
        ++requests;
        if (answer.kind != VoiceInputDestinationWait::Kind::waiting) {
            return answer;
        }
        auto slot = std::make_shared<Completion>(std::move(completion));
        waiter_ = slot;
        return VoiceInputDestinationWait::waiting({[slot] {
            if (auto completion = std::exchange(*slot, nullptr)) {
                completion(VoiceInputDestinationWaitResult::cancelled(
                    VoiceInputDestinationCancellation::superseded));
            }
        }});
    }
    // Answers the running wait; false when nobody waits any more.
    bool answerWait(const VoiceInputDestinationWaitResult& result) {
        auto slot = waiter_.lock();
        if (!slot || !*slot) {
            return false;
        }
        std::exchange(*slot, nullptr)(result);
        return true;
    }

    VoiceInputDestinationWait answer = VoiceInputDestinationWait::immediate();
    int requests = 0;

  private:
    std::weak_ptr<Completion> waiter_;
};

// The output's drain: completes at once when nothing is queued, else when the test says so.
// Every completion runs exactly once.
class FakeDrain {
  public:
    void drain(std::function<void()> completion) {
        ++drains;
        if (nothingQueued) {
            completion();
        } else {
            waiting_.push_back(std::move(completion));
        }
    }
    void completeAll() {
        auto waiting = std::exchange(waiting_, {});
        for (auto& completion : waiting) {
            completion();
        }
    }
    std::size_t waiting() const { return waiting_.size(); }

    bool nothingQueued = false;
    int drains = 0;

  private:
    std::vector<std::function<void()>> waiting_;
};

// A controller on fakes with the model's values, keys posted through the real key poster, and a
// timeline of what it did in virtual seconds since the rig was made: "0.150 down", "0.270 up",
// "0.270 audio 480", "0.500 drain", "failure stop_tap_failed".
struct TapRig {
    TapRig() {
        settings.setDictationKey(kKey);
        controller.setEnabled(true);
    }

    double now() const { return core::toSeconds(queue.monotonicNow() - start); }
    std::string stamp(const std::string& what) const {
        char time[32];
        std::snprintf(time, sizeof time, "%.3f ", now());
        return time + what;
    }
    void advance(double seconds) { queue.advance(core::seconds(seconds)); }
    std::vector<std::int16_t> block(std::size_t count, std::int16_t first = 0) {
        std::vector<std::int16_t> samples(count);
        for (std::size_t i = 0; i < count; ++i) {
            samples[i] = static_cast<std::int16_t>(first + static_cast<std::int16_t>(i));
        }
        return samples;
    }

    static constexpr std::uint16_t kKey = 119;  // the dictation key on KEY_PAUSE

    core::ManualScheduler queue;
    core::MonotonicTime start = queue.monotonicNow();
    foundation::MemoryUserDefaults defaults;
    foundation::AppSettings settings{defaults, queue};
    fake::FakeKeyEventPoster poster{queue};
    VoiceFnTapKeyPoster keys{poster, settings};
    FakeDestination destination;
    FakeDrain drain;
    std::vector<std::string> timeline;
    std::vector<std::vector<std::int16_t>> audio;
    std::vector<VoiceFnTapFailure> failures;
    std::size_t maximumPreRoll = 80'000;

    VoiceFnTapSessionController controller{
        0.15, 0.12, maximumPreRoll,
        VoiceFnTapSessionController::Operations{
            .schedule = remote::mainQueueStepScheduler(queue),
            .destinationReadiness =
                [this](auto completion) { return destination.request(std::move(completion)); },
            .setFunctionKeyPressed =
                [this](bool pressed) {
                    const bool posted = keys.setPressed(pressed);
                    timeline.push_back(
                        stamp(std::string(pressed ? "down" : "up") + (posted ? "" : " refused")));
                    return posted;
                },
            .enqueueAudio =
                [this](std::span<const std::int16_t> samples) {
                    audio.emplace_back(samples.begin(), samples.end());
                    timeline.push_back(stamp("audio " + std::to_string(samples.size())));
                },
            .drainAudio =
                [this](std::function<void()> completion) {
                    timeline.push_back(stamp("drain"));
                    drain.drain(std::move(completion));
                },
            .onFailure =
                [this](VoiceFnTapFailure failure) {
                    failures.push_back(failure);
                    timeline.push_back("failure " + std::string(core::rawValue(failure)));
                },
        }};
};

}  // namespace farvox::voice::testing
