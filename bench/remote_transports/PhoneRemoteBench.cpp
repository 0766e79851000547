// The phone remote's hot paths: a phone's hello up to "serverKey", one sealed audio line up to
// the owner's onAudio, a 64 KiB chunk of short lines through the framing, and the memory of the
// replay guard after a million boxes.

#include <benchmark/benchmark.h>

#include <deque>

#include "platform/core/Base64.h"
#include "platform/core/Crypto.h"
#include "remote-transports/tests/PhoneServerTestSupport.h"

using namespace farvox;
using namespace farvox::transports;

namespace {

// The hello line is built once before the loop, and each iteration opens a new link for it, so the
// time covers connecting and answering but not the peer's own work.
void helloToServerKey(benchmark::State& state) {
    testing::PhoneServerFixture f;
    f.start();
    testing::PhoneTestPeer peer;
    const std::string hello = testing::PhoneTestPeer::line(peer.hello());
    for (auto _ : state) {
        auto link = f.listeners.current()->connect();
        f.scheduler.runUntilIdle();
        link->deliver(hello);
        f.scheduler.runUntilIdle();
        // Without this check a run in which the server never answered would be reported as a very
        // fast one. SkipWithError does not leave the loop by itself, hence the break.
        if (link->sent().find("serverKey") == std::string::npos) {
            state.SkipWithError("no serverKey");
            break;
        }
    }
}
BENCHMARK(helloToServerKey);

void sealedAudioLineToOnAudio(benchmark::State& state) {
    testing::PhoneServerFixture f;
    f.start();
    auto phone = f.approvedPhone();
    phone.sendInner("voiceStart");
    std::size_t delivered = 0;
    // 640 bytes are 320 samples of 16 bits, and 320 / 16,000 s is 20 ms; samples_per_line below
    // halves the byte count for the same reason.
    const std::string samples(640, '\x11');  // 20 ms at 16 kHz
    phone::WireMessage audio{.type = "audio"};
    audio.samples = core::base64Encode(samples);
    std::deque<std::string> lines;
    for (auto _ : state) {
        // Sealing is the phone's work, so 4,096 lines at a time are sealed while the clock is
        // paused. Each line is sealed separately and delivered once.
        if (lines.empty()) {
            state.PauseTiming();
            for (int i = 0; i < 4096; ++i) {
                lines.push_back(testing::PhoneTestPeer::line(phone.peer.seal(audio)));
            }
            // The owner records what it receives; emptying the records at each refill keeps them
            // from growing with the iteration count.
            f.owner.audio.clear();
            f.owner.events.clear();
            state.ResumeTiming();
        }
        phone.link->deliver(std::move(lines.front()));
        lines.pop_front();
        f.scheduler.runUntilIdle();
        ++delivered;
    }
    state.counters["samples_per_line"] = static_cast<double>(samples.size() / 2);
    benchmark::DoNotOptimize(delivered);
}
BENCHMARK(sealedAudioLineToOnAudio);

void chunkOfShortLines(benchmark::State& state) {
    std::string chunk;
    // Two bytes are added per line, so the chunk ends at exactly 65,536 bytes, which is 32,768
    // lines, and its last byte is a newline.
    while (chunk.size() + 2 <= 65'536) {
        chunk += "x\n";
    }
    std::size_t lines = 0;
    for (auto _ : state) {
        phone::LineFramer framer;
        framer.consume(chunk, [&](std::string_view) { ++lines; });
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * chunk.size()));
    benchmark::DoNotOptimize(lines);
}
BENCHMARK(chunkOfShortLines);

void replayMemoryAfterAMillionBoxes(benchmark::State& state) {
    // The random bytes are drawn before the loop. Box i reads 12 bytes from offset i * 12, so box
    // 2 gets bytes 24 to 35.
    const std::string random = core::randomBytes(12 * 1'000'000);
    for (auto _ : state) {
        phone::ReplayGuard guard;
        for (std::size_t i = 0; i < 1'000'000; ++i) {
            guard.accept(std::string_view(random).substr(i * 12, 12));
        }
        state.counters["bytes"] = static_cast<double>(guard.memoryBytes());
        state.counters["bytes_per_box"] = static_cast<double>(guard.memoryBytes()) / 1e6;
    }
}
BENCHMARK(replayMemoryAfterAMillionBoxes)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
