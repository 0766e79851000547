// The main thread's work for one batch of a Bluetooth remote's voice: the remote's frame as the
// radio delivers it, through the link's decoding and the model's routing, into the output.
#include <benchmark/benchmark.h>

#include "app/model/tests/ModelTestSupport.h"
#include "app/remote/AtvvProtocol.h"

namespace farvox::model::testing {
namespace {

const core::Uuid kRemoteId = *core::Uuid::parse("11111111-2222-4333-8444-555555555555");

// The model over the test fakes, connected to one scripted remote whose stream runs.
struct StreamingModel final : ModelTest {
    StreamingModel() {
        foundation::RemoteDeviceProfile profile;
        profile.id = core::Uuid::random();
        profile.bluetoothIdentifier = kRemoteId;
        settings.setRemoteDeviceProfiles({profile});
        namespace atvv = remote::atvv;
        remote = world.addPeripheral(kRemoteId, "MI RC");
        const std::uint32_t tx = remote::kPropertyWrite | remote::kPropertyWriteWithoutResponse;
        remote->services = {
            {atvv::serviceUuid(),
             {{atvv::serviceUuid(), atvv::transmitUuid(), tx},
              {atvv::serviceUuid(), atvv::audioUuid(), remote::kPropertyNotify},
              {atvv::serviceUuid(), atvv::controlUuid(), remote::kPropertyNotify}}}};
        remote->onWrite = [p = remote.get()](const remote::ScriptedPeripheral::Write& write) {
            if (write.value == remote::atvvGetCapsCommand()) {
                p->notify(atvv::controlUuid(), {0x0B, 0x01, 0x00, 0x02, 0x03, 0x00, 0x00});
            }
        };
        makeModel();
        model->start();
        run();
        remote->notify(atvv::controlUuid(), {atvv::kStartSearch});
        run();
        remote->notify(atvv::controlUuid(), {atvv::kAudioStart, 0x00, 0x02, 0x07});
        run();
    }
    void TestBody() override {}

    bool isStreaming() const { return model->isStreaming(); }
    // The remote sends one frame; the main queue runs what it caused.
    void deliver(const remote::Bytes& frame) {
        remote->notify(remote::atvv::audioUuid(), frame);
        scheduler.runUntilIdle();
    }
    // The device plays what is queued.
    void playOut() {
        stream.playQueued();
        scheduler.runUntilIdle();
    }

    std::shared_ptr<remote::ScriptedPeripheral> remote;
};

void BM_BluetoothBatchThroughTheModel(benchmark::State& state) {
    StreamingModel harness;
    if (!harness.isStreaming()) {
        state.SkipWithError("the stream did not start");
        return;
    }
    remote::Bytes frame(120);
    for (std::size_t i = 0; i < frame.size(); ++i) {
        frame[i] = static_cast<std::uint8_t>(i * 37 + 11);
    }
    for (auto _ : state) {
        harness.deliver(frame);
        state.PauseTiming();
        harness.playOut();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BluetoothBatchThroughTheModel);

}  // namespace
}  // namespace farvox::model::testing

BENCHMARK_MAIN();
