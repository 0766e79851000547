#pragma once

#include <mutex>
#include <optional>

#include "platform/core/Scheduler.h"
#include "platform/core/TimerQueue.h"

namespace farvox::core {

// Virtual time for tests: nothing runs until the test advances the clock or runs what is due.
// It is also the Clock of the code under test (wall and monotonic time move together).
class ManualScheduler final : public Scheduler, public Clock {
  public:
    explicit ManualScheduler(WallTime start = WallTime{std::chrono::seconds{1'800'000'000}});

    TaskId post(Task task) override;
    TaskId postAfter(Duration delay, Task task) override;
    bool cancel(TaskId id) override;
    const Clock& clock() const override { return *this; }

    WallTime now() const override;
    MonotonicTime monotonicNow() const override;

    // Runs every task due at the current time, including tasks those tasks post for now.
    // Returns the number of tasks run.
    std::size_t runUntilIdle();
    // Moves time forward step by step, running each task at its due time.
    std::size_t advance(Duration by);
    std::size_t advanceTo(MonotonicTime when);
    // Moves the wall clock alone (a user changing the system time); monotonic time stays.
    void setWallTime(WallTime when);

    std::size_t pendingCount() const;
    // Due time of the next pending task, if any.
    std::optional<MonotonicTime> nextDueTime() const;

  private:
    bool runOne(MonotonicTime limit);

    mutable std::mutex mutex_;
    TimerQueue tasks_;
    MonotonicTime monotonic_{std::chrono::hours{1}};
    WallTime wallAtZero_;
};

}  // namespace farvox::core
