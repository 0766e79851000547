#pragma once

#include <functional>

#include "platform/core/Scheduler.h"

namespace farvox::remote {

// The handle of one delayed step (a tap's release, a start delay, a poll, a time-out).
// Running `cancellation` keeps the step from running; running it again, or after the step ran,
// has no further effect.
struct VoiceFnTapScheduledTask {
    std::function<void()> cancellation;
};

// The scheduling operation that the dictation-key tap session, the destination wait and the
// transcript capture take: run `action` once on the main queue after `delaySeconds`.
using VoiceFnTapScheduler =
    std::function<VoiceFnTapScheduledTask(double delaySeconds, std::function<void()> action)>;

// Posts `action` on `mainQueue` after the delay (never inside this call, even with delay 0);
// the task's cancellation cancels it. Negative delays count as 0. `mainQueue` must outlive the
// returned task's use.
VoiceFnTapScheduledTask scheduleOnMainQueue(core::Scheduler& mainQueue, double delaySeconds,
                                            std::function<void()> action);

// scheduleOnMainQueue bound to one main queue, as the model hands it on.
VoiceFnTapScheduler mainQueueStepScheduler(core::Scheduler& mainQueue);

}  // namespace farvox::remote
