#pragma once

#include <QObject>
#include <QTimer>
#include <mutex>

#include "platform/core/Scheduler.h"
#include "platform/core/TimerQueue.h"

namespace farvox::qtplatform {

// The main queue: tasks run on the thread of the Qt event loop that owns this object (the main
// thread), one at a time, ordered by due time and then by posting. Posting from other threads is
// allowed; a task never runs inside the call that posted it.
class MainQueueScheduler final : public QObject, public core::Scheduler {
    Q_OBJECT
  public:
    explicit MainQueueScheduler(const core::Clock& clock = core::SystemClock::shared(),
                                QObject* parent = nullptr);
    ~MainQueueScheduler() override;

    core::TaskId post(core::Task task) override;
    core::TaskId postAfter(core::Duration delay, core::Task task) override;
    bool cancel(core::TaskId id) override;
    const core::Clock& clock() const override { return clock_; }

    std::size_t pendingCount() const;

  private:
    void requestRearm();
    void rearm();
    void runDue();

    const core::Clock& clock_;
    mutable std::mutex mutex_;
    core::TimerQueue tasks_;
    bool rearmRequested_ = false;
    QTimer timer_;
};

}  // namespace farvox::qtplatform
