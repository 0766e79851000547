/*
 * Turns a point in time into a medium date with a short time through ICU, in the language of the
 * given tag, or in English when ICU rejects the tag.
 */
#include "app/agentaccess/AgentAccessFormatting.h"

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <memory>

namespace farvox::agentaccess {

std::string creationDateText(core::WallTime date, const std::string& locale,
                             const std::optional<std::string>& timeZone) {
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale icuLocale = icu::Locale::forLanguageTag(locale.c_str(), status);
    if (U_FAILURE(status)) {
        icuLocale = icu::Locale::getEnglish();
    }
    std::unique_ptr<icu::DateFormat> format(icu::DateFormat::createDateTimeInstance(
        icu::DateFormat::kMedium, icu::DateFormat::kShort, icuLocale));
    if (!format) {
        return {};
    }
    if (timeZone) {
        std::unique_ptr<icu::TimeZone> zone(
            icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(*timeZone)));
        // ICU answers a zone name it does not know with its "unknown" zone, which acts as GMT.
        // Skipping it leaves the formatter on ICU's default zone, as when no zone is given.
        if (*zone != icu::TimeZone::getUnknown()) {
            format->setTimeZone(*zone);
        }
    }
    // A UDate counts milliseconds since 1970.
    const auto milliseconds =
        std::chrono::duration_cast<std::chrono::milliseconds>(date.time_since_epoch()).count();
    icu::UnicodeString text;
    format->format(static_cast<UDate>(milliseconds), text);
    std::string result;
    text.toUTF8String(result);
    return result;
}

}  // namespace farvox::agentaccess
