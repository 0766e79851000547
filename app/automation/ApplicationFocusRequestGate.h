#pragma once

#include <cstdint>
#include <mutex>

namespace farvox::automation {

// The number of the newest request of one kind. Each step of a chain of focus attempts asks
// whether its request is still the newest and stops quietly when a newer one was made.
class ApplicationFocusRequestGate {
  public:
    // The id of a new request, which is now the newest.
    std::int64_t beginRequest() {
        std::lock_guard lock(mutex_);
        return ++latestRequestId_;
    }
    bool isLatest(std::int64_t requestId) const {
        std::lock_guard lock(mutex_);
        return requestId == latestRequestId_;
    }

  private:
    mutable std::mutex mutex_;
    std::int64_t latestRequestId_ = 0;
};

}  // namespace farvox::automation
