#pragma once

#include <cstdint>
#include <functional>

#include "platform/core/Clock.h"

namespace farvox::core {

using TaskId = std::uint64_t;
using Task = std::function<void()>;

// Where work and timers run. Every implementation keeps these rules:
// - post() and postAfter() never run the task inside the call that posted it, even with delay 0;
// - tasks of one scheduler run one at a time, in order of due time, then in order of posting;
// - cancel() returns true when the task had not started and now never will;
// - post from any thread is allowed.
class Scheduler {
  public:
    virtual ~Scheduler() = default;
    virtual TaskId post(Task task) = 0;
    virtual TaskId postAfter(Duration delay, Task task) = 0;
    virtual bool cancel(TaskId id) = 0;
    virtual const Clock& clock() const = 0;
};

// Cancels its task when destroyed or reset: for timers owned by an object.
class ScheduledTask {
  public:
    ScheduledTask() = default;
    ScheduledTask(Scheduler& scheduler, TaskId id) : scheduler_(&scheduler), id_(id) {}
    ScheduledTask(ScheduledTask&& other) noexcept;
    ScheduledTask& operator=(ScheduledTask&& other) noexcept;
    ScheduledTask(const ScheduledTask&) = delete;
    ScheduledTask& operator=(const ScheduledTask&) = delete;
    ~ScheduledTask() { cancel(); }

    void cancel();
    bool isArmed() const { return scheduler_ != nullptr; }

  private:
    Scheduler* scheduler_ = nullptr;
    TaskId id_ = 0;
};

// A timer that fires every `interval` until stopped or destroyed; the first firing comes one
// interval after start().
class RepeatingTimer {
  public:
    explicit RepeatingTimer(Scheduler& scheduler) : scheduler_(scheduler) {}
    ~RepeatingTimer() { stop(); }
    RepeatingTimer(const RepeatingTimer&) = delete;
    RepeatingTimer& operator=(const RepeatingTimer&) = delete;

    void start(Duration interval, Task onFire);
    void stop();
    bool isRunning() const;

  private:
    void arm();
    Scheduler& scheduler_;
    Duration interval_{};
    Task onFire_;
    ScheduledTask pending_;
    std::uint64_t generation_ = 0;
};

}  // namespace farvox::core
