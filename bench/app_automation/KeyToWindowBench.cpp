// One key combination (command-C, copy) from the stored form through the key table, the
// injector and XTest until the test window on a private X display reports the last of its
// events. Needs a graphical session (DISPLAY), Xvfb and openbox, as the desktop tests do.
// The same combination through the virtual keyboard of a private headless sway until the test
// window on Qt's Wayland platform reports it; needs sway.
#include <benchmark/benchmark.h>

#include "app/automation/KeyboardInjector.h"
#include "platform/core/Clock.h"
#include "platform/fake/FakeWindowSystem.h"
#include "platform/linux/EwmhWindowSystem.h"
#include "platform/linux/WaylandVirtualKeyboardPoster.h"
#include "platform/linux/XcbKeyEventPoster.h"
#include "platform/linux/tests/WaylandTestDesktop.h"
#include "platform/linux/tests/X11TestDesktop.h"

namespace farvox::automation {
namespace {

using testing::TestWindow;
using testing::WaylandTestDesktop;
using testing::X11TestDesktop;

constexpr std::uint16_t kCKeyCode = 8;
constexpr std::uint64_t kCommand = 0x100000;
constexpr std::size_t kEventsPerCombination = 4;

// Posts command-C once per iteration and waits until the window has received all its events.
void postCombinations(benchmark::State& state, desktop::KeyEventPoster& poster,
                      desktop::WindowSystem& windows, TestWindow& window) {
    const KeyTable table;
    KeyboardInjector injector(poster, windows, table);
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
    postCombinations(state, *poster, *windows, window);
}
BENCHMARK(BM_KeyCombinationToWindow)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_KeyCombinationToWaylandWindow(benchmark::State& state) {
    if (!WaylandTestDesktop::available()) {
        state.SkipWithError("sway is not installed");
        return;
    }
    WaylandTestDesktop desktop;
    if (!desktop.error().empty()) {
        state.SkipWithError(desktop.error().c_str());
        return;
    }
    auto opening = linux_desktop::makeWaylandVirtualKeyboardPoster(core::SystemClock::shared(),
                                                                   desktop.display());
    if (!opening.poster) {
        state.SkipWithError(opening.unavailableReason.c_str());
        return;
    }
    auto& window = desktop.openWindow();
    if (!window.waitUntilReady()) {
        state.SkipWithError("the test window did not come up");
        return;
    }
    fake::FakeWindowSystem windows;
    postCombinations(state, *opening.poster, windows, window);
}
BENCHMARK(BM_KeyCombinationToWaylandWindow)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
}  // namespace farvox::automation

BENCHMARK_MAIN();
