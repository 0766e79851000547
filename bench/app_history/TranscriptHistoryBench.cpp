// One full evaluation of the transcript history section (application summaries, day groups,
// session counts, the map of recordings) over a large history: 50,000 records and 5,000
// recordings of 100 applications over a year. Budget: 50 ms.
#include <benchmark/benchmark.h>

#include <random>

#include "app/history/TranscriptHistoryViewModel.h"
#include "platform/core/Text.h"

namespace farvox::history {
namespace {

constexpr int kRecords = 50'000;
constexpr int kRecordings = 5'000;
constexpr int kApplications = 100;
// A fixed present, in seconds, so that ages and day keys do not depend on when the benchmark runs.
constexpr double kNow = 800'000'000;
constexpr double kYear = 365 * 86'400.0;

struct History {
    std::vector<TranscriptRecord> records;
    std::vector<RecordingAssetManifest> recordings;
};

// Makes a well-formed key, not the true calendar date: the month falls by one every 31 days and
// the day of the month cycles through 28 values. An age of 40 days gives month 12 - 1 = 11 and day
// 28 - 12 = 16, "2026-11-16". Ages of 0 and 28 days both give "2026-12-28", so there are fewer
// keys than days.
std::string dayKey(double endedAt) {
    const int day = int((kNow - endedAt) / 86'400);
    char text[16];
    std::snprintf(text, sizeof text, "2026-%02d-%02d", 12 - day / 31 % 12, 28 - day % 28);
    return text;
}

// Built on the first call and then shared, so both benchmark cases evaluate the same data. The
// fixed seed repeats the same sequence in every run; adding or reordering draws changes all the
// data after them.
const History& history() {
    static const History made = [] {
        History history;
        std::mt19937_64 random(7);
        std::uniform_real_distribution<double> age(0, kYear);
        for (int index = 0; index < kRecords; ++index) {
            TranscriptRecord record;
            // Ids derived from names are repeatable, and let a recording refer to a session by
            // building the same name again.
            record.id = core::Uuid::nameBased(core::Uuid{}, "record " + std::to_string(index));
            record.sessionID =
                core::Uuid::nameBased(core::Uuid{}, "session " + std::to_string(index));
            record.endedAt = kNow - age(random);
            record.localDateKey = dayKey(record.endedAt);
            const int application = int(random() % kApplications);
            record.applicationName = "App " + std::to_string(application);
            record.applicationKey = "app-" + std::to_string(application);
            record.bundleIdentifier = "org.example.app" + std::to_string(application);
            record.originalTranscript =
                "a dictated sentence of moderate length, number " + std::to_string(index);
            history.records.push_back(std::move(record));
        }
        // Odd indexes name a session that has a record: recording 3 gets "session 3". Even ones go
        // past the last record: recording 4 gets "session 50004".
        for (int index = 0; index < kRecordings; ++index) {
            RecordingAssetManifest manifest;
            manifest.id = core::Uuid::nameBased(core::Uuid{}, "recording " + std::to_string(index));
            // Half belong to a recorded session, half stand alone.
            manifest.sessionID = core::Uuid::nameBased(
                core::Uuid{}, "session " + std::to_string(index % 2 ? index : kRecords + index));
            manifest.endedAt = kNow - age(random);
            manifest.localDateKey = dayKey(manifest.endedAt);
            // Every tenth recording, 500 in all, has no application. Those indexes are even, so
            // these recordings have no matching record either.
            if (index % 10) {
                manifest.applicationKey = "app-" + std::to_string(index % kApplications);
                manifest.applicationName = "App " + std::to_string(index % kApplications);
            }
            history.recordings.push_back(std::move(manifest));
        }
        return history;
    }();
    return made;
}

void BM_EvaluateHistory(benchmark::State& state) {
    const auto& data = history();
    // About 500 of the records fall to "app-42", along with 50 recordings (42, 142 and so on), all
    // of which stand alone because their indexes are even.
    const std::optional<std::string> selection =
        state.range(0) ? std::optional<std::string>("app-42") : std::nullopt;
    for (auto _ : state) {
        auto evaluation = evaluateTranscriptHistory(data.records, data.recordings, selection, kNow,
                                                    "Unknown", &core::localizedStandardCompare);
        // Keeps the compiler from dropping an evaluation whose result is not used otherwise.
        benchmark::DoNotOptimize(evaluation);
    }
    state.SetLabel(state.range(0) ? "one application selected" : "all applications");
}
BENCHMARK(BM_EvaluateHistory)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace farvox::history

BENCHMARK_MAIN();
