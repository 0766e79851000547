#pragma once

#include <memory>
#include <string>

#include "platform/core/Scheduler.h"

class QThread;

namespace farvox::qtplatform {

class MainQueueScheduler;

// A named serial queue whose thread runs a Qt event loop, so Qt objects (a TCP server, sockets,
// D-Bus connections) can live on it: tasks run one at a time on the thread named after the label
// ("Farvox.phoneRemote"), ordered by due time and then by posting, never inside the call that
// posted them. Objects made inside a task belong to that thread. Destroying the queue stops its
// event loop and joins the thread; tasks still pending are dropped.
class QtSerialQueue final : public core::Scheduler {
  public:
    explicit QtSerialQueue(std::string label,
                           const core::Clock& clock = core::SystemClock::shared());
    ~QtSerialQueue() override;
    QtSerialQueue(const QtSerialQueue&) = delete;
    QtSerialQueue& operator=(const QtSerialQueue&) = delete;

    core::TaskId post(core::Task task) override;
    core::TaskId postAfter(core::Duration delay, core::Task task) override;
    bool cancel(core::TaskId id) override;
    const core::Clock& clock() const override;

    // Runs `work` on the queue and waits for it. Must not be called from the queue itself.
    void sync(const core::Task& work);
    bool isCurrent() const;
    QThread* thread() const { return thread_.get(); }
    const std::string& label() const { return label_; }

  private:
    std::string label_;
    std::unique_ptr<QThread> thread_;
    std::unique_ptr<MainQueueScheduler> tasks_;
};

}  // namespace farvox::qtplatform
