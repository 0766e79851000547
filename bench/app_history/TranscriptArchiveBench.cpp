// The transcript archive's two growing costs: every append reads and rewrites its whole day
// file, and every load reads every day file of the archive.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "app/history/ApplicationKey.h"
#include "app/history/TranscriptArchiveStore.h"
#include "platform/core/PrivateFiles.h"
#include "platform/core/MemoryLogger.h"
#include "platform/testsupport/ScratchFolder.h"

namespace {

namespace fs = std::filesystem;
using farvox::history::TranscriptArchiveStore;
using farvox::history::TranscriptDayFile;
using farvox::history::TranscriptRecord;
using farvox::core::MemoryLogger;
using farvox::testsupport::ScratchFolder;

// A dictation of about 160 characters, mixed scripts.
TranscriptRecord makeRecord(const std::string& key, const std::string& date, double endedAt) {
    TranscriptRecord record;
    // Fresh random ids make each record a new one to the store, so an append adds a record rather
    // than repeating one that is already in the file.
    record.id = farvox::core::Uuid::random();
    record.sessionID = farvox::core::Uuid::random();
    // Only the end time is passed in; the start is set 6.5 seconds before it, so all records have
    // the same length.
    record.startedAt = endedAt - 6.5;
    record.endedAt = endedAt;
    record.localDateKey = date;
    record.timeZoneIdentifier = "Asia/Shanghai";
    record.applicationKey = key;
    record.applicationName = "Notes";
    record.bundleIdentifier = "com.example.Notes";
    record.source = farvox::foundation::UsageEventSource::bluetoothRemote;
    record.originalTranscript =
        "Please move the design review to Thursday afternoon and ask the team to bring the "
        "latest numbers. 请把周四下午的设计评审安排好, 并提醒大家带上最新的数据。";
    return record;
}

// Turns a zero-based day of 2025 into a date by taking off whole months until the rest fits into
// one. Day 59 loses 31, then 28, and leaves 0 in the third month: "2025-03-01". Day 364 gives
// "2025-12-31". The argument must lie between 0 and 364, as the table has no month after December.
std::string dateOf(int dayOfYear) {
    static const int lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    int month = 0;
    while (dayOfYear >= lengths[month]) {
        dayOfYear -= lengths[month];
        ++month;
    }
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "2025-%02d-%02d", month + 1, dayOfYear + 1);
    return buffer;
}

// The records end one minute apart in ascending order, beginning at `firstEnd`. The date is taken
// as given and not worked out from the times, so the caller has to pass a pair that belongs
// together.
TranscriptDayFile makeDayFile(const std::string& key, const std::string& date, int records,
                              double firstEnd) {
    TranscriptDayFile dayFile;
    dayFile.applicationKey = key;
    dayFile.applicationName = "Notes";
    dayFile.bundleIdentifier = "com.example.Notes";
    dayFile.localDateKey = date;
    for (int i = 0; i < records; ++i) {
        dayFile.records.push_back(makeRecord(key, date, firstEnd + i * 60.0));
    }
    return dayFile;
}

// Handed to the store where it wants a way to trash files; the benchmarks only append and load, so
// it does nothing.
void noTrash(const fs::path&, const fs::path&) {}

// Appending one record to a day file that already holds 500.
void BM_AppendToDayFileWith500Records(benchmark::State& state) {
    // The folder and the logger are declared before the store and so are destroyed after it, which
    // keeps them valid for as long as the store can use them.
    ScratchFolder scratch;
    MemoryLogger logger;
    TranscriptArchiveStore store(scratch.path() / "v1", farvox::history::HistoryFileSystem::real(),
                                 noTrash, logger);
    const std::string key = farvox::history::makeApplicationKey("com.example.Notes", "Notes");
    const std::string date = "2025-03-07";
    // Encoded once, outside the loop, and used again as the starting content of every iteration.
    const std::string full =
        farvox::history::encodeDayFile(makeDayFile(key, date, 500, 763000000.0));
    const fs::path file = store.dayFilePath(key, date);
    // The day file is written here directly and not through the store, so its folder has to be
    // made first.
    fs::create_directories(file.parent_path());
    for (auto _ : state) {
        // Each append leaves one record more in the file. Putting the 500 back with the clock
        // stopped keeps the cost the same however many iterations run.
        state.PauseTiming();
        farvox::core::writeFileAtomically(file, full);
        // Record 250 ends 15,000 seconds after the first and this one a second later, so by time
        // it belongs in the middle of the day, between records 250 and 251, and not at the end.
        const TranscriptRecord record = makeRecord(key, date, 763000000.0 + 250 * 60.0 + 1);
        state.ResumeTiming();
        store.append(record);
    }
    state.counters["day_file_bytes"] = static_cast<double>(full.size());
}
// The store works on its own queue, so the time that counts is wall-clock time.
BENCHMARK(BM_AppendToDayFileWith500Records)->Unit(benchmark::kMillisecond)->UseRealTime();

// Loading a year of day files: 365 days for each of `applications` applications with
// `recordsPerDay` records each.
void BM_LoadYearOfDayFiles(benchmark::State& state) {
    const int applications = static_cast<int>(state.range(0));
    const int recordsPerDay = static_cast<int>(state.range(1));
    ScratchFolder scratch;
    MemoryLogger logger;
    TranscriptArchiveStore store(scratch.path() / "v1", farvox::history::HistoryFileSystem::real(),
                                 noTrash, logger);
    std::size_t bytes = 0;
    for (int app = 0; app < applications; ++app) {
        const std::string key =
            farvox::history::makeApplicationKey("com.example.App" + std::to_string(app), "");
        for (int day = 0; day < 365; ++day) {
            const std::string date = dateOf(day);
            // Each day starts 86,400 seconds after the last, while its records span only minutes,
            // so days do not overlap. Adding `app` shifts each application by a second, so no two
            // of them have records with equal end times.
            const std::string text = farvox::history::encodeDayFile(
                makeDayFile(key, date, recordsPerDay, 757382400.0 + day * 86400.0 + app));
            const fs::path file = store.dayFilePath(key, date);
            fs::create_directories(file.parent_path());
            farvox::core::writeFileAtomically(file, text);
            bytes += text.size();
        }
    }
    // Keeps the count of the last load for the counter; every iteration reads the same unchanged
    // files.
    std::size_t loaded = 0;
    for (auto _ : state) {
        const auto records = store.loadAll();
        loaded = records.size();
        benchmark::DoNotOptimize(records.data());
    }
    state.counters["records"] = static_cast<double>(loaded);
    state.counters["archive_MB"] = static_cast<double>(bytes) / 1e6;
}
// The first case loads 365 files with 3,650 records, the second 1,095 files with 19,710 records.
BENCHMARK(BM_LoadYearOfDayFiles)
    ->Args({1, 10})
    ->Args({3, 18})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
