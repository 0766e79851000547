// One button press recorded into the usage statistics with a long stored history.
//
// Every press assigns the whole day map, which is written as one document under one key, so
// the bytes written grow with the history. What must not grow is the encoding work: only the
// day that changed is encoded again; the other days' texts are reused.
//
//   build/release/bench/app_foundation_settings_bench

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>

#include "app/foundation/AppSettings.h"
#include "app/foundation/FileUserDefaults.h"
#include "platform/core/Json.h"
#include "platform/core/ManualScheduler.h"
#include "platform/core/MemoryLogger.h"
#include "platform/core/SerialQueue.h"
#include "platform/testsupport/ScratchFolder.h"

namespace {

using namespace farvox;
using foundation::AppSettings;
using foundation::UsageCalendar;
using foundation::UsageControl;
using foundation::UsageEventSource;

const UsageCalendar& calendar() {
    static const UsageCalendar berlin("Europe/Berlin", "de_DE");
    return berlin;
}

// A history of `dayCount` used days ending the day before `today`, each with a few presses
// from two sources over several hours and one voice session.
void fillHistory(AppSettings& settings, int dayCount, core::WallTime today) {
    foundation::DailyStatisticsMap days;
    for (int n = dayCount; n >= 1; --n) {
        const auto day = *calendar().addingDays(today, -n);
        const auto key = foundation::usageDayKey(day, calendar());
        auto& entry = days[key];
        entry.buttonPressCount = 40;
        entry.voiceDuration = 95.5;
        auto& m = entry.metadata;
        m.schemaVersion = 1;
        m.firstActivityAt = day;
        m.lastActivityAt = day + std::chrono::hours(9);
        m.buttonPressCountBySource = {{"bluetooth_remote", 30}, {"nearby_phone", 10}};
        m.buttonPressCountByControl = {
            {"button.ok", 12}, {"button.up", 9}, {"button.down", 9}, {"voice", 10}};
        for (std::int64_t hour = 9; hour < 18; ++hour) {
            m.buttonPressCountByHour[hour] = 4;
        }
        m.voiceSessionCount = 10;
        m.voiceSessionCountBySource = {{"bluetooth_remote", 10}};
        m.voiceSessionCountByEndHour = {{10, 5}, {15, 5}};
        m.voiceDurationBySource = {{"bluetooth_remote", 95.5}};
        m.voiceDurationByEndHour = {{10, 40.25}, {15, 55.25}};
        m.longestVoiceSessionDuration = 21.75;
        m.longestVoiceSessionDurationBySource = {{"bluetooth_remote", 21.75}};
        m.timeZoneIdentifiers = {"Europe/Berlin"};
        m.calendarIdentifiers = {"gregorian"};
    }
    settings.setDailyStatistics(std::move(days));
}

void reportDocumentSize(benchmark::State& state, const foundation::UserDefaults& defaults) {
    const auto data = defaults.dataForKey("usage.dailyStatistics");
    state.counters["document_bytes"] = data ? static_cast<double>(data->size()) : 0;
}

// In memory: the cost of the statistics update itself (encoding included).
void BM_RecordButtonPress_Memory(benchmark::State& state) {
    foundation::MemoryUserDefaults defaults;
    core::ManualScheduler clock;
    AppSettings settings(defaults, clock);
    const auto today = *calendar().startOfDay(clock.now());
    fillHistory(settings, static_cast<int>(state.range(0)), today);
    auto at = today + std::chrono::hours(12);
    for (auto _ : state) {
        settings.recordButtonPress(UsageControl::of(foundation::RemoteButton::ok),
                                   UsageEventSource::bluetoothRemote, at, calendar());
        at += std::chrono::milliseconds(1);
    }
    reportDocumentSize(state, defaults);
}
BENCHMARK(BM_RecordButtonPress_Memory)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);

// Over the preferences file as the application keeps it: the press changes the values in memory
// and arms the deferred write; the rewrite itself runs later on the writer queue (one per
// delay, whatever the number of presses), never on the calling thread.
void BM_RecordButtonPress_FileDeferred(benchmark::State& state) {
    const testsupport::ScratchFolder scratch;
    const auto& folder = scratch.path();
    {
        core::MemoryLogger logger;
        core::ManualScheduler mainQueue;
        core::SerialQueue writer("Farvox.defaults");
        foundation::FileUserDefaults defaults(folder / "Farvox/defaults.json", logger,
                                              {mainQueue, writer});
        AppSettings settings(defaults, mainQueue);
        const auto today = *calendar().startOfDay(mainQueue.now());
        fillHistory(settings, static_cast<int>(state.range(0)), today);
        defaults.flush();
        auto at = today + std::chrono::hours(12);
        for (auto _ : state) {
            settings.recordButtonPress(UsageControl::of(foundation::RemoteButton::ok),
                                       UsageEventSource::bluetoothRemote, at, calendar());
            at += std::chrono::milliseconds(1);
        }
        reportDocumentSize(state, defaults);
        mainQueue.advance(foundation::FileUserDefaults::kDefaultWriteDelay);
        writer.drain();
        state.counters["file_bytes"] =
            static_cast<double>(std::filesystem::file_size(defaults.path()));
    }
}
BENCHMARK(BM_RecordButtonPress_FileDeferred)->Arg(10)->Arg(1000)->Unit(benchmark::kMicrosecond);

// For comparison: every change written through, two keys each an atomic rewrite with fsync.
void BM_RecordButtonPress_File(benchmark::State& state) {
    const testsupport::ScratchFolder scratch;
    const auto& folder = scratch.path();
    {
        core::MemoryLogger logger;
        foundation::FileUserDefaults defaults(folder / "Farvox/defaults.json", logger);
        core::ManualScheduler clock;
        AppSettings settings(defaults, clock);
        const auto today = *calendar().startOfDay(clock.now());
        fillHistory(settings, static_cast<int>(state.range(0)), today);
        auto at = today + std::chrono::hours(12);
        for (auto _ : state) {
            settings.recordButtonPress(UsageControl::of(foundation::RemoteButton::ok),
                                       UsageEventSource::bluetoothRemote, at, calendar());
            at += std::chrono::milliseconds(1);
        }
        reportDocumentSize(state, defaults);
        state.counters["file_bytes"] =
            static_cast<double>(std::filesystem::file_size(defaults.path()));
    }
}
BENCHMARK(BM_RecordButtonPress_File)->Arg(10)->Arg(1000)->Unit(benchmark::kMicrosecond);

// For comparison: encoding the whole history from the records, as a press would cost if
// every day were encoded again.
void BM_EncodeWholeHistory(benchmark::State& state) {
    foundation::MemoryUserDefaults defaults;
    core::ManualScheduler clock;
    AppSettings settings(defaults, clock);
    fillHistory(settings, static_cast<int>(state.range(0)), clock.now());
    for (auto _ : state) {
        core::Json document = core::Json::object();
        for (const auto& [day, statistics] : settings.dailyStatistics()) {
            document[day] = statistics;
        }
        benchmark::DoNotOptimize(core::toCompactJson(document));
    }
}
BENCHMARK(BM_EncodeWholeHistory)->Arg(1000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
