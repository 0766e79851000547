// Feeds arbitrary write values to the watch protocol's readers, as the Bluetooth server tells
// them apart: no crash; a value read as a chunk re-encodes to itself; a message re-encodes to a
// message equal to it; a chunk's payload decoded as ADPCM gives exactly the asked count of
// samples or nothing.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "remote-transports/WatchBluetoothProtocol.h"

using namespace farvox::transports;

namespace {

void check(bool condition) {
    if (!condition) {
        std::abort();
    }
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
        return 0;
    }
    if (const auto message = decodeWatchBluetoothMessage(value)) {
        check(decodeWatchBluetoothMessage(encodeWatchBluetoothMessage(*message)) == message);
    }
    return 0;
}
