#include "platform/core/SerialQueue.h"

#include <pthread.h>

#include <future>

namespace farvox::core {

SerialQueue::SerialQueue(std::string label, const Clock& clock)
    : label_(std::move(label)), clock_(clock) {
    thread_ = std::thread([this] { run(); });
}

SerialQueue::~SerialQueue() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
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
        id = nextId_++;
        const auto due =
            clock_.monotonicNow() + (delay < Duration::zero() ? Duration::zero() : delay);
        tasks_.emplace(Key{due, id}, std::move(task));
        dueById_.emplace(id, due);
    }
    wake_.notify_all();
    return id;
}

bool SerialQueue::cancel(TaskId id) {
    std::lock_guard lock(mutex_);
    auto found = dueById_.find(id);
    if (found == dueById_.end()) {
        return false;
    }
    tasks_.erase(Key{found->second, id});
    dueById_.erase(found);
    return true;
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
            wake_.wait(lock);
            continue;
        }
        auto first = tasks_.begin();
        const auto now = clock_.monotonicNow();
        if (first->first.due > now) {
            if (stopping_) {
                // Delayed work that is not due yet is dropped at shutdown.
                tasks_.clear();
                dueById_.clear();
                return;
            }
            wake_.wait_for(lock, first->first.due - now);
            continue;
        }
        Task task = std::move(first->second);
        dueById_.erase(first->first.id);
        tasks_.erase(first);
        lock.unlock();
        try {
            task();
        } catch (...) {
            // A task's failure must not end the queue; the task reports its own errors.
        }
        lock.lock();
    }
}

}  // namespace farvox::core
