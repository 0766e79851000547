#include <gtest/gtest.h>

#include <cmath>
#include <condition_variable>
#include <cstring>
#include <future>
#include <mutex>
#include <stop_token>
#include <utility>

#include "app/foundation/AppSettings.h"
#include "app/foundation/UserDefaults.h"
#include "app/voice/AudioRouter.h"
#include "app/voice/tests/AudioRouterTestSupport.h"
#include "platform/linux/PulseAudio.h"
#include "platform/testsupport/PulseTestServer.h"

namespace farvox::voice {
namespace {

using desktop::AudioChange;
using desktop::AudioDefaultRole;
using foundation::LocalizedMessage;

// The server's change notices, passed on to the router; the test waits for them.
class ObservedNotices final : public desktop::AudioChangeNotices {
  public:
    explicit ObservedNotices(desktop::AudioChangeNotices& inner) : inner_(inner) {}

    std::vector<Watch> start(Handler handler) override {
        return inner_.start([this, handler = std::move(handler)](const auto& batch) {
            handler(batch);  // the router hands the change to its main queue first
            const std::lock_guard lock(mutex_);
            if (std::find(batch.begin(), batch.end(), AudioChange::devices) != batch.end()) {
                ++deviceBatches_;
            }
            changed_.notify_all();
        });
    }
    void stop() override { inner_.stop(); }

    int deviceBatches() {
        const std::lock_guard lock(mutex_);
        return deviceBatches_;
    }

    // Waits until `count` device batches have arrived in all.
    bool waitForDeviceBatches(int count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(20),
                                 [&] { return deviceBatches_ >= count; });
    }

  private:
    desktop::AudioChangeNotices& inner_;
    std::mutex mutex_;
    std::condition_variable changed_;
    int deviceBatches_ = 0;
};

// The output reports a stream's loss from its own thread: it logs "AUDIO ENGINE
// configuration_changed", then the same thread posts the change to the router's main queue. The
// line marks its thread; the next main-queue post from that thread is the change, counted here,
// so that a test moves virtual time only once the router has it.
thread_local bool engineChangeLogged = false;

class EngineChanges final : public core::Logger {
  public:
    explicit EngineChanges(core::Logger& inner) : inner_(inner) {}

    void log(std::string_view message) noexcept override {
        inner_.log(message);
        if (message.starts_with("AUDIO ENGINE configuration_changed")) {
            engineChangeLogged = true;
        }
    }

    // On the posting thread, after each post to the main queue.
    void posted() {
        if (std::exchange(engineChangeLogged, false)) {
            const std::lock_guard lock(mutex_);
            ++posted_;
            changed_.notify_all();
        }
    }

    int postedCount() {
        const std::lock_guard lock(mutex_);
        return posted_;
    }

    // Waits until `count` changes have reached the main queue in all.
    bool waitForPosted(int count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(20), [&] { return posted_ >= count; });
    }

  private:
    core::Logger& inner_;
    std::mutex mutex_;
    std::condition_variable changed_;
    int posted_ = 0;
};

class AudioRouterOnPulseTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!server.error().empty()) {
            GTEST_SKIP() << server.error();
        }
        // The speakers and the internal microphone are the defaults unless a test says otherwise.
        ASSERT_TRUE(server.pactl({"set-default-sink", "speakers"}).succeeded());
        ASSERT_TRUE(server.pactl({"set-default-source", "internal_mic"}).succeeded());
        services = linux_desktop::makePulseAudioServices("Farvox tests");
        notices = std::make_unique<ObservedNotices>(*services.notices);
        main.afterPost = [this] { engineChanges.posted(); };
        output = std::make_unique<VirtualAudioOutput>(*services.catalog, *services.output, main,
                                                      engineChanges);
        router = std::make_unique<AudioRouter>(host, settings, *output, *services.catalog, *notices,
                                               main, preparation, logger);
        settings.setSelectedAudioDeviceUID(kHalvexDeviceUID);
    }

    void TearDown() override {
        if (router) {
            host.started = false;
            router->stop();
            preparation.runUntilIdle();
            main.inner.runUntilIdle();
        }
    }

    void startUp() {
        router->scheduleAudioStartup();
        preparation.runUntilIdle();
        ASSERT_TRUE(main.runUntil([&] { return !lines("AUDIO REBIND finished").empty(); }));
    }

    std::vector<std::string> lines(const std::string& prefix) {
        std::vector<std::string> found;
        for (const auto& line : logger.lines()) {
            if (line.starts_with(prefix)) {
                found.push_back(line);
            }
        }
        return found;
    }

    std::string defaultInputUID() {
        const auto device = defaultAudioDevice(*services.catalog, AudioDefaultRole::input);
        return device ? device->uid : "none";
    }

    testsupport::PulseTestServer server;
    linux_desktop::PulseAudioServices services;
    testing::WaitableMainQueue main;
    core::ManualScheduler preparation;
    testsupport::WaitableLogger logger;
    EngineChanges engineChanges{logger};
    foundation::MemoryUserDefaults defaults;
    foundation::AppSettings settings{defaults, main.inner};
    testing::FakeRouterHost host;
    std::unique_ptr<ObservedNotices> notices;
    std::unique_ptr<VirtualAudioOutput> output;
    std::unique_ptr<AudioRouter> router;
};

