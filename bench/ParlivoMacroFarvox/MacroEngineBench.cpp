// The macro engine's hot paths: a remote press resolving its bound macro, the derived bindings
// rebuilt after every change, and a load of a library close to its size cap.
#include <benchmark/benchmark.h>

#include "bench/ParlivoMacroFarvox/MacroControllerBench.h"

namespace {

using namespace farvox;
using macrofarvox::FarvoxMacroButton;
using macrofarvox::FarvoxMacroTrigger;

macro::MacroDefinition definition(int index, std::size_t summaryLength, int stepCount) {
    macro::MacroDefinition d;
    d.schemaVersion = "0.3-draft";
    d.macroID = "com.example.macro" + std::to_string(index);
    d.version = "1.0.0";
    d.name = "Macro " + std::to_string(index);
    d.summary = std::string(summaryLength, 'x');
    macro::MacroParameters parameters;
    parameters.builtInAction = macro::BuiltInAction::escape;
    for (int step = 0; step < stepCount; ++step) {
        d.steps.push_back({"step-" + std::to_string(step), macro::MacroAction::builtInAction,
                           std::nullopt, parameters});
    }
    return d;
}

// `count` macros, each with a summary of the given length and the steps.
std::vector<macro::MacroDefinition> library(int count, std::size_t summaryLength, int stepCount) {
    std::vector<macro::MacroDefinition> definitions;
    for (int i = 0; i < count; ++i) {
        definitions.push_back(definition(i, summaryLength, stepCount));
    }
    return definitions;
}

// A loaded engine; bindProfiles() gives it remotes of 36 bindings each.
struct Bench : bench::MacroControllerBench {
    Bench(int macros, std::size_t summaryLength, int stepCount = 1)
        : MacroControllerBench(library(macros, summaryLength, stepCount)) {}
};

void BM_ExecuteBoundMacro(benchmark::State& state) {
    Bench bench(500, 16);
    bench.bindProfiles(50);
    const auto remote = bench.remotes.back();
    for (auto _ : state) {
        benchmark::DoNotOptimize(bench.controller->executeBoundMacro(
            remote, FarvoxMacroButton::menu, FarvoxMacroTrigger::longPress));
        state.PauseTiming();
        bench.scheduler.runUntilIdle();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ExecuteBoundMacro)->Unit(benchmark::kMicrosecond);

void BM_RebuildBindingsFromActiveProfiles(benchmark::State& state) {
    Bench bench(500, 16);
    bench.bindProfiles(50);
    for (auto _ : state) {
        bench.controller->rebuildBindingsFromActiveProfiles();
        benchmark::DoNotOptimize(bench.controller->bindings().size());
    }
}
BENCHMARK(BM_RebuildBindingsFromActiveProfiles)->Unit(benchmark::kMicrosecond);

constexpr int kMacrosNearTheCap = 1080;

void BM_LoadLibraryNearItsCap(benchmark::State& state) {
    // Close to the library's 4 MiB cap: macros of 20 steps and the longest summary.
    Bench bench(kMacrosNearTheCap, 300, 20);
    for (auto _ : state) {
        bench.controller->reload();
        bench.scheduler.runUntilIdle();
    }
    state.counters["macros"] = static_cast<double>(bench.controller->macros().size());
    state.counters["bytes"] = static_cast<double>(
        std::filesystem::file_size(bench.folder.path() / "Macros" / "library" / "library.json"));
}
BENCHMARK(BM_LoadLibraryNearItsCap)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
