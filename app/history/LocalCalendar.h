#pragma once

#include <string>

#include "platform/core/Clock.h"

namespace farvox::history {

// The Gregorian calendar of one time zone, named by its IANA identifier ("Europe/Berlin").
struct LocalCalendar {
    std::string timeZoneIdentifier;

    // The calendar of the user's current time zone (TZ, else the system's zone).
    static LocalCalendar current();

    friend bool operator==(const LocalCalendar&, const LocalCalendar&) = default;
};

struct LocalDate {
    int year = 0;
    int month = 0;
    int day = 0;
    friend bool operator==(const LocalDate&, const LocalDate&) = default;
};

// Year, month and day of `time` in the calendar's time zone. An unknown identifier counts as UTC.
LocalDate localDate(core::WallTime time, const LocalCalendar& calendar);

// "%04d-%02d-%02d" of the local date: 7 March 2025 gives "2025-03-07".
std::string makeLocalDateKey(core::WallTime time, const LocalCalendar& calendar);

}  // namespace farvox::history
