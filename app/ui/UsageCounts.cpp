#include "app/ui/UsageCounts.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace farvox::ui {

namespace {

constexpr std::int64_t kLargest = std::numeric_limits<std::int64_t>::max();
// 2^63, exactly representable; every double below it converts to int64 without overflow.
constexpr double kTwoToThe63 = 9223372036854775808.0;

double cleaned(double value) {
    return std::isfinite(value) && value > 0 ? value : 0.0;
}

// The floor of a cleaned (finite, non-negative) value, saturated.
std::int64_t saturatedFloor(double value) {
    const double floor = std::floor(value);
    return floor >= kTwoToThe63 ? kLargest : static_cast<std::int64_t>(floor);
}

}  // namespace

std::int64_t clampedRoundedCount(double value) {
    if (std::isnan(value) || value <= 0) {
        return 0;
    }
    if (std::isinf(value)) {
        return kLargest;
    }
    // std::round rounds halves away from zero and is exact (no "+ 0.5" error for the double
    // just below one half).
    const double rounded = std::round(value);
    return rounded >= kTwoToThe63 ? kLargest : static_cast<std::int64_t>(rounded);
}

bool largestRemainderPrecedes(std::span<const double> cleaned, std::size_t a, std::size_t b) {
    const double fractionA = cleaned[a] - std::floor(cleaned[a]);
    const double fractionB = cleaned[b] - std::floor(cleaned[b]);
    if (fractionA != fractionB) {
        return fractionA > fractionB;
    }
    return a < b;
}

std::vector<std::int64_t> largestRemainderCounts(std::span<const double> values, double total) {
    const std::size_t n = values.size();
    if (n == 0) {
        return {};
    }
    std::vector<double> clean(n);
    std::transform(values.begin(), values.end(), clean.begin(), cleaned);
    std::vector<std::int64_t> counts(n);
    std::transform(clean.begin(), clean.end(), counts.begin(), saturatedFloor);

    const std::int64_t target = clampedRoundedCount(total);
    std::int64_t sum = 0;
    for (const auto floor : counts) {
        sum = floor > kLargest - sum ? kLargest : sum + floor;
    }
    // Both are non-negative, so the difference cannot overflow.
    const std::int64_t difference = target - sum;
    const std::size_t extra = difference <= 0 ? 0
                                              : static_cast<std::size_t>(std::min<std::int64_t>(
                                                    difference, static_cast<std::int64_t>(n)));

    std::vector<std::size_t> order(n);
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::sort(order.begin(), order.end(),
              [&](std::size_t a, std::size_t b) { return largestRemainderPrecedes(clean, a, b); });
    // No floor is at the limit here: such a floor saturates the sum, which leaves no extra unit.
    for (std::size_t i = 0; i < extra; ++i) {
        ++counts[order[i]];
    }
    return counts;
}

}  // namespace farvox::ui
