// One key combination (command-C, copy) from the stored form through the key table, the
// injector and XTest until the test window on a private X display reports the last of its
// events. Needs a graphical session (DISPLAY), Xvfb and openbox, as the desktop tests do.
#include <benchmark/benchmark.h>

#include "app/automation/KeyboardInjector.h"
#include "platform/core/Clock.h"
#include "platform/linux/EwmhWindowSystem.h"
#include "platform/linux/XcbKeyEventPoster.h"
#include "platform/linux/tests/X11TestDesktop.h"

namespace farvox::automation {
namespace {

using testing::X11TestDesktop;

constexpr std::uint16_t kCKeyCode = 8;
constexpr std::uint64_t kCommand = 0x100000;
constexpr std::size_t kEventsPerCombination = 4;

void BM_KeyCombinationToWindow(benchmark::State& state) {
    if (!X11TestDesktop::available()) {
        state.SkipWithError("no DISPLAY: run it in a graphical session");
        return;
    }
    X11TestDesktop desktop;
    if (!desktop.error().empty()) {
        state.SkipWithError(desktop.error().c_str());
        return;
    }
    const auto poster =
        linux_desktop::makeXcbKeyEventPoster(core::SystemClock::shared(), desktop.display());
    const auto windows = linux_desktop::makeEwmhWindowSystem(desktop.display());
    auto& window = desktop.openWindow();
    if (!poster || !windows || !window.waitUntilReady()) {
        state.SkipWithError("the test window did not come up");
        return;
    }
    const KeyTable table;
    KeyboardInjector injector(*poster, *windows, table);
    std::size_t received = 0;
    for (auto _ : state) {
        if (!injector.postKeyCombo(kCKeyCode, kCommand)) {
            state.SkipWithError("the combination could not be posted");
            break;
        }
        received += kEventsPerCombination;
        if (window.waitForCount("key ", received).size() < received) {
            state.SkipWithError("the window did not receive the combination");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel("items = combinations received (4 key events each)");
}
BENCHMARK(BM_KeyCombinationToWindow)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
}  // namespace farvox::automation

BENCHMARK_MAIN();
