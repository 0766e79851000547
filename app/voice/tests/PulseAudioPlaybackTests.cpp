#include <gtest/gtest.h>

#include <cmath>
#include <future>
#include <stop_token>

#include "app/voice/VirtualAudioOutput.h"
#include "platform/core/ManualScheduler.h"
#include "platform/linux/PulseAudio.h"
#include "platform/testsupport/PulseTestServer.h"

namespace farvox::voice {
namespace {

using desktop::AudioChange;
using desktop::AudioDefaultRole;
using desktop::AudioScope;

// One second of 440 Hz at 0.15 of full scale.
std::vector<std::int16_t> testTone() {
    std::vector<std::int16_t> samples(16000);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        samples[i] = static_cast<std::int16_t>(
            std::lround(std::sin(static_cast<double>(i) * 2764.601535159018 / 16000) * 4915.05));
    }
    return samples;
}

class PulseAudioTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!server.error().empty()) {
            GTEST_SKIP() << server.error();
        }
        services = linux_desktop::makePulseAudioServices("Farvox tests");
    }

    std::vector<std::string> names(AudioScope scope) {
        std::vector<std::string> out;
        for (const auto& device : listAudioDevices(*services.catalog, scope)) {
            out.push_back(device.uid + "=" + device.name);
        }
        return out;
    }

    testsupport::PulseTestServer server;
    linux_desktop::PulseAudioServices services;
};

TEST_F(PulseAudioTest, ListsSinksAsOutputsAndSourcesWithTheVirtualMonitorAsInputs) {
    EXPECT_EQ(names(AudioScope::output),
              (std::vector<std::string>{"Halvex2ch_UID=Halvex 2ch", "speakers=Speakers"}));
    // The null sinks' monitors stand for their sinks; the remapped source hides its master's
    // name only by being listed beside it.
    EXPECT_EQ(
        names(AudioScope::input),
        (std::vector<std::string>{"Halvex2ch_UID=Halvex 2ch", "internal_mic=Internal Microphone",
                                  "mic_raw=Raw", "speakers=Speakers"}));
    const auto outputs = services.catalog->devices(AudioScope::output);
    ASSERT_FALSE(outputs.empty());
    EXPECT_EQ(outputs.front().channels, 2u);
    EXPECT_EQ(
        classifyVirtualAudioDevice(defaultAudioDevice(*services.catalog, AudioDefaultRole::output)),
        VirtualAudioDeviceDiagnosticKind::halvex2ch);
    EXPECT_EQ(defaultAudioDevice(*services.catalog, AudioDefaultRole::systemOutput),
              defaultAudioDevice(*services.catalog, AudioDefaultRole::output));

    const auto fallback = chooseFallbackInputDevice(*services.catalog, kHalvexDeviceUID);
    ASSERT_TRUE(fallback);
    EXPECT_EQ(fallback->uid, "internal_mic");  // built in, although not first by name

    // The default input moves to the fallback and back to the virtual device's monitor.
    EXPECT_EQ(services.catalog->setDefaultInput(fallback->id), 0);
    EXPECT_EQ(defaultAudioDevice(*services.catalog, AudioDefaultRole::input), fallback);
    const auto inputs = listAudioDevices(*services.catalog, AudioScope::input);
    EXPECT_EQ(services.catalog->setDefaultInput(inputs.front().id), 0);
    EXPECT_EQ(defaultAudioDevice(*services.catalog, AudioDefaultRole::input)->uid,
              kHalvexDeviceUID);
    EXPECT_NE(services.catalog->setDefaultInput(999), 0);
}

TEST_F(PulseAudioTest, ReportsDeviceAndDefaultChangesInBatches) {
    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<std::vector<AudioChange>> batches;
    const auto watches = services.notices->start([&](const std::vector<AudioChange>& batch) {
        const std::lock_guard lock(mutex);
        batches.push_back(batch);
        arrived.notify_all();
    });
    for (const auto& watch : watches) {
        EXPECT_EQ(watch.error, 0);
    }
    auto waitFor = [&](const std::vector<AudioChange>& wanted) {
        std::unique_lock lock(mutex);
        return arrived.wait_for(lock, std::chrono::seconds(20), [&] {
            return std::find(batches.begin(), batches.end(), wanted) != batches.end();
        });
    };
    ASSERT_TRUE(server.pactl({"set-default-source", "internal_mic"}).succeeded());
    EXPECT_TRUE(waitFor({AudioChange::defaultInput}));
    ASSERT_TRUE(server.pactl({"set-default-sink", "speakers"}).succeeded());
    EXPECT_TRUE(waitFor({AudioChange::defaultOutput, AudioChange::defaultSystemOutput}));
    ASSERT_TRUE(server.pactl({"load-module", "module-null-sink", "sink_name=another"}).succeeded());
    EXPECT_TRUE(waitFor({AudioChange::devices}));
    services.notices->stop();
}

