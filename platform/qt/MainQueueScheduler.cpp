/*
 * Runs posted tasks on the owner's event loop, using one single-shot QTimer over a mutex-guarded
 * TimerQueue. Posting adds the task and queues a rearm(), which sets the timer for the earliest
 * due time; when it fires, runDue() runs what is due and arms the timer again. Tasks run with the
 * lock released, so they can post and cancel themselves.
 */
#include "platform/qt/MainQueueScheduler.h"

#include <QMetaObject>
#include <QThread>
#include <algorithm>
#include <chrono>

namespace farvox::qtplatform {

MainQueueScheduler::MainQueueScheduler(const core::Clock& clock, QObject* parent)
    : QObject(parent), clock_(clock) {
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, [this] { runDue(); });
}

MainQueueScheduler::~MainQueueScheduler() = default;

core::TaskId MainQueueScheduler::post(core::Task task) {
    return postAfter(core::Duration::zero(), std::move(task));
}

core::TaskId MainQueueScheduler::postAfter(core::Duration delay, core::Task task) {
    core::TaskId id;
    {
        std::lock_guard lock(mutex_);
        id = tasks_.add(clock_.monotonicNow(), delay, std::move(task));
    }
    requestRearm();
    return id;
}

// Leaves the timer as it is: if it fires for a cancelled task, runDue() finds nothing due and
// rearms for the next one.
bool MainQueueScheduler::cancel(core::TaskId id) {
    std::lock_guard lock(mutex_);
    return tasks_.cancel(id);
}

std::size_t MainQueueScheduler::pendingCount() const {
    std::lock_guard lock(mutex_);
    return tasks_.size();
}

void MainQueueScheduler::requestRearm() {
    {
        std::lock_guard lock(mutex_);
        // Posts made before the event loop turns share one queued rearm().
        if (rearmRequested_) {
            return;
        }
        rearmRequested_ = true;
    }
    // Always through the event loop, so that nothing runs inside post() even on the main thread.
    QMetaObject::invokeMethod(
        this, [this] { rearm(); }, Qt::QueuedConnection);
}

void MainQueueScheduler::rearm() {
    std::optional<core::MonotonicTime> next;
    {
        std::lock_guard lock(mutex_);
        // Cleared under the same lock that reads nextDue(), so a task added later queues a new
        // rearm.
        rearmRequested_ = false;
        next = tasks_.nextDue();
    }
    if (!next) {
        timer_.stop();
        return;
    }
    const auto wait = *next - clock_.monotonicNow();
    // Rounded up, so 1.2 ms waits 2 ms; rounding down would wake before the task is due.
    const auto ms =
        std::chrono::ceil<std::chrono::milliseconds>(std::max(wait, core::Duration::zero()));
    // A longer wait is capped at what an int holds; the early wake-up runs nothing and arms the
    // timer for the rest.
    timer_.start(static_cast<int>(std::min<std::chrono::milliseconds::rep>(ms.count(), INT32_MAX)));
}

void MainQueueScheduler::runDue() {
    // Run what is due now; tasks posted meanwhile wait for the next turn of the event loop.
    const auto now = clock_.monotonicNow();
    std::vector<core::TaskId> due;
    {
        std::lock_guard lock(mutex_);
        due = tasks_.dueIds(now);
    }
    for (const auto id : due) {
        std::optional<core::Task> task;
        {
            std::lock_guard lock(mutex_);
            task = tasks_.take(id);
        }
        if (!task) {
            continue;  // cancelled by an earlier task
        }
        (*task)();
    }
    rearm();
}

}  // namespace farvox::qtplatform
