#include "platform/core/MemoryLogger.h"

namespace farvox::core {

void MemoryLogger::log(std::string_view message) noexcept {
    try {
        std::lock_guard lock(mutex_);
        messages_.emplace_back(message);
    } catch (...) {
        // Out of memory: the message is lost, the caller never sees an error.
    }
}

std::vector<std::string> MemoryLogger::messages() const {
    std::lock_guard lock(mutex_);
    return messages_;
}

void MemoryLogger::clear() {
    std::lock_guard lock(mutex_);
    messages_.clear();
}

}  // namespace farvox::core
