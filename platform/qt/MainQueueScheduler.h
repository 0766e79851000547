#pragma once

#include <QObject>
#include <QTimer>
#include <map>
#include <mutex>

#include "platform/core/Scheduler.h"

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
    struct Key {
        core::MonotonicTime due;
        core::TaskId id;
        friend auto operator<=>(const Key&, const Key&) = default;
    };
    void requestRearm();
    void rearm();
    void runDue();

    const core::Clock& clock_;
    mutable std::mutex mutex_;
    std::map<Key, core::Task> tasks_;
    std::map<core::TaskId, core::MonotonicTime> dueById_;
    core::TaskId nextId_ = 1;
    bool rearmRequested_ = false;
    QTimer timer_;
};

}  // namespace farvox::qtplatform
