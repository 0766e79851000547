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
        id = nextId_++;
        const auto due = clock_.monotonicNow() + std::max(delay, core::Duration::zero());
        tasks_.emplace(Key{due, id}, std::move(task));
        dueById_.emplace(id, due);
    }
    requestRearm();
    return id;
}

bool MainQueueScheduler::cancel(core::TaskId id) {
    std::lock_guard lock(mutex_);
    auto found = dueById_.find(id);
    if (found == dueById_.end()) {
        return false;
    }
    tasks_.erase(Key{found->second, id});
    dueById_.erase(found);
    return true;
}

std::size_t MainQueueScheduler::pendingCount() const {
    std::lock_guard lock(mutex_);
    return tasks_.size();
}

void MainQueueScheduler::requestRearm() {
    {
        std::lock_guard lock(mutex_);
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
        rearmRequested_ = false;
        if (!tasks_.empty()) {
            next = tasks_.begin()->first.due;
        }
    }
    if (!next) {
        timer_.stop();
        return;
    }
    const auto wait = *next - clock_.monotonicNow();
    const auto ms =
        std::chrono::ceil<std::chrono::milliseconds>(std::max(wait, core::Duration::zero()));
    timer_.start(static_cast<int>(std::min<std::chrono::milliseconds::rep>(ms.count(), INT32_MAX)));
}

void MainQueueScheduler::runDue() {
    // Run what is due now; tasks posted meanwhile wait for the next turn of the event loop.
    const auto now = clock_.monotonicNow();
    std::vector<core::TaskId> due;
    {
        std::lock_guard lock(mutex_);
        for (const auto& [key, task] : tasks_) {
            if (key.due > now) {
                break;
            }
            due.push_back(key.id);
        }
    }
    for (const auto id : due) {
        core::Task task;
        {
            std::lock_guard lock(mutex_);
            auto found = dueById_.find(id);
            if (found == dueById_.end()) {
                continue;  // cancelled by an earlier task
            }
            auto entry = tasks_.find(Key{found->second, id});
            task = std::move(entry->second);
            tasks_.erase(entry);
            dueById_.erase(found);
        }
        task();
    }
    rearm();
}

}  // namespace farvox::qtplatform
