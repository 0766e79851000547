// The FFmpeg recording player: on the in-memory output in virtual time (what it decodes, how far
// ahead, when it reports the end), and on a private PulseAudio whose null sink's monitor parec
// records; the three ways a playback fails to start; the scripted player.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <future>
#include <stop_token>

#include "HistoryTestSupport.h"
#include "app/history/AacFileWriter.h"
#include "app/history/FakeRecordingPlayer.h"
#include "app/history/RecordingPlayer.h"
#include "app/history/TranscriptArchiveStore.h"
#include "platform/core/ChildProcess.h"
#include "platform/core/ManualScheduler.h"
#include "platform/core/SerialQueue.h"
#include "platform/fake/FakeAudioOutput.h"
#include "platform/linux/PulseAudio.h"
#include "platform/testsupport/PulseTestServer.h"
#include "platform/testsupport/ScratchFolder.h"

namespace farvox::history {
namespace {

namespace fs = std::filesystem;
using testsupport::ScratchFolder;

constexpr int kRate = 16000;
constexpr double kToneHz = 440;
constexpr double kToneLevel = 0.3;

// `seconds` of the tone, written by the application's own AAC writer.
fs::path writeTone(const fs::path& file, double seconds) {
    constexpr double kPi = 3.14159265358979323846;
    std::vector<float> samples(static_cast<std::size_t>(seconds * kRate));
    for (std::size_t i = 0; i < samples.size(); ++i) {
        samples[i] = static_cast<float>(
            kToneLevel * std::sin(2 * kPi * kToneHz * static_cast<double>(i) / kRate));
    }
    auto writer = makeFfmpegAacFileWriter(file);
    writer->write(samples.data(), samples.size());
    writer->close();
    return file;
}

double rms(const std::vector<float>& samples) {
    double sum = 0;
    for (const float sample : samples) {
        sum += static_cast<double>(sample) * sample;
    }
    return samples.empty() ? 0 : std::sqrt(sum / static_cast<double>(samples.size()));
}

// The FFmpeg player with every queue in virtual time: the decode queue, the output's notices and
// the main queue are one manual scheduler.
class RecordingPlayerOnFakeOutput : public ::testing::Test {
  protected:
    std::unique_ptr<RecordingPlayer> makePlayer(const fs::path& file) {
        return factory->makePlayer(file, [this](RecordingPlaybackEnd end) { ends.push_back(end); });
    }

    // Lets the output play everything queued, and the player top it up, until nothing is left.
    void playToTheEnd() {
        scheduler.runUntilIdle();
        while (output.playQueued() > 0) {
            scheduler.runUntilIdle();
        }
    }

