// The macro page's model: typing into a URL field, where every keystroke copies and compares the
// whole draft and keeps the previous one for undo; the draft following a library of 500 macros;
// and the binding card's states over 500 macros and 50 remotes' profiles.
#include <malloc.h>

#include <benchmark/benchmark.h>

#include <chrono>

#include "ParlivoMacroFarvox/MacroPageEngine.h"
#include "ParlivoMacroFarvox/MacroPageModel.h"
#include "ParlivoMacroFarvox/tests/PageTestSupport.h"
#include "bench/ParlivoMacroFarvox/MacroControllerBench.h"

namespace {

using namespace farvox;
using macrofarvox::FarvoxMacroButton;
using macrofarvox::FarvoxMacroTrigger;
using macrofarvox::testing::Page;
using macrofarvox::testing::pageMacro;
using macrofarvox::testing::pageStep;

constexpr int kKeystrokes = 10000;
constexpr int kMacros = 500;
constexpr int kRemotes = 50;

// A macro of 20 steps of every kind, its fourth an open-URL step.
macro::MacroDefinition twentySteps(std::string id, std::string name) {
    std::vector<macro::MacroStep> steps;
    for (int i = 0; i < 20; ++i) {
        macro::MacroParameters parameters;
        auto action = macro::MacroAction::builtInAction;
        switch (i % 4) {
            case 0:
                action = macro::MacroAction::openApplication;
                parameters.bundleIdentifier = "org.example.application" + std::to_string(i);
                break;
            case 1:
                action = macro::MacroAction::sendKeyboardShortcut;
                parameters.shortcutProfileKey =
                    "shortcut.00000000-0000-4000-8000-0000000000" + std::to_string(10 + i);
                break;
            case 2:
                action = macro::MacroAction::builtInAction;
                parameters.builtInAction = macro::BuiltInAction::playPause;
                break;
            default:
                action = macro::MacroAction::openURL;
                parameters.urlString = "https://example.org/path/" + std::to_string(i);
                break;
        }
        steps.push_back(pageStep("step-" + std::to_string(i), action, parameters));
    }
    return pageMacro(std::move(id), "1.0.0", std::move(name), std::move(steps));
}

std::size_t heapInUse() {
    return mallinfo2().uordblks;
}

// 10,000 keystrokes into the URL field of step 4: forty characters typed, then forty erased, over
// and over, so the text stays short while the undo history takes one state per keystroke.
void BM_URLKeystrokesIntoATwentyStepMacro(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    double firstThousandNs = 0;
    double lastThousandNs = 0;
    double heapPerState = 0;
    double heapMiB = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto page = std::make_unique<Page>();
        page->engine.store(twentySteps("local.bench", "Bench"));
        auto& model = page->shown();
        const std::string base = "https://example.org/";
        std::string text = base;
        const auto heapBefore = heapInUse();
        state.ResumeTiming();
        Clock::time_point chunkStart = Clock::now();
        for (int key = 0; key < kKeystrokes; ++key) {
            if ((key / 40) % 2 == 0) {
                text.push_back(static_cast<char>('a' + key % 26));
            } else {
                text.pop_back();
            }
            model.setURLText(text, 3);
            if (key == 999) {
                firstThousandNs =
                    std::chrono::duration<double, std::nano>(Clock::now() - chunkStart).count() /
                    1000;
            }
            if (key == kKeystrokes - 1000) {
                chunkStart = Clock::now();
            }
        }
        lastThousandNs =
            std::chrono::duration<double, std::nano>(Clock::now() - chunkStart).count() / 1000;
        state.PauseTiming();
        const auto depth = model.state().editHistory.depth("local.bench");
        const auto grown = static_cast<double>(heapInUse() - heapBefore);
        heapPerState = grown / static_cast<double>(depth);
        heapMiB = grown / (1024.0 * 1024.0);
        if (depth != static_cast<std::size_t>(kKeystrokes)) {
            state.SkipWithError("not one undo state per keystroke");
        }
        page.reset();
        state.ResumeTiming();
    }
    state.counters["ns_per_edit_first_1000"] = firstThousandNs;
    state.counters["ns_per_edit_last_1000"] = lastThousandNs;
    state.counters["heap_bytes_per_undo_state"] = heapPerState;
    state.counters["heap_MiB"] = heapMiB;
}
BENCHMARK(BM_URLKeystrokesIntoATwentyStepMacro)->Unit(benchmark::kMillisecond)->Iterations(5);

