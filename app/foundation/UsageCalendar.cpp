/*
 * Answers questions about days, hours, weekdays and dates by driving one ICU calendar. The time
 * methods are const, yet they load their input into the object behind calendar_ and then read
 * fields or a result from it. A call therefore overwrites what the one before left there, and two
 * threads must not share an instance. toUDate and fromUDate convert between wall time and ICU's
 * milliseconds. Invalid setup throws from the constructor, while later ICU failures give a
 * fallback value or an empty optional.
 */
#include "app/foundation/UsageCalendar.h"

#include <unicode/calendar.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>

#include <cmath>
#include <stdexcept>

namespace farvox::foundation {

namespace {

UDate toUDate(core::WallTime time) {
    return static_cast<UDate>(std::chrono::duration_cast<std::chrono::duration<double, std::milli>>(
                                  time.time_since_epoch())
                                  .count());
}

std::optional<core::WallTime> fromUDate(UDate millis) {
    // Refused before the cast, because converting a double that the target integer cannot hold is
    // undefined. The limit lies about 285,000 years either side of the epoch.
    if (!std::isfinite(millis) || std::abs(millis) > 9.0e15) {
        return std::nullopt;
    }
    return core::WallTime{std::chrono::duration_cast<core::WallTime::duration>(
        std::chrono::duration<double, std::milli>(millis))};
}

}  // namespace

UsageCalendar::UsageCalendar(const std::string& timeZoneIdentifier,
                             const std::string& localeIdentifier, std::optional<int> firstWeekday) {
    auto zone = std::unique_ptr<icu::TimeZone>(
        icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(timeZoneIdentifier)));
    // ICU answers an unrecognised identifier with its "unknown" zone, not with null, so the
    // comparison is what catches a misspelt name.
    if (!zone || *zone == icu::TimeZone::getUnknown()) {
        throw std::invalid_argument("unknown time zone: " + timeZoneIdentifier);
    }
    icu::Locale locale(localeIdentifier.c_str());
    if (locale.isBogus()) {
        throw std::invalid_argument("unknown locale: " + localeIdentifier);
    }
    UErrorCode status = U_ZERO_ERROR;
    // The calendar adopts the zone, also when creation fails, so ownership is released here and
    // must not be kept.
    calendar_.reset(icu::Calendar::createInstance(zone.release(), locale, status));
    if (U_FAILURE(status) || !calendar_) {
        throw std::invalid_argument("no calendar for locale: " + localeIdentifier);
    }
    if (firstWeekday) {
        if (*firstWeekday < 1 || *firstWeekday > 7) {
            throw std::invalid_argument("first weekday out of range");
        }
        // ICU numbers weekdays from 1 for Sunday too, so the checked number converts directly: 2
        // is Monday.
        calendar_->setFirstDayOfWeek(static_cast<UCalendarDaysOfWeek>(*firstWeekday));
    }
    // A day whose midnight is skipped by a clock change starts at the first valid instant.
    calendar_->setSkippedWallTimeOption(UCAL_WALLTIME_NEXT_VALID);
}

UsageCalendar::UsageCalendar(std::unique_ptr<icu::Calendar> calendar)
    : calendar_(std::move(calendar)) {}

// ICU's default zone and locale apply here. The skipped-time option has to be set again because
// the private constructor takes the calendar as it is.
UsageCalendar UsageCalendar::current() {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Calendar> calendar(icu::Calendar::createInstance(status));
    if (U_FAILURE(status) || !calendar) {
        throw std::runtime_error("no calendar for the current locale");
    }
    calendar->setSkippedWallTimeOption(UCAL_WALLTIME_NEXT_VALID);
    return UsageCalendar(std::move(calendar));
}

// A deep copy, since sharing one ICU calendar would let two instances overwrite each other's time.
// No move operations are declared, so moving also copies and calendar_ stays non-null.
UsageCalendar::UsageCalendar(const UsageCalendar& other) : calendar_(other.calendar_->clone()) {}

