/*
 * Checks how fractional usage values become whole counts, both one at a time and as parts of a
 * rounded total. For the parts, each value is floored, and the units still missing from the
 * rounded total go one each to the values with the largest fractions. The order of that handing
 * out is tested by itself at the end. The tables hold the awkward inputs: NaN, infinities,
 * negatives, ties and numbers at the limit of 64 bits.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "app/ui/UsageCounts.h"

using namespace farvox::ui;

namespace {
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();
// This is 2^63 − 1, which a double cannot hold; converted to double it becomes 2^63. Saturation
// therefore starts at 2^63, and the double just below it still converts exactly.
constexpr std::int64_t kLargest = std::numeric_limits<std::int64_t>::max();
}  // namespace

// Halves go up and not to the even neighbour, so 2.5 gives 3. NaN and everything negative give 0.
TEST(UsageCounts, ClampedRoundedCount) {
    struct Case {
        double value;
        std::int64_t count;
    };
    for (const auto& c : std::vector<Case>{
             {kNaN, 0},
             {-kNaN, 0},
             {-kInfinity, 0},
             {-3.7, 0},
             {-0.0, 0},
             {0.0, 0},
             {std::numeric_limits<double>::denorm_min(), 0},
             {0.49999999999999994, 0},  // + 0.5 would round this up
             {0.5, 1},
             {1.5, 2},
             {2.5, 3},
             {59.4, 59},
             {59.5, 60},
             {4503599627370497.0, 4503599627370497},        // 2^52 + 1: no fraction left to round
             {9223372036854774784.0, 9223372036854774784},  // the largest double below 2^63
             {9223372036854775808.0, kLargest},             // 2^63
             {1e19, kLargest},
             {std::numeric_limits<double>::max(), kLargest},
             {kInfinity, kLargest},
         }) {
        EXPECT_EQ(clampedRoundedCount(c.value), c.count) << c.value;
    }
}

TEST(UsageCounts, LargestRemainderCounts) {
    struct Case {
        const char* name;
        std::vector<double> values;
        double total;
        std::vector<std::int64_t> counts;
    };
    for (const auto& c : std::vector<Case>{
             {"empty", {}, 5, {}},
             {"empty, any total", {}, kNaN, {}},
             {"tie: the lower index wins", {0.4, 0.4, 0.2}, 1.0, {1, 0, 0}},
             {"equal fractions", {1.5, 2.5}, 4.0, {2, 2}},
             {"no fractions: order alone", {1.0, 2.0}, 4.0, {2, 2}},
             {"three-way tie takes two", {0.5, 0.5, 0.5}, 2.0, {1, 1, 0}},
             {"largest fraction first", {0.2, 0.9, 0.5}, 2.0, {0, 1, 1}},
             {"NaN and negative count as 0", {2.7, kNaN, -1.0}, 2.7, {3, 0, 0}},
             {"infinities count as 0", {kInfinity, 1.5, -kInfinity}, 2.0, {0, 2, 0}},
             {"total below the floors", {2.6, 3.6}, 1.0, {2, 3}},
             {"at most one unit each", {0.1, 0.1}, 10.0, {1, 1}},
             {"NaN total is 0", {10.0, 20.0}, kNaN, {10, 20}},
             {"infinite total: one unit each", {1.2, 0.0}, kInfinity, {2, 1}},
             {"negative total", {1.7, 0.3}, -5, {1, 0}},
             {"exact sum", {1.25, 1.25, 1.5}, 4.0, {1, 1, 2}},
             // Floors beyond 2^63 saturate, and so does their sum: no extra unit, no overflow.
             {"floors at the limit", {1e19, 0.9}, 1e19, {kLargest, 0}},
             {"sum past the limit",
              {9e18, 9e18, 0.5},
              kInfinity,
              {9000000000000000000, 9000000000000000000, 0}},
         }) {
        EXPECT_EQ(largestRemainderCounts(c.values, c.total), c.counts) << c.name;
    }
}

// Whenever the target lies between the floors' sum and that sum plus one unit per value, the
// results add up to exactly the rounded total.
TEST(UsageCounts, PartsAddUpToTheRoundedWholeWhenTheFloorsAllowIt) {
    // The sum is 56.4, rounded 56, and the floors add up to 53. The three missing units go to 1.9,
    // 7.7 and 0.6, which gives 12, 8, 1, 30, 3, 0 and 2.
    const std::vector<double> durations{12.4, 7.7, 0.6, 30.5, 3.3, 0.0, 1.9};
    double total = 0;
    for (const double d : durations) {
        total += d;
    }
    const auto counts = largestRemainderCounts(durations, total);
    std::int64_t sum = 0;
    for (const auto count : counts) {
        sum += count;
    }
    EXPECT_EQ(sum, clampedRoundedCount(total));
    // The right sum alone would not notice a unit moved from one value to another, so each count
    // must also be its value's floor or one more.
    for (std::size_t i = 0; i < durations.size(); ++i) {
        EXPECT_TRUE(counts[i] == std::floor(durations[i]) ||
                    counts[i] == std::floor(durations[i]) + 1)
            << i;
    }
}

// The fractions are 0.4, 0.4, 0.9 and 0, so index 2 comes first and the whole number 2.0 last,
// although it is the largest value. Equal fractions go by index, and no index precedes itself, as
// the standard sorts require of a comparison.
TEST(UsageCounts, PrecedenceIsAStrictOrder) {
    const std::vector<double> cleaned{0.4, 0.4, 1.9, 2.0};
    EXPECT_TRUE(largestRemainderPrecedes(cleaned, 2, 0));
    EXPECT_TRUE(largestRemainderPrecedes(cleaned, 0, 1));
    EXPECT_FALSE(largestRemainderPrecedes(cleaned, 1, 0));
    EXPECT_FALSE(largestRemainderPrecedes(cleaned, 0, 0));
    EXPECT_TRUE(largestRemainderPrecedes(cleaned, 1, 3));
}
