/*
 * Keeps pending tasks in two maps that must change together: one sorted by due time and then id,
 * the other giving the due time for an id. The second lets a task be found by id alone, since its
 * due time is needed to rebuild the sorted key. Reads of the earliest tasks start at the front of
 * the sorted map.
 */
#include "platform/core/TimerQueue.h"

#include <algorithm>

namespace farvox::core {

TaskId TimerQueue::add(MonotonicTime now, Duration delay, Task task) {
    const TaskId id = nextId_++;
    const MonotonicTime due = now + std::max(delay, Duration::zero());
    tasks_.emplace(Key{due, id}, std::move(task));
    dueById_.emplace(id, due);
    return id;
}

bool TimerQueue::cancel(TaskId id) {
    return take(id).has_value();
}

std::optional<Task> TimerQueue::take(TaskId id) {
    auto found = dueById_.find(id);
    if (found == dueById_.end()) {
        return std::nullopt;
    }
    // The key is in tasks_ whenever the id is in dueById_, so the result needs no check.
    auto entry = tasks_.find(Key{found->second, id});
    Task task = std::move(entry->second);
    tasks_.erase(entry);
    dueById_.erase(found);
    return task;
}

std::optional<TimerQueue::DueTask> TimerQueue::takeFirstDue(MonotonicTime limit) {
    if (tasks_.empty() || tasks_.begin()->first.due > limit) {
        return std::nullopt;
    }
    auto first = tasks_.begin();
    DueTask taken{first->first.due, std::move(first->second)};
    // The id is read through `first`, so this must come before that entry is erased.
    dueById_.erase(first->first.id);
    tasks_.erase(first);
    return taken;
}

std::vector<TaskId> TimerQueue::dueIds(MonotonicTime limit) const {
    std::vector<TaskId> ids;
    for (const auto& [key, task] : tasks_) {
        if (key.due > limit) {
            break;
        }
        ids.push_back(key.id);
    }
    return ids;
}

std::optional<MonotonicTime> TimerQueue::nextDue() const {
    if (tasks_.empty()) {
        return std::nullopt;
    }
    return tasks_.begin()->first.due;
}

void TimerQueue::clear() {
    tasks_.clear();
    dueById_.clear();
}

}  // namespace farvox::core
