/*
 * Converts a WallTime to and from two forms: ISO 8601 text and a double counting seconds from a
 * reference instant. Both text writers share format(), which always writes UTC. In the other
 * direction, the parser and the checked double conversion each reduce their input to whole Unix
 * seconds plus nanoseconds and hand these to makeWallTime, which decides whether the instant fits.
 * Input that cannot be converted gives nullopt, except in fromSecondsSinceReferenceDate, which
 * substitutes a limit or the reference date. Nothing is shared between calls.
 */
#include "platform/core/Iso8601.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>

namespace farvox::core {

namespace {

using std::chrono::days;
using std::chrono::duration_cast;
using std::chrono::floor;
using std::chrono::milliseconds;
using std::chrono::nanoseconds;

constexpr std::int64_t kNanosPerSecond = 1'000'000'000;
// Subtracted on the way to reference seconds and added on the way back; both directions must use
// the same value or round trips shift.
constexpr std::int64_t kReferenceUnixSeconds = 978307200;

std::string format(WallTime time, bool withMilliseconds) {
    // Floor, not truncation, so that times before 1970 come out right: 1 ns before the epoch
    // becomes -1 ms and prints as 1969-12-31T23:59:59.999Z.
    const auto sinceEpoch = floor<milliseconds>(time.time_since_epoch());
    const auto day = floor<days>(sinceEpoch);
    const std::chrono::year_month_day date{std::chrono::sys_days{day}};
    // Never negative, because the day was floored as well; every field split off below therefore
    // stays in its normal range.
    const auto inDay = sinceEpoch - day;
    const auto hours = floor<std::chrono::hours>(inDay);
    const auto minutes = floor<std::chrono::minutes>(inDay - hours);
    const auto secs = floor<std::chrono::seconds>(inDay - hours - minutes);
    const auto millis = inDay - hours - minutes - secs;

    char buffer[40];
    if (withMilliseconds) {
        std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ",
                      static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                      static_cast<unsigned>(date.day()), static_cast<int>(hours.count()),
                      static_cast<int>(minutes.count()), static_cast<int>(secs.count()),
                      static_cast<int>(millis.count()));
    } else {
        // The milliseconds are dropped, not rounded: 12:00:59.999 prints as 12:00:59.
        std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02uT%02d:%02d:%02dZ",
                      static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                      static_cast<unsigned>(date.day()), static_cast<int>(hours.count()),
                      static_cast<int>(minutes.count()), static_cast<int>(secs.count()));
    }
    return buffer;
}

// Reads exactly `count` ASCII digits at `pos`.
bool readDigits(std::string_view text, std::size_t pos, std::size_t count, int& out) {
    // Checked before any indexing, so a short text fails here instead of being read past its end.
    if (pos + count > text.size()) {
        return false;
    }
    int value = 0;
    for (std::size_t i = pos; i < pos + count; ++i) {
        const char c = text[i];
        if (c < '0' || c > '9') {
            return false;
        }
        value = value * 10 + (c - '0');
    }
    // Written only on success; a failed read leaves the caller's value alone.
    out = value;
    return true;
}

bool expect(std::string_view text, std::size_t pos, char c) {
    return pos < text.size() && text[pos] == c;
}

// Builds a WallTime from whole seconds since the Unix epoch and nanoseconds in [0, 1e9), or
// nullopt when it does not fit.
std::optional<WallTime> makeWallTime(std::int64_t unixSeconds, std::int64_t nanos) {
    // Borrow a second first, so that the earliest instants (whose whole seconds alone would
    // not fit in nanoseconds) still come out.
    if (unixSeconds < 0 && nanos > 0) {
        // For example -1 s and 250000000 ns become 0 s and -750000000 ns, the same instant.
        ++unixSeconds;
        nanos -= kNanosPerSecond;
    }
    std::int64_t total = 0;
    // Signed overflow would be undefined, so the builtins do the arithmetic and report it.
    if (__builtin_mul_overflow(unixSeconds, kNanosPerSecond, &total) ||
        __builtin_add_overflow(total, nanos, &total)) {
        return std::nullopt;
    }
    const nanoseconds sinceEpoch{total};
    return WallTime{floor<WallTime::duration>(sinceEpoch)};
}

}  // namespace

std::string formatIso8601(WallTime time) {
    return format(time, true);
}

std::string formatIso8601WholeSeconds(WallTime time) {
    return format(time, false);
}

