// The voice path's cost per block: `write` of one 240-sample block (15 ms of voice, what the
// remote delivers per frame) on the in-memory stream and on a libpulse stream into a null sink,
// and the time from `write` until the null sink has played the block.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "app/voice/VirtualAudioOutput.h"
#include "platform/core/ManualScheduler.h"
#include "platform/core/MemoryLogger.h"
#include "platform/fake/FakeAudioDeviceCatalog.h"
#include "platform/fake/FakeAudioOutput.h"
#include "platform/linux/PulseAudio.h"
#include "platform/testsupport/PulseTestServer.h"

namespace {

using namespace farvox;

const std::vector<std::int16_t> kBlock(240, 1200);
constexpr int kWritesBetweenFlushes = 1024;

void BM_WriteBlockOnFakeStream(benchmark::State& state) {
    core::ManualScheduler scheduler;
    core::MemoryLogger logger;
    fake::FakeAudioDeviceCatalog catalog;
    catalog.setDevices(desktop::AudioScope::output,
                       {{.id = 7, .uid = "Halvex2ch_UID", .name = "Halvex 2ch", .channels = 2}});
    fake::FakeAudioOutput stream(scheduler);
    voice::VirtualAudioOutput output(catalog, stream, scheduler, logger);
    if (!output.configure("Halvex2ch_UID")) {
        state.SkipWithError("configure failed");
        return;
    }
    int written = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(output.write(kBlock, 1));
        if (++written % kWritesBetweenFlushes == 0) {
            output.restartPlayer();  // keeps the queue from growing without end
        }
    }
}
BENCHMARK(BM_WriteBlockOnFakeStream);

// A private PulseAudio with the virtual device, and the output bound to it and warmed up.
struct PulseSetup {
    testsupport::PulseTestServer server;
    linux_desktop::PulseAudioServices services = linux_desktop::makePulseAudioServices("bench");
    core::ManualScheduler scheduler;
    testsupport::WaitableLogger logger;
    voice::VirtualAudioOutput output{*services.catalog, *services.output, scheduler, logger};
    std::int64_t nextContext = 0;

    bool ready() {
        return server.error().empty() && output.configure(voice::kHalvexDeviceUID) && playOne(0);
    }

    // Writes one block and waits until it has played.
    bool playOne(std::int64_t generation) {
        if (!output.write(kBlock, generation)) {
            return false;
        }
        const auto context = "trace=" + std::to_string(++nextContext) + " model=bench";
        output.logWhenDrained(context);
        return !logger.waitFor("AUDIO PLAYBACK drained " + context + " ").empty();
    }
};

void BM_WriteBlockOnPulseStream(benchmark::State& state) {
    PulseSetup setup;
    if (!setup.ready()) {
        state.SkipWithError("no private PulseAudio");
        return;
    }
    int written = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(setup.output.write(kBlock, 1));
        if (++written % kWritesBetweenFlushes == 0) {
            setup.output.restartPlayer();
        }
    }
}
BENCHMARK(BM_WriteBlockOnPulseStream);

void BM_WriteUntilPlayedOnNullSink(benchmark::State& state) {
    PulseSetup setup;
    if (!setup.ready()) {
        state.SkipWithError("no private PulseAudio");
        return;
    }
    for (auto _ : state) {
        if (!setup.playOne(1)) {
            state.SkipWithError("the block was not played");
            return;
        }
    }
}
BENCHMARK(BM_WriteUntilPlayedOnNullSink)
    ->Iterations(40)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
