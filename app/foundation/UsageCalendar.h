#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/core/Clock.h"

#include <unicode/uversion.h>

U_NAMESPACE_BEGIN
class Calendar;
U_NAMESPACE_END

namespace farvox::foundation {

// The user's calendar as the usage statistics need it: its calendar system, time zone and
// first weekday, the start of a day, weekday and hour numbers and day arithmetic (over a
// daylight-saving change a day is not 24 hours). Backed by ICU; use one instance from one
// thread at a time.
class UsageCalendar {
  public:
    struct DayComponents {
        int year = 0;
        int month = 0;
        int day = 0;
        friend bool operator==(const DayComponents&, const DayComponents&) = default;
    };

    // The calendar of `localeIdentifier` (its calendar system and first weekday, e.g. "de_DE"
    // starts weeks on Monday, "en_US" on Sunday) in the time zone `timeZoneIdentifier`
    // ("Europe/Berlin"). `firstWeekday` (1 Sunday ... 7 Saturday) overrides the locale's.
    // Throws std::invalid_argument for a time zone or locale ICU does not know.
    UsageCalendar(const std::string& timeZoneIdentifier, const std::string& localeIdentifier,
                  std::optional<int> firstWeekday = std::nullopt);
    // The user's calendar: the system's time zone and locale.
    static UsageCalendar current();

    UsageCalendar(const UsageCalendar& other);
    UsageCalendar& operator=(const UsageCalendar& other);
    ~UsageCalendar();

    DayComponents dayComponents(core::WallTime time) const;
    // 0 ... 23.
    int hour(core::WallTime time) const;
    // 1 (Sunday) ... 7 (Saturday).
    int weekday(core::WallTime time) const;
    int firstWeekday() const;
    // The first instant of the day that contains `time`.
    std::optional<core::WallTime> startOfDay(core::WallTime time) const;
    // The first instant of the given day.
    std::optional<core::WallTime> date(int year, int month, int day) const;
    // The same wall-clock time `days` calendar days later (earlier when negative).
    std::optional<core::WallTime> addingDays(core::WallTime time, int days) const;

    // "Europe/Berlin".
    std::string timeZoneIdentifier() const;
    // The calendar system's own name ("gregorian").
    std::string calendarIdentifier() const;

  private:
    explicit UsageCalendar(std::unique_ptr<icu::Calendar> calendar);
    std::unique_ptr<icu::Calendar> calendar_;
};

}  // namespace farvox::foundation
