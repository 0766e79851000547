// The dictation trigger's per-block and per-poll costs: one 240-sample block (15 ms of remote
// audio) through the tap session while it forwards audio and while it collects a full pre-roll,
// and one reading and judging of the focus by the destination wait (it runs every 50 ms).
#include <benchmark/benchmark.h>

#include <vector>

#include "app/automation/ApplicationAliases.h"
#include "app/voice/ScriptedDestinationSnapshotReader.h"
#include "app/voice/VoiceFnTapSessionController.h"
#include "app/voice/VoiceInputDestinationCoordinator.h"
#include "platform/core/ManualScheduler.h"
#include "platform/core/MemoryLogger.h"

namespace farvox::voice {
namespace {

// Builds the controller's callbacks so that a benchmark measures little beyond the controller
// itself: the readiness passed in is the answer to every destination query, the function key
// reports success, and draining calls its completion before it returns. Enqueued samples only have
// their pointer marked as used, which stops the optimizer from dropping the hand-over. Both
// callers declare the queue before the controller, so it outlives the scheduler made from it here.
VoiceFnTapSessionController::Operations operations(core::ManualScheduler& queue,
                                                   VoiceInputDestinationWait readiness) {
    return {
        .schedule = remote::mainQueueStepScheduler(queue),
        .destinationReadiness = [readiness](auto) { return readiness; },
        .setFunctionKeyPressed = [](bool) { return true; },
        .enqueueAudio =
            [](std::span<const std::int16_t> samples) { benchmark::DoNotOptimize(samples.data()); },
        .drainAudio = [](std::function<void()> completion) { completion(); },
        .onFailure = [](VoiceFnTapFailure) {},
    };
}

const std::vector<std::int16_t> kBlock(240, 1200);

void BM_ReceiveWhileActive(benchmark::State& state) {
    core::ManualScheduler queue;
    VoiceFnTapSessionController controller(
        0.15, 0.12, 80'000, operations(queue, VoiceInputDestinationWait::immediate()));
    controller.setEnabled(true);
    controller.voiceBegan();
    // Nothing scheduled on a manual queue runs until it is advanced. 0.3 s exceeds the
    // controller's 0.15 and 0.12 even when they follow each other (0.27 s), so startup steps stay
    // out of the timed loop.
    queue.advance(core::seconds(0.3));
    for (auto _ : state) {
        benchmark::DoNotOptimize(controller.receive(kBlock));
    }
    // Items are samples, not blocks, so the reported rate is samples per second.
    state.SetItemsProcessed(state.iterations() * 240);
}
BENCHMARK(BM_ReceiveWhileActive);

void BM_ReceiveWhileStartingWithFullPreRoll(benchmark::State& state) {
    core::ManualScheduler queue;
    VoiceFnTapSessionController controller(
        0.15, 0.12, 80'000, operations(queue, VoiceInputDestinationWait::waiting({})));
    controller.setEnabled(true);
    controller.voiceBegan();
    // Filling happens outside the timed loop. 80,000 / 240 is 333.3, so it takes 334 blocks, and
    // the last one already overflows by 160 samples. The queue is never advanced and readiness
    // stays at waiting, so the session keeps collecting.
    while (controller.preRollSampleCount() < 80'000) {
        controller.receive(kBlock);
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(controller.receive(kBlock));
    }
    state.SetItemsProcessed(state.iterations() * 240);
    state.SetLabel("pre-roll full: every block drops the oldest 240 samples");
}
BENCHMARK(BM_ReceiveWhileStartingWithFullPreRoll);

void BM_DestinationPoll(benchmark::State& state) {
    core::ManualScheduler queue;
    ScriptedDestinationSnapshotReader reader(queue);
    reader.focusAt(queue.monotonicNow(),
                   {.bundleIdentifier = "com.tencent.wechat",
                    .role = "AXTextField",
                    .enabled = true,
                    .editable = true,
                    .semanticText = "chat-input 消息 Type a message to Wang Wei 输入消息…",
                    .focusIdentity = "4242:918273645"});
    core::MemoryLogger log;
    VoiceInputDestinationCoordinator coordinator(
        0.05, 1e9, remote::mainQueueStepScheduler(queue), reader, [](auto) {}, log,
        automation::ApplicationAliases::shared());
    // A shortcut that has not moved the focus yet keeps the wait polling.
    coordinator.prepare(VoiceInputDestinationIntent::shortcut());
    coordinator.request([](auto) {});
    for (auto _ : state) {
        // The step equals the coordinator's 0.05 s interval, so each iteration makes one poll due.
        queue.advance(core::seconds(0.05));
    }
    // Had the request completed early, later iterations would have timed an idle queue, so the
    // result is rejected.
    if (!coordinator.pendingRequest()) {
        state.SkipWithError("the wait ended");
    }
    state.SetLabel("one poll: read the fake focus, judge it, schedule the next");
}
BENCHMARK(BM_DestinationPoll);

}  // namespace
}  // namespace farvox::voice

BENCHMARK_MAIN();
