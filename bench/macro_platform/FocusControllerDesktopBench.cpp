// Learning a text input and finding and focusing it again in a real Qt window of about 4,000
// accessible elements over AT-SPI, to hold against the 2,000 ms default limit of a
// focusLearnedTarget step: the test window of platform/linux in its form mode with 3,900 filler
// labels, on a private accessibility desktop. Needs a graphical session (DISPLAY), Xvfb,
// openbox and the AT-SPI bus launcher, as the accessibility desktop tests do.
#include <benchmark/benchmark.h>

#include "macro-platform/AccessibilityFocusController.h"
#include "platform/core/Clock.h"
#include "platform/linux/AtspiAccessibilityReader.h"
#include "platform/linux/EwmhWindowSystem.h"
#include "platform/linux/GioApplicationCatalog.h"
#include "platform/linux/tests/AtspiTestSession.h"
#include "platform/linux/tests/TestDesktopEntries.h"

namespace farvox::macro {
namespace {

using testing::AtspiTestSession;
using testing::kTestWindowEntry;
using testing::waitUntil;
using namespace std::chrono_literals;

// The test window with its "Message" field focused, and what reads and focuses it.
class FormDesktop {
  public:
    // Empty when the desktop is ready.
    std::string error;

    FormDesktop() {
        if (error = AtspiTestSession::unavailableReason(); !error.empty()) {
            return;
        }
        auto& session = AtspiTestSession::shared();
        entries_.emplace(session.display());
        reader = linux_desktop::makeAtspiAccessibilityReader();
        windows_ = linux_desktop::makeEwmhWindowSystem(session.display());
        applications_ = linux_desktop::makeGioApplicationCatalog(*windows_, "com.quobel.Farvox",
                                                                 session.display());
        controller.emplace(*reader, *applications_, *windows_, core::SystemClock::shared());
        window_ = session.openWindow({"--form", "--filler", "3900"});
        const auto ready = window_->waitUntilReady();
        if (!ready || !waitUntil(
                          [&] {
                              const auto focused = reader->readFocusedElement();
                              return focused && focused->title == "Message";
                          },
                          10s)) {
            error = "the test window's focus never reached the accessibility bus";
            return;
        }
        processId = ready->pid;
    }

    // The first element of the window with this name, breadth first.
    desktop::AccessibleNode find(const std::string& name) {
        std::vector<desktop::AccessibleNode> queue{reader->application(processId)};
        for (std::size_t index = 0; index < queue.size() && index < 10000; ++index) {
            const auto labels = reader->labels(queue[index]);
            if (labels && labels->name == name) {
                return queue[index];
            }
            const auto children = reader->children(queue[index]);
            queue.insert(queue.end(), children.begin(), children.end());
        }
        return nullptr;
    }

    std::unique_ptr<desktop::AccessibilityReader> reader;
    std::optional<AccessibilityFocusController> controller;
    std::int32_t processId = 0;

  private:
    std::optional<testing::TestDesktopEntries> entries_;
    std::unique_ptr<desktop::WindowSystem> windows_;
    std::unique_ptr<desktop::ApplicationCatalog> applications_;
    std::unique_ptr<testing::TestWindow> window_;
};

FormDesktop& formDesktop() {
    static auto* desktop = new FormDesktop();  // one window for every benchmark of the run
    return *desktop;
}

void BM_LearnFocusedFieldOverAtspi(benchmark::State& state) {
    auto& desktop = formDesktop();
    if (!desktop.error.empty()) {
        state.SkipWithError(desktop.error.c_str());
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            desktop.controller->learnFocusedTarget("test.message", "Message", kTestWindowEntry));
    }
    state.SetLabel("against a limit of 2000 ms");
}
BENCHMARK(BM_LearnFocusedFieldOverAtspi)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FindAndFocusLearnedFieldOverAtspi(benchmark::State& state) {
    auto& desktop = formDesktop();
    if (!desktop.error.empty()) {
        state.SkipWithError(desktop.error.c_str());
        return;
    }
    const auto profile =
        desktop.controller->learnFocusedTarget("test.message", "Message", kTestWindowEntry);
    const auto subject = desktop.find("Subject");
    if (!subject) {
        state.SkipWithError("no Subject field");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        desktop.reader->setFocus(subject);
        state.ResumeTiming();
        if (!desktop.controller->focus(profile, false).isSuccessful) {
            state.SkipWithError("the message field was not focused");
            break;
        }
    }
    state.SetLabel("about 4000 elements, against a limit of 2000 ms");
}
BENCHMARK(BM_FindAndFocusLearnedFieldOverAtspi)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace farvox::macro

BENCHMARK_MAIN();