// Takes YYYY-MM-DDTHH:MM:SS, an optional fraction of one to nine digits, then a mandatory Z or
// ±HH:MM, and nothing after it. The T and Z must be upper case.
std::optional<WallTime> parseIso8601(std::string_view text) {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    if (!readDigits(text, 0, 4, year) || !expect(text, 4, '-') || !readDigits(text, 5, 2, month) ||
        !expect(text, 7, '-') || !readDigits(text, 8, 2, day) || !expect(text, 10, 'T') ||
        !readDigits(text, 11, 2, hour) || !expect(text, 13, ':') ||
        !readDigits(text, 14, 2, minute) || !expect(text, 16, ':') ||
        !readDigits(text, 17, 2, second)) {
        return std::nullopt;
    }
    // The length of the fixed part just read, up to and including the seconds.
    std::size_t pos = 19;

    std::int64_t nanos = 0;
    if (expect(text, pos, '.')) {
        ++pos;
        std::size_t digits = 0;
        std::int64_t scale = kNanosPerSecond;
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
            // A tenth digit is finer than a nanosecond and is refused rather than rounded.
            if (++digits > 9) {
                return std::nullopt;
            }
            // Each digit is worth a tenth of the one before: ".25" adds 2 * 100000000 and 5 *
            // 10000000, giving 250000000 ns.
            scale /= 10;
            nanos += (text[pos] - '0') * scale;
            ++pos;
        }
        // A point with no digits after it is malformed.
        if (digits == 0) {
            return std::nullopt;
        }
    }

    int offsetSeconds = 0;
    if (expect(text, pos, 'Z')) {
        ++pos;
    } else if (expect(text, pos, '+') || expect(text, pos, '-')) {
        const int sign = text[pos] == '-' ? -1 : 1;
        int offsetHours = 0, offsetMinutes = 0;
        if (!readDigits(text, pos + 1, 2, offsetHours) || !expect(text, pos + 3, ':') ||
            !readDigits(text, pos + 4, 2, offsetMinutes) || offsetHours > 23 ||
            offsetMinutes > 59) {
            return std::nullopt;
        }
        offsetSeconds = sign * (offsetHours * 3600 + offsetMinutes * 60);
        // Past the sign and the five characters of HH:MM.
        pos += 6;
    } else {
        return std::nullopt;
    }
    if (pos != text.size()) {
        return std::nullopt;
    }

    const std::chrono::year_month_day date{std::chrono::year{year},
                                           std::chrono::month{static_cast<unsigned>(month)},
                                           std::chrono::day{static_cast<unsigned>(day)}};
    // readDigits only ensures digits, so ranges are checked here, before the date is turned into a
    // day number. date.ok() refuses days such as 30 February; a leap second written as 60 is
    // refused too.
    if (!date.ok() || hour > 23 || minute > 59 || second > 59) {
        return std::nullopt;
    }
    const std::int64_t dayNumber = std::chrono::sys_days{date}.time_since_epoch().count();
    // The text gives local time, which is UTC plus the offset, so the offset is subtracted:
    // 1970-01-01T01:00:00+01:00 is 3600 - 3600 = 0.
    const std::int64_t unixSeconds =
        dayNumber * 86400 + hour * 3600 + minute * 60 + second - offsetSeconds;
    return makeWallTime(unixSeconds, nanos);
}

double secondsSinceReferenceDate(WallTime time) {
    // Whole seconds and the fraction apart, so that no step can overflow and the whole part
    // stays exact.
    const auto sinceEpoch = time.time_since_epoch();
    // Floored, so the fraction is never negative: -0.25 s splits into -1 s and 750000000 ns.
    const auto whole = floor<std::chrono::seconds>(sinceEpoch);
    const auto fraction = duration_cast<nanoseconds>(sinceEpoch - whole);
    return static_cast<double>(whole.count() - kReferenceUnixSeconds) +
           static_cast<double>(fraction.count()) / static_cast<double>(kNanosPerSecond);
}

std::optional<WallTime> fromSecondsSinceReferenceDateChecked(double secondsValue) {
    if (!std::isfinite(secondsValue)) {
        return std::nullopt;
    }
    double whole = std::floor(secondsValue);
    // Far beyond what a WallTime of 64-bit nanoseconds can hold (about ±9.2e9 s); keeps the
    // conversion to an integer below defined.
    constexpr double kLimit = 1e11;
    if (whole > kLimit || whole < -kLimit) {
        return std::nullopt;
    }
    const double fraction = secondsValue - whole;  // exact, in [0, 1)
    auto nanos = static_cast<std::int64_t>(std::llround(fraction * 1e9));
    auto unixSeconds = static_cast<std::int64_t>(whole) + kReferenceUnixSeconds;
    // Rounding can reach a full second: a fraction of 0.9999999999 gives 1000000000 ns. Carrying
    // it keeps nanos in the range makeWallTime expects.
    if (nanos >= kNanosPerSecond) {
        nanos -= kNanosPerSecond;
        ++unixSeconds;
    }
    return makeWallTime(unixSeconds, nanos);
}

WallTime fromSecondsSinceReferenceDate(double secondsValue) {
    // NaN must be caught first: it compares false with everything, so the last line would turn it
    // into WallTime::min().
    if (std::isnan(secondsValue)) {
        return referenceDate();
    }
    if (auto time = fromSecondsSinceReferenceDateChecked(secondsValue)) {
        return *time;
    }
    // Only values out of range, infinities included, get here; the sign picks the nearer limit.
    return secondsValue > 0 ? WallTime::max() : WallTime::min();
}

}  // namespace farvox::core