// A page over a library of 500 macros, the last one open.
struct LibraryPage {
    Page page;
    LibraryPage() {
        for (int i = 0; i < kMacros; ++i) {
            page.engine.store(twentySteps("local.m" + std::to_string(i), "M" + std::to_string(i)),
                              false);
        }
        page.engine.publish();
        auto& model = page.shown();
        model.selectMacro("local.m" + std::to_string(kMacros - 1));
        page.settle();
    }
};

void BM_SynchronizeDraftWithSelection(benchmark::State& state) {
    LibraryPage library;
    auto& model = *library.page.model;
    for (auto _ : state) {
        model.synchronizeDraftWithSelection();
        benchmark::DoNotOptimize(model.state().draft);
    }
    state.counters["macros"] = static_cast<double>(library.page.engine.macros().size());
}
BENCHMARK(BM_SynchronizeDraftWithSelection)->Unit(benchmark::kMicrosecond);

// The engine tells of a change that leaves its 500 macros as they were (a status, a run): the
// page checks whether the library changed.
void BM_EngineChangeReachesThePage(benchmark::State& state) {
    LibraryPage library;
    for (auto _ : state) {
        library.page.engine.setStatus("macro.status.saved");
    }
}
BENCHMARK(BM_EngineChangeReachesThePage)->Unit(benchmark::kMicrosecond);

// Another of the 500 macros changes its version (a save elsewhere, a reload): the page notices,
// looks its draft up and keeps it.
void BM_LibraryChangeReachesThePage(benchmark::State& state) {
    LibraryPage library;
    auto other = library.page.engine.macros().front();
    bool flip = false;
    for (auto _ : state) {
        other.version = (flip = !flip) ? "1.0.1" : "1.0.2";
        library.page.engine.replacePublished(other);
    }
}
BENCHMARK(BM_LibraryChangeReachesThePage)->Unit(benchmark::kMicrosecond);

std::vector<macro::MacroDefinition> twentyStepMacros() {
    std::vector<macro::MacroDefinition> definitions;
    for (int i = 0; i < kMacros; ++i) {
        definitions.push_back(twentySteps("local.m" + std::to_string(i), "Macro"));
    }
    return definitions;
}

// The real engine with 500 macros and 50 remotes whose profiles bind every press (tv excepted);
// the page edits a macro bound on the last remote.
struct BoundEngine : bench::MacroControllerBench {
    macrofarvox::testing::FakeApplicationDirectory applications;
    std::unique_ptr<macrofarvox::ControllerMacroPageEngine> engine;
    std::unique_ptr<macrofarvox::MacroPageModel> model;

    BoundEngine() : MacroControllerBench(twentyStepMacros()) {
        bindProfiles(kRemotes);
        const auto& macros = controller->macros();
        engine = std::make_unique<macrofarvox::ControllerMacroPageEngine>(*controller);
        model = std::make_unique<macrofarvox::MacroPageModel>(macrofarvox::MacroPageModel::Parts{
            .engine = *engine,
            .scheduler = scheduler,
            .applications = applications,
            .selectedRemoteProfileID = remotes.back(),
        });
        model->appear();
        scheduler.runUntilIdle();
        model->selectMacro(macros[macros.size() / 2].macroID);
        scheduler.runUntilIdle();
        model->tickBinding(FarvoxMacroTrigger::doubleClick, false);
    }
};

// What the binding card draws for one button: three checkboxes and the change rows.
void BM_BindingStatesOfAButton(benchmark::State& state) {
    BoundEngine bound;
    auto& model = *bound.model;
    for (auto _ : state) {
        for (const auto trigger : macrofarvox::MacroPageModel::bindingTriggers()) {
            benchmark::DoNotOptimize(model.isBindingTicked(trigger));
        }
        benchmark::DoNotOptimize(model.bindingChangeRows());
    }
    state.counters["macros"] = static_cast<double>(bound.controller->macros().size());
    state.counters["profiles"] = static_cast<double>(bound.controller->buttonProfiles().size());
    state.counters["change_rows"] = static_cast<double>(model.bindingChangeRows().size());
}
BENCHMARK(BM_BindingStatesOfAButton)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
