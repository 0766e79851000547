// Finding and focusing the message input of a real Qt window of about 2,000 widgets over AT-SPI:
// the test window of platform/linux in its crowded mode, on a private accessibility desktop.
// Needs a graphical session (DISPLAY), Xvfb, openbox and the AT-SPI bus launcher, as the
// accessibility desktop tests do.
#include <benchmark/benchmark.h>

#include "app/automation/AccessibilityTextFinder.h"
#include "platform/core/MemoryLogger.h"
#include "platform/linux/AtspiAccessibilityReader.h"
#include "platform/linux/tests/AtspiTestSession.h"

namespace farvox::automation {
namespace {

using testing::AtspiTestSession;
using testing::waitUntil;
using namespace std::chrono_literals;

void BM_FocusBestTextInputOverAtspi(benchmark::State& state) {
    if (const auto reason = AtspiTestSession::unavailableReason(); !reason.empty()) {
        state.SkipWithError(reason.c_str());
        return;
    }
    auto& session = AtspiTestSession::shared();
    const auto reader = linux_desktop::makeAtspiAccessibilityReader();
    core::MemoryLogger logger;
    AccessibilityTextFinder finder(
        *reader, logger, [](std::int32_t) { return std::string("org.farvox.TestWindow"); });
    const auto window = session.openWindow({"--crowded"});
    const auto ready = window->waitUntilReady();
    if (!ready || !waitUntil(
                      [&] {
                          const auto app = reader->application(ready->pid);
                          return app && !finder.applicationWindows(app).empty();
                      },
                      10s)) {
        state.SkipWithError("the test window's tree never reached the accessibility bus");
        return;
    }
    for (auto _ : state) {
        if (!finder.focusBestTextInput(ready->pid, false)) {
            state.SkipWithError("the message input was not focused");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel("items = scans of the window that focused its message input");
}
BENCHMARK(BM_FocusBestTextInputOverAtspi)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace farvox::automation

BENCHMARK_MAIN();
