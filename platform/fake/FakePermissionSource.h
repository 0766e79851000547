#pragma once

#include <optional>

#include "platform/desktop/PermissionSource.h"

namespace farvox::fake {

// Permissions set by the test. refresh() only counts; publish() stores a reading and announces
// it when it differs, as a real source does on the main queue.
class FakePermissionSource final : public desktop::PermissionSource {
  public:
    std::optional<desktop::PermissionSnapshot> latest() const override { return latest_; }
    void refresh() override { ++refreshCount; }

    void publish(const desktop::PermissionSnapshot& snapshot) {
        if (latest_ == snapshot) {
            return;
        }
        latest_ = snapshot;
        changed.notify(snapshot);
    }

    int refreshCount = 0;

  private:
    std::optional<desktop::PermissionSnapshot> latest_;
};

}  // namespace farvox::fake
