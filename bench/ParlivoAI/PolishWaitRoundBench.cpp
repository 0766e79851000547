// One wait round of the polish coordinator (read the field, find the dictated change, decide)
// on fields of 1 KB, 100 KB and 1 MB, on an in-memory field. The coordinator polls every
// 125 ms, so a round has to stay far below that.
#include <benchmark/benchmark.h>

#include "ParlivoAI/PostDictationPolishCoordinator.h"
#include "platform/core/ManualScheduler.h"
#include "platform/core/Text.h"

using namespace farvox;
using namespace farvox::ai;

namespace {

class MemoryField final : public PolishFieldAccess {
  public:
    std::string text;
    Utf16Range selection;
    std::optional<PolishApplication> frontmostApplication() override {
        return PolishApplication{1, "A", "a", false};
    }
    std::optional<std::string> focusedElement(std::int32_t) override { return "f"; }
    std::optional<std::string> role(const std::string&) override { return "text"; }
    std::optional<std::string> subrole(const std::string&) override { return ""; }
    std::optional<std::string> value(const std::string&) override { return text; }
    std::optional<Utf16Range> selectedRange(const std::string&) override { return selection; }
    bool isSelectedRangeSettable(const std::string&) override { return true; }
    bool isSelectedTextSettable(const std::string&) override { return true; }
    bool setSelectedRange(const std::string&, Utf16Range) override { return true; }
    bool setSelectedText(const std::string&, const std::string&) override { return true; }
    // Types at the end, where the caret is.
    void type(const std::string& typed) {
        text += typed;
        selection = {selection.location + typed.size(), 0};
    }
};

void waitRound(benchmark::State& state) {
    core::ManualScheduler scheduler;
    MemoryField field;
    PostDictationPolishCoordinator::Hooks hooks;
    hooks.isEnabled = [] { return true; };
    hooks.loadAPIKey = [] { return std::optional<std::string>("sk"); };
    hooks.polish = [](auto&&...) -> qtplatform::CancellableHandle { return nullptr; };
    PostDictationPolishCoordinator coordinator(field, scheduler, scheduler, hooks);
    const auto size = static_cast<std::size_t>(state.range(0));
    const auto start = [&] {
        field.text = std::string(size, 'a');
        field.selection = {size, 0};
        coordinator.beginVoiceSession();
        field.type("dictated");
        coordinator.finishVoiceSession();
        scheduler.runUntilIdle();
    };
    start();
    int rounds = 0;
    for (auto _ : state) {
        // The text grows by one character every round, so every round reads, compares and
        // publishes, and the run never reaches its request.
        field.type("x");
        scheduler.advance(PostDictationPolishCoordinator::kPollInterval);
        if (++rounds == 60) {  // stay inside the 8 s wait
            state.PauseTiming();
            coordinator.stop(false);
            scheduler.runUntilIdle();
            start();
            rounds = 0;
            state.ResumeTiming();
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(size));
}

}  // namespace

BENCHMARK(waitRound)->Arg(1024)->Arg(100 * 1024)->Arg(1024 * 1024)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
