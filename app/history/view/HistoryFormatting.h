#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace farvox::history::view {

// The texts of the history section's dates, times and numbers, formatted for a locale
// identifier of the string tables ("en", "zh-Hans").

// The count in the locale's decimal style; plain digits when the locale cannot format it.
std::string formattedCount(std::int64_t count, const std::string& locale);

// The day key "yyyy-MM-dd" as a long date in the time zone; the key itself when no time zone or
// an unknown one is given, or when the key is no such day.
std::string dayTitle(const std::string& dayKey, const std::optional<std::string>& timeZone,
                     const std::string& locale);

// The time of day of `endedAt` (seconds since the reference date) in the short style, in the
// time zone, or in the system's default time zone when no time zone has that identifier.
std::string timeText(double endedAt, const std::string& timeZone, const std::string& locale);

// Whole seconds of a duration in milliseconds, rounded to the nearest, halves away from zero.
std::int64_t wholeSeconds(std::int64_t milliseconds);

}  // namespace farvox::history::view
