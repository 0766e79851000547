#pragma once

#include <memory>
#include <mutex>

#include "platform/desktop/KeyboardLayout.h"

namespace farvox::fake {

// The session's keyboard as a test sets it: the layout it answers, none at first.
class FakeKeymapFollower final : public desktop::KeymapFollower {
  public:
    std::shared_ptr<const desktop::KeyboardLayout> currentLayout() override {
        std::lock_guard lock(mutex_);
        return layout_;
    }
    void setLayout(std::shared_ptr<const desktop::KeyboardLayout> layout) {
        std::lock_guard lock(mutex_);
        layout_ = std::move(layout);
    }

  private:
    std::mutex mutex_;
    std::shared_ptr<const desktop::KeyboardLayout> layout_;
};

}  // namespace farvox::fake
