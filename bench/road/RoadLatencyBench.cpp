// What Farvox adds to the voice road's latency, over many presses of the stand-in remote in the
// road scenario's harness (the real program, BlueZ stand-in, private PulseAudio, Xvfb, the
// stand-in dictation tool); each repetition is one press, so the reported median is the median
// over presses. Run it inside scripts/with-test-session. Three measures, CLOCK_MONOTONIC at both
// ends:
//   BM_SinkToMonitor        the sound server alone: a burst written straight into the virtual
//                           microphone's sink until the monitor delivers it (the baseline)
//   BM_NotificationToMonitor an audio notification leaving the remote until its burst comes out
//                           of the same monitor; minus the baseline, that is Farvox's share
//                           (the goal: one audio period or less)
//   BM_KeyUpToDictationKeyUp the remote's key-up (AUDIO_STOP) until the dictation tool sees the
//                           dictation key released; while the remote's own key is the dictation
//                           key (its HID report, which the harness stands in for with XTest), this
//                           is the harness's share, not the program's
// And what a tool that opens the monitor at key-down (20 ms fragments) hears of a phrase's first
// 300 ms, a loud 1 kHz tone, from the remote and from the phone (paired once, no lead-in); counters
// per session, their mean in the aggregates:
//   BM_HeadOfPhraseFromTheRemote, BM_HeadOfPhraseFromThePhone
//     missing_ms   of the tone not heard at all
//     gap_ms       the longest stretch of digital silence inside it (the stream ran dry)
//     whole        1 when at most 20 ms is missing and there is no gap
//   (the reported time is the session's, not a measure)
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <numbers>
#include <thread>

#include "app/shell/tests/road/RoadPhonePeer.h"
#include "app/shell/tests/road/RoadScenario.h"
#include "platform/testsupport/KeyDownRecorder.h"

namespace farvox::road {
namespace {

std::int64_t monotonicMicros() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1'000'000LL + now.tv_nsec / 1000;
}

// The "@<micros>" stamp at the end of a journal line; -1 without one.
std::int64_t stampOf(const std::string& line) {
    const auto at = line.rfind(" @");
    return at == std::string::npos ? -1 : std::stoll(line.substr(at + 2));
}

using farvox::testsupport::parecArguments;
using farvox::testsupport::PipedChild;

// Reads the virtual microphone's monitor and notes when a loud sample comes out after arm().
class MonitorOnset {
  public:
    MonitorOnset()
        : recorder_(parecArguments(kVirtualSink + ".monitor", 5), true),
          thread_([this] { run(); }) {}
    ~MonitorOnset() {
        stop_ = true;
        thread_.join();
    }

    void arm() {
        const std::lock_guard lock(mutex_);
        onset_ = -1;
        armed_ = true;
    }
    // The onset after arm(), waiting up to `limit`; -1 when none came.
    std::int64_t onset(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        std::unique_lock lock(mutex_);
        heard_.wait_for(lock, limit, [this] { return onset_ >= 0; });
        return onset_;
    }

  private:
    void run() {
        char buffer[640];
        while (!stop_) {
            pollfd fd{recorder_.fd(), POLLIN, 0};
            if (::poll(&fd, 1, 50) <= 0) {
                continue;
            }
            const auto count = ::read(recorder_.fd(), buffer, sizeof buffer);
            if (count <= 0) {
                return;
            }
            const auto now = monotonicMicros();
            const std::lock_guard lock(mutex_);
            for (ssize_t i = 0; i + 1 < count && armed_; i += 2) {
                std::int16_t sample = 0;
                std::memcpy(&sample, buffer + i, 2);
                if (std::abs(sample) > 4000) {
                    armed_ = false;
                    onset_ = now;
                    heard_.notify_all();
                }
            }
        }
    }

