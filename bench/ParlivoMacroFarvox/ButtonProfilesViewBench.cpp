// The button-profile page's heaviest draws: the switching step in automatic mode, which looks up
// every preset application in the catalogue, and the review of a profile with every button and
// press bound (33 bindings), each named by a search through 500 macros and 200 shortcuts.
#include <benchmark/benchmark.h>

#include <QApplication>

#include "ParlivoMacroFarvox/tests/EngineTestSupport.h"
#include "ParlivoMacroFarvox/view/ButtonProfilesView.h"
#include "platform/core/Json.h"

namespace {

using namespace farvox;
using namespace farvox::macrofarvox;

// A shown button-profile page over an engine with 500 macros and 200 shortcuts. A QApplication
// must exist before one is constructed, as for any Qt widget. The view is declared after the
// engine so that it is destroyed first, while the controller, catalogue and scheduler it was built
// from still exist.
struct Page {
    testing::Engine engine;
    std::unique_ptr<view::ButtonProfilesView> view;

    Page() {
        for (const auto* id : {"codex", "claude-desktop", "slack", "zed", "google-chrome"}) {
            engine.catalog.install(id, id);
        }
        core::Json definitions = core::Json::array();
        // BM_DrawReviewOf33Bindings counts down from local.macro499 and shortcut.199, so these two
        // totals and the numbers there must change together.
        for (int i = 0; i < 500; ++i) {
            definitions.push_back(testing::macroDefinition(
                "local.macro" + std::to_string(i), "1.0.0", "Macro " + std::to_string(i), {}, 2));
        }
        core::ensurePrivateDirectory(engine.root() / "library");
        // The library file has to be in place before engine.loaded() is called below.
        core::writeFileAtomically(
            engine.root() / "library" / "library.json",
            core::toPrettyJson(core::Json{{"definitions", definitions}, {"formatVersion", 1}}));
        auto& controller = engine.loaded();
        for (int i = 0; i < 200; ++i) {
            controller.saveShortcut("shortcut." + std::to_string(i),
                                    "Shortcut " + std::to_string(i),
                                    {static_cast<std::uint16_t>(i % 50), "K", {}});
            engine.settle();
        }
        auto model = std::make_unique<ButtonProfilePageModel>(ButtonProfilePageModel::Inputs{
            .controller = controller,
            .selectedRemoteProfileID = std::nullopt,
            .hostActionSections = {},
            .onBindingEditorActivityChanged = {},
            .applications = engine.catalog,
        });
        view = std::make_unique<view::ButtonProfilesView>(
            std::move(model), view::ButtonProfilesView::Desktop{engine.scheduler, nullptr, {}});
        // A fixed size makes every grab() paint the same area, which keeps timings comparable
        // between runs.
        view->resize(1100, 760);
        view->show();
        engine.settle();
    }
    // The view took ownership of the model, so it is reached through the view.
    ButtonProfilePageModel& model() { return view->model(); }
};

// Does not call advanceEditor(), so the editor stays on its first step. Each iteration times both
// the rebuilding of the widgets and their painting into a pixmap; the setup is outside the loop.
void BM_DrawSwitchingStepWithTheCatalogue(benchmark::State& state) {
    Page page;
    page.model().createProfile();
    page.model().setDraftName("Work");
    page.model().selectSwitchingMode(FarvoxButtonProfileMode::automatic);
    for (auto _ : state) {
        page.view->rebuild();
        benchmark::DoNotOptimize(page.view->grab());
    }
}
BENCHMARK(BM_DrawSwitchingStepWithTheCatalogue)->Unit(benchmark::kMillisecond);

// Fills a draft and moves on to its review: the first advanceEditor() leads to the bindings, the
// second to the review page that is timed.
void BM_DrawReviewOf33Bindings(benchmark::State& state) {
    Page page;
    auto& model = page.model();
    model.createProfile();
    model.setDraftName("Work");
    model.advanceEditor();
    int n = 0;
    for (const auto button : core::allCases<FarvoxMacroButton>()) {
        if (button == FarvoxMacroButton::tv) {
            continue;
        }
        // The button and trigger must be selected before setCurrentBinding(), which is given only
        // the binding and applies it to the current selection.
        model.selectButton(button);
        for (const auto trigger : core::allCases<FarvoxMacroTrigger>()) {
            model.setSelectedTrigger(trigger);
            // The last entries of each list: the longest searches.
            model.setCurrentBinding(
                n % 2 == 0
                    ? FarvoxButtonProfileBinding::macro(
                          {"local.macro" + std::to_string(499 - n), "1.0.0"})
                    : FarvoxButtonProfileBinding::shortcut("shortcut." + std::to_string(199 - n)));
            // Over 33 bindings n runs from 0 to 32: even values bind 17 macros, from
            // local.macro499 down to local.macro467, and odd ones 16 shortcuts, from shortcut.198
            // down to shortcut.168.
            ++n;
        }
    }
    model.advanceEditor();
    // Catches a change in the set of buttons or triggers, which would time a different page. After
    // SkipWithError the loop below runs no iterations.
    if (model.draft()->bindings.size() != 33) {
        state.SkipWithError("expected 33 bindings");
    }
    for (auto _ : state) {
        page.view->rebuild();
        benchmark::DoNotOptimize(page.view->grab());
    }
}
BENCHMARK(BM_DrawReviewOf33Bindings)->Unit(benchmark::kMillisecond);

}  // namespace
