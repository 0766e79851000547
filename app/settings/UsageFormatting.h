#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "app/foundation/LocalizationStore.h"
#include "platform/core/Clock.h"

// How the statistics page writes its numbers, durations and dates, in the interface locale
// ("en", "zh-Hans") and the calendar's time zone ("Europe/Berlin").
namespace farvox::settings::UsageFormatting {

// The count with the locale's grouping ("1,234,567"); the plain digits when the locale data
// gives nothing.
std::string formattedCount(std::uint64_t count, std::string_view locale);
// "m:ss" below an hour, else "h:mm:ss" with no day unit (90000 → "25:00:00"); never negative.
std::string clockDurationText(std::int64_t seconds);
// The total card's duration: rounded to whole seconds (halves away from zero, negatives as 0);
// hours and minutes from an hour on, minutes and seconds from a minute on, else seconds; the
// numbers grouped as formattedCount writes them.
std::string usageDurationText(double seconds, const foundation::LocalizationStore& localization);
// The date written from a pattern skeleton ("EEE" a short weekday, "Md" month and day) as the
// locale lays it out.
std::string skeletonDateText(core::WallTime date, std::string_view skeleton,
                             std::string_view locale, std::string_view timeZone);
// The date with the medium date style and the short time style.
std::string dateTimeText(core::WallTime date, std::string_view locale, std::string_view timeZone);

}  // namespace farvox::settings::UsageFormatting
