/*
 * Turns a point in time into a calendar day of a given time zone, with ICU doing the zone
 * arithmetic. current() picks the zone, localDate computes the day and makeLocalDateKey prints it,
 * so one instant can give different keys in two calendars.
 */
#include "app/history/LocalCalendar.h"

#include <unicode/calendar.h>
#include <unicode/gregocal.h>
#include <unicode/timezone.h>

#include <cstdio>
#include <memory>

namespace farvox::history {

LocalCalendar LocalCalendar::current() {
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::detectHostTimeZone());
    icu::UnicodeString id;
    if (zone) {
        zone->getID(id);
    }
    std::string identifier;
    id.toUTF8String(identifier);
    // No zone, or ICU's name for one it cannot identify, becomes UTC, so the identifier is never
    // empty.
    if (identifier.empty() || identifier == "Etc/Unknown") {
        identifier = "UTC";
    }
    return LocalCalendar{identifier};
}

LocalDate localDate(core::WallTime time, const LocalCalendar& calendar) {
    icu::TimeZone* zone =
        icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(calendar.timeZoneIdentifier));
    UErrorCode status = U_ZERO_ERROR;
    // The calendar adopts the zone.
    icu::GregorianCalendar gregorian(zone, status);
    const auto millis = std::chrono::duration_cast<std::chrono::duration<double, std::milli>>(
        time.time_since_epoch());
    gregorian.setTime(millis.count(), status);
    LocalDate date;
    date.year = gregorian.get(UCAL_EXTENDED_YEAR, status);
    // ICU counts months from 0: March arrives as 2 and is stored as 3.
    date.month = gregorian.get(UCAL_MONTH, status) + 1;
    date.day = gregorian.get(UCAL_DATE, status);
    return date;
}

std::string makeLocalDateKey(core::WallTime time, const LocalCalendar& calendar) {
    const LocalDate date = localDate(time, calendar);
    char buffer[48];
    // Three ints of at most 11 characters, two hyphens and the end mark need 36 bytes, so the
    // buffer never cuts a key.
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", date.year, date.month, date.day);
    return buffer;
}

}  // namespace farvox::history
