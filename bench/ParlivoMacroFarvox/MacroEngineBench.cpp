// The macro engine's hot paths: a remote press resolving its bound macro, the derived bindings
// rebuilt after every change, and a load of a library close to its size cap.
#include <benchmark/benchmark.h>

#include "ParlivoMacroFarvox/FarvoxMacroController.h"
#include "macro-platform/MacroRuntime.h"
#include "platform/core/ManualScheduler.h"
#include "platform/core/PrivateFiles.h"
#include "platform/fake/FakeApplicationCatalog.h"
#include "platform/testsupport/ScratchFolder.h"

namespace {

using namespace farvox;
using macrofarvox::FarvoxMacroButton;
using macrofarvox::FarvoxMacroTrigger;

class NoShortcuts final : public macro::MacOSShortcutsServing {
  public:
    std::vector<macro::MacOSShortcut> listShortcuts(std::stop_token) override { return {}; }
    void runShortcut(const std::string&, std::stop_token) override {}
};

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

// A library file of `count` macros, each with a summary of the given length and the steps.
void writeLibrary(const std::filesystem::path& root, int count, std::size_t summaryLength,
                  int stepCount) {
    core::Json definitions = core::Json::array();
    for (int i = 0; i < count; ++i) {
        definitions.push_back(definition(i, summaryLength, stepCount));
    }
    core::ensurePrivateDirectory(root / "library");
    core::writeFileAtomically(
        root / "library" / "library.json",
        core::toPrettyJson(core::Json{{"definitions", definitions}, {"formatVersion", 1}}));
}

// A loaded engine with `remotes` remotes of 36 bindings each (every button but tv, every press).
struct Bench {
    core::ManualScheduler scheduler;
    testsupport::ScratchFolder folder;
    fake::FakeApplicationCatalog catalog{scheduler};
    macrofarvox::CatalogFrontmostApplicationMonitor monitor{catalog, scheduler};
    std::unique_ptr<macrofarvox::FarvoxMacroController> controller;
    std::vector<core::Uuid> remotes;

    Bench(int macros, std::size_t summaryLength, int stepCount = 1) {
        const auto root = folder.path() / "Macros";
        writeLibrary(root, macros, summaryLength, stepCount);
        controller = std::make_unique<macrofarvox::FarvoxMacroController>(
            macrofarvox::FarvoxMacroController::Parts{
                .rootURL = root,
                .mainScheduler = scheduler,
                .workScheduler = scheduler,
                .shortcutsScheduler = scheduler,
                .runScheduler = scheduler,
                .library = std::make_shared<macro::MacroLibraryStore>(root / "library", scheduler),
                .profiles = std::make_shared<macro::LocalAutomationProfileStore>(root / "private"),
                .focusController = nullptr,
                .systemShortcutsClient = std::make_shared<NoShortcuts>(),
                .executor = std::make_shared<macro::DryRunMacroExecutor>(),
                .frontmostApplicationMonitor = monitor,
            });
        controller->setAccessEnabled(true);
        scheduler.runUntilIdle();
    }

    void bindProfiles(int count) {
        std::unordered_map<macrofarvox::FarvoxMacroBindingKey, bool,
                           macrofarvox::FarvoxMacroBindingKeyHash>
            changes;
        for (int r = 0; r < count; ++r) {
            remotes.push_back(core::Uuid::random());
            for (const auto button : core::allCases<FarvoxMacroButton>()) {
                for (const auto trigger : core::allCases<FarvoxMacroTrigger>()) {
                    changes[{remotes.back(), button, trigger}] = true;
                }
            }
        }
        const auto& macros = controller->macros();
        controller->applyBindingChanges(changes, macros[macros.size() / 2]);
    }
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
