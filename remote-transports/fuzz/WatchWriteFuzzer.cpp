// Feeds arbitrary write values to the watch protocol's readers, as the Bluetooth server tells
// them apart: no crash; a value read as a chunk re-encodes to itself; a message re-encodes to a
// message equal to it; a chunk's payload decoded as ADPCM gives exactly the asked count of
// samples or nothing. Then the input, cut into writes, goes to a server on a scripted
// peripheral whose watch is approved and talking, with its transmit queue full now and then: no
// crash, no leak, and every list of samples it hands on is non-empty.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/core/ManualScheduler.h"
#include "platform/core/MemoryLogger.h"
#include "remote-transports/ScriptedBluetoothPeripheral.h"
#include "remote-transports/WatchBluetoothProtocol.h"
#include "remote-transports/WatchBluetoothRemoteServer.h"

using namespace farvox::transports;

namespace {

void check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

void throughServer(const std::uint8_t* data, std::size_t size) {
    farvox::core::ManualScheduler scheduler;
    farvox::core::MemoryLogger logger;
    ScriptedBluetoothPeripheralFactory peripherals(scheduler);
    WatchBluetoothRemoteServer server(
        {.queue = scheduler, .logger = logger, .peripherals = peripherals, .macName = "Fuzz"});
    RemoteTransportCallbacks callbacks;
    callbacks.onApprovalRequested = [](const ApprovalRequest&, Decision decide) { decide(true); };
    callbacks.onVoiceStartResult = [](auto reply) { reply(RemoteVoiceStartResult::started); };
    callbacks.onCommand = [](RemoteButton, Done done) { done(false); };
    callbacks.onAudio = [](const AudioSamples& samples) { check(!samples.empty()); };
    server.setCallbacks(std::move(callbacks));
    server.start();
    scheduler.runUntilIdle();
    auto& watch = *peripherals.current();
    watch.subscribe("watch");
    watch.write("watch", encodeWatchBluetoothMessage({.type = "hello"}));
    scheduler.runUntilIdle();  // the approval arrives as a later step
    watch.write("watch", encodeWatchBluetoothMessage({.type = "voiceStart"}));
    scheduler.runUntilIdle();
    // Each write's first byte gives its length (times 3) and, in its low bit, whether the
    // transmit queue is full while it is handled.
    std::size_t at = 0;
    while (at < size) {
        const std::uint8_t control = data[at++];
        const std::size_t length = std::min<std::size_t>(std::size_t{control} * 3, size - at);
        watch.write("watch", std::string(reinterpret_cast<const char*>(data + at), length));
        at += length;
        if ((control & 1) == 0) {
            watch.makeRoom();
        }
        scheduler.runUntilIdle();
    }
    server.stop();
    scheduler.runUntilIdle();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view value(reinterpret_cast<const char*>(data), size);
    if (const auto chunk = WatchBluetoothAudioChunk::decode(value)) {
        check(chunk->encoded() == value);
        check(chunk->chunkIndex < chunk->chunkCount);
        const auto samples = WatchBluetoothADPCM::decode(chunk->payload, chunk->sampleCount);
        if (samples) {
            check(samples->size() == chunk->sampleCount);
            WatchBluetoothAudioSignalMetrics metrics;
            metrics.append(*samples);
            check(metrics.peak <= 32768 && metrics.rms() <= metrics.peak);
        }
    } else if (const auto message = decodeWatchBluetoothMessage(value)) {
        check(decodeWatchBluetoothMessage(encodeWatchBluetoothMessage(*message)) == message);
    }
    throughServer(data, size);
    return 0;
}
