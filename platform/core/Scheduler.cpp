/*
 * Holds a posted task's id so that it can be cancelled on destruction, and builds a repeating
 * timer from one-shot tasks that each post their successor. A generation number ties a posted
 * firing to the start() it came from.
 */
#include "platform/core/Scheduler.h"

#include <utility>

namespace farvox::core {

ScheduledTask::ScheduledTask(ScheduledTask&& other) noexcept
    : scheduler_(std::exchange(other.scheduler_, nullptr)), id_(std::exchange(other.id_, 0)) {}

ScheduledTask& ScheduledTask::operator=(ScheduledTask&& other) noexcept {
    if (this != &other) {
        cancel();
        scheduler_ = std::exchange(other.scheduler_, nullptr);
        id_ = std::exchange(other.id_, 0);
    }
    return *this;
}

void ScheduledTask::cancel() {
    if (scheduler_ != nullptr) {
        scheduler_->cancel(id_);
        scheduler_ = nullptr;
        id_ = 0;
    }
}

void RepeatingTimer::start(Duration interval, Task onFire) {
    stop();
    interval_ = interval;
    onFire_ = std::move(onFire);
    arm();
}

void RepeatingTimer::stop() {
    ++generation_;
    pending_.cancel();
    onFire_ = nullptr;
}

bool RepeatingTimer::isRunning() const {
    return static_cast<bool>(onFire_);
}

void RepeatingTimer::arm() {
    const auto generation = generation_;
    pending_ = ScheduledTask(scheduler_, scheduler_.postAfter(interval_, [this, generation] {
        if (generation != generation_ || !onFire_) {
            return;
        }
        // Rearming comes before the callback, so that a stop() or start() inside the callback
        // cancels or replaces the next firing instead of being overridden afterwards.
        arm();
        // Copy: the callback may stop or restart this timer.
        auto callback = onFire_;
        callback();
    }));
}

}  // namespace farvox::core
