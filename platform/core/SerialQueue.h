#pragma once

#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>

#include "platform/core/Scheduler.h"
#include "platform/core/TimerQueue.h"

namespace farvox::core {

// What the thread of a queue that also serves another event source (a GLib context, say) does
// while no task is due: it waits on that source's own file descriptors, not on a polling
// interval, and hands its events to their handlers itself.
class QueueIdler {
  public:
    virtual ~QueueIdler() = default;
    // On the queue's thread, with no task due: waits until wake() is called, the source has
    // events (which it handles before returning) or `timeout` has passed (none: no limit).
    virtual void idle(std::optional<Duration> timeout) = 0;
    // From any thread: the current idle() returns at once, or else the next one does.
    virtual void wake() = 0;
};

// A named serial queue: one thread (named after the label, e.g. "Farvox.logger") runs its tasks
// one at a time in order. Destroying the queue runs every task already due, then joins.
class SerialQueue final : public Scheduler {
  public:
    explicit SerialQueue(std::string label, const Clock& clock = SystemClock::shared());
    // A queue whose thread waits in `idler` while no task is due.
    SerialQueue(std::string label, std::unique_ptr<QueueIdler> idler,
                const Clock& clock = SystemClock::shared());
    ~SerialQueue() override;
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    TaskId post(Task task) override;
    TaskId postAfter(Duration delay, Task task) override;
    bool cancel(TaskId id) override;
    const Clock& clock() const override { return clock_; }

    // Blocks until every task posted before this call with no delay has run. Must not be called
    // from the queue itself.
    void drain();
    // Runs `work` on the queue and waits for it. Must not be called from the queue itself.
    void sync(const Task& work);
    // Runs `work` on the queue, waits for it and hands back its result, or rethrows what it
    // threw on the calling thread. Must not be called from the queue itself.
    template <typename Work>
    auto syncResult(Work&& work) -> decltype(work());
    bool isCurrent() const;
    const std::string& label() const { return label_; }

  private:
    void run();
    // With the lock held: waits for a post, or for `timeout`; the lock is held again after.
    void waitForWork(std::unique_lock<std::mutex>& lock, std::optional<Duration> timeout);

    std::string label_;
    const Clock& clock_;
    std::unique_ptr<QueueIdler> idler_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    TimerQueue tasks_;
    bool stopping_ = false;
    std::thread thread_;
};

template <typename Work>
auto SerialQueue::syncResult(Work&& work) -> decltype(work()) {
    using Result = decltype(work());
    std::exception_ptr failure;
    if constexpr (std::is_void_v<Result>) {
        sync([&] {
            try {
                work();
            } catch (...) {
                failure = std::current_exception();
            }
        });
        if (failure) {
            std::rethrow_exception(failure);
        }
    } else {
        std::optional<Result> result;
        sync([&] {
            try {
                result.emplace(work());
            } catch (...) {
                failure = std::current_exception();
            }
        });
        if (failure) {
            std::rethrow_exception(failure);
        }
        return std::move(*result);
    }
}

}  // namespace farvox::core