TEST_F(PulseAudioTest, PlaysVoiceIntoTheVirtualDeviceAndCountsItPlayed) {
    core::ManualScheduler mainQueue;
    testsupport::WaitableLogger logger;
    VirtualAudioOutput output(*services.catalog, *services.output, mainQueue, logger);
    ASSERT_TRUE(output.configure(kHalvexDeviceUID));
    const auto ready = logger.waitFor("AUDIO READY");
    EXPECT_TRUE(ready.starts_with("AUDIO READY target={name=Halvex 2ch id=")) << ready;
    EXPECT_NE(ready.find("bound_to_selected=true"), std::string::npos) << ready;
    EXPECT_EQ(output.status().message(),
              (foundation::LocalizedMessage{"audio.output.current_format", {"Halvex 2ch"}}));
    EXPECT_TRUE(output.isPlaybackReady());

    // A fresh null sink renders ahead of time until its first block has passed; once a first
    // buffer has played, it runs in step with our stream's small latency.
    const std::vector<std::int16_t> silence(4800, 0);
    ASSERT_TRUE(output.write(silence, 0));
    output.logWhenDrained("trace=0 model=warm_up");
    ASSERT_FALSE(logger.waitFor("AUDIO PLAYBACK drained trace=0").empty());

    // Record the virtual device's other side, as the dictation tool would.
    // Recording starts once the server lists the recorder's stream.
    testsupport::MonitorRecording recording(server, "Halvex2ch_UID.monitor");

    const auto tone = testTone();
    for (std::size_t start = 0; start < tone.size(); start += 240) {
        ASSERT_TRUE(output.write(
            std::span(tone).subspan(start, std::min<std::size_t>(240, tone.size() - start)), 1));
    }
    output.logWhenDrained("trace=1 model=test");
    EXPECT_FALSE(logger.waitFor("AUDIO PLAYBACK drained trace=1").empty());
    const auto snapshot = output.diagnosticSnapshot(1);
    EXPECT_EQ(snapshot.counters.scheduledSamples, 16000);
    EXPECT_EQ(snapshot.counters.playedSamples, 16000);
    EXPECT_EQ(snapshot.pendingBuffers, 0);
    // Silence behind the tone carries its end through the recorder's buffer.
    ASSERT_TRUE(output.write(silence, 2));
    output.logWhenDrained("trace=2 model=tail");
    ASSERT_FALSE(logger.waitFor("AUDIO PLAYBACK drained trace=2").empty());
    const auto recorded = recording.finish();

    // The loud part of the recording is the tone: its level and its pitch.
    const auto heard = testsupport::measureRecordedTone(recorded);
    ASSERT_TRUE(heard) << "recorded " << recorded.size() / 2 << " samples";
    EXPECT_NEAR(heard->rms, 4915.05 / std::sqrt(2.0), 4915.05 / std::sqrt(2.0) * 0.15);
    EXPECT_NEAR(heard->crossings, 440, 10);  // two crossings a period over half a second
}

// Losing the device (unloaded) and pausing it (suspended) both reach the owner as a change of
// the output's configuration.
TEST_F(PulseAudioTest, LosingOrSuspendingTheDeviceIsAConfigurationChange) {
    const std::vector<std::vector<std::string>> changes{
        {"suspend-sink", "Halvex2ch_UID", "1"},
        {"unload-module", "sink_name=Halvex2ch_UID"},
    };
    for (auto change : changes) {
        SCOPED_TRACE(change.front());
        if (change.front() == "unload-module") {
            change[1] = server.moduleIndex(change[1]);
        }
        core::ManualScheduler mainQueue;
        testsupport::WaitableLogger logger;
        VirtualAudioOutput output(*services.catalog, *services.output, mainQueue, logger);
        std::promise<void> changed;
        output.setOnConfigurationChange([&changed, once = std::make_shared<std::once_flag>()] {
            std::call_once(*once, [&] { changed.set_value(); });
        });
        ASSERT_TRUE(output.configure(kHalvexDeviceUID));
        ASSERT_TRUE(server.pactl(change).succeeded());
        EXPECT_EQ(changed.get_future().wait_for(std::chrono::seconds(20)),
                  std::future_status::ready);
        EXPECT_FALSE(output.isPlaybackReady());
        EXPECT_FALSE(logger.waitFor("AUDIO ENGINE configuration_changed generation=").empty());
        EXPECT_FALSE(output.write(std::vector<std::int16_t>(240, 1), 1));
        server.pactl({"suspend-sink", "Halvex2ch_UID", "0"});
    }
}

}  // namespace
}  // namespace farvox::voice
