#include "platform/qt/QtSerialQueue.h"

#include <QMetaObject>
#include <QThread>
#include <condition_variable>
#include <mutex>

#include "platform/qt/MainQueueScheduler.h"

namespace farvox::qtplatform {

QtSerialQueue::QtSerialQueue(std::string label, const core::Clock& clock)
    : label_(std::move(label)), thread_(std::make_unique<QThread>()) {
    thread_->setObjectName(QString::fromStdString(label_));
    thread_->start();
    // The scheduler's timer must belong to the queue's thread: make it there.
    QObject anchor;
    anchor.moveToThread(thread_.get());
    QMetaObject::invokeMethod(
        &anchor, [this, &clock] { tasks_ = std::make_unique<MainQueueScheduler>(clock); },
        Qt::BlockingQueuedConnection);
    // The anchor is destroyed here, on another thread than its own; it holds no events.
}

QtSerialQueue::~QtSerialQueue() {
    // The scheduler and its timer are destroyed on their own thread, then the loop ends.
    QObject anchor;
    anchor.moveToThread(thread_.get());
    QMetaObject::invokeMethod(
        &anchor, [this] { tasks_.reset(); }, Qt::BlockingQueuedConnection);
    thread_->quit();
    thread_->wait();
}

core::TaskId QtSerialQueue::post(core::Task task) {
    return tasks_->post(std::move(task));
}

core::TaskId QtSerialQueue::postAfter(core::Duration delay, core::Task task) {
    return tasks_->postAfter(delay, std::move(task));
}

bool QtSerialQueue::cancel(core::TaskId id) {
    return tasks_->cancel(id);
}

const core::Clock& QtSerialQueue::clock() const {
    return tasks_->clock();
}

void QtSerialQueue::sync(const core::Task& work) {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    post([&] {
        work();
        std::lock_guard lock(mutex);
        finished = true;
        done.notify_one();
    });
    std::unique_lock lock(mutex);
    done.wait(lock, [&] { return finished; });
}

bool QtSerialQueue::isCurrent() const {
    return QThread::currentThread() == thread_.get();
}

}  // namespace farvox::qtplatform
