// Throughput of the voice remote's audio path: IMA ADPCM decoding with smoothing and gain, and
// the whole way of one notification through a ready link (scripted central, virtual time) to the
// block its delegate receives.
#include <benchmark/benchmark.h>

#include <memory>
#include <random>

#include "app/remote/AtvvAudioDecoding.h"
#include "app/remote/ScriptedBluetoothCentral.h"
#include "app/remote/XiaomiBluetoothBridge.h"
#include "platform/core/ManualScheduler.h"
#include "platform/core/MemoryLogger.h"

namespace farvox::remote {
namespace {

// Times the audio path at three depths: the bare decoder, decodeFrame with its smoothing and gain,
// and a whole link from notification to delegate. The payloads come from a generator with the
// fixed seed 42, whose sequence the C++ standard defines, so runs decode the same bytes; the cast
// keeps the low eight bits of each draw. The link has to be brought to a running stream before its
// loop starts, and the delegate's counts then supply the reported throughput.
Bytes randomBytes(std::size_t count) {
    std::mt19937 random(42);
    Bytes bytes(count);
    for (auto& b : bytes) {
        b = static_cast<std::uint8_t>(random());
    }
    return bytes;
}

void BM_DecodeAdpcmOnly(benchmark::State& state) {
    const Bytes frame = randomBytes(120);
    IMAADPCMDecoder decoder;
    AudioSamples samples;
    // ADPCM packs a sample into four bits, so 120 bytes give 240 samples. With the room reserved
    // and clear() keeping it, the loop does not allocate for the output.
    samples.reserve(240);
    for (auto _ : state) {
        samples.clear();
        decoder.decodeInto(frame, samples);
        benchmark::DoNotOptimize(samples.data());
    }
    state.SetItemsProcessed(state.iterations() * 240);
    state.SetLabel("items = 16 kHz samples");
}
BENCHMARK(BM_DecodeAdpcmOnly);

void BM_DecodeFramePipeline(benchmark::State& state) {
    const Bytes frame = randomBytes(120);
    IMAADPCMDecoder decoder;
    // Starts with no sync pending. The decoder and this value both live outside the loop, so one
    // frame follows the other as in a stream.
    std::optional<PendingAudioSync> sync;
    for (auto _ : state) {
        // A new block is returned on each pass, so its allocation is part of this time, unlike in
        // the benchmark above.
        AudioSamples block = decodeFrame(decoder, sync, frame, 10.0);
        benchmark::DoNotOptimize(block.data());
    }
    state.SetItemsProcessed(state.iterations() * 240);
    state.SetLabel("decode + smoothing + gain, items = samples");
}
BENCHMARK(BM_DecodeFramePipeline);

class CountingDelegate final : public XiaomiBluetoothBridgeDelegate {
  public:
    void bluetoothBridgeStateDidChange(XiaomiBluetoothBridge&,
                                       const BluetoothBridgeState&) override {}
    void bluetoothBridgeDidStartVoiceStream(XiaomiBluetoothBridge&) override {}
    void bluetoothBridgeDidEndVoiceStream(XiaomiBluetoothBridge&) override {}
    // Counts the block and its samples and lets the audio go, so the receiver adds next to nothing
    // to the time.
    void bluetoothBridgeDidReceiveAudio(XiaomiBluetoothBridge&, AudioSamples samples) override {
        ++blocks;
        samplesReceived += samples.size();
    }
    void bluetoothBridgeDidUpdateBatteryLevel(XiaomiBluetoothBridge&, std::optional<int>) override {
    }
    void bluetoothBridgeDidUpdatePowerState(XiaomiBluetoothBridge&,
                                            std::optional<foundation::RemotePowerState>) override {}
    void bluetoothBridgeDidIdentifyModel(XiaomiBluetoothBridge&,
                                         foundation::XiaomiRemoteModel) override {}
    std::size_t blocks = 0;
    std::size_t samplesReceived = 0;
};

// Bytes of one notification to the delegate's block: the scripted central posts the value on the
// main queue, the link accumulates, decodes, smooths, applies the gain and calls its delegate.
void BM_NotificationToDeliveredBlock(benchmark::State& state) {
    const auto notificationSize = static_cast<std::size_t>(state.range(0));
    core::ManualScheduler scheduler;
    core::MemoryLogger logger;
    ScriptedBluetoothWorld world(scheduler);
    const core::Uuid id = *core::Uuid::parse("11111111-2222-4333-8444-555555555555");
    auto remote = world.addPeripheral(id, "MI RC");
    remote->services = {{atvv::serviceUuid(),
                         {{atvv::serviceUuid(), atvv::transmitUuid(), kPropertyWrite},
                          {atvv::serviceUuid(), atvv::audioUuid(), kPropertyNotify},
                          {atvv::serviceUuid(), atvv::controlUuid(), kPropertyNotify}}}};
    // Plays the remote's side of the opening exchange: the capabilities request is answered at
    // once with a control notification, and other writes get no reply. The handler refers to the
    // local variables, which therefore have to outlive the link's use of it.
    remote->onWrite = [&](const ScriptedPeripheral::Write& w) {
        if (w.value == atvvGetCapsCommand()) {
            remote->notify(atvv::controlUuid(), {0x0B, 0x01, 0x00, 0x02, 0x03, 0x00, 0x00});
        }
    };
    auto delegate = std::make_shared<CountingDelegate>();
    XiaomiBluetoothBridge bridge(
        {scheduler, world, logger, [] { return 10.0; }, [] { return 0.5; }}, delegate, id);
    bridge.start();
    // The link has to finish its setup before the control value below arrives, since that value is
    // what starts the stream.
    scheduler.runUntilIdle();
    remote->notify(atvv::controlUuid(), {0x04, 0x00, 0x02, 0x01});
    scheduler.runUntilIdle();
    // Without a stream the loop would time notifications that deliver no audio, so the run ends
    // with an error.
    if (!bridge.isStreaming()) {
        state.SkipWithError("link did not reach a stream");
        return;
    }
    const Bytes notification = randomBytes(notificationSize);
    for (auto _ : state) {
        remote->notify(atvv::audioUuid(), notification);
        scheduler.runUntilIdle();
    }
    // Taken from what the delegate received and not worked out from the input, because the link
    // accumulates bytes and a notification need not yield a block of its own.
    state.SetItemsProcessed(static_cast<std::int64_t>(delegate->samplesReceived));
    // Bytes count what was sent: 1,000 passes at size 20 are 20,000 bytes.
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(notificationSize));
    state.counters["blocks"] = static_cast<double>(delegate->blocks);
    state.SetLabel("items = delivered samples");
}
BENCHMARK(BM_NotificationToDeliveredBlock)->Arg(20)->Arg(120)->Arg(240);

}  // namespace
}  // namespace farvox::remote

BENCHMARK_MAIN();
