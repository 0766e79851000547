// Voice packet to the monitor, with the tool's recorder opened at key-down (10 ms fragment), on a
// private PulseAudio; one session a repetition. The iteration time is the start delay (first voice
// packet until the tool reads it); missing_end_ms is how much of the last 300 ms it never heard.
// Sessions: the tap session with a one-second destination wait, without one, and a held key.
#include <benchmark/benchmark.h>

#include "app/voice/tests/WholePhraseRig.h"
#include "platform/linux/PulseAudio.h"

namespace {

using namespace farvox;
using voice::testing::WholePhraseSession;

struct Server {
    testsupport::PulseTestServer server;
    linux_desktop::PulseAudioServices services =
        linux_desktop::makePulseAudioServices("Farvox bench");
};

Server& server() {
    static Server shared;
    return shared;
}

void runSessions(benchmark::State& state, WholePhraseSession::Mode mode, double wait) {
    auto& shared = server();
    if (!shared.server.error().empty()) {
        state.SkipWithError(shared.server.error().c_str());
        return;
    }
    WholePhraseSession session(*shared.services.catalog, *shared.services.output);
    double missing = 0;
    for (auto _ : state) {
        const auto outcome = session.run(mode, wait, 10);
        if (!outcome.finished || outcome.startDelayMicros < 0) {
            state.SkipWithError("the session did not end, or the tool heard no voice");
            return;
        }
        state.SetIterationTime(double(outcome.startDelayMicros) / 1e6);
        missing += std::max(0, 300 - outcome.markerMilliseconds);
    }
    state.counters["missing_end_ms"] =
        benchmark::Counter(missing, benchmark::Counter::kAvgIterations);
}

void BM_TapWithPreRollOfOneSecond(benchmark::State& state) {
    runSessions(state, WholePhraseSession::Mode::tap, 1.0);
}
void BM_TapWithoutDestinationWait(benchmark::State& state) {
    runSessions(state, WholePhraseSession::Mode::tap, 0);
}
void BM_HeldKey(benchmark::State& state) {
    runSessions(state, WholePhraseSession::Mode::hold, 0);
}

BENCHMARK(BM_TapWithPreRollOfOneSecond)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(5)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TapWithoutDestinationWait)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(5)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HeldKey)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(5)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
