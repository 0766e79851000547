#pragma once

#include <chrono>

namespace farvox::core {

using Duration = std::chrono::nanoseconds;
using WallTime = std::chrono::system_clock::time_point;

// Monotonic time that keeps running through system sleep (CLOCK_BOOTTIME on Linux).
struct MonotonicTime {
    Duration sinceBoot{};
    friend auto operator<=>(const MonotonicTime&, const MonotonicTime&) = default;
    MonotonicTime operator+(Duration d) const { return {sinceBoot + d}; }
    Duration operator-(MonotonicTime other) const { return sinceBoot - other.sinceBoot; }
};

// Seconds as the Parts write them (0.12 s, 1.5 s) turned into a Duration.
constexpr Duration seconds(double s) {
    return std::chrono::duration_cast<Duration>(std::chrono::duration<double>(s));
}
constexpr double toSeconds(Duration d) {
    return std::chrono::duration<double>(d).count();
}

class Clock {
  public:
    virtual ~Clock() = default;
    virtual WallTime now() const = 0;
    virtual MonotonicTime monotonicNow() const = 0;
};

// The real clocks: system_clock for wall time, CLOCK_BOOTTIME for monotonic time.
class SystemClock final : public Clock {
  public:
    WallTime now() const override;
    MonotonicTime monotonicNow() const override;
    static const SystemClock& shared();
};

}  // namespace farvox::core
