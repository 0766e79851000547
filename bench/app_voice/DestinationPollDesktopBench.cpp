// One poll of the wait for a text field on a real desktop: the reading of the focus over AT-SPI
// (the frontmost window's application and the focused element), its judgement and the next poll
// scheduled. The focus is the "Search" field of the platform/linux test window, which keeps the
// wait polling, on a private accessibility desktop; needs a graphical session (DISPLAY), Xvfb,
// openbox and the AT-SPI bus launcher, as the desktop tests do. The wait polls every 50 ms.
#include <benchmark/benchmark.h>

#include "app/automation/ApplicationAliases.h"
#include "app/voice/DesktopDestinationSnapshotReader.h"
#include "app/voice/VoiceInputDestinationCoordinator.h"
#include "platform/core/ManualScheduler.h"
#include "platform/core/MemoryLogger.h"
#include "platform/linux/AtspiAccessibilityReader.h"
#include "platform/linux/EwmhWindowSystem.h"
#include "platform/linux/GioApplicationCatalog.h"
#include "platform/linux/tests/AtspiTestSession.h"

namespace farvox::voice {
namespace {

using testing::AtspiTestSession;
using testing::waitUntil;
using namespace std::chrono_literals;

void BM_DestinationPollOverAtspi(benchmark::State& state) {
    if (const auto reason = AtspiTestSession::unavailableReason(); !reason.empty()) {
        state.SkipWithError(reason.c_str());
        return;
    }
    auto& session = AtspiTestSession::shared();
    const auto accessibility = linux_desktop::makeAtspiAccessibilityReader();
    const auto windows = linux_desktop::makeEwmhWindowSystem(session.display());
    const auto applications =
        linux_desktop::makeGioApplicationCatalog(*windows, "com.quobel.Farvox", session.display());
    DesktopDestinationSnapshotReader reader(*accessibility, *applications);
    const auto window = session.openWindow({"--draft"});
    if (!window->waitUntilReady() || !waitUntil(
                                         [&] {
                                             const auto snapshot = reader.readDestinationSnapshot();
                                             return snapshot.role == desktop::kTextFieldRole &&
                                                    snapshot.semanticText.find("Search") !=
                                                        std::string::npos;
                                         },
                                         20s)) {
        state.SkipWithError("the test window's field never had the focus");
        return;
    }
    core::ManualScheduler queue;
    core::MemoryLogger log;
    VoiceInputDestinationCoordinator coordinator(
        0.05, 1e9, remote::mainQueueStepScheduler(queue), reader, [](auto) {}, log,
        automation::ApplicationAliases::shared());
    // A shortcut that has not moved the focus off the search field keeps the wait polling.
    coordinator.prepare(VoiceInputDestinationIntent::shortcut());
    coordinator.request([](auto) {});
    for (auto _ : state) {
        queue.advance(core::seconds(0.05));
    }
    if (!coordinator.pendingRequest()) {
        state.SkipWithError("the wait ended");
    }
    state.SetLabel("one poll: read the focus over AT-SPI, judge it, schedule the next");
}
BENCHMARK(BM_DestinationPollOverAtspi)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
}  // namespace farvox::voice

BENCHMARK_MAIN();