    PipedChild recorder_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::condition_variable heard_;
    bool armed_ = false;
    std::int64_t onset_ = -1;
    std::thread thread_;
};

// 150 ms of silence, then 150 ms of a loud 1 kHz tone.
std::vector<std::int16_t> burst() {
    std::vector<std::int16_t> samples(4800, 0);
    for (std::size_t i = 2400; i < samples.size(); ++i) {
        samples[i] = static_cast<std::int16_t>(
            20000 * std::sin(2 * std::numbers::pi * 1000 * double(i) / 16000));
    }
    return samples;
}
constexpr int kFirstLoudFrame = 11;  // 2400 samples of silence are ten 240-sample frames

// The scenario, once for the whole program run.
RoadScenario* scenario(benchmark::State& state) {
    static std::optional<RoadScenario> road;
    static std::string error;
    if (!road && error.empty()) {
        error = missingRoadFacilities();
        if (error.empty()) {
            testsupport::testApplication();
            road.emplace();
            road->seedSettings();
            // A tool that opens its microphone when the key goes down, with a quick fragment.
            road->desktop.dictationLatency = std::chrono::milliseconds(20);
            error = road->start(/*dictationAtKeyDown=*/true);
        }
    }
    if (!error.empty()) {
        state.SkipWithError(error.c_str());
        return nullptr;
    }
    return &*road;
}

void BM_SinkToMonitor(benchmark::State& state) {
    auto* road = scenario(state);
    if (road == nullptr) {
        return;
    }
    MonitorOnset monitor;
    PipedChild player({"/usr/bin/pacat", "--playback", "--device=" + kVirtualSink, "--raw",
                       "--format=s16le", "--rate=16000", "--channels=1", "--latency-msec=5"},
                      false);
    const auto samples = burst();
    const std::vector<std::int16_t> loud(samples.begin() + 2400, samples.end());
    const std::vector<std::int16_t> quiet(4800, 0);
    for (auto _ : state) {
        // A stretch of silence first, so the burst of the last round has left the monitor.
        monitor.arm();
        [[maybe_unused]] auto settle = ::write(player.fd(), quiet.data(), quiet.size() * 2);
        monitor.onset(std::chrono::milliseconds(400));
        monitor.arm();
        const auto written = monotonicMicros();
        [[maybe_unused]] auto count = ::write(player.fd(), loud.data(), loud.size() * 2);
        const auto heard = monitor.onset();
        if (heard < 0) {
            state.SkipWithError("the monitor never delivered the burst");
            return;
        }
        state.SetIterationTime(double(heard - written) / 1e6);
    }
}

void BM_NotificationToMonitor(benchmark::State& state) {
    auto* road = scenario(state);
    if (road == nullptr) {
        return;
    }
    MonitorOnset monitor;
    auto& journal = road->bluetooth.remoteJournal();
    for (auto _ : state) {
        monitor.arm();
        if (!road->bluetooth.speak(burst())) {
            state.SkipWithError("the remote did not speak");
            return;
        }
        const auto sent =
            stampOf(journal.waitForLine("audio " + std::to_string(kFirstLoudFrame) + " "));
        const auto heard = monitor.onset();
        journal.waitForLine("control 00");  // the press is over
        road->desktop.dictation->waitForLine("heard");
        if (sent < 0 || heard < 0) {
            state.SkipWithError("the burst never came out of the virtual microphone");
            return;
        }
        state.SetIterationTime(double(heard - sent) / 1e6);
    }
}

void BM_KeyUpToDictationKeyUp(benchmark::State& state) {
    auto* road = scenario(state);
    if (road == nullptr) {
        return;
    }
    auto& journal = road->bluetooth.remoteJournal();
    for (auto _ : state) {
        if (!road->bluetooth.speak(burst())) {
            state.SkipWithError("the remote did not speak");
            return;
        }
        const auto released = stampOf(journal.waitForLine("control 00"));
        const auto keyUp = stampOf(road->desktop.dictation->waitForLine("key up"));
        road->desktop.dictation->waitForLine("heard");
        if (released < 0 || keyUp < 0) {
            state.SkipWithError("the dictation key never came up");
            return;
        }
        state.SetIterationTime(double(keyUp - released) / 1e6);
    }
}

// The head tone, then a second of a quieter, lower voice.
std::vector<std::int16_t> headedPhrase() {
    auto samples = testsupport::PhraseHead::tone();
    for (const auto sample : testsupport::PhraseHead::tone(16'000, 440)) {
        samples.push_back(static_cast<std::int16_t>(sample / 4));
    }
    return samples;
}

// What the tool heard of the head in its last utterance (the stand-in keeps it in heard.wav).
void countHead(benchmark::State& state, RoadScenario& road) {
    if (road.desktop.dictation->waitForLine("heard").empty()) {
        state.SkipWithError("the dictation tool heard no utterance");
        return;
    }
    const auto wav = readFile(road.desktop.folder() / "dictation" / "heard.wav");
    const auto heard = testsupport::PhraseHead::measure(
        wav.size() > 44 ? samplesOf(wav.substr(44)) : std::vector<std::int16_t>{});
    state.counters["missing_ms"] = double(heard.missing()) / 16;
    state.counters["gap_ms"] = double(heard.longestGap) / 16;
    state.counters["whole"] = heard.missing() <= 320 && heard.longestGap == 0 ? 1 : 0;
}

void BM_HeadOfPhraseFromTheRemote(benchmark::State& state) {
    auto* road = scenario(state);
    if (road == nullptr) {
        return;
    }
    const auto phrase = headedPhrase();
    for (auto _ : state) {
        const auto started = monotonicMicros();
        if (!road->bluetooth.speak(phrase)) {
            state.SkipWithError("the remote did not speak");
            return;
        }
        countHead(state, *road);
        state.SetIterationTime(double(monotonicMicros() - started) / 1e6);
    }
}

// The phone, paired once through the main window as a user does; none when it cannot be.
RoadPhonePeer* pairedPhone(benchmark::State& state, RoadScenario& road) {
    static std::optional<RoadPhonePeer> phone;
    static std::string error;
    if (!phone && error.empty()) {
        phone.emplace();
        const auto fail = [&](std::string why) {
            error = std::move(why) + "\n" + road.runtimeLog();
        };
        if (const auto opened = road.openMainWindow(); !opened.empty()) {
            fail(opened);
        } else {
            for (int attempt = 0; attempt < 3 && error.empty(); ++attempt) {
                road.press("Connect Phone");
                if (road.waitForLog("PHONE REMOTE enabled_by_user", 0, std::chrono::seconds(10))) {
                    break;
                }
            }
            std::uint16_t port = 0;
            testsupport::waitUntil([&] { return (port = road.listeningPort()) != 0; });
            if (port == 0) {
                fail("the phone remote never listened");
            } else if (auto begun = phone->beginPairing(port); !begun.empty()) {
                fail(begun);
            } else if (!road.accessibility.waitFor(road.farvox->pid(), AccessibleRole::label,
                                                   "Verification code " + phone->pairingCode())) {
                fail("no approval dialog");
            } else if (auto pressed = road.press("Allow Connection"); !pressed.empty()) {
                fail(pressed);
            } else if (auto finished = phone->finishPairing(); !finished.empty()) {
                fail(finished);
            } else if (!road.focusWindow()) {
                fail("the test window did not get the focus back");
            }
        }
    }
    if (!error.empty()) {
        state.SkipWithError(error.c_str());
        return nullptr;
    }
    return &*phone;
}

void BM_HeadOfPhraseFromThePhone(benchmark::State& state) {
    auto* road = scenario(state);
    auto* phone = road != nullptr ? pairedPhone(state, *road) : nullptr;
    if (phone == nullptr) {
        return;
    }
    const auto phrase = headedPhrase();
    for (auto _ : state) {
        const auto started = monotonicMicros();
        if (const auto error = phone->speak(phrase, std::nullopt, /*leadIn=*/0); !error.empty()) {
            state.SkipWithError(error.c_str());
            return;
        }
        countHead(state, *road);
        state.SetIterationTime(double(monotonicMicros() - started) / 1e6);
    }
}

BENCHMARK(BM_SinkToMonitor)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(15)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NotificationToMonitor)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(15)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KeyUpToDictationKeyUp)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(15)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HeadOfPhraseFromTheRemote)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(20)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HeadOfPhraseFromThePhone)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(20)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace farvox::road

BENCHMARK_MAIN();
