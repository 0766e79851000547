#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "app/foundation/AppLogger.h"

namespace farvox::foundation {

// Keeps every message in memory, in call order, for tests that pin log lines. Thread-safe.
class MemoryLogger final : public Logger {
  public:
    void log(std::string_view message) noexcept override;
    std::vector<std::string> messages() const;
    void clear();

  private:
    mutable std::mutex mutex_;
    std::vector<std::string> messages_;
};

}  // namespace farvox::foundation