TEST_F(AudioRouterOnPulseTest, StartsUpOnTheVirtualDeviceAndPlaysTheTestToneIntoIt) {
    host.readyBridges = 1;  // keeps the device bound once the tone has played
    startUp();
    const auto ready = logger.waitFor("AUDIO READY");
    EXPECT_TRUE(ready.starts_with("AUDIO READY target={name=Halvex 2ch id=")) << ready;
    EXPECT_EQ(router->audioStatus(),
              (LocalizedMessage{"audio.output.current_format", {"Halvex 2ch"}}));
    EXPECT_TRUE(router->isAudioOutputReady());
    EXPECT_TRUE(router->isTestToneAvailable());

    // A fresh null sink renders ahead until its first block has passed (see the playback test).
    const std::vector<std::int16_t> silence(4800, 0);
    ASSERT_TRUE(output->write(silence, 1));
    output->logWhenDrained("trace=1 model=warm_up");
    ASSERT_FALSE(logger.waitFor("AUDIO PLAYBACK drained trace=1").empty());

    // Recording starts once the server lists the recorder's stream.
    testsupport::MonitorRecording recording(server, "Halvex2ch_UID.monitor");

    router->playTestTone();
    EXPECT_TRUE(router->isPlayingTestTone());
    ASSERT_TRUE(main.runUntil([&] { return !router->isPlayingTestTone(); }));
    EXPECT_EQ(router->testToneStatus(), (LocalizedMessage{"audio.test_tone.completed", {}}));
    EXPECT_EQ(lines("AUDIO TEST_TONE"),
              (std::vector<std::string>{"AUDIO TEST_TONE played", "AUDIO TEST_TONE finished"}));

    // Silence behind the tone carries its end through the recorder's buffer.
    ASSERT_TRUE(output->write(silence, 2));
    output->logWhenDrained("trace=2 model=tail");
    ASSERT_FALSE(logger.waitFor("AUDIO PLAYBACK drained trace=2").empty());
    const auto recorded = recording.finish();

    // Every voice generation played all it scheduled; the tone is not voice.
    for (const std::int64_t generation : {1, 2}) {
        const auto snapshot = output->diagnosticSnapshot(generation);
        EXPECT_EQ(snapshot.counters.scheduledSamples, 4800);
        EXPECT_EQ(snapshot.counters.playedSamples, 4800);
        EXPECT_EQ(snapshot.pendingBuffers, 0);
    }

    const auto tone = testsupport::measureRecordedTone(recorded);
    ASSERT_TRUE(tone) << "recorded " << recorded.size() / 2 << " samples";
    EXPECT_NEAR(tone->rms, 4915.05 / std::sqrt(2.0), 4915.05 / std::sqrt(2.0) * 0.15);
    EXPECT_NEAR(tone->crossings, 440, 10);  // two crossings a period over half a second
}

