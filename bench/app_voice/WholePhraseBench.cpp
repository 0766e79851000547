// Voice packet to the virtual microphone's monitor, with the dictation tool's recorder opened
// when the dictation key goes down (the tool's fragment 10 ms), on a private PulseAudio: each
// repetition is one session of a phrase whose last 300 ms are a marker. The iteration time is
// the delay at the start (from the arrival of the packet that starts the voice until the tool
// reads it); the counter missing_end_ms is how much of the last 300 ms the tool never heard.
// Three sessions: the remote's tap session with a destination wait of one second (played as
// pre-roll after the key), the tap session without a wait, and a held key (phone, watch, web).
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
