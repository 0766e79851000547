// One key press through an armed shortcut capture: the press that is taken (the fixed key name
// and the hand-over to the main queue), a later press that is swallowed, and one of our own keys
// that passes. The grab is an idle stand-in, so only the capture's own decision is measured.
#include <benchmark/benchmark.h>

#include "app/ui/ShortcutCaptureMonitor.h"
#include "platform/core/ManualScheduler.h"

namespace farvox::ui {
namespace {

struct IdleGrab final : KeyboardGrab {
    bool start(Handler, PassRule) override { return true; }
    void stop() override {}
    void reenable() override {}
};

struct Capture {
    core::ManualScheduler queue;
    std::uint64_t captured = 0;
    ShortcutCaptureMonitor monitor{
        std::make_unique<IdleGrab>(),
        [this](std::uint16_t, std::uint64_t, std::string) { ++captured; }, [] { return true; },
        queue};
};

const CapturedKeyEvent kCommandShiftK{
    CapturedEventType::keyDown, 40, 0x120000, false, kNoEventMarker, "k"};

void BM_TakenKeyPress(benchmark::State& state) {
    Capture capture;
    for (auto _ : state) {
        state.PauseTiming();
        capture.monitor.stop();
        capture.monitor.start();
        capture.queue.runUntilIdle();
        state.ResumeTiming();
        benchmark::DoNotOptimize(capture.monitor.handleEvent(kCommandShiftK));
    }
    capture.queue.runUntilIdle();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TakenKeyPress);

void BM_SwallowedKeyPress(benchmark::State& state) {
    Capture capture;
    capture.monitor.start();
    capture.monitor.handleEvent(kCommandShiftK);
    for (auto _ : state) {
        benchmark::DoNotOptimize(capture.monitor.handleEvent(kCommandShiftK));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SwallowedKeyPress);

void BM_OwnKeyPress(benchmark::State& state) {
    Capture capture;
    capture.monitor.start();
    CapturedKeyEvent own = kCommandShiftK;
    own.marker = kApplicationEventMarker;
    for (auto _ : state) {
        benchmark::DoNotOptimize(capture.monitor.handleEvent(own));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_OwnKeyPress);

}  // namespace
}  // namespace farvox::ui

BENCHMARK_MAIN();
