// One key combination (command-shift-Z, redo) from the stored form through the key table and the
// injector until the poster has it, and a Tab of the application switcher under its held Alt.
#include <benchmark/benchmark.h>

#include "app/automation/AppSwitcherSession.h"
#include "app/automation/KeyboardInjector.h"
#include "platform/core/ManualScheduler.h"
#include "platform/fake/FakeKeyEventPoster.h"
#include "platform/fake/FakeWindowSystem.h"

namespace farvox::automation {
namespace {

constexpr std::uint16_t kZKeyCode = 6;
constexpr std::uint64_t kCommandShift = 0x120000;

struct Desk {
    core::ManualScheduler time;
    fake::FakeKeyEventPoster poster{time};
    fake::FakeWindowSystem windows;
    KeyTable table;
    KeyboardInjector injector{poster, windows, table};
};

void BM_KeyCombinationToPoster(benchmark::State& state) {
    Desk desk;
    for (auto _ : state) {
        const bool posted = desk.injector.postKeyCombo(kZKeyCode, kCommandShift);
        benchmark::DoNotOptimize(posted);
        desk.poster.clearLog();
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel("items = combinations (6 key events each)");
}
BENCHMARK(BM_KeyCombinationToPoster);

void BM_AppSwitcherTab(benchmark::State& state) {
    Desk desk;
    AppSwitcherKeys keys(desk.injector);
    keys.holdSwitcherKey();
    for (auto _ : state) {
        const bool posted = keys.postTab();
        benchmark::DoNotOptimize(posted);
        desk.poster.clearLog();
    }
    keys.releaseSwitcherKey();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AppSwitcherTab);

}  // namespace
}  // namespace farvox::automation

BENCHMARK_MAIN();
