/*
 * Writes counts, durations and dates as text for a given language, mostly through ICU. ICU reports
 * failure by a status or a null result, and each case here ends in a plain fallback: English for
 * an unusable language tag, bare digits for a count, an empty string for a date. Callers therefore
 * need no error handling, but a date text may be empty. Durations come in two forms, a clock form
 * with colons and a worded form from the localization store.
 */
#include "app/settings/UsageFormatting.h"

#include <unicode/datefmt.h>
#include <unicode/dtptngen.h>
#include <unicode/locid.h>
#include <unicode/numberformatter.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <memory>

namespace farvox::settings::UsageFormatting {

namespace {

icu::Locale icuLocale(std::string_view locale) {
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale result = icu::Locale::forLanguageTag(std::string(locale).c_str(), status);
    return U_FAILURE(status) ? icu::Locale::getEnglish() : result;
}

std::string utf8(const icu::UnicodeString& text) {
    std::string result;
    text.toUTF8String(result);
    return result;
}

// ICU counts time in milliseconds since the epoch; finer parts are cut off.
UDate udate(core::WallTime date) {
    return static_cast<UDate>(
        std::chrono::duration_cast<std::chrono::milliseconds>(date.time_since_epoch()).count());
}

// ICU returns its unknown zone, not null, for an identifier it does not recognise. The format then
// keeps the default zone it was made with. setTimeZone() takes a copy, so the zone may be freed
// here.
void setTimeZone(icu::DateFormat& format, std::string_view timeZone) {
    std::unique_ptr<icu::TimeZone> zone(
        icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(std::string(timeZone))));
    if (zone && *zone != icu::TimeZone::getUnknown()) {
        format.setTimeZone(*zone);
    }
}

// Seconds rounded half away from zero; negatives and not-a-number as 0, too large as the
// largest count.
std::uint64_t roundedSeconds(double seconds) {
    // Written as a negated comparison because not-a-number fails every comparison; seconds <= 0
    // would let it through.
    if (!(seconds > 0)) {
        return 0;
    }
    const double rounded = std::round(seconds);
    // As a double this literal becomes 2^64, one more than the largest count. What is below it
    // fits, and converting anything from there on would be undefined.
    if (rounded >= 18446744073709551615.0) {
        return UINT64_MAX;
    }
    return static_cast<std::uint64_t>(rounded);
}

}  // namespace

// The count goes to ICU as a digit string because its integer calls take signed 64-bit numbers,
// which would turn the upper half of the range negative.
std::string formattedCount(std::uint64_t count, std::string_view locale) {
    const std::string digits = std::to_string(count);
    UErrorCode status = U_ZERO_ERROR;
    const auto formatted = icu::number::NumberFormatter::withLocale(icuLocale(locale))
                               .formatDecimal(digits.c_str(), status);
    if (U_FAILURE(status)) {
        return digits;
    }
    const auto text = utf8(formatted.toString(status));
    return U_FAILURE(status) || text.empty() ? digits : text;
}

// Minutes are not padded below an hour and hours never are: 59 gives 0:59, 3599 gives 59:59, 3600
// gives 1:00:00 and 3723 gives 1:02:03. Negative input gives 0:00.
std::string clockDurationText(std::int64_t seconds) {
    const std::int64_t s = seconds < 0 ? 0 : seconds;
    char text[64];
    if (s < 3600) {
        std::snprintf(text, sizeof text, "%" PRId64 ":%02" PRId64, s / 60, s % 60);
    } else {
        std::snprintf(text, sizeof text, "%" PRId64 ":%02" PRId64 ":%02" PRId64, s / 3600,
                      (s % 3600) / 60, s % 60);
    }
    return text;
}

std::string usageDurationText(double seconds, const foundation::LocalizationStore& localization) {
    // Rounding comes before the choice of units, so 59.6 seconds becomes 1 minute 0 seconds and
    // not 60 seconds. From an hour on, the remaining seconds are dropped: 3725 gives 1 hour 2
    // minutes.
    const std::uint64_t s = roundedSeconds(seconds);
    const auto count = [&](std::uint64_t value) {
        return formattedCount(value, localization.locale());
    };
    if (s >= 3600) {
        return localization.format("usage.duration.hours_minutes",
                                   {count(s / 3600), count((s % 3600) / 60)});
    }
    if (s >= 60) {
        return localization.format("usage.duration.minutes_seconds",
                                   {count(s / 60), count(s % 60)});
    }
    return localization.format("usage.duration.seconds", {count(s)});
}

std::string skeletonDateText(core::WallTime date, std::string_view skeleton,
                             std::string_view locale, std::string_view timeZone) {
    const icu::Locale where = icuLocale(locale);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::DateTimePatternGenerator> generator(
        icu::DateTimePatternGenerator::createInstance(where, status));
    if (U_FAILURE(status) || !generator) {
        return {};
    }
    // The skeleton only names the wanted fields; their order and separators come from the
    // language, so "Md" may put the day or the month first.
    const icu::UnicodeString pattern =
        generator->getBestPattern(icu::UnicodeString::fromUTF8(std::string(skeleton)), status);
    if (U_FAILURE(status)) {
        return {};
    }
    icu::SimpleDateFormat format(pattern, where, status);
    if (U_FAILURE(status)) {
        return {};
    }
    setTimeZone(format, timeZone);
    icu::UnicodeString text;
    format.format(udate(date), text);
    return utf8(text);
}

std::string dateTimeText(core::WallTime date, std::string_view locale, std::string_view timeZone) {
    std::unique_ptr<icu::DateFormat> format(icu::DateFormat::createDateTimeInstance(
        icu::DateFormat::kMedium, icu::DateFormat::kShort, icuLocale(locale)));
    if (!format) {
        return {};
    }
    // Must come before formatting, or the text would show the time of the default zone.
    setTimeZone(*format, timeZone);
    icu::UnicodeString text;
    format->format(udate(date), text);
    return utf8(text);
}

}  // namespace farvox::settings::UsageFormatting
