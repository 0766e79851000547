/*
 * Ties a task posted on a scheduler to a Cancellable handle, which owns the ScheduledTask made
 * from the post's id, and builds the transfer error.
 */
#include "platform/qt/HttpFetcher.h"

#include "platform/core/Scheduler.h"

namespace farvox::qtplatform {

namespace {

class PostedTask final : public Cancellable {
  public:
    explicit PostedTask(core::ScheduledTask task) : task_(std::move(task)) {}
    void cancel() override { task_.cancel(); }

  private:
    core::ScheduledTask task_;
};

}  // namespace

CancellableHandle postCancellable(core::Scheduler& scheduler, std::function<void()> task) {
    const auto id = scheduler.post(std::move(task));
    return std::make_unique<PostedTask>(core::ScheduledTask(scheduler, id));
}

// The description becomes what(); kind and code stay separate, so callers need not parse text.
NetworkTransferError::NetworkTransferError(Kind kind, int networkErrorCode,
                                           const std::string& description)
    : std::runtime_error(description), kind_(kind), networkErrorCode_(networkErrorCode) {}

}  // namespace farvox::qtplatform
