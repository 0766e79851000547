/*
 * Checks the conversions between WallTime, ISO 8601 text and seconds counted from 2001-01-01,
 * using fixed tables and seeded random values. A small helper builds instants straight from Unix
 * seconds, which keeps the expected side independent of the parser. Formatting floors to the
 * millisecond or the second, and parsing answers with an empty optional for malformed or
 * out-of-range text. The reference-date conversion has a checked form that returns an optional and
 * a plain form that clamps. Several cases sit at the ends of WallTime, whose range is that of
 * 64-bit nanoseconds around 1970.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "platform/core/Iso8601.h"

using namespace farvox::core;
using namespace std::chrono_literals;

namespace {

// The extra part is added toward the future even when the seconds are negative, which matches how
// a fraction reads in ISO text: unix(-301246200, 250ms) is 08:30:00.250, not a quarter second
// before 08:30:00.
WallTime unix(std::int64_t seconds, std::chrono::nanoseconds extra = 0ns) {
    return WallTime{std::chrono::seconds{seconds}} + extra;
}

}  // namespace

TEST(Iso8601, FormatsUtcWithThreeFractionDigits) {
    struct Case {
        WallTime time;
        const char* millis;
        const char* whole;
    };
    // WallTime::min() lies at -9223372036.854775808 s. Its floor is second -9223372037 with
    // .145224192 left over, so the text ends in 43.145; cutting toward zero would give a later
    // second and a wrong fraction.
    const Case cases[] = {
        {unix(1797389663, 123'999'999ns), "2026-12-16T02:54:23.123Z", "2026-12-16T02:54:23Z"},
        {unix(0), "1970-01-01T00:00:00.000Z", "1970-01-01T00:00:00Z"},
        {unix(978307200), "2001-01-01T00:00:00.000Z", "2001-01-01T00:00:00Z"},
        {unix(951825600, 5ms), "2000-02-29T12:00:00.005Z", "2000-02-29T12:00:00Z"},
        // Before 1970 the truncation still goes toward the past.
        {unix(0) - 1ns, "1969-12-31T23:59:59.999Z", "1969-12-31T23:59:59Z"},
        {unix(0) - 1ms, "1969-12-31T23:59:59.999Z", "1969-12-31T23:59:59Z"},
        {unix(0) - 1001ms, "1969-12-31T23:59:58.999Z", "1969-12-31T23:59:58Z"},
        {unix(-2203891200) - 1ns, "1900-02-28T23:59:59.999Z", "1900-02-28T23:59:59Z"},
        {unix(-301246200, 250ms), "1960-06-15T08:30:00.250Z", "1960-06-15T08:30:00Z"},
        {unix(-8520336000), "1700-01-01T00:00:00.000Z", "1700-01-01T00:00:00Z"},
        {WallTime::max(), "2262-04-11T23:47:16.854Z", "2262-04-11T23:47:16Z"},
        {WallTime::min(), "1677-09-21T00:12:43.145Z", "1677-09-21T00:12:43Z"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(formatIso8601(c.time), c.millis);
        EXPECT_EQ(formatIso8601WholeSeconds(c.time), c.whole);
    }
}

TEST(Iso8601, ParsesFractionsAndOffsets) {
    struct Case {
        const char* text;
        WallTime expected;
    };
    // A fraction is scaled by its digit count, so .1 is 100 ms and .25 is 250 ms. An offset is
    // subtracted from the local time and may move the date: 2026-12-17T02:53:23 less 23:59 is
    // 2026-12-16T02:54:23.
    const Case cases[] = {
        {"2026-12-16T02:54:23Z", unix(1797389663)},
        {"2026-12-16T02:54:23.123Z", unix(1797389663, 123ms)},
        {"2026-12-16T02:54:23.1Z", unix(1797389663, 100ms)},
        {"2026-12-16T02:54:23.25Z", unix(1797389663, 250ms)},
        {"2026-12-16T02:54:23.000000001Z", unix(1797389663, 1ns)},
        {"2026-12-16T02:54:23.999999999Z", unix(1797389663, 999'999'999ns)},
        {"2026-12-16T10:54:23.5+08:00", unix(1797389663, 500ms)},
        {"2026-12-15T21:24:23-05:30", unix(1797389663)},
        {"2026-12-16T02:54:23+00:00", unix(1797389663)},
        {"2026-12-16T02:54:23-00:00", unix(1797389663)},
        {"2026-12-17T02:53:23+23:59", unix(1797389663)},
        {"1969-12-31T23:59:59.999Z", unix(0) - 1ms},
        {"1970-01-01T00:59:59.999+01:00", unix(0) - 1ms},
        {"1960-06-15T08:30:00.25Z", unix(-301246200, 250ms)},
        {"2000-02-29T12:00:00Z", unix(951825600)},
        {"2001-01-01T00:00:00.000Z", referenceDate()},
        {"1700-01-01T00:00:00Z", unix(-8520336000)},
    };
    for (const auto& c : cases) {
        const auto parsed = parseIso8601(c.text);
        // Stops the test on an empty optional, because the next line dereferences it.
        ASSERT_TRUE(parsed.has_value()) << c.text;
        EXPECT_EQ(*parsed, c.expected) << c.text;
    }
}

TEST(Iso8601, LeapDays) {
    // 2000 is a leap year because it divides by 400; 2024 and 1904 divide by 4 and not by 100.
    EXPECT_TRUE(parseIso8601("2000-02-29T00:00:00Z"));
    EXPECT_TRUE(parseIso8601("2024-02-29T00:00:00Z"));
    EXPECT_TRUE(parseIso8601("1904-02-29T00:00:00Z"));
    // 1900 and 2100 divide by 100 but not by 400. Both years lie within the clock's range, so it
    // is the calendar check that has to refuse them.
    EXPECT_FALSE(parseIso8601("1900-02-29T00:00:00Z"));
    EXPECT_FALSE(parseIso8601("2100-02-29T00:00:00Z"));
    EXPECT_FALSE(parseIso8601("2026-02-29T00:00:00Z"));
    EXPECT_FALSE(parseIso8601("2024-02-30T00:00:00Z"));
    EXPECT_FALSE(parseIso8601("2026-04-31T00:00:00Z"));
    EXPECT_TRUE(parseIso8601("2026-12-31T23:59:59Z"));
}

TEST(Iso8601, RefusesEverythingElse) {
    const char* bad[] = {
        "",
        "2026-12-16",
        "2026-12-16T02:54:23",              // no zone
        "2026-12-16T02:54:23.123",          // no zone
        "2026-12-16T02:54Z",                // no seconds
        "2026-12-16 02:54:23Z",             // space separator
        "2026-12-16t02:54:23Z",             // lower-case t
        "2026-12-16T02:54:23z",             // lower-case z
        "2026-12-16T02:54:23.Z",            // empty fraction
        "2026-12-16T02:54:23,123Z",         // comma
        "2026-12-16T02:54:23.1234567890Z",  // ten fraction digits
        "2026-12-16T02:54:23+0800",         // offset without colon
        "2026-12-16T02:54:23+08",           // offset without minutes
        "2026-12-16T02:54:23+24:00",        // offset hour out of range
        "2026-12-16T02:54:23+08:60",        // offset minute out of range
        "2026-12-16T02:54:23ZZ",            // trailing characters
        "2026-12-16T02:54:23Z ",            // trailing space
        " 2026-12-16T02:54:23Z",            // leading space
        "2026-13-16T02:54:23Z",             // month 13
        "2026-00-16T02:54:23Z",             // month 0
        "2026-12-00T02:54:23Z",             // day 0
        "2026-12-32T02:54:23Z",             // day 32
        "2026-12-16T24:00:00Z",             // hour 24
        "2026-12-16T23:60:00Z",             // minute 60
        "2016-12-31T23:59:60Z",             // leap second
        "26-12-16T02:54:23Z",               // short year
        "+2026-12-16T02:54:23Z",            // signed year
        "2026-1-16T02:54:23Z",              // one-digit month
        "2026-12-16T2:54:23Z",              // one-digit hour
        "2026-12-16T02:54:23.-1Z",          // sign in fraction
        "20261216T025423Z",                 // basic format
        "0001-01-01T00:00:00Z",             // outside the clock's range
        "9999-12-31T23:59:59Z",             // outside the clock's range
        "1677-09-21T00:12:43.145224191Z",   // one nanosecond before the earliest instant
        "2262-04-11T23:47:16.854775808Z",   // one nanosecond after the latest instant
    };
    for (const char* text : bad) {
        EXPECT_FALSE(parseIso8601(text).has_value()) << text;
    }
    // The explicit length of 21 takes in the NUL after the 20 valid characters. Built from a plain
    // char pointer, the view would end before it and the text would be accepted.
    EXPECT_FALSE(parseIso8601(std::string_view("2026-12-16T02:54:23Z\0", 21)));
    // The last two entries of the table are one nanosecond outside these two instants, so together
    // they pin both limits exactly.
    EXPECT_EQ(parseIso8601("2262-04-11T23:47:16.854775807Z"), WallTime::max());
    // The whole second here, -9223372037, is below the range when turned into nanoseconds; only
    // the sum with .145224192 fits. Scaling the seconds first and adding the fraction afterwards
    // would overflow on this valid input.
    EXPECT_EQ(parseIso8601("1677-09-21T00:12:43.145224192Z"), WallTime::min());
}

TEST(Iso8601, FormatThenParseRoundTripsAtMillisecondResolution) {
    // The fixed seed makes a failure repeatable.
    std::mt19937_64 random(42);
    // The bounds stay inside the limits of about 9.223e18 so that the floored value still fits.
    // Near WallTime::min() the floor to a millisecond falls before the earliest instant and could
    // not be parsed back.
    std::uniform_int_distribution<std::int64_t> nanos(-9'000'000'000'000'000'000,
                                                      9'000'000'000'000'000'000);
    for (int i = 0; i < 2000; ++i) {
        const WallTime time{std::chrono::nanoseconds{nanos(random)}};
        // Floor, unlike duration_cast, rounds toward the past for instants before 1970, as the
        // formatter does.
        const auto truncated = std::chrono::floor<std::chrono::milliseconds>(time);
        EXPECT_EQ(parseIso8601(formatIso8601(time)), truncated) << formatIso8601(time);
        EXPECT_EQ(parseIso8601(formatIso8601WholeSeconds(time)),
                  std::chrono::floor<std::chrono::seconds>(time));
    }
}

TEST(Iso8601, ReferenceDate) {
    // Being a static_assert, this also requires referenceDate() to be usable in a constant
    // expression.
    static_assert(referenceDate().time_since_epoch() == std::chrono::seconds{978307200});
    EXPECT_EQ(formatIso8601(referenceDate()), "2001-01-01T00:00:00.000Z");
    EXPECT_EQ(secondsSinceReferenceDate(referenceDate()), 0.0);
    EXPECT_EQ(secondsSinceReferenceDate(unix(0)), -978307200.0);
    // 1797389663.25 - 978307200 = 819082463.25. The fractions used here are halves and quarters,
    // which a double holds exactly, so comparing for equality is sound.
    EXPECT_EQ(secondsSinceReferenceDate(unix(1797389663, 250ms)), 819082463.25);
    EXPECT_EQ(secondsSinceReferenceDate(unix(0) - 500ms), -978307200.5);
    EXPECT_EQ(fromSecondsSinceReferenceDate(0.0), referenceDate());
    EXPECT_EQ(fromSecondsSinceReferenceDate(819082463.25), unix(1797389663, 250ms));
    EXPECT_EQ(fromSecondsSinceReferenceDate(-978307200.5), unix(0) - 500ms);
    EXPECT_EQ(fromSecondsSinceReferenceDate(-0.75), referenceDate() - 750ms);
    EXPECT_EQ(formatIso8601(fromSecondsSinceReferenceDate(787000000.5)),
              "2025-12-09T19:06:40.500Z");
}

TEST(Iso8601, ReferenceSecondsRoundTripForStoredMagnitudes) {
    // Beyond 2^24 s a double is coarser than a nanosecond, so every such value survives the
    // trip through a WallTime exactly.
    std::mt19937_64 random(7);
    // The lower bound is 2^24, where neighbouring doubles are 2^-28 s apart, about 3.7 ns.
    // Rounding to a whole nanosecond therefore moves a value by less than half that gap, and
    // converting back finds the same double.
    std::uniform_real_distribution<double> magnitude(16777216.0, 8.0e9);
    for (int i = 0; i < 5000; ++i) {
        // Alternates the sign so that both sides of the reference date are covered.
        const double value = magnitude(random) * (i % 2 == 0 ? 1 : -1);
        const auto time = fromSecondsSinceReferenceDateChecked(value);
        if (!time) {
            continue;  // beyond the clock's range in the past
        }
        EXPECT_EQ(secondsSinceReferenceDate(*time), value);
    }
    // Near the reference date a double is finer than a nanosecond, so instants survive the
    // trip the other way round.
    const WallTime time = referenceDate() + 100'000s + 123'456'789ns;
    EXPECT_EQ(fromSecondsSinceReferenceDate(secondsSinceReferenceDate(time)), time);
}

TEST(Iso8601, AbsurdReferenceSecondsNeverOverflow) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double bad[] = {inf,
                          -inf,
                          nan,
                          1e300,
                          -1e300,
                          63113904000.0,
                          -63114076800.0,
                          std::numeric_limits<double>::max()};
    for (const double value : bad) {
        EXPECT_FALSE(fromSecondsSinceReferenceDateChecked(value).has_value()) << value;
    }
    // The plain form has to return some instant: too large becomes the latest, too small the
    // earliest, and NaN, which has no direction, the reference date.
    EXPECT_EQ(fromSecondsSinceReferenceDate(inf), WallTime::max());
    EXPECT_EQ(fromSecondsSinceReferenceDate(63113904000.0), WallTime::max());
    EXPECT_EQ(fromSecondsSinceReferenceDate(-inf), WallTime::min());
    EXPECT_EQ(fromSecondsSinceReferenceDate(-1e300), WallTime::min());
    EXPECT_EQ(fromSecondsSinceReferenceDate(nan), referenceDate());
    // The edges of the clock's range.
    EXPECT_TRUE(fromSecondsSinceReferenceDateChecked(8.2e9).has_value());
    // The range ends at 9223372036.85 s after 1970, which is about 8.245e9 s after the reference
    // date. Thus 8.2e9 fits and 8.3e9 does not; on the past side the limit is about -1.0202e10.
    EXPECT_FALSE(fromSecondsSinceReferenceDateChecked(8.3e9).has_value());
    EXPECT_TRUE(fromSecondsSinceReferenceDateChecked(-1.0e10).has_value());
    EXPECT_FALSE(fromSecondsSinceReferenceDateChecked(-1.03e10).has_value());
    EXPECT_FALSE(std::isnan(secondsSinceReferenceDate(WallTime::min())));
    // Subtracting the reference date from the earliest instant does not fit in 64-bit nanoseconds.
    // A wrapped result would be positive, about 8.2e9, and fail this check.
    EXPECT_LT(secondsSinceReferenceDate(WallTime::min()), -1.0e10);
    EXPECT_GT(secondsSinceReferenceDate(WallTime::max()), 8.2e9);
}
