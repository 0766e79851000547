// The watch remote's hot paths: one 20 ms voice frame (320 samples, three chunks) written to the
// server on a scripted peripheral, reassembled and decoded up to the owner's onAudio (in virtual
// time, so only the work is measured), and the ADPCM decode of such a frame on its own.

#include <benchmark/benchmark.h>

#include "platform/core/ManualScheduler.h"
#include "platform/core/MemoryLogger.h"
#include "remote-transports/ScriptedBluetoothPeripheral.h"
#include "remote-transports/WatchBluetoothProtocol.h"
#include "remote-transports/WatchBluetoothRemoteServer.h"

using namespace farvox;
using namespace farvox::transports;

namespace {

constexpr std::uint16_t kFrameSamples = 320;

AudioSamples speechLike() {
    AudioSamples samples(kFrameSamples);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        samples[i] = static_cast<std::int16_t>(((i * 7919) % 16000) - 8000);
    }
    return samples;
}

void watchFrameToOnAudio(benchmark::State& state) {
    core::ManualScheduler queue;
    core::MemoryLogger logger;
    ScriptedBluetoothPeripheralFactory peripherals(queue);
    WatchBluetoothRemoteServer server(
        {.queue = queue, .logger = logger, .peripherals = peripherals, .macName = "Bench"});
    std::size_t delivered = 0;
    RemoteTransportCallbacks callbacks;
    callbacks.onApprovalRequested = [](const ApprovalRequest&, Decision decide) { decide(true); };
    callbacks.onVoiceStartResult = [](auto reply) { reply(RemoteVoiceStartResult::started); };
    callbacks.onAudio = [&](const AudioSamples& samples) { delivered += samples.size(); };
    server.setCallbacks(std::move(callbacks));
    server.start();
    queue.runUntilIdle();
    auto& watch = *peripherals.current();
    watch.subscribe("watch");
    watch.write("watch", encodeWatchBluetoothMessage({.type = "hello"}));
    queue.runUntilIdle();  // the approval arrives as a later step
    watch.write("watch", encodeWatchBluetoothMessage({.type = "voiceStart"}));
    queue.runUntilIdle();
    const std::string block = WatchBluetoothADPCM::encode(speechLike());
    std::uint16_t frame = 0;
    for (auto _ : state) {
        for (const auto& chunk : splitWatchBluetoothFrame(frame, kFrameSamples, block)) {
            watch.write("watch", chunk.encoded());
        }
        queue.runUntilIdle();
        ++frame;
    }
    if (delivered != static_cast<std::size_t>(state.iterations()) * kFrameSamples) {
        state.SkipWithError("frames were lost");
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(watchFrameToOnAudio);

void adpcmDecodeOfAFrame(benchmark::State& state) {
    const std::string block = WatchBluetoothADPCM::encode(speechLike());
    for (auto _ : state) {
        benchmark::DoNotOptimize(WatchBluetoothADPCM::decode(block, kFrameSamples));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(adpcmDecodeOfAFrame);

}  // namespace

BENCHMARK_MAIN();
