#pragma once

#include <string>
#include <vector>

#include "app/foundation/LocalizationStore.h"
#include "app/foundation/UsageCalendar.h"
#include "app/foundation/UsageStatisticsStore.h"
#include "app/ui/UsageChartPoint.h"
#include "platform/core/Clock.h"

// What the statistics page shows, built afresh from the stored figures on every draw: the bars
// of the last seven days and of the last seven weeks, the totals and the ranking rows.
namespace farvox::settings::StatisticsPresentation {

// The bars of the last seven days, today last, labelled with the short weekday.
std::vector<ui::UsageChartPoint> lastSevenDaysChartPoints(
    const foundation::UsageStatisticsStore& statistics, core::WallTime now,
    const foundation::UsageCalendar& calendar, const foundation::LocalizationStore& localization);
// The bars of the last seven weeks, this week last, labelled with month and day; an "earlier"
// bar first when anything was used before them. The duration texts add up to the rounded total.
std::vector<ui::UsageChartPoint> weeklyHistoryChartPoints(
    const foundation::UsageStatisticsStore& statistics, core::WallTime now,
    const foundation::UsageCalendar& calendar, const foundation::LocalizationStore& localization);

// The two texts of the total cards.
struct Totals {
    std::string buttonPressCount;
    std::string voiceDuration;
    friend bool operator==(const Totals&, const Totals&) = default;
};
Totals totals(const foundation::UsageStatisticsStore& statistics, core::WallTime now,
              const foundation::UsageCalendar& calendar,
              const foundation::LocalizationStore& localization);

// One row of the ranking of the longest voice sessions.
struct RankingRow {
    std::string rank;          // "#1"
    std::string duration;      // "1:02:03"
    std::string endedAt;       // medium date, short time
    bool highlighted = false;  // the first three
    friend bool operator==(const RankingRow&, const RankingRow&) = default;
};
std::vector<RankingRow> rankingRows(const std::vector<foundation::VoiceSessionUsageRecord>& ranking,
                                    const foundation::UsageCalendar& calendar,
                                    const foundation::LocalizationStore& localization);

}  // namespace farvox::settings::StatisticsPresentation
