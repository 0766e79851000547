/*
 * Turns counts, day keys, instants and durations into display text, mostly through ICU. Locale and
 * time zone identifiers are resolved first, each with a fallback for unusable input, and the
 * costly date formatters are then fetched from a per-thread cache. Failures surface as plainer
 * text, not as errors: raw digits, the unchanged day key or an empty time.
 */
#include "app/history/view/HistoryFormatting.h"

#include <unicode/datefmt.h>
#include <unicode/gregocal.h>
#include <unicode/numberformatter.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <cmath>
#include <map>
#include <memory>

namespace farvox::history::view {

namespace {

// A tag that ICU rejects gives the root locale, so callers still get neutral formatting.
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
    // ICU answers an unknown identifier with a special zone that behaves like GMT, not with null;
    // without this comparison a misspelt zone would show GMT times.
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

// 1234567 becomes "1,234,567" for "en".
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

namespace {

// Making an ICU formatter costs far more than using one, and a list has many rows of a few time
// zones: the formatters are kept per locale and time zone (the section lives on the main
// thread; each thread has its own).
template <typename Make>
icu::DateFormat* cachedFormatter(const std::string& key, Make make) {
    thread_local std::map<std::string, std::unique_ptr<icu::DateFormat>> formatters;
    auto& slot = formatters[key];
    // A failed make leaves the slot null, so the next call with that key tries again.
    if (!slot) {
        slot = make();
    }
    return slot.get();
}

}  // namespace

std::string dayTitle(const std::string& dayKey, const std::optional<std::string>& timeZone,
                     const std::string& locale) {
    if (!timeZone) {
        return dayKey;
    }
    const auto zone = knownTimeZone(*timeZone);
    if (!zone) {
        return dayKey;
    }
    // Parser and formatter use the same zone: the key is read as midnight there and written back
    // as the same day. With different zones the title could slip to a neighbouring day.
    auto* parser = cachedFormatter("parse|" + *timeZone, [&]() -> std::unique_ptr<icu::DateFormat> {
        UErrorCode status = U_ZERO_ERROR;
        const icu::Locale posix("en_US_POSIX");
        auto made = std::make_unique<icu::SimpleDateFormat>(icu::UnicodeString("yyyy-MM-dd"), posix,
                                                            status);
        if (U_FAILURE(status)) {
            return nullptr;
        }
        // The calendar takes ownership of the zone it is given, hence the clone; `zone` still
        // serves the formatter below.
        made->adoptCalendar(new icu::GregorianCalendar(zone->clone(), posix, status));
        // Lenient parsing would roll "2024-02-30" over to 1 March; strict parsing reports an error
        // and the key is shown instead.
        made->setLenient(false);
        return U_FAILURE(status) ? nullptr : std::move(made);
    });
    auto* formatter = cachedFormatter(
        "day|" + locale + "|" + *timeZone, [&]() -> std::unique_ptr<icu::DateFormat> {
            std::unique_ptr<icu::DateFormat> made(
                icu::DateFormat::createDateInstance(icu::DateFormat::kLong, icuLocale(locale)));
            if (made) {
                made->setTimeZone(*zone);
            }
            return made;
        });
    if (!parser || !formatter) {
        return dayKey;
    }
    icu::ParsePosition position(0);
    const auto key = icu::UnicodeString::fromUTF8(dayKey);
    const UDate date = parser->parse(key, position);
    // The parser stops quietly at trailing text: "2024-03-05x" parses up to index 10 of 11, so the
    // end position is compared as well.
    if (position.getErrorIndex() >= 0 || position.getIndex() != key.length()) {
        return dayKey;
    }
    icu::UnicodeString text;
    formatter->format(date, text);
    return utf8(text);
}

std::string timeText(double endedAt, const std::string& timeZone, const std::string& locale) {
    auto zone = knownTimeZone(timeZone);
    // Unknown identifiers share the default time zone's formatter.
    const std::string zoneKey = zone ? timeZone : std::string();
    auto* formatter = cachedFormatter(
        "time|" + locale + "|" + zoneKey, [&]() -> std::unique_ptr<icu::DateFormat> {
            std::unique_ptr<icu::DateFormat> made(
                icu::DateFormat::createTimeInstance(icu::DateFormat::kShort, icuLocale(locale)));
            if (made) {
                if (!zone) {
                    zone.reset(icu::TimeZone::createDefault());
                }
                made->setTimeZone(*zone);
            }
            return made;
        });
    if (!formatter) {
        return {};
    }
    icu::UnicodeString text;
    // ICU counts milliseconds from the Unix epoch: an endedAt of 0 becomes 978307200000, midnight
    // UTC on 1 January 2001.
    formatter->format((endedAt + kReferenceDateUnixSeconds) * 1000.0, text);
    return utf8(text);
}

// 1499 gives 1, 1500 gives 2 and -1500 gives -2.
std::int64_t wholeSeconds(std::int64_t milliseconds) {
    return std::llround(double(milliseconds) / 1000.0);
}

}  // namespace farvox::history::view
