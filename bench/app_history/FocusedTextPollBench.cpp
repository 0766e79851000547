// One poll of transcript capture on a field holding 1 MB of text: the reading of the focused
// field over AT-SPI and the diff against the text at voice start. The field is the Note line
// edit of the platform/linux test window on a private accessibility desktop; needs a graphical
// session (DISPLAY), Xvfb, openbox and the AT-SPI bus launcher, as the desktop tests do.
#include <benchmark/benchmark.h>

#include <QTemporaryFile>

#include "app/history/FocusedTextReader.h"
#include "app/history/TranscriptTextChange.h"
#include "platform/core/Text.h"
#include "platform/linux/AtspiAccessibilityReader.h"
#include "platform/linux/EwmhWindowSystem.h"
#include "platform/linux/GioApplicationCatalog.h"
#include "platform/linux/tests/AtspiTestSession.h"

namespace farvox::history {
namespace {

using testing::AtspiTestSession;
using testing::waitUntil;
using namespace std::chrono_literals;

void BM_PollAMegabyteFieldOverAtspi(benchmark::State& state) {
    if (const auto reason = AtspiTestSession::unavailableReason(); !reason.empty()) {
        state.SkipWithError(reason.c_str());
        return;
    }
    auto& session = AtspiTestSession::shared();
    std::string text;
    while (text.size() < 1'000'000) {
        text += "Dictated words and 中文 text, line after line. ";
    }
    const std::string inserted = "hello world";
    QTemporaryFile file;
    file.open();
    file.write((text + inserted).c_str());
    file.flush();

    const auto accessibility = linux_desktop::makeAtspiAccessibilityReader();
    const auto windows = linux_desktop::makeEwmhWindowSystem(session.display());
    const auto applications =
        linux_desktop::makeGioApplicationCatalog(*windows, "com.quobel.Farvox", session.display());
    DesktopFocusedTextReader reader(*accessibility, *applications);
    const auto window = session.openWindow({"--note-file", file.fileName()});
    if (!window->waitUntilReady() || !waitUntil(
                                         [&] {
                                             const auto snapshot = reader.readFocusedTextSnapshot();
                                             return snapshot && snapshot->text.size() ==
                                                                    text.size() + inserted.size();
                                         },
                                         20s)) {
        state.SkipWithError("the field never read back whole");
        return;
    }
    const desktop::Utf16Range start{std::int64_t(core::utf16Length(text)), 0};
    for (auto _ : state) {
        const auto snapshot = reader.readFocusedTextSnapshot();
        const auto change =
            snapshot ? TranscriptTextChange::compute(text, snapshot->text, start) : std::nullopt;
        if (!change || change->newText != inserted) {
            state.SkipWithError("the poll did not find the insertion");
            break;
        }
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(text.size()));
    state.SetLabel("one reading of a 1 MB field and its diff");
}
BENCHMARK(BM_PollAMegabyteFieldOverAtspi)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace farvox::history

BENCHMARK_MAIN();
