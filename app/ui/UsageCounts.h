#pragma once

#include <cstdint>
#include <span>
#include <vector>

// Whole numbers behind the usage statistics' texts. Qt-free and pure.
namespace farvox::ui {

// A quantity (a count, a number of seconds) as a non-negative whole number: NaN, zero and
// negative values give 0; otherwise rounded to nearest with halves away from zero, and anything
// at or beyond 2^63 (positive infinity too) gives the largest signed 64-bit integer.
std::int64_t clampedRoundedCount(double value);

// Whole numbers for `values` whose sum is the rounded `total` where the floors allow it (the
// largest-remainder method): NaN, infinite and negative values count as 0; each result is the
// floor of its value or one more; the extra units go to the largest fractional parts, the lower
// index first among equals. A total below the sum of the floors leaves the floors; one beyond
// the floors plus one unit each gives every value one unit. Sums saturate at the 64-bit limit.
std::vector<std::int64_t> largestRemainderCounts(std::span<const double> values, double total);

// The order of the extra units over the cleaned values: index a before b when a's fractional
// part is greater, or equal with a < b.
bool largestRemainderPrecedes(std::span<const double> cleaned, std::size_t a, std::size_t b);

}  // namespace farvox::ui
