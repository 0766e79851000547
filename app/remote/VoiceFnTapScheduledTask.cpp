/*
 * Wraps a delayed post on a scheduler into a one-shot task whose cancellation shares a flag with
 * the queued closure, so whichever of the two comes first shuts out the other.
 */
#include "app/remote/VoiceFnTapScheduledTask.h"

#include <algorithm>
#include <atomic>
#include <memory>

namespace farvox::remote {

VoiceFnTapScheduledTask scheduleOnMainQueue(core::Scheduler& mainQueue, double delaySeconds,
                                            std::function<void()> action) {
    struct WorkItem {
        std::atomic<bool> cancelled{false};
        core::TaskId id = 0;
    };
    auto item = std::make_shared<WorkItem>();
    item->id = mainQueue.postAfter(core::seconds(std::max(0.0, delaySeconds)),
                                   [item, action = std::move(action)] {
                                       // exchange() returns the old value, so running the step
                                       // also sets the flag, and a later cancellation finds it set
                                       // and leaves the scheduler alone.
                                       if (!item->cancelled.exchange(true)) {
                                           action();
                                       }
                                   });
    core::Scheduler* queue = &mainQueue;
    return {[item, queue] {
        if (!item->cancelled.exchange(true)) {
            queue->cancel(item->id);
        }
    }};
}

VoiceFnTapScheduler mainQueueStepScheduler(core::Scheduler& mainQueue) {
    return [&mainQueue](double delaySeconds, std::function<void()> action) {
        return scheduleOnMainQueue(mainQueue, delaySeconds, std::move(action));
    };
}

}  // namespace farvox::remote
