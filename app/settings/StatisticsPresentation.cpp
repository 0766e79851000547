/*
 * Turns the stored usage figures into what the statistics page draws: chart points, total texts
 * and ranking rows. Nothing is kept between calls; the store, the time, the calendar and the
 * language all come in as arguments. The store does the grouping into days and weeks, and the
 * functions here add labels, clamp durations and format numbers. Dates are written in the
 * calendar's time zone, so that the labels match the buckets it was used to make.
 */
#include "app/settings/StatisticsPresentation.h"

#include "app/settings/UsageFormatting.h"
#include "app/ui/UsageCounts.h"

namespace farvox::settings::StatisticsPresentation {

namespace {

// The comparison is also false for not-a-number, so that becomes 0 as well and cannot spoil a sum
// or a bar's height.
double nonNegative(double seconds) {
    return seconds > 0 ? seconds : 0;
}

// The bar's height takes the exact duration, while its text takes seconds the caller has already
// rounded. They come separately because the days round each bar by itself and the weeks round
// their bars together.
ui::UsageChartPoint point(core::WallTime date, std::string label,
                          const foundation::UsageStatistics& statistics,
                          std::int64_t roundedSeconds, const std::string& locale) {
    return {date,
            std::move(label),
            static_cast<double>(statistics.buttonPressCount),
            UsageFormatting::formattedCount(statistics.buttonPressCount, locale),
            nonNegative(statistics.voiceDuration),
            UsageFormatting::clockDurationText(roundedSeconds)};
}

}  // namespace

std::vector<ui::UsageChartPoint> lastSevenDaysChartPoints(
    const foundation::UsageStatisticsStore& statistics, core::WallTime now,
    const foundation::UsageCalendar& calendar, const foundation::LocalizationStore& localization) {
    const auto& locale = localization.locale();
    const auto zone = calendar.timeZoneIdentifier();
    std::vector<ui::UsageChartPoint> points;
    for (const auto& bucket : statistics.dailyUsageStatistics(7, now, calendar)) {
        points.push_back(point(
            bucket.startDate,
            UsageFormatting::skeletonDateText(bucket.startDate, "EEE", locale, zone),
            bucket.statistics, ui::clampedRoundedCount(bucket.statistics.voiceDuration), locale));
    }
    return points;
}

std::vector<ui::UsageChartPoint> weeklyHistoryChartPoints(
    const foundation::UsageStatisticsStore& statistics, core::WallTime now,
    const foundation::UsageCalendar& calendar, const foundation::LocalizationStore& localization) {
    const auto& locale = localization.locale();
    const auto zone = calendar.timeZoneIdentifier();
    const auto [earlier, weeks] = statistics.usageStatisticsBuckets(7, now, calendar);

    struct Bar {
        core::WallTime date;
        std::string label;
        foundation::UsageStatistics statistics;
    };
    std::vector<Bar> bars;
    // The bar for earlier use appears only if there is something in it, so the result has seven or
    // eight points when the store returns seven weeks.
    if (earlier.buttonPressCount > 0 || earlier.voiceDuration > 0) {
        // The distant past stands for everything before the shown weeks.
        bars.push_back(
            {core::WallTime::min(), localization.string("statistics.chart.earlier"), earlier});
    }
    for (const auto& week : weeks) {
        bars.push_back({week.startDate,
                        UsageFormatting::skeletonDateText(week.startDate, "Md", locale, zone),
                        week.statistics});
    }
    // Rounding each bar alone could make the texts disagree with the total. Three bars of 0.4
    // seconds would each read 0:00 although their sum, 1.2, rounds to 1; shared out by largest
    // remainder, one of them reads 0:01. The total is summed from the clamped values so that it
    // matches the parts.
    std::vector<double> durations;
    double total = 0;
    for (const auto& bar : bars) {
        durations.push_back(nonNegative(bar.statistics.voiceDuration));
        total += durations.back();
    }
    const auto seconds = ui::largestRemainderCounts(durations, total);
    std::vector<ui::UsageChartPoint> points;
    // bars, durations and seconds run in the same order with one entry per bar, so one index
    // serves them together. An entry skipped in one list would shift the texts to the wrong bars.
    for (std::size_t i = 0; i < bars.size(); ++i) {
        points.push_back(
            point(bars[i].date, bars[i].label, bars[i].statistics, seconds[i], locale));
    }
    return points;
}

Totals totals(const foundation::UsageStatisticsStore& statistics, core::WallTime now,
              const foundation::UsageCalendar& calendar,
              const foundation::LocalizationStore& localization) {
    const auto total =
        statistics.usageStatistics(foundation::UsageStatisticsPeriod::total, now, calendar);
    return {UsageFormatting::formattedCount(total.buttonPressCount, localization.locale()),
            UsageFormatting::usageDurationText(total.voiceDuration, localization)};
}

// Keeps the order of the given ranking and does not sort: the rank is simply the position plus
// one, so equal durations still get different ranks. With three sessions or fewer, each row is
// highlighted.
std::vector<RankingRow> rankingRows(const std::vector<foundation::VoiceSessionUsageRecord>& ranking,
                                    const foundation::UsageCalendar& calendar,
                                    const foundation::LocalizationStore& localization) {
    std::vector<RankingRow> rows;
    const auto zone = calendar.timeZoneIdentifier();
    for (std::size_t i = 0; i < ranking.size(); ++i) {
        rows.push_back(
            {localization.format("#%lld", {std::to_string(i + 1)}),
             UsageFormatting::clockDurationText(ui::clampedRoundedCount(ranking[i].duration)),
             UsageFormatting::dateTimeText(ranking[i].endedAt, localization.locale(), zone),
             i < 3});
    }
    return rows;
}

}  // namespace farvox::settings::StatisticsPresentation
