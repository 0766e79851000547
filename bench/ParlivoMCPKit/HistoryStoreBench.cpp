// Speed of the two history questions an agent asks, over a year of archive:
// list_transcript_apps and a query_transcripts page of 100, each as the first call of a fresh
// store (every day file parsed) and as a repeated call of the same store (unchanged files are
// taken from what the store kept). Peak memory is the process's ru_maxrss after each benchmark.
//
// The archive is generated into a temporary folder at start (5 applications × 365 days × 50
// records), or taken from FARVOX_BENCH_TRANSCRIPT_ROOT when set.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <thread>

#include "ParlivoMCPKit/ParlivoMCPTranscriptHistoryStore.h"
#include "bench/ParlivoMCPKit/TranscriptArchiveGenerator.h"
#include "platform/core/Clock.h"

namespace {

using farvox::mcpkit::ParlivoMCPHistoryStore;
using farvox::mcpkit::ParlivoMCPTranscriptQuery;

struct Archive {
    std::filesystem::path root;
    bool owned = false;

    Archive() {
        if (const char* given = std::getenv("FARVOX_BENCH_TRANSCRIPT_ROOT")) {
            root = given;
            return;
        }
        std::string pattern =
            (std::filesystem::temp_directory_path() / "farvox-history-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            std::abort();
        }
        root = std::filesystem::path(pattern) / "Transcripts" / "v1";
        owned = true;
        farvox::bench::generateTranscriptArchive(root);
        // Day files changed in the last few seconds are always read again; let them age.
        std::this_thread::sleep_for(std::chrono::seconds(6));
    }
    ~Archive() {
        if (owned) {
            std::error_code ignored;
            std::filesystem::remove_all(root.parent_path().parent_path(), ignored);
        }
    }
};

const Archive& archive() {
    static const Archive instance;
    return instance;
}

void reportPeakMemory(benchmark::State& state) {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_rss_MiB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void BM_ListTranscriptApps_FirstCall(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto store = std::make_unique<ParlivoMCPHistoryStore>(archive().root,
                                                              farvox::core::SystemClock::shared());
        state.ResumeTiming();
        benchmark::DoNotOptimize(store->listApplications());
        state.PauseTiming();
        store.reset();
        state.ResumeTiming();
    }
    reportPeakMemory(state);
}

void BM_ListTranscriptApps_Repeated(benchmark::State& state) {
    ParlivoMCPHistoryStore store(archive().root, farvox::core::SystemClock::shared());
    store.listApplications();
    for (auto _ : state) {
        benchmark::DoNotOptimize(store.listApplications());
    }
    state.counters["reparsed_files"] = static_cast<double>(store.reader().lastParsedFileCount());
    reportPeakMemory(state);
}

ParlivoMCPTranscriptQuery pageOf100() {
    ParlivoMCPTranscriptQuery query;
    query.limit = 100;
    return query;
}

void BM_QueryTranscripts_FirstCall(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto store = std::make_unique<ParlivoMCPHistoryStore>(archive().root,
                                                              farvox::core::SystemClock::shared());
        state.ResumeTiming();
        benchmark::DoNotOptimize(store->query(pageOf100()));
        state.PauseTiming();
        store.reset();
        state.ResumeTiming();
    }
    reportPeakMemory(state);
}

void BM_QueryTranscripts_Repeated(benchmark::State& state) {
    ParlivoMCPHistoryStore store(archive().root, farvox::core::SystemClock::shared());
    store.query(pageOf100());
    for (auto _ : state) {
        benchmark::DoNotOptimize(store.query(pageOf100()));
    }
    state.counters["reparsed_files"] = static_cast<double>(store.reader().lastParsedFileCount());
    reportPeakMemory(state);
}

void BM_QueryTranscripts_RepeatedNextPageFiltered(benchmark::State& state) {
    ParlivoMCPHistoryStore store(archive().root, farvox::core::SystemClock::shared());
    ParlivoMCPTranscriptQuery query = pageOf100();
    query.bundleIdentifiers = std::vector<std::string>{"com.tencent.WeChat"};
    query.startedAtOrAfter = "2025-03-01T00:00:00Z";
    query.endedAtBefore = "2025-04-01T00:00:00+08:00";
    query.cursor = store.query(query).nextCursor;
    for (auto _ : state) {
        benchmark::DoNotOptimize(store.query(query));
    }
    reportPeakMemory(state);
}

BENCHMARK(BM_ListTranscriptApps_FirstCall)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ListTranscriptApps_Repeated)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QueryTranscripts_FirstCall)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_QueryTranscripts_Repeated)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QueryTranscripts_RepeatedNextPageFiltered)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
