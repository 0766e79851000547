// AppLogger: what one log() call costs the calling thread, and how many lines per second reach
// the file (each line takes the cross-process lock, checks the size and appends).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "app/foundation/AppLogger.h"
#include "platform/testsupport/ScratchFolder.h"

namespace {

namespace fs = std::filesystem;
using farvox::foundation::AppLogger;
using farvox::testsupport::ScratchFolder;

AppLogger::Options benchOptions(const fs::path& folder) {
    return AppLogger::Options{
        .logPath = folder / "runtime.log",
        .maximumFileSize = 10'485'760,
        .archiveCount = 3,
        .retirementHandler = [](const fs::path& path) { fs::remove(path); },
        .reportFailure = [](const std::string&) {},
    };
}

const std::string kMessage =
    "ATVV STREAM accepted trace=3F2A9C1E remote=rc003 sample_rate=16000 frames=120";

// Time on the caller's thread only: the clock read, the sanitising and the enqueue. The queue is
// drained outside the timed region so it never grows without bound.
void BM_AppLoggerLogCallCost(benchmark::State& state) {
    const ScratchFolder scratch;
    const auto& folder = scratch.path();
    {
        AppLogger logger(benchOptions(folder));
        std::int64_t sinceDrain = 0;
        for (auto _ : state) {
            logger.log(kMessage);
            if (++sinceDrain == 1024) {
                state.PauseTiming();
                logger.flush();
                sinceDrain = 0;
                state.ResumeTiming();
            }
        }
        logger.flush();
    }
}
BENCHMARK(BM_AppLoggerLogCallCost);

// Lines that reach the file per second: log a batch, then wait until the last one is written.
void BM_AppLoggerLinesReachingTheFile(benchmark::State& state) {
    const ScratchFolder scratch;
    const auto& folder = scratch.path();
    const auto batch = state.range(0);
    {
        AppLogger logger(benchOptions(folder));
        for (auto _ : state) {
            for (std::int64_t i = 0; i < batch; ++i) {
                logger.log(kMessage);
            }
            logger.flush();
        }
        state.SetItemsProcessed(state.iterations() * batch);
    }
}
BENCHMARK(BM_AppLoggerLinesReachingTheFile)
    ->Arg(1000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
