/*
 * Runs queued tasks in virtual time, on the thread that calls runUntilIdle, advance or advanceTo.
 * These go through runOne, which takes one due task and moves monotonic_ up to its due time. Wall
 * time is derived as wallAtZero_ plus the monotonic time, so one step moves both clocks, while
 * setWallTime shifts only the offset.
 */
#include "platform/core/ManualScheduler.h"

namespace farvox::core {

ManualScheduler::ManualScheduler(WallTime start) : wallAtZero_(start - monotonic_.sinceBoot) {}

TaskId ManualScheduler::post(Task task) {
    return postAfter(Duration::zero(), std::move(task));
}

TaskId ManualScheduler::postAfter(Duration delay, Task task) {
    std::lock_guard lock(mutex_);
    return tasks_.add(monotonic_, delay, std::move(task));
}

bool ManualScheduler::cancel(TaskId id) {
    std::lock_guard lock(mutex_);
    return tasks_.cancel(id);
}

WallTime ManualScheduler::now() const {
    std::lock_guard lock(mutex_);
    return wallAtZero_ + std::chrono::duration_cast<WallTime::duration>(monotonic_.sinceBoot);
}

MonotonicTime ManualScheduler::monotonicNow() const {
    std::lock_guard lock(mutex_);
    return monotonic_;
}

void ManualScheduler::setWallTime(WallTime when) {
    std::lock_guard lock(mutex_);
    wallAtZero_ = when - std::chrono::duration_cast<WallTime::duration>(monotonic_.sinceBoot);
}

bool ManualScheduler::runOne(MonotonicTime limit) {
    Task task;
    {
        std::lock_guard lock(mutex_);
        auto first = tasks_.takeFirstDue(limit);
        if (!first) {
            return false;
        }
        // The clock only moves forward: a task due before the current time runs without changing
        // it.
        if (first->due > monotonic_) {
            monotonic_ = first->due;
        }
        task = std::move(first->task);
    }
    // Called with mutex_ released, since a task may post, cancel or read the clock, and each of
    // those locks this non-recursive mutex.
    task();
    return true;
}

std::size_t ManualScheduler::runUntilIdle() {
    std::size_t count = 0;
    while (runOne(monotonicNow())) {
        ++count;
    }
    return count;
}

std::size_t ManualScheduler::advance(Duration by) {
    return advanceTo(monotonicNow() + by);
}

std::size_t ManualScheduler::advanceTo(MonotonicTime when) {
    std::size_t count = 0;
    while (runOne(when)) {
        ++count;
    }
    std::lock_guard lock(mutex_);
    // With one task due in 3 s, advancing by 10 s leaves the loop at 3 s; this covers the rest.
    if (monotonic_ < when) {
        monotonic_ = when;
    }
    return count;
}

std::size_t ManualScheduler::pendingCount() const {
    std::lock_guard lock(mutex_);
    return tasks_.size();
}

std::optional<MonotonicTime> ManualScheduler::nextDueTime() const {
    std::lock_guard lock(mutex_);
    return tasks_.nextDue();
}

}  // namespace farvox::core
