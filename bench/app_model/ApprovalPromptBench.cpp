// Approval prompts through the core model with the real Qt dialogs (offscreen), per second: one
// voided before the main queue came to it (most of a flood of hellos), and one shown then closed
// as its phone went, with the resident memory before and after 20,000 (rss_before_MiB,
// rss_after_MiB), which should stay where it was.
#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include "app/model/QtApprovalDialogs.h"
#include "app/model/tests/ModelTestSupport.h"
#include "platform/testsupport/ResidentMemory.h"

namespace farvox::model::testing {
namespace {

using testsupport::residentMiB;

// The model over the test fakes, with the phone remote on and the Qt dialogs.
struct PromptModel final : ModelTest {
    PromptModel() {
        settings.setApplicationLanguage(foundation::AppLanguage::english);
        approvalDialogsInUse = &qtDialogs;
        makeModel();
        model->start();
        model->enablePhoneRemote();
        run();
    }
    ~PromptModel() override { model.reset(); }
    void TestBody() override {}

    // One request of the phone, and its end before anyone answered; `shownBetween` lets the main
    // queue come to the request first.
    void requestAndGo(bool shownBetween) {
        const transports::ApprovalRequestId id = ++lastRequest;
        phoneRemote.callbacks.onApprovalRequested({id, "Flood", "42", "ab12"}, [](bool) {});
        if (shownBetween) {
            run();
        }
        phoneRemote.callbacks.onApprovalCancelled(id);
        run();
        QCoreApplication::processEvents();  // what the main loop does between its turns
    }

    QtApprovalDialogs qtDialogs;
    transports::ApprovalRequestId lastRequest = 0;
};

void BM_AFloodRequestVoidedBeforeItIsShown(benchmark::State& state) {
    PromptModel harness;
    for (auto _ : state) {
        harness.requestAndGo(false);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AFloodRequestVoidedBeforeItIsShown);

void BM_APromptShownAndClosedWhenItsPhoneGoes(benchmark::State& state) {
    PromptModel harness;
    // The first prompt loads what every later one shares (fonts, styles).
    harness.requestAndGo(true);
    const double before = residentMiB();
    for (auto _ : state) {
        harness.requestAndGo(true);
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["rss_before_MiB"] = before;
    state.counters["rss_after_MiB"] = residentMiB();
}
BENCHMARK(BM_APromptShownAndClosedWhenItsPhoneGoes)
    ->Iterations(20000)
    ->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace farvox::model::testing
