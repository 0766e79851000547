// One key combination (Ctrl+C) through the uinput key poster until all its events can be read
// back: written into a pipe instead of /dev/uinput (there is none here), so it measures the
// poster's own path and the writes it makes, not the kernel's input device or the compositor.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <linux/input.h>
#include <unistd.h>

#include <array>

#include "platform/core/Clock.h"
#include "platform/linux/UinputKeyEventPoster.h"

namespace farvox::linux_desktop {
namespace {

const std::vector<desktop::KeyEvent> kControlC{{29, true}, {46, true}, {46, false}, {29, false}};

void BM_UinputKeyCombination(benchmark::State& state) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        state.SkipWithError("no pipe");
        return;
    }
    core::UniqueFd readEnd(ends[0]);
    const auto poster =
        makeUinputKeyEventPoster(core::SystemClock::shared(), core::UniqueFd(ends[1]));
    // Each key is its event and a report.
    std::array<input_event, 8> events{};
    for (auto _ : state) {
        if (!poster->postKeys(kControlC)) {
            state.SkipWithError("the combination could not be posted");
            break;
        }
        std::size_t read = 0;
        auto* bytes = reinterpret_cast<char*>(events.data());
        while (read < sizeof events) {
            const auto count = ::read(readEnd.get(), bytes + read, sizeof events - read);
            if (count <= 0) {
                break;
            }
            read += static_cast<std::size_t>(count);
        }
        if (read < sizeof events || events.back().type != EV_SYN) {
            state.SkipWithError("the events did not arrive");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel("items = combinations read back (4 key events, each with its report)");
}
BENCHMARK(BM_UinputKeyCombination)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
}  // namespace farvox::linux_desktop
