// Playing a saved recording: from the play request (making the player for the file, preparing
// and starting it) until the sound server has played the first decoded AAC frame (1,024 samples,
// 64 ms at 16 kHz, so the first sound came that much earlier), on a private PulseAudio whose
// default sink is a null sink. The server's read position is polled every 10 ms, so the time is
// that of the first poll that saw the frame played. The counter "main_thread_ms" is the part the
// caller's thread is blocked for (file probe, opening the stream, starting it).
//
// A null sink that nothing plays to renders two seconds of silence ahead and lets a new stream
// wait for them; an output device starts a new stream at once. So an idle stream stays connected
// and one untimed playback runs first: the measured runs find the sink at a stream's latency.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <future>
#include <mutex>
#include <optional>
#include <variant>
#include <vector>

#include "app/history/AacFileWriter.h"
#include "app/history/RecordingPlayer.h"
#include "platform/core/SerialQueue.h"
#include "platform/desktop/AudioOutputStream.h"
#include "platform/linux/PulseAudio.h"
#include "platform/testsupport/PulseTestServer.h"
#include "platform/testsupport/ScratchFolder.h"

namespace {

using namespace farvox;
using Clock = std::chrono::steady_clock;

// Passes streams through and tells when the first samples enqueued after arm() have played.
class FirstAudioWatch final : public desktop::AudioOutputStreamOpener {
  public:
    explicit FirstAudioWatch(desktop::AudioOutputStreamOpener& inner) : inner_(inner) {}

    std::future<void> arm() {
        const std::lock_guard lock(mutex_);
        heard_.emplace();
        return heard_->get_future();
    }

    Result open(const desktop::AudioDeviceFacts& device,
                std::function<void()> onConfigurationChange) override {
        return inner_.open(device, std::move(onConfigurationChange));
    }

    Result openOnDefaultOutput(const desktop::AudioOutputFormat& format,
                               std::function<void()> onConfigurationChange) override {
        auto result = inner_.openOnDefaultOutput(format, std::move(onConfigurationChange));
        if (auto* stream = std::get_if<std::unique_ptr<desktop::AudioOutputStream>>(&result)) {
            return std::unique_ptr<desktop::AudioOutputStream>(
                std::make_unique<Watched>(std::move(*stream), *this));
        }
        return result;
    }

  private:
    class Watched final : public desktop::AudioOutputStream {
      public:
        Watched(std::unique_ptr<desktop::AudioOutputStream> inner, FirstAudioWatch& watch)
            : inner_(std::move(inner)), watch_(watch) {}
        bool isRunning() const override { return inner_->isRunning(); }
        bool isPlaying() const override { return inner_->isPlaying(); }
        std::optional<desktop::AudioDeviceFacts> boundDevice() const override {
            return inner_->boundDevice();
        }
        void enqueue(std::span<const float> samples, std::function<void()> onPlayed) override {
            inner_->enqueue(samples, [this, onPlayed = std::move(onPlayed)] {
                watch_.played();
                if (onPlayed) {
                    onPlayed();
                }
            });
        }
        bool play() override { return inner_->play(); }
        bool restart() override { return inner_->restart(); }
        void stop() override { inner_->stop(); }

      private:
        std::unique_ptr<desktop::AudioOutputStream> inner_;
        FirstAudioWatch& watch_;
    };

    void played() {
        const std::lock_guard lock(mutex_);
        if (heard_) {
            heard_->set_value();
            heard_.reset();
        }
    }

    desktop::AudioOutputStreamOpener& inner_;
    std::mutex mutex_;
    std::optional<std::promise<void>> heard_;
};

void BM_PlayToFirstAudio(benchmark::State& state) {
    testsupport::PulseTestServer server;
    if (!server.error().empty()) {
        state.SkipWithError("no private PulseAudio");
        return;
    }
    testsupport::ScratchFolder folder;
    const auto file = folder / "original.m4a";
    {
        std::vector<float> tone(2 * history::AacFileWriter::kSampleRate);
        for (std::size_t i = 0; i < tone.size(); ++i) {
            tone[i] = static_cast<float>(0.3 * std::sin(static_cast<double>(i) * 0.1727876));
        }
        auto writer = history::makeFfmpegAacFileWriter(file);
        writer->write(tone.data(), tone.size());
        writer->close();
    }
    const auto services = linux_desktop::makePulseAudioServices("bench");
    FirstAudioWatch watch(*services.output);
    core::SerialQueue mainQueue("Farvox.bench.main");
    const auto factory = history::makeFfmpegRecordingPlayerFactory(watch, mainQueue);

    auto idle = services.output->openOnDefaultOutput({}, [] {});
    if (!std::holds_alternative<std::unique_ptr<desktop::AudioOutputStream>>(idle) ||
        !std::get<std::unique_ptr<desktop::AudioOutputStream>>(idle)->play()) {
        state.SkipWithError("no stream on the null sink");
        return;
    }
    // Plays the recording until its first samples have played; the player and the times.
    struct Run {
        std::unique_ptr<history::RecordingPlayer> player;
        Clock::time_point start, returned, firstAudio;
    };
    const auto playOnce = [&]() -> std::optional<Run> {
        Run run;
        auto heard = watch.arm();
        run.start = Clock::now();
        run.player = factory->makePlayer(file, {});
        if (!run.player->prepareToPlay() || !run.player->play()) {
            return std::nullopt;
        }
        run.returned = Clock::now();
        if (heard.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
            return std::nullopt;
        }
        run.firstAudio = Clock::now();
        return run;
    };
    if (!playOnce()) {
        state.SkipWithError("nothing was played");
        return;
    }

    double mainThreadSeconds = 0;
    for (auto _ : state) {
        auto run = playOnce();
        if (!run) {
            state.SkipWithError("nothing was played");
            break;
        }
        const auto [player, start, returned, firstAudio] = std::move(*run);
        state.SetIterationTime(std::chrono::duration<double>(firstAudio - start).count());
        mainThreadSeconds += std::chrono::duration<double>(returned - start).count();
    }
    state.counters["main_thread_ms"] =
        benchmark::Counter(mainThreadSeconds * 1000 /
                           static_cast<double>(std::max<std::int64_t>(state.iterations(), 1)));
}
BENCHMARK(BM_PlayToFirstAudio)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);

}  // namespace

BENCHMARK_MAIN();
