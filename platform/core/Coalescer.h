#pragma once

#include <functional>

#include "platform/core/LivenessGuard.h"
#include "platform/core/Scheduler.h"

namespace farvox::core {

// Turns a burst of change notifications into one run of `work` on `scheduler`: request() may be
// called any number of times (on the scheduler's thread); `work` runs once, later, after the
// changed values are stored, so it reads the model afresh. Destroying the coalescer drops a run
// still pending. Views bind to models this way instead of reading a model inside its own change
// notification.
class Coalescer {
  public:
    Coalescer(Scheduler& scheduler, std::function<void()> work)
        : scheduler_(scheduler), work_(std::move(work)) {}
    Coalescer(const Coalescer&) = delete;
    Coalescer& operator=(const Coalescer&) = delete;

    void request() {
        if (queued_) {
            return;
        }
        queued_ = true;
        scheduler_.post(guard_.wrap([this] {
            queued_ = false;
            work_();
        }));
    }
    bool isQueued() const { return queued_; }

  private:
    Scheduler& scheduler_;
    std::function<void()> work_;
    bool queued_ = false;
    LivenessGuard guard_;
};

}  // namespace farvox::core