    ScratchFolder folder;
    core::ManualScheduler scheduler;
    fake::FakeAudioOutput output{scheduler};
    std::unique_ptr<RecordingPlayerFactory> factory =
        makeFfmpegRecordingPlayerFactory(output, scheduler, &scheduler);
    std::vector<RecordingPlaybackEnd> ends;
};

TEST_F(RecordingPlayerOnFakeOutput, PlaysTheWholeRecordingStayingAFractionOfASecondAhead) {
    auto player = makePlayer(writeTone(folder / "original.m4a", 1.25));
    EXPECT_EQ(player->numberOfChannels(), 1);
    EXPECT_EQ(player->sampleRate(), 16000.0);
    EXPECT_NEAR(player->duration(), 1.25, 0.07);
    EXPECT_THAT(output.log(), ::testing::IsEmpty());  // no output before it is asked for

    ASSERT_TRUE(player->prepareToPlay());
    EXPECT_TRUE(player->prepareToPlay());  // once prepared, it stays so
    scheduler.runUntilIdle();
    // Prepared: the start is decoded into the paused stream, not the whole file.
    const auto ahead = output.queuedBufferCount();
    EXPECT_GT(ahead, 0u);
    ASSERT_TRUE(player->play());
    EXPECT_EQ(output.log(), (std::vector<std::string>{"open default 16000Hz 1ch", "play"}));

    std::size_t mostQueued = 0;
    std::size_t turns = 0;
    scheduler.runUntilIdle();
    while (output.playQueued(1) > 0) {
        scheduler.runUntilIdle();
        mostQueued = std::max(mostQueued, output.queuedBufferCount());
        if (output.queuedBufferCount() > 0) {
            EXPECT_THAT(ends, ::testing::IsEmpty()) << "the end came before the last buffer";
        }
        ++turns;
    }
    EXPECT_EQ(ends, (std::vector<RecordingPlaybackEnd>{RecordingPlaybackEnd::finished}));
    const auto played = output.playedSamples();
    // What the encoder took, give or take the coder's frame of 1,024 samples.
    EXPECT_NEAR(static_cast<double>(played.size()), 1.25 * kRate, 2100);
    EXPECT_NEAR(rms(played), kToneLevel / std::sqrt(2.0), 0.03);
    // Never more than half a second queued (the AAC frames are 1,024 samples).
    EXPECT_LE(mostQueued * 1024, static_cast<std::size_t>(kRate / 2));
    EXPECT_GT(turns, mostQueued);
    scheduler.runUntilIdle();
    EXPECT_EQ(ends.size(), 1u);
}

struct InterruptionCase {
    const char* name;
    std::function<void(fake::FakeAudioOutput&, std::unique_ptr<RecordingPlayer>&)> interrupt;
    std::vector<RecordingPlaybackEnd> ends;
    std::vector<std::string> outputLog;
};

TEST_F(RecordingPlayerOnFakeOutput, AnInterruptedPlaybackReportsOnlyAFailureOfItsOwn) {
    const InterruptionCase cases[] = {
        {"the device stops running",
         [](fake::FakeAudioOutput& output, std::unique_ptr<RecordingPlayer>&) {
             output.setRunning(false);
             output.changeConfiguration();
         },
         {RecordingPlaybackEnd::failed},
         {"open default 16000Hz 1ch", "play", "stop"}},
        {"a move to another default device",
         [](fake::FakeAudioOutput& output, std::unique_ptr<RecordingPlayer>&) {
             output.changeConfiguration();  // it still runs and plays
         },
         {RecordingPlaybackEnd::finished},
         {"open default 16000Hz 1ch", "play"}},
        {"the owner stops it",
         [](fake::FakeAudioOutput&, std::unique_ptr<RecordingPlayer>& player) { player->stop(); },
         {},
         {"open default 16000Hz 1ch", "play", "stop"}},
        {"the owner drops it",
         [](fake::FakeAudioOutput&, std::unique_ptr<RecordingPlayer>& player) { player.reset(); },
         {},
         {"open default 16000Hz 1ch", "play", "stop", "close"}},
    };
    // A name that is no address, whatever it looks like.
    const auto file = writeTone(folder / "http: 50% off?.m4a", 1.0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fake::FakeAudioOutput caseOutput(scheduler);
        auto caseFactory = makeFfmpegRecordingPlayerFactory(caseOutput, scheduler, &scheduler);
        ends.clear();
        auto player = caseFactory->makePlayer(
            file, [this](RecordingPlaybackEnd end) { ends.push_back(end); });
        ASSERT_TRUE(player->play());
        scheduler.runUntilIdle();
        caseOutput.playQueued(2);
        scheduler.runUntilIdle();
        c.interrupt(caseOutput, player);
        scheduler.runUntilIdle();
        while (caseOutput.playQueued() > 0) {
            scheduler.runUntilIdle();
        }
        EXPECT_EQ(ends, c.ends);
        EXPECT_EQ(caseOutput.log(), c.outputLog);
    }
}

TEST_F(RecordingPlayerOnFakeOutput, WithoutAnOutputItNeitherPreparesNorStarts) {
    const auto file = writeTone(folder / "original.m4a", 0.5);
    output.failNextOpen({desktop::AudioOutputOpenFailure::Step::noServer, 6, "pulse", "refused"});
    auto player = makePlayer(file);
    EXPECT_FALSE(player->prepareToPlay());
    output.failNextOpen({desktop::AudioOutputOpenFailure::Step::noServer, 6, "pulse", "refused"});
    EXPECT_FALSE(player->play());
    // The stream opens but refuses to start: no end is ever reported for it.
    auto refused = makePlayer(file);
    output.failNextPlay();
    EXPECT_TRUE(refused->prepareToPlay());
    EXPECT_FALSE(refused->play());
    playToTheEnd();
    EXPECT_THAT(ends, ::testing::IsEmpty());
    EXPECT_EQ(refused->numberOfChannels(), 1);  // the file's facts stay for the failure line
}

// A file whose index comes first but whose audio breaks off: what can be read plays, the damaged
// last packet is skipped, and the playback ends there.
TEST_F(RecordingPlayerOnFakeOutput, ARecordingThatBreaksOffPlaysWhatItHas) {
    const auto ours = writeTone(folder / "original.m4a", 2.0);
    const auto indexFirst = folder / "index-first.m4a";
    const auto moved =
        core::runProcess({.executable = "/usr/bin/ffmpeg",
                          .arguments = {"-nostdin", "-loglevel", "error", "-i", ours.string(), "-c",
                                        "copy", "-movflags", "+faststart", indexFirst.string()}});
    if (!moved.succeeded()) {
        GTEST_SKIP() << "ffmpeg could not rewrite the file: " << moved.standardError;
    }
    const auto whole = testsupport::readFile(indexFirst);
    testsupport::writeFile(folder / "cut.m4a", whole.substr(0, whole.size() * 6 / 10));
    auto player = makePlayer(folder / "cut.m4a");
    EXPECT_NEAR(player->duration(), 2.0, 0.1);  // the index still tells the whole length
    ASSERT_TRUE(player->play());
    playToTheEnd();
    EXPECT_EQ(ends, (std::vector<RecordingPlaybackEnd>{RecordingPlaybackEnd::finished}));
    const auto played = static_cast<double>(output.playedSamples().size());
    EXPECT_GT(played, 0.5 * kRate);
    EXPECT_LT(played, 1.5 * kRate);
}

// Not only what our writer makes: two channels at 44.1 kHz, made by the ffmpeg program.
TEST_F(RecordingPlayerOnFakeOutput, OpensTheOutputInTheFilesOwnFormat) {
    const auto stereo = folder / "stereo.m4a";
    const auto made =
        core::runProcess({.executable = "/usr/bin/ffmpeg",
                          .arguments = {"-nostdin", "-loglevel", "error", "-f", "lavfi", "-i",
                                        "sine=frequency=440:duration=0.5", "-ac", "2", "-ar",
                                        "44100", "-c:a", "aac", stereo.string()}});
    if (!made.succeeded()) {
        GTEST_SKIP() << "ffmpeg could not make the file: " << made.standardError;
    }
    auto player = makePlayer(stereo);
    EXPECT_EQ(player->numberOfChannels(), 2);
    EXPECT_EQ(player->sampleRate(), 44100.0);
    ASSERT_TRUE(player->play());
    playToTheEnd();
    EXPECT_EQ(output.log().front(), "open default 44100Hz 2ch");
    EXPECT_EQ(ends, (std::vector<RecordingPlaybackEnd>{RecordingPlaybackEnd::finished}));
    EXPECT_NEAR(static_cast<double>(output.playedSamples().size()), 0.5 * 44100 * 2, 2 * 2100);
}

// The real sound server: a private PulseAudio whose default sink is a null sink.
class RecordingPlayerOnPulseAudio : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!server.error().empty()) {
            GTEST_SKIP() << server.error();
        }
        services = linux_desktop::makePulseAudioServices("Farvox tests");
        factory = makeFfmpegRecordingPlayerFactory(*services.output, mainQueue);
    }

    testsupport::PulseTestServer server;
    linux_desktop::PulseAudioServices services;
    core::SerialQueue mainQueue{"Farvox.tests.main"};
    std::unique_ptr<RecordingPlayerFactory> factory;
    ScratchFolder folder;
};

