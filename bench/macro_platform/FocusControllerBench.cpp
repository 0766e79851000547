// Learning a text input and finding and focusing it again in a window of 4,000 elements on the
// in-memory accessibility desktop: the cost of the controller's own walk and scoring, to hold
// against the 2,000 ms default limit of a focusLearnedTarget step.
#include <benchmark/benchmark.h>

#include "macro-platform/AccessibilityFocusController.h"
#include "platform/core/ManualScheduler.h"
#include "platform/fake/FakeAccessibilityTree.h"
#include "platform/fake/FakeApplicationCatalog.h"
#include "platform/fake/FakeWindowSystem.h"

namespace farvox::macro {
namespace {

using desktop::AccessibleRole;
using desktop::Rect;
using fake::element;
using fake::FakeAccessibilityTree;

constexpr std::int32_t kProcess = 700;
const std::string kApplication = "org.example.Mail";

// A window of 4,000 elements: 79 groups of 49 labels and, after them, a "Subject" and a
// "Message" field.
struct Desktop {
    Desktop() {
        applications.setRunning(kApplication, kProcess);
        const auto app = tree.addApplication(kProcess);
        const auto window =
            tree.add(app, element(AccessibleRole::window, "Compose", Rect{0, 0, 1000, 800}));
        const auto form = tree.add(window, element(AccessibleRole::other, "Form"));
        subject =
            tree.add(form, element(AccessibleRole::textField, "Subject", Rect{10, 10, 900, 24}));
        message =
            tree.add(form, element(AccessibleRole::textField, "Message", Rect{10, 40, 900, 24}));
        for (int group = 0; group < 79; ++group) {
            const auto box = tree.add(window, element(AccessibleRole::other, ""));
            for (int label = 0; label < 49; ++label) {
                tree.add(box, element(AccessibleRole::other, "Line"));
            }
        }
    }

    core::ManualScheduler scheduler;
    FakeAccessibilityTree tree;
    fake::FakeApplicationCatalog applications{scheduler};
    fake::FakeWindowSystem windows;
    AccessibilityFocusController controller{tree, applications, windows, scheduler};
    FakeAccessibilityTree::NodeId subject = 0;
    FakeAccessibilityTree::NodeId message = 0;
};

void BM_LearnFocusedField(benchmark::State& state) {
    Desktop desktop;
    desktop.tree.setFocused(desktop.message);
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            desktop.controller.learnFocusedTarget("mail.message", "Message", kApplication));
    }
    state.SetLabel("against a limit of 2000 ms");
}
BENCHMARK(BM_LearnFocusedField)->Unit(benchmark::kMillisecond);

void BM_FindAndFocusLearnedFieldAmong4000(benchmark::State& state) {
    Desktop desktop;
    desktop.tree.setFocused(desktop.message);
    const auto profile =
        desktop.controller.learnFocusedTarget("mail.message", "Message", kApplication);
    for (auto _ : state) {
        state.PauseTiming();
        desktop.tree.setFocused(desktop.subject);
        state.ResumeTiming();
        if (!desktop.controller.focus(profile, false).isSuccessful) {
            state.SkipWithError("the message field was not focused");
            break;
        }
    }
    state.SetLabel("4000 elements, against a limit of 2000 ms");
}
BENCHMARK(BM_FindAndFocusLearnedFieldAmong4000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace farvox::macro

BENCHMARK_MAIN();
