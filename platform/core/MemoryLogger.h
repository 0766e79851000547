#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/Logger.h"

namespace farvox::core {

// Keeps every message in memory, in call order: for tests that pin log lines, benchmarks
// that want no file work and the screenshot renderer, which must not touch the real log.
// Thread-safe.
class MemoryLogger final : public core::Logger {
  public:
    void log(std::string_view message) noexcept override;
    std::vector<std::string> messages() const;
    void clear();

  private:
    mutable std::mutex mutex_;
    std::vector<std::string> messages_;
};

}  // namespace farvox::core
