#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/foundation/RawValueJson.h"
#include "app/foundation/RemoteButton.h"
#include "app/foundation/UsageCalendar.h"
#include "app/foundation/UsageEventSource.h"
#include "platform/core/Clock.h"
#include "platform/core/Uuid.h"

namespace farvox::foundation {

enum class UsageStatisticsPeriod : std::uint8_t { today, thisWeek, total };

}  // namespace farvox::foundation

template <>
struct farvox::core::RawValueTable<farvox::foundation::UsageStatisticsPeriod> {
    using UsageStatisticsPeriod = foundation::UsageStatisticsPeriod;
    static constexpr std::array<std::pair<UsageStatisticsPeriod, std::string_view>, 3> entries{{
        {UsageStatisticsPeriod::today, "today"},
        {UsageStatisticsPeriod::thisWeek, "thisWeek"},
        {UsageStatisticsPeriod::total, "total"},
    }};
};

namespace farvox::foundation {

// Presses and voice time.
struct UsageStatistics {
    std::uint64_t buttonPressCount = 0;
    double voiceDuration = 0;
    friend bool operator==(const UsageStatistics&, const UsageStatistics&) = default;
};

// The figures of one day or one week, for a chart.
struct UsageStatisticsBucket {
    core::WallTime startDate;
    UsageStatistics statistics;
    friend bool operator==(const UsageStatisticsBucket&, const UsageStatisticsBucket&) = default;
};

// One entry of the ranking of long voice sessions.
struct VoiceSessionUsageRecord {
    core::Uuid id;
    std::optional<core::WallTime> startedAt;
    core::WallTime endedAt;
    double duration = 0;
    std::optional<UsageEventSource> source;
    friend bool operator==(const VoiceSessionUsageRecord&,
                           const VoiceSessionUsageRecord&) = default;
};

// The breakdown of one day.
struct DailyUsageMetadata {
    std::int64_t schemaVersion = 0;
    std::optional<core::WallTime> firstActivityAt;
    std::optional<core::WallTime> lastActivityAt;
    std::map<std::string, std::uint64_t> buttonPressCountBySource;
    std::map<std::string, std::uint64_t> buttonPressCountByControl;
    std::map<std::int64_t, std::uint64_t> buttonPressCountByHour;
    std::uint64_t voiceSessionCount = 0;
    std::map<std::string, std::uint64_t> voiceSessionCountBySource;
    std::map<std::int64_t, std::uint64_t> voiceSessionCountByEndHour;
    std::map<std::string, double> voiceDurationBySource;
    std::map<std::int64_t, double> voiceDurationByEndHour;
    double longestVoiceSessionDuration = 0;
    std::map<std::string, double> longestVoiceSessionDurationBySource;
    std::set<std::string> timeZoneIdentifiers;
    std::set<std::string> calendarIdentifiers;

    // Widens the day's activity range to [min(start, end), max(start, end)] and notes the
    // calendar's time zone and calendar system; sets the schema version to 1.
    void recordActivity(core::WallTime start, core::WallTime end, const UsageCalendar& calendar);

    friend bool operator==(const DailyUsageMetadata&, const DailyUsageMetadata&) = default;
};

// The figures of one local day.
struct DailyUsageStatistics {
    std::uint64_t buttonPressCount = 0;
    double voiceDuration = 0;
    DailyUsageMetadata metadata;
    friend bool operator==(const DailyUsageStatistics&, const DailyUsageStatistics&) = default;
};

using DailyStatisticsMap = std::map<std::string, DailyUsageStatistics>;

// What a press was made with: a remote button or the voice key.
struct UsageControl {
    std::optional<RemoteButton> button;  // none: the voice key

    static UsageControl voiceKey() { return {}; }
    static UsageControl of(RemoteButton button) { return {button}; }
    // "voice", or "button." followed by the button's raw value.
    std::string key() const;
    friend bool operator==(const UsageControl&, const UsageControl&) = default;
};

// "%04d-%02d-%02d" of the date's year, month and day in the calendar.
std::string usageDayKey(core::WallTime date, const UsageCalendar& calendar);
// The start of the day a day key names, when the key splits at "-" into exactly three
// decimal integers (empty and non-numeric pieces dropped).
std::optional<core::WallTime> usageDate(std::string_view dayKey, const UsageCalendar& calendar);
// The week that contains the date: [start, end), the start on the calendar's first weekday.
std::optional<std::pair<core::WallTime, core::WallTime>> usageWeekInterval(
    core::WallTime date, const UsageCalendar& calendar);
// Positive finite durations only, longest first (equal durations: later end first, then input
// order), at most ten.
std::vector<VoiceSessionUsageRecord> normalizedVoiceSessionRanking(
    std::vector<VoiceSessionUsageRecord> records);

// Counts saturate at the largest unsigned 64-bit value.
std::uint64_t addingCounts(std::uint64_t a, std::uint64_t b);
// Negative and NaN operands count as 0; an infinite or NaN sum is the largest finite double.
double addingDurations(double a, double b);

void to_json(core::Json& json, const VoiceSessionUsageRecord& record);
void from_json(const core::Json& json, VoiceSessionUsageRecord& record);
void to_json(core::Json& json, const DailyUsageMetadata& metadata);
void from_json(const core::Json& json, DailyUsageMetadata& metadata);
void to_json(core::Json& json, const DailyUsageStatistics& statistics);
void from_json(const core::Json& json, DailyUsageStatistics& statistics);

}  // namespace farvox::foundation
