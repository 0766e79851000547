#include "platform/core/ManualScheduler.h"

namespace farvox::core {

ManualScheduler::ManualScheduler(WallTime start) : wallAtZero_(start - monotonic_.sinceBoot) {}

TaskId ManualScheduler::post(Task task) {
    return postAfter(Duration::zero(), std::move(task));
}

TaskId ManualScheduler::postAfter(Duration delay, Task task) {
    std::lock_guard lock(mutex_);
    const TaskId id = nextId_++;
    const MonotonicTime due = monotonic_ + (delay < Duration::zero() ? Duration::zero() : delay);
    tasks_.emplace(Key{due, id}, std::move(task));
    dueById_.emplace(id, due);
    return id;
}

bool ManualScheduler::cancel(TaskId id) {
    std::lock_guard lock(mutex_);
    auto found = dueById_.find(id);
    if (found == dueById_.end()) {
        return false;
    }
    tasks_.erase(Key{found->second, id});
    dueById_.erase(found);
    return true;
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
        if (tasks_.empty() || tasks_.begin()->first.due > limit) {
            return false;
        }
        auto first = tasks_.begin();
        if (first->first.due > monotonic_) {
            monotonic_ = first->first.due;
        }
        task = std::move(first->second);
        dueById_.erase(first->first.id);
        tasks_.erase(first);
    }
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
    if (tasks_.empty()) {
        return std::nullopt;
    }
    return tasks_.begin()->first.due;
}

}  // namespace farvox::core