TEST_F(RecordingPlayerOnPulseAudio, ARecordingIsHeardOnTheDefaultSinksMonitor) {
    const auto file = writeTone(folder / "original.m4a", 1.0);
    testsupport::MonitorRecording recording(server, "@DEFAULT_MONITOR@", {"--latency-msec=20"});
    ASSERT_TRUE(recording.connected());

    std::promise<RecordingPlaybackEnd> ended;
    auto player = factory->makePlayer(file, [&](RecordingPlaybackEnd end) {
        EXPECT_TRUE(mainQueue.isCurrent());
        ended.set_value(end);
    });
    ASSERT_TRUE(player->prepareToPlay());
    ASSERT_TRUE(player->play());
    auto end = ended.get_future();
    ASSERT_EQ(end.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_EQ(end.get(), RecordingPlaybackEnd::finished);
    // The end comes once the server has read the last samples; the monitor may lag some tens of
    // milliseconds behind, which the counts below allow for.
    const auto sinks = server.pactl({"list", "short", "sink-inputs"});
    EXPECT_THAT(sinks.standardOutput, ::testing::HasSubstr("float32le 1ch 16000Hz"));
    player.reset();
    EXPECT_TRUE(server.pactl({"list", "short", "sink-inputs"}).standardOutput.empty());
    const auto heard = recording.finish();

    std::vector<std::int16_t> samples(heard.size() / 2);
    std::memcpy(samples.data(), heard.data(), samples.size() * 2);
    // The whole tone, from its first to its last loud sample, and its pitch from the sign
    // changes (with a margin, so that noise near zero does not count).
    const auto loud = [&](std::size_t i) { return std::abs(samples[i]) > 3000; };
    std::size_t first = 0;
    while (first < samples.size() && !loud(first)) {
        ++first;
    }
    std::size_t last = samples.size();
    while (last > first && !loud(last - 1)) {
        --last;
    }
    ASSERT_LT(first, last) << "nothing was heard";
    int flips = 0;
    int sign = 0;
    for (std::size_t i = first; i < last; ++i) {
        const int now = samples[i] > 1000 ? 1 : samples[i] < -1000 ? -1 : sign;
        flips += sign != 0 && now != sign ? 1 : 0;
        sign = now;
    }
    const double heardSeconds = static_cast<double>(last - first) / kRate;
    EXPECT_NEAR(heardSeconds, 1.0, 0.1);
    EXPECT_NEAR(flips / 2.0 / heardSeconds, kToneHz, kToneHz * 0.05);
}

std::string le32(std::uint32_t value) {
    std::string bytes;
    for (int i = 0; i < 4; ++i) {
        bytes.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
    }
    return bytes;
}

struct StartFailureCase {
    const char* name;
    std::function<fs::path(const fs::path& folder)> file;
    std::optional<RecordingPlayerError::Code> initFailure;  // else prepare and play answer false
    const char* errorFields;
};

// No case reaches a sound server: the server address leads nowhere.
TEST(RecordingPlayerStart, EachWayOfFailingToStartHasItsOwnKind) {
    const StartFailureCase cases[] = {
        {"missing file", [](const fs::path& folder) { return folder / "gone.m4a"; },
         RecordingPlayerError::Code::unreadableFile,
         "error_domain=Farvox.RecordingPlayerError error_code=1"},
        {"not audio at all",
         [](const fs::path& folder) {
             testsupport::writeFile(folder / "noise.m4a", std::string(4096, '\x5a'));
             return folder / "noise.m4a";
         },
         RecordingPlayerError::Code::invalidAudio,
         "error_domain=Farvox.RecordingPlayerError error_code=2"},
        {"audio in another container",
         [](const fs::path& folder) {
             // A WAV header (16-bit mono at 16 kHz) and a tenth of a second of silence.
             std::string wav = "RIFF" + le32(36 + 3200) + "WAVEfmt " + le32(16) +
                               std::string("\x01\x00\x01\x00", 4) + le32(16000) + le32(32000) +
                               std::string("\x02\x00\x10\x00", 4) + "data" + le32(3200) +
                               std::string(3200, '\0');
             testsupport::writeFile(folder / "silence.m4a", wav);
             return folder / "silence.m4a";
         },
         RecordingPlayerError::Code::invalidAudio,
         "error_domain=Farvox.RecordingPlayerError error_code=2"},
        {"a recording cut short",
         [](const fs::path& folder) {
             const auto whole = testsupport::readFile(writeTone(folder / "whole.m4a", 1.0));
             testsupport::writeFile(folder / "cut.m4a", whole.substr(0, whole.size() / 2));
             return folder / "cut.m4a";
         },
         RecordingPlayerError::Code::invalidAudio,
         "error_domain=Farvox.RecordingPlayerError error_code=2"},
        {"no sound server",
         [](const fs::path& folder) { return writeTone(folder / "original.m4a", 0.5); },
         std::nullopt, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchFolder folder;
        const testing::EnvironmentOverride noServer(
            "PULSE_SERVER", "unix:" + (folder.path() / "no-server").string());
        const auto services = linux_desktop::makePulseAudioServices("Farvox tests");
        core::ManualScheduler mainQueue;
        auto factory = makeFfmpegRecordingPlayerFactory(*services.output, mainQueue);
        const auto file = c.file(folder.path());
        bool reported = false;
        try {
            auto player = factory->makePlayer(file, [&](RecordingPlaybackEnd) { reported = true; });
            EXPECT_FALSE(c.initFailure) << "the player was made";
            EXPECT_EQ(player->numberOfChannels(), 1);  // it read the file all the same
            EXPECT_EQ(player->sampleRate(), 16000.0);
            EXPECT_FALSE(player->prepareToPlay());
            EXPECT_FALSE(player->play());
        } catch (const RecordingPlayerError& error) {
            EXPECT_EQ(std::optional(error.code()), c.initFailure);
            EXPECT_EQ(errorLogFieldsFor(std::current_exception()), c.errorFields);
        }
        mainQueue.runUntilIdle();
        EXPECT_FALSE(reported);
    }
}

TEST(FakeRecordingPlayer, FailsWhereTheScriptSaysAndEndsWhenTheTestSays) {
    core::ManualScheduler mainQueue;
    FakeRecordingPlayerFactory factory(mainQueue);
    std::vector<RecordingPlaybackEnd> ends;
    const auto onEnd = [&](RecordingPlaybackEnd end) { ends.push_back(end); };

    factory.setScript({.initFailure = RecordingPlayerError::Code::invalidAudio});
    EXPECT_THROW(factory.makePlayer("/r/a.m4a", onEnd), RecordingPlayerError);

    factory.setScript({.prepareResult = false,
                       .playResult = false,
                       .duration = 1.2345,
                       .numberOfChannels = 2,
                       .sampleRate = 44100});
    auto refused = factory.makePlayer("/r/b.m4a", onEnd);
    EXPECT_FALSE(refused->prepareToPlay());
    EXPECT_FALSE(refused->play());
    EXPECT_EQ(refused->duration(), 1.2345);
    EXPECT_EQ(refused->numberOfChannels(), 2);
    EXPECT_EQ(refused->sampleRate(), 44100.0);
    EXPECT_FALSE(factory.endPlayback(RecordingPlaybackEnd::finished));  // nothing plays
    refused.reset();

    factory.setScript({});
    auto player = factory.makePlayer("/r/c.m4a", onEnd);
    EXPECT_TRUE(player->prepareToPlay());
    EXPECT_TRUE(player->play());
    EXPECT_TRUE(factory.isPlaying());
    EXPECT_TRUE(factory.endPlayback(RecordingPlaybackEnd::failed));
    EXPECT_THAT(ends, ::testing::IsEmpty());  // posted on the main queue
    mainQueue.runUntilIdle();
    EXPECT_EQ(ends, (std::vector<RecordingPlaybackEnd>{RecordingPlaybackEnd::failed}));

    // An end that comes after stop() is never delivered.
    auto stopped = factory.makePlayer("/r/d.m4a", onEnd);
    EXPECT_TRUE(stopped->play());
    EXPECT_TRUE(factory.endPlayback(RecordingPlaybackEnd::finished));
    stopped->stop();
    mainQueue.runUntilIdle();
    EXPECT_EQ(ends.size(), 1u);
    EXPECT_EQ(factory.calls(),
              (std::vector<std::string>{"make /r/a.m4a", "make /r/b.m4a", "prepare", "play",
                                        "destroy", "make /r/c.m4a", "prepare", "play",
                                        "make /r/d.m4a", "play", "stop"}));
}

}  // namespace
}  // namespace farvox::history
