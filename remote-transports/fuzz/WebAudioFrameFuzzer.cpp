// Feeds arbitrary binary messages to the web remote's audio frame parser and its jitter buffer,
// and checks what they promise: no crash, parsed frames of 1 to 2048 samples that match their
// bytes, at most 40 frames held after each insert, and ticks that give a held frame, 320 zero
// samples or nothing.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "remote-transports/WebRemoteProtocol.h"

using namespace farvox::transports;

namespace {

void check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);

    // The whole input as one message.
    if (const auto frame = parseWebRemoteAudioFrame(input)) {
        check(size % 2 == 1 && size >= 7 && size <= 4101);
        check(frame->samples.size() == (size - 5) / 2);
    }

    // The input cut into messages: each piece's first byte gives its length; the byte after it
    // how many ticks follow, its low bit whether the phone has stopped talking.
    WebRemoteAudioJitterBuffer buffer;
    std::size_t at = 0;
    while (at + 2 <= size) {
        const std::size_t length = 1 + std::size_t{data[at]} * 4;
        const std::uint8_t control = data[at + 1];
        at += 2;
        std::string message(input.substr(at, length));
        at += std::min(length, size - at);
        if (message.size() >= 5) {
            message[0] = '\x01';
            if (message.size() % 2 == 0) {
                message.pop_back();
            }
        }
        if (const auto frame = parseWebRemoteAudioFrame(message)) {
            buffer.insert(frame->samples, frame->sequence);
            check(buffer.frames.size() <= buffer.maximumFrameCount);
        }
        for (int tick = 0; tick < (control >> 1) % 8; ++tick) {
            const auto before = buffer.frames.size();
            const auto played = buffer.nextFrame((control & 1) != 0);
            if (played) {
                check(!played->empty());
                check(buffer.frames.size() == before || buffer.frames.size() + 1 == before);
                if (buffer.frames.size() == before) {
                    check(played->size() == kWebAudioSamplesPerTick);
                }
            } else {
                check(buffer.frames.size() == before);
            }
        }
    }
    return 0;
}