TEST_F(AudioRouterOnPulseTest, LosingTheDeviceMidPlayRecoversOnceAndRebindsOnItsReturn) {
    host.readyBridges = 1;
    startUp();
    ASSERT_FALSE(lines("AUDIO ROUTE_MONITOR started").empty());
    const std::vector<std::int16_t> voice(16000, 2000);
    ASSERT_TRUE(output->write(voice, 1));
    const int engineChangesBefore = engineChanges.postedCount();

    // The sink and its monitor go (two device changes) and the stream loses its device.
    ASSERT_TRUE(
        server.pactl({"unload-module", server.moduleIndex("sink_name=Halvex2ch_UID")}).succeeded());
    ASSERT_TRUE(notices->waitForDeviceBatches(2));
    ASSERT_TRUE(engineChanges.waitForPosted(engineChangesBefore + 1));
    main.inner.runUntilIdle();
    main.inner.advance(std::chrono::milliseconds(999));
    EXPECT_TRUE(lines("AUDIO RECOVERY begin").empty());
    main.inner.advance(std::chrono::milliseconds(1));
    const auto begins = lines("AUDIO RECOVERY begin");
    ASSERT_EQ(begins.size(), 1u);
    EXPECT_NE(begins.front().find(" coalesced_events="), std::string::npos) << begins.front();
    EXPECT_FALSE(output->isPlaybackReady());
    EXPECT_TRUE(
        lines("AUDIO REBIND finished reason=recovery_hardware_change success=false").size() == 1);

    // The device comes back: the next recovery binds it again.
    ASSERT_TRUE(server
                    .pactl({"load-module", "module-null-sink", "sink_name=Halvex2ch_UID",
                            "sink_properties='device.description=\"Halvex 2ch\"'"})
                    .succeeded());
    ASSERT_TRUE(notices->waitForDeviceBatches(4));
    main.inner.runUntilIdle();
    main.inner.advance(std::chrono::seconds(1));
    EXPECT_EQ(lines("AUDIO RECOVERY begin").size(), 2u);
    EXPECT_EQ(lines("AUDIO REBIND finished reason=recovery_hardware_change success=true").size(),
              1u);
    EXPECT_TRUE(output->isPlaybackReady());
    EXPECT_TRUE(output->write(voice, 2));
}

TEST_F(AudioRouterOnPulseTest, TheServerComingBackAfterItDiedBindsTheVirtualDeviceAgain) {
    host.readyBridges = 1;
    startUp();
    ASSERT_TRUE(output->isPlaybackReady());

    // The server goes: the stream loses its device and the recovery finds nothing to bind.
    const int engineChangesBefore = engineChanges.postedCount();
    server.kill();
    ASSERT_TRUE(engineChanges.waitForPosted(engineChangesBefore + 1));
    main.inner.runUntilIdle();
    main.inner.advance(std::chrono::seconds(1));
    ASSERT_FALSE(lines("AUDIO RECOVERY begin").empty());
    EXPECT_FALSE(output->isPlaybackReady());
    const auto ready = lines("AUDIO READY").size();

    // It comes back: the connection is made again on its own and the devices are reported, so
    // the next recovery binds the virtual device again.
    const int batches = notices->deviceBatches();
    server.restart();
    ASSERT_EQ(server.error(), "");
    ASSERT_TRUE(notices->waitForDeviceBatches(batches + 1));
    main.inner.runUntilIdle();
    main.inner.advance(std::chrono::seconds(1));
    EXPECT_EQ(lines("AUDIO READY").size(), ready + 1);
    EXPECT_TRUE(output->isPlaybackReady());
}

TEST_F(AudioRouterOnPulseTest, AReleaseMovesTheDefaultInputOffTheVirtualDeviceUntilTheRebind) {
    ASSERT_TRUE(server.pactl({"set-default-source", "Halvex2ch_UID.monitor"}).succeeded());
    startUp();
    ASSERT_EQ(defaultInputUID(), kHalvexDeviceUID);

    router->releaseVirtualAudio("idle");
    EXPECT_EQ(defaultInputUID(), "internal_mic");
    const auto moved = lines("AUDIO DEFAULT_INPUT fallback_applied");
    ASSERT_EQ(moved.size(), 1u);
    EXPECT_TRUE(
        moved.front().starts_with("AUDIO DEFAULT_INPUT fallback_applied reason=idle "
                                  "target={name=Internal Microphone id="))
        << moved.front();
    EXPECT_FALSE(output->holdsPlayback());

    router->rebindAudioOutput("user");
    EXPECT_EQ(defaultInputUID(), kHalvexDeviceUID);
    const auto restored = lines("AUDIO DEFAULT_INPUT restore_applied");
    ASSERT_EQ(restored.size(), 1u);
    EXPECT_TRUE(restored.front().starts_with(
        "AUDIO DEFAULT_INPUT restore_applied reason=user target={name=Halvex 2ch id="))
        << restored.front();

    // The user picks another microphone while the device is let go: it stays.
    router->releaseVirtualAudio("idle");
    ASSERT_TRUE(server.pactl({"set-default-source", "mic_raw"}).succeeded());
    router->rebindAudioOutput("user");
    EXPECT_EQ(defaultInputUID(), "mic_raw");
    const auto skipped = lines("AUDIO DEFAULT_INPUT restore_skipped");
    ASSERT_EQ(skipped.size(), 1u);
    EXPECT_TRUE(skipped.front().starts_with(
        "AUDIO DEFAULT_INPUT restore_skipped reason=user current={name=Raw id="))
        << skipped.front();
}

}  // namespace
}  // namespace farvox::voice
