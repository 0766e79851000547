#include "app/history/view/HistoryFormatting.h"

#include <unicode/datefmt.h>
#include <unicode/gregocal.h>
#include <unicode/numberformatter.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <cmath>
#include <memory>

namespace farvox::history::view {

namespace {

icu::Locale icuLocale(const std::string& locale) {
    UErrorCode status = U_ZERO_ERROR;
    auto result = icu::Locale::forLanguageTag(locale, status);
    return U_FAILURE(status) ? icu::Locale::getRoot() : result;
}

// The time zone of that identifier; none for an empty or unknown one.
std::unique_ptr<icu::TimeZone> knownTimeZone(const std::string& identifier) {
    if (identifier.empty()) {
        return nullptr;
    }
    std::unique_ptr<icu::TimeZone> zone(
        icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(identifier)));
    if (!zone || *zone == icu::TimeZone::getUnknown()) {
        return nullptr;
    }
    return zone;
}

std::string utf8(const icu::UnicodeString& text) {
    std::string result;
    text.toUTF8String(result);
    return result;
}

// Seconds between the Unix epoch and the reference date 2001-01-01.
constexpr double kReferenceDateUnixSeconds = 978'307'200;

}  // namespace

std::string formattedCount(std::int64_t count, const std::string& locale) {
    UErrorCode status = U_ZERO_ERROR;
    const auto text = icu::number::NumberFormatter::withLocale(icuLocale(locale))
                          .formatInt(count, status)
                          .toString(status);
    if (U_FAILURE(status) || text.isEmpty()) {
        return std::to_string(count);
    }
    return utf8(text);
}

std::string dayTitle(const std::string& dayKey, const std::optional<std::string>& timeZone,
                     const std::string& locale) {
    if (!timeZone) {
        return dayKey;
    }
    const auto zone = knownTimeZone(*timeZone);
    if (!zone) {
        return dayKey;
    }
    UErrorCode status = U_ZERO_ERROR;
    icu::SimpleDateFormat parser(icu::UnicodeString("yyyy-MM-dd"), icu::Locale("en_US_POSIX"),
                                 status);
    if (U_FAILURE(status)) {
        return dayKey;
    }
    parser.adoptCalendar(
        new icu::GregorianCalendar(zone->clone(), icu::Locale("en_US_POSIX"), status));
    parser.setLenient(false);
    icu::ParsePosition position(0);
    const auto key = icu::UnicodeString::fromUTF8(dayKey);
    const UDate date = parser.parse(key, position);
    if (U_FAILURE(status) || position.getErrorIndex() >= 0 || position.getIndex() != key.length()) {
        return dayKey;
    }
    std::unique_ptr<icu::DateFormat> formatter(
        icu::DateFormat::createDateInstance(icu::DateFormat::kLong, icuLocale(locale)));
    if (!formatter) {
        return dayKey;
    }
    formatter->setTimeZone(*zone);
    icu::UnicodeString text;
    formatter->format(date, text);
    return utf8(text);
}

std::string timeText(double endedAt, const std::string& timeZone, const std::string& locale) {
    std::unique_ptr<icu::DateFormat> formatter(
        icu::DateFormat::createTimeInstance(icu::DateFormat::kShort, icuLocale(locale)));
    if (!formatter) {
        return {};
    }
    if (const auto zone = knownTimeZone(timeZone)) {
        formatter->setTimeZone(*zone);
    } else {
        std::unique_ptr<icu::TimeZone> fallback(icu::TimeZone::createDefault());
        formatter->setTimeZone(*fallback);
    }
    icu::UnicodeString text;
    formatter->format((endedAt + kReferenceDateUnixSeconds) * 1000.0, text);
    return utf8(text);
}

std::int64_t wholeSeconds(std::int64_t milliseconds) {
    return std::llround(double(milliseconds) / 1000.0);
}

}  // namespace farvox::history::view
