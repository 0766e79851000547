#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "platform/core/Clock.h"

namespace farvox::core {

// "2026-12-16T02:54:23.123Z": UTC, exactly three fraction digits, truncated toward the past
// (also before 1970: one nanosecond before the epoch is "1969-12-31T23:59:59.999Z").
std::string formatIso8601(WallTime time);

// "2026-12-16T02:54:23Z": UTC, truncated toward the past to the whole second.
std::string formatIso8601WholeSeconds(WallTime time);

// Reads exactly "YYYY-MM-DDTHH:MM:SS", an optional fraction of 1 to 9 digits after ".", and a
// zone designator "Z", "+HH:MM" or "-HH:MM" (offset hours 00-23). Everything else is refused:
// a missing zone, lower-case "t"/"z", spaces, a leap second, hour 24, 30 February, 29 February
// outside leap years, or an instant outside the range a WallTime can hold (about 1678-2261).
// Fraction digits beyond the clock's resolution are truncated.
std::optional<WallTime> parseIso8601(std::string_view text);

// 2001-01-01T00:00:00Z, the origin of the seconds-since-reference-date numbers that stored
// documents use for instants (978307200 s after the Unix epoch).
constexpr WallTime referenceDate() {
    return WallTime{std::chrono::seconds{978307200}};
}

// Seconds since referenceDate(), negative before it. Exact for every instant up to the
// precision of a double.
double secondsSinceReferenceDate(WallTime time);

// The instant `seconds` after referenceDate(), rounded to the nearest nanosecond. Gives
// nullopt for NaN, infinities and values outside the range a WallTime can hold.
std::optional<WallTime> fromSecondsSinceReferenceDateChecked(double seconds);

// As the checked form, but never fails: NaN gives referenceDate(); values beyond the range
// (infinities included) are clamped to WallTime::min() or WallTime::max().
WallTime fromSecondsSinceReferenceDate(double seconds);

}  // namespace farvox::core
