#pragma once

#include <optional>
#include <utility>
#include <vector>

#include "app/foundation/UsageCalendar.h"
#include "app/foundation/UsageEventSource.h"
#include "app/foundation/UsageStatistics.h"
#include "platform/core/Clock.h"

namespace farvox::foundation {

// The usage statistics: every button press and voice session counted in the total and on its
// day of the given calendar, and the figures of days, weeks and the total read back.
class UsageStatisticsStore {
  public:
    virtual ~UsageStatisticsStore() = default;

    virtual void recordButtonPress(UsageControl control, UsageEventSource source, core::WallTime at,
                                   const UsageCalendar& calendar) = 0;
    // A duration that is not a positive finite number records nothing.
    virtual void recordVoiceSession(std::optional<core::WallTime> startedAt, core::WallTime endedAt,
                                    double duration, UsageEventSource source,
                                    const UsageCalendar& calendar) = 0;
    virtual UsageStatistics usageStatistics(UsageStatisticsPeriod period, core::WallTime now,
                                            const UsageCalendar& calendar) const = 0;
    // One bucket per day, the last one the day of `endingAt`.
    virtual std::vector<UsageStatisticsBucket> dailyUsageStatistics(
        int dayCount, core::WallTime endingAt, const UsageCalendar& calendar) const = 0;
    // The sum of the days before the first bucket, and one bucket per week, the last one the
    // week of `endingAt`.
    virtual std::pair<UsageStatistics, std::vector<UsageStatisticsBucket>> usageStatisticsBuckets(
        int weekCount, core::WallTime endingAt, const UsageCalendar& calendar) const = 0;
};

}  // namespace farvox::foundation