UsageCalendar& UsageCalendar::operator=(const UsageCalendar& other) {
    if (this != &other) {
        calendar_.reset(other.calendar_->clone());
    }
    return *this;
}

// Defined here because the header only forward-declares icu::Calendar, and deleting it needs the
// full type.
UsageCalendar::~UsageCalendar() = default;

UsageCalendar::DayComponents UsageCalendar::dayComponents(core::WallTime time) const {
    UErrorCode status = U_ZERO_ERROR;
    // ICU calls do nothing once status holds a failure, so one check after the last call covers
    // the whole sequence.
    calendar_->setTime(toUDate(time), status);
    DayComponents components;
    components.year = calendar_->get(UCAL_YEAR, status);
    // ICU counts months from 0, while DayComponents counts from 1.
    components.month = calendar_->get(UCAL_MONTH, status) + 1;
    components.day = calendar_->get(UCAL_DATE, status);
    if (U_FAILURE(status)) {
        return {};
    }
    return components;
}

int UsageCalendar::hour(core::WallTime time) const {
    UErrorCode status = U_ZERO_ERROR;
    calendar_->setTime(toUDate(time), status);
    const int hour = calendar_->get(UCAL_HOUR_OF_DAY, status);
    // A failure reads as hour 0, which callers cannot tell from midnight.
    return U_SUCCESS(status) ? hour : 0;
}

int UsageCalendar::weekday(core::WallTime time) const {
    UErrorCode status = U_ZERO_ERROR;
    calendar_->setTime(toUDate(time), status);
    const int weekday = calendar_->get(UCAL_DAY_OF_WEEK, status);
    return U_SUCCESS(status) ? weekday : 1;
}

int UsageCalendar::firstWeekday() const {
    return calendar_->getFirstDayOfWeek();
}

std::optional<core::WallTime> UsageCalendar::startOfDay(core::WallTime time) const {
    UErrorCode status = U_ZERO_ERROR;
    calendar_->setTime(toUDate(time), status);
    const int era = calendar_->get(UCAL_ERA, status);
    const int year = calendar_->get(UCAL_YEAR, status);
    const int month = calendar_->get(UCAL_MONTH, status);
    const int day = calendar_->get(UCAL_DATE, status);
    if (U_FAILURE(status)) {
        return std::nullopt;
    }
    // Clearing also drops the milliseconds, which the set call below does not touch; otherwise
    // they would remain in the result. It drops the era as well, so that is put back for calendars
    // whose years restart with an era.
    calendar_->clear();
    calendar_->set(UCAL_ERA, era);
    calendar_->set(year, month, day, 0, 0, 0);
    const UDate start = calendar_->getTime(status);
    return U_SUCCESS(status) ? fromUDate(start) : std::nullopt;
}

// Takes months from 1. The calendar is lenient by default, so excess values roll over: 2024, 2, 30
// gives 1 March 2024 in the Gregorian calendar.
std::optional<core::WallTime> UsageCalendar::date(int year, int month, int day) const {
    UErrorCode status = U_ZERO_ERROR;
    calendar_->clear();
    calendar_->set(year, month - 1, day, 0, 0, 0);
    const UDate start = calendar_->getTime(status);
    return U_SUCCESS(status) ? fromUDate(start) : std::nullopt;
}

std::optional<core::WallTime> UsageCalendar::addingDays(core::WallTime time, int days) const {
    UErrorCode status = U_ZERO_ERROR;
    calendar_->setTime(toUDate(time), status);
    // Adding to the date field keeps the wall-clock time, where adding 24 hours would drift by an
    // hour over a clock change.
    calendar_->add(UCAL_DATE, days, status);
    const UDate result = calendar_->getTime(status);
    return U_SUCCESS(status) ? fromUDate(result) : std::nullopt;
}

std::string UsageCalendar::timeZoneIdentifier() const {
    icu::UnicodeString id;
    calendar_->getTimeZone().getID(id);
    std::string text;
    id.toUTF8String(text);
    return text;
}

std::string UsageCalendar::calendarIdentifier() const {
    return calendar_->getType();
}

}  // namespace farvox::foundation
