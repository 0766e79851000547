// The statistics page rebuilds its figures on every draw from the stored days: the seven daily
// bars, the seven weekly bars (with the earlier bar), the totals and the ranking rows, over a
// stored history of 1,000 days.
//
//   build/release/bench/app_settings_bench

#include <benchmark/benchmark.h>

#include "app/foundation/AppSettings.h"
#include "app/foundation/LocalizationStore.h"
#include "app/settings/StatisticsPresentation.h"
#include "platform/core/ManualScheduler.h"
#include "platform/core/Uuid.h"

namespace {

using namespace farvox;
using foundation::UsageCalendar;
namespace presentation = settings::StatisticsPresentation;

// Builds a stored usage history in memory and times the functions that turn it into the page's
// figures, each alone and then all together. Each benchmark makes its own History outside the
// timed loop, with the day count from its argument, and then only reads from it. The calendar is
// made once, on first use, and shared by the setup and the measured calls, so the days are stored
// under the same keys they are looked up by. Its fixed zone and locale keep the figures
// independent of the machine.
const UsageCalendar& calendar() {
    static const UsageCalendar berlin("Europe/Berlin", "de_DE");
    return berlin;
}

// Members are initialised in the order they are declared: the settings need the defaults and the
// clock, and the localization needs the settings, so the order must stay.
struct History {
    foundation::MemoryUserDefaults defaults;
    core::ManualScheduler clock;
    foundation::AppSettings settings{defaults, clock};
    foundation::LocalizationStore localization{settings, foundation::StringTableBundle::builtIn(),
                                               [] { return std::vector<std::string>{"en"}; }};

    // `dayCount` used days ending yesterday and a full ranking.
    explicit History(int dayCount) {
        const auto today = *calendar().startOfDay(clock.now());
        foundation::DailyStatisticsMap days;
        // Runs from the oldest day down to yesterday, so today has no entry; a count of 0 leaves
        // the map empty.
        for (int n = dayCount; n >= 1; --n) {
            // Steps by calendar days and not by 24 hours, because a Berlin day has 23 or 25 hours
            // when the clocks change.
            const auto day = *calendar().addingDays(today, -n);
            auto& entry = days[foundation::usageDayKey(day, calendar())];
            // The remainders vary the values from day to day: n = 1000 gives 46 presses and 105.5
            // of voice, n = 1 gives 41 and 96.5.
            entry.buttonPressCount = 40 + static_cast<std::uint64_t>(n % 7);
            entry.voiceDuration = 95.5 + n % 11;
        }
        settings.setDailyStatistics(std::move(days));
        std::vector<foundation::VoiceSessionUsageRecord> ranking;
        for (int i = 0; i < 10; ++i) {
            // Durations fall from 3600 to 3532.5 over the ten entries, so the list is already
            // ordered from longest to shortest.
            ranking.push_back({core::Uuid::random(), std::nullopt,
                               today - std::chrono::hours(24 * i), 3600.0 - i * 7.5, std::nullopt});
        }
        settings.setVoiceSessionRanking(std::move(ranking));
        localization.setLanguage(foundation::AppLanguage::english);
    }
};

void BM_DailyPoints(benchmark::State& state) {
    History history(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(presentation::lastSevenDaysChartPoints(
            history.settings, history.clock.now(), calendar(), history.localization));
    }
}
BENCHMARK(BM_DailyPoints)->Arg(1000);

void BM_WeeklyPoints(benchmark::State& state) {
    History history(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(presentation::weeklyHistoryChartPoints(
            history.settings, history.clock.now(), calendar(), history.localization));
    }
}
BENCHMARK(BM_WeeklyPoints)->Arg(1000);

void BM_Totals(benchmark::State& state) {
    History history(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(presentation::totals(history.settings, history.clock.now(),
                                                      calendar(), history.localization));
    }
}
BENCHMARK(BM_Totals)->Arg(1000);

void BM_Ranking(benchmark::State& state) {
    History history(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        // The rows depend on the ranking alone, so the 1,000 days enlarge the setup here and not
        // the rows.
        benchmark::DoNotOptimize(presentation::rankingRows(history.settings.voiceSessionRanking(),
                                                           calendar(), history.localization));
    }
}
BENCHMARK(BM_Ranking)->Arg(1000);

// Everything one draw of each period rebuilds.
void BM_OneDrawOfEachPeriod(benchmark::State& state) {
    History history(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        // One reading of the clock serves both charts and the totals, so they describe the same
        // moment; the ranking takes no time.
        const auto now = history.clock.now();
        benchmark::DoNotOptimize(presentation::lastSevenDaysChartPoints(
            history.settings, now, calendar(), history.localization));
        benchmark::DoNotOptimize(presentation::weeklyHistoryChartPoints(
            history.settings, now, calendar(), history.localization));
        benchmark::DoNotOptimize(
            presentation::totals(history.settings, now, calendar(), history.localization));
        benchmark::DoNotOptimize(presentation::rankingRows(history.settings.voiceSessionRanking(),
                                                           calendar(), history.localization));
    }
}
BENCHMARK(BM_OneDrawOfEachPeriod)->Arg(1000);

}  // namespace

BENCHMARK_MAIN();
