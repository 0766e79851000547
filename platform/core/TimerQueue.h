#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <vector>

#include "platform/core/Clock.h"
#include "platform/core/Scheduler.h"

namespace farvox::core {

// The pending tasks of a scheduler, in the order the Scheduler rules give: by due time, then by
// posting (ids grow with every post, starting at 1). It only keeps the books; when and on which
// thread a task runs is the scheduler's business. Not thread-safe: the scheduler guards it with
// its own lock.
class TimerQueue {
  public:
    struct DueTask {
        MonotonicTime due;
        Task task;
    };

    // Adds `task`, due `delay` after `now` (a negative delay counts as none), and returns its id.
    TaskId add(MonotonicTime now, Duration delay, Task task);
    // Removes the task; false when it is not pending (never posted, run or cancelled already).
    bool cancel(TaskId id);
    // Removes and hands back the task, or nothing when it is not pending.
    std::optional<Task> take(TaskId id);
    // Removes and hands back the first task when it is due at `limit` or earlier.
    std::optional<DueTask> takeFirstDue(MonotonicTime limit);
    // The ids of the tasks due at `limit` or earlier, in the order they must run.
    std::vector<TaskId> dueIds(MonotonicTime limit) const;
    // Due time of the first task, if any.
    std::optional<MonotonicTime> nextDue() const;
    std::size_t size() const { return tasks_.size(); }
    bool empty() const { return tasks_.empty(); }
    // Drops every pending task.
    void clear();

  private:
    struct Key {
        MonotonicTime due;
        TaskId id;
        friend auto operator<=>(const Key&, const Key&) = default;
    };

    std::map<Key, Task> tasks_;
    std::map<TaskId, MonotonicTime> dueById_;
    TaskId nextId_ = 1;
};

}  // namespace farvox::core
