/*
 * Answers each call straight from the system clocks and keeps no state of its own, so the one
 * lazily built shared instance can serve everybody.
 */
#include "platform/core/Clock.h"

#include <time.h>

namespace farvox::core {

WallTime SystemClock::now() const {
    return std::chrono::system_clock::now();
}

MonotonicTime SystemClock::monotonicNow() const {
    timespec ts{};
    clock_gettime(CLOCK_BOOTTIME, &ts);
    return {std::chrono::seconds{ts.tv_sec} + std::chrono::nanoseconds{ts.tv_nsec}};
}

const SystemClock& SystemClock::shared() {
    static const SystemClock clock;
    return clock;
}

}  // namespace farvox::core
