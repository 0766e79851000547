// The web remote's hot paths: one relay audio frame from the socket to the owner's onAudio (in
// virtual time, so only the work is measured), and the real playout timer's jitter on the
// "Farvox.webRemote" queue over five seconds of ticks.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <future>
#include <mutex>

#include "platform/core/ManualScheduler.h"
#include "platform/qt/QtSerialQueue.h"
#include "remote-transports/ScriptedWebSocketLink.h"
#include "remote-transports/WebRemoteRelayClient.h"
#include "remote-transports/tests/WebRelayTestSupport.h"

using namespace farvox;
using namespace farvox::transports;

namespace {

// The relay's side of the opening exchange: both benchmarks deliver kCreated, then kPending, and
// send kVoiceStart only after the queue has had a chance to run the approval.
const char* kCreated =
    R"({"type":"sessionCreated","protocolVersion":1,"joinURL":"https://r/j","pairingCode":"1"})";
const char* kPending = R"({"type":"sessionPendingApproval","protocolVersion":1,"deviceName":"p"})";
const char* kVoiceStart = R"({"type":"voiceStart","protocolVersion":1})";

void relayFrameToOnAudio(benchmark::State& state) {
    core::ManualScheduler clock;
    ScriptedWebSocketConnector sockets(clock);
    // One manual clock serves as the client's queue, its main queue and the connector's scheduler,
    // so everything runs on this thread when the benchmark steps the clock.
    WebRemoteRelayClient client({.queue = clock, .mainQueue = clock, .sockets = sockets});
    testing::WebRelayOwner web;
    web.owner.autoApprove = true;
    web.autoWebVoiceStart = true;
    web.attach(client);
    client.start({.relayURL = "ws://127.0.0.1:1/ws"});
    clock.runUntilIdle();
    auto socket = sockets.current();
    socket->open();
    for (const char* text : {kCreated, kPending}) {
        socket->deliverText(text);
    }
    // The approval has to get back to the client before voiceStart is delivered, so the queue is
    // drained between the two.
    clock.runUntilIdle();
    socket->deliverText(kVoiceStart);
    clock.runUntilIdle();
    // Past the pre-buffer, so every frame plays on the next tick.
    std::uint32_t sequence = 0;
    for (; sequence < 12; ++sequence) {
        socket->deliverBinary(testing::audioFrameBytes(sequence, 1));
    }
    clock.runUntilIdle();
    std::vector<std::string> frames;
    // The frames are encoded ahead of the timed loop. The pre-buffer used sequences 0 to 11, so
    // these carry 12 to 1,035 without a gap.
    for (std::uint32_t i = 0; i < 1024; ++i) {
        frames.push_back(testing::audioFrameBytes(sequence + i, static_cast<std::int16_t>(i)));
    }
    std::size_t next = 0;
    for (auto _ : state) {
        socket->deliverBinary(frames[next++ % frames.size()]);
        // One frame goes in for each playout interval that passes, so the buffer keeps its level
        // instead of filling up or running dry.
        clock.advance(WebRemoteRelayClient::playoutInterval);
        // next was already incremented above, so this is true right after the last of the 1,024
        // frames was delivered, before any is used again.
        if (next % frames.size() == 0) {
            state.PauseTiming();
            web.owner.audio.clear();
            web.owner.events.clear();
            for (auto& frame : frames) {  // the next round's sequences
                // The address difference is the frame's index. After the first round next is
                // 1,024, so frame 0 gets 12 + 1,024 + 0 = 1,036, which follows the 1,035 delivered
                // last.
                const auto s =
                    static_cast<std::uint32_t>(sequence + next + (&frame - frames.data()));
                frame = testing::audioFrameBytes(s, 1);
            }
            state.ResumeTiming();
        }
    }
    // The audio record is emptied after every 1,024 frames, so this counts what was played since
    // the last clearing, not over the whole run.
    state.counters["played"] = static_cast<double>(web.owner.audio.size());
}
BENCHMARK(relayFrameToOnAudio);

// 250 ticks of the real timer: how far each interval strays from 20 ms.
void playoutTimerJitter(benchmark::State& state) {
    int argc = 0;
    // A process may hold only one QCoreApplication. The static initializer runs once, so entering
    // this function again does not create a second.
    static QCoreApplication* application =
        QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, nullptr);
    (void)application;
    for (auto _ : state) {
        qtplatform::QtSerialQueue queue("Farvox.webRemote");
        std::unique_ptr<ScriptedWebSocketConnector> sockets;
        std::unique_ptr<WebRemoteRelayClient> client;
        std::vector<std::chrono::steady_clock::time_point> ticks;
        std::promise<void> done;
        constexpr std::size_t kTicks = 250;
        // The client is built and started on its own queue. The callbacks capture ticks and done
        // by reference, so both must outlive the client.
        queue.sync([&] {
            sockets = std::make_unique<ScriptedWebSocketConnector>(queue);
            client = std::make_unique<WebRemoteRelayClient>(
                WebRemoteRelayClient::Environment{queue, queue, *sockets});
            RemoteTransportCallbacks callbacks;
            callbacks.onApprovalRequested = [](const ApprovalRequest&, Decision decide) {
                decide(true);
            };
            callbacks.onVoiceStart = [](std::function<void(bool)> reply) { reply(true); };
            callbacks.onAudio = [&](const AudioSamples&) {
                ticks.push_back(std::chrono::steady_clock::now());
                // The comparison is for equality because a promise can be set only once, while
                // ticks may keep arriving after the 250th until the client is destroyed.
                if (ticks.size() == kTicks) {
                    done.set_value();
                }
            };
            client->setCallbacks(std::move(callbacks));
            client->start({.relayURL = "ws://127.0.0.1:1/ws"});
        });
        queue.sync([&] {
            auto socket = sockets->current();
            socket->open();
            for (const char* text : {kCreated, kPending}) {
                socket->deliverText(text);
            }
        });
        // After the approval has come back.
        for (int round = 0; round < 3; ++round) {
            // An empty sync returns when the work queued before it has run; repeating it leaves
            // room for steps that post further steps.
            queue.sync([] {});
        }
        queue.sync([&] { sockets->current()->deliverText(kVoiceStart); });
        // Frames arrive well ahead of the ticks (the buffer holds up to 40).
        std::atomic<bool> feeding = true;
        // A frame every 10 ms is twice what a 20 ms playout uses, so late wake-ups of this thread
        // do not starve the timer being measured.
        std::thread feeder([&] {
            std::uint32_t sequence = 0;
            while (feeding) {
                // The sequence number is copied into the task when it is posted, so the counter
                // itself is touched by the feeder thread alone.
                queue.post([&, s = sequence++] {
                    if (auto socket = sockets->current()) {
                        socket->deliverBinary(testing::audioFrameBytes(s, 1));
                    }
                });
                std::this_thread::sleep_for(std::chrono::milliseconds{10});
            }
        });
        done.get_future().wait();
        feeding = false;
        // Joining before the teardown below means that no frame task can be posted after sockets
        // is reset.
        feeder.join();
        queue.sync([&] {
            // The client was given a reference to the connector, so it goes first. Once this sync
            // returns, ticks no longer changes and can be read from this thread.
            client.reset();
            sockets.reset();
        });
        double worst = 0;
        double sum = 0;
        // 250 ticks give 249 intervals, hence the division by size minus one. Strays are absolute,
        // so an interval of 18 ms and one of 22 ms count 2 ms each instead of cancelling out.
        for (std::size_t i = 1; i < ticks.size(); ++i) {
            const double interval =
                std::chrono::duration<double, std::milli>(ticks[i] - ticks[i - 1]).count();
            const double stray = std::fabs(interval - 20.0);
            worst = std::max(worst, stray);
            sum += stray;
        }
        state.counters["mean_stray_ms"] = sum / static_cast<double>(ticks.size() - 1);
        state.counters["worst_stray_ms"] = worst;
    }
}
// A single iteration already spans the whole series of ticks. Real time is reported because this
// thread spends nearly all of it waiting, which CPU time would not show.
BENCHMARK(playoutTimerJitter)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
