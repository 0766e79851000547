#include "platform/core/SerialQueue.h"

#include <pthread.h>

#include <future>

namespace farvox::core {

SerialQueue::SerialQueue(std::string label, const Clock& clock)
    : SerialQueue(std::move(label), nullptr, clock) {}

SerialQueue::SerialQueue(std::string label, std::unique_ptr<QueueIdler> idler, const Clock& clock)
    : label_(std::move(label)), clock_(clock), idler_(std::move(idler)) {
    thread_ = std::thread([this] { run(); });
}

SerialQueue::~SerialQueue() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (idler_) {
        idler_->wake();
    }
    if (thread_.joinable()) {
        thread_.join();
    }
}

TaskId SerialQueue::post(Task task) {
    return postAfter(Duration::zero(), std::move(task));
}

TaskId SerialQueue::postAfter(Duration delay, Task task) {
    TaskId id;
    {
        std::lock_guard lock(mutex_);
        id = tasks_.add(clock_.monotonicNow(), delay, std::move(task));
    }
    wake_.notify_all();
    if (idler_) {
        idler_->wake();
    }
    return id;
}

bool SerialQueue::cancel(TaskId id) {
    std::lock_guard lock(mutex_);
    return tasks_.cancel(id);
}

void SerialQueue::drain() {
    sync([] {});
}

void SerialQueue::sync(const Task& work) {
    std::promise<void> done;
    post([&] {
        work();
        done.set_value();
    });
    done.get_future().wait();
}

bool SerialQueue::isCurrent() const {
    return std::this_thread::get_id() == thread_.get_id();
}

void SerialQueue::run() {
    // Linux thread names hold at most 15 bytes.
    pthread_setname_np(pthread_self(), label_.substr(0, 15).c_str());
    std::unique_lock lock(mutex_);
    for (;;) {
        if (tasks_.empty()) {
            if (stopping_) {
                return;
            }
            waitForWork(lock, std::nullopt);
            continue;
        }
        const auto now = clock_.monotonicNow();
        auto first = tasks_.takeFirstDue(now);
        if (!first) {
            if (stopping_) {
                // Delayed work that is not due yet is dropped at shutdown.
                tasks_.clear();
                return;
            }
            waitForWork(lock, *tasks_.nextDue() - now);
            continue;
        }
        Task task = std::move(first->task);
        lock.unlock();
        try {
            task();
        } catch (...) {
            // A task's failure must not end the queue; the task reports its own errors.
        }
        lock.lock();
    }
}

void SerialQueue::waitForWork(std::unique_lock<std::mutex>& lock, std::optional<Duration> timeout) {
    if (!idler_) {
        if (timeout) {
            wake_.wait_for(lock, *timeout);
        } else {
            wake_.wait(lock);
        }
        return;
    }
    // A post between the unlock and the idler's wait still ends that wait: wake() is kept.
    lock.unlock();
    try {
        idler_->idle(timeout);
    } catch (...) {
        // The idler reports its own errors; the queue goes on.
    }
    lock.lock();
}

}  // namespace farvox::core
