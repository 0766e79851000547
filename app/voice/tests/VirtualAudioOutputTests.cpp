/*
 * Drives a voice output over a fake stream, a fake device catalog and a scheduler with virtual
 * time, and checks its readiness, status, log lines, counters and drains. Blocks written under a
 * generation number are queued on the stream; playing them posts notices to the scheduler, and a
 * block counts as played only once its notice has run. Tests therefore either play alone or play
 * and run the scheduler, which lets them place a cancel or a restart in between. The last test
 * looks up the status texts instead.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "app/foundation/LocalizationStore.h"
#include "app/voice/VirtualAudioOutput.h"
#include "platform/core/ManualScheduler.h"
#include "platform/core/MemoryLogger.h"
#include "platform/fake/FakeAudioDeviceCatalog.h"
#include "platform/fake/FakeAudioOutput.h"

namespace farvox::voice {
namespace {

using desktop::AudioDeviceFacts;
using desktop::AudioOutputOpenFailure;
using desktop::AudioScope;

const AudioDeviceFacts kHalvex{
    .id = 7, .uid = "Halvex2ch_UID", .name = "Halvex 2ch", .channels = 2};
const AudioDeviceFacts kSpeakers{.id = 3, .uid = "speakers", .name = "Speakers", .channels = 2};
// Listed only as an input, so configuring its uid has to fail like an unknown one.
const AudioDeviceFacts kMicrophone{.id = 4, .uid = "mic", .name = "Microphone", .channels = 1};

// The state text of an output running on kHalvex. The three defaults read none because the fixture
// sets device lists but no default devices.
const std::string kReadyState =
    "engine_running=true player_playing=true selected={name=Halvex 2ch id=7} "
    "actual_output={name=Halvex 2ch id=7} bound_to_selected=true default_input={none} "
    "default_output={none} default_system_output={none}";

// Counts the calls of one drain completion.
struct Completion {
    // Shared with the callbacks, so one that is kept past this object's life still has a counter
    // to raise.
    std::shared_ptr<int> calls = std::make_shared<int>(0);
    std::function<void()> callback() {
        return [calls = calls] { ++*calls; };
    }
    int count() const { return *calls; }
};

class VirtualAudioOutputTest : public ::testing::Test {
  protected:
    VirtualAudioOutputTest() {
        catalog.setDevices(AudioScope::output, {kHalvex, kSpeakers});
        catalog.setDevices(AudioScope::input, {kMicrophone});
    }

    // Binds the output to kHalvex and drops the log lines of doing so, so tests compare only what
    // follows. A failing assertion leaves just this helper; the calling test runs on.
    void configure() {
        ASSERT_TRUE(output.configure("Halvex2ch_UID"));
        logger.clear();
    }

    // Writes one block of equal samples and returns whether it was accepted. The default of 240
    // samples is 15 ms at 16 kHz, the unit behind the drain times below.
    bool writeBlock(std::int64_t generation, std::size_t samples = 240) {
        const std::vector<std::int16_t> block(samples, 1000);
        return output.write(block, generation);
    }

    // Plays queued buffers and delivers their notices and what they post.
    void play(std::size_t count = static_cast<std::size_t>(-1)) {
        // The default count of -1 becomes the largest size_t, so everything queued is played.
        stream.playQueued(count);
        scheduler.runUntilIdle();
    }

    std::vector<std::string> linesStartingWith(const std::string& prefix) const {
        std::vector<std::string> lines;
        for (const auto& line : logger.messages()) {
            if (line.starts_with(prefix)) {
                lines.push_back(line);
            }
        }
        return lines;
    }

    // The output refers to the objects declared before it. Members are built in this order and
    // destroyed in reverse, so it has to stay last.
    core::ManualScheduler scheduler;
    core::MemoryLogger logger;
    fake::FakeAudioDeviceCatalog catalog;
    fake::FakeAudioOutput stream{scheduler};
    VirtualAudioOutput output{catalog, stream, scheduler, logger};
};

// Before any configure there is no device to compare, so bound_to_selected reads unknown rather
// than false.
TEST_F(VirtualAudioOutputTest, StartsUnboundAndDescribesThat) {
    EXPECT_EQ(output.stateDescription(),
              "engine_running=false player_playing=false selected={none} actual_output={none} "
              "bound_to_selected=unknown default_input={none} default_output={none} "
              "default_system_output={none}");
    EXPECT_EQ(output.status().message(),
              (foundation::LocalizedMessage{"audio.output.none_selected", {}}));
    EXPECT_FALSE(output.isPlaybackReady());
    EXPECT_FALSE(output.holdsPlayback());
}

// The begin line carries the state from before the change, the ready line the state after it.
TEST_F(VirtualAudioOutputTest, ConfiguresTheSelectedDevice) {
    ASSERT_TRUE(output.configure("Halvex2ch_UID"));
    EXPECT_TRUE(output.isPlaybackReady());
    EXPECT_EQ(output.status().message(),
              (foundation::LocalizedMessage{"audio.output.current_format", {"Halvex 2ch"}}));
    EXPECT_EQ(output.selectedDevice(), (AudioDeviceInfo{7, "Halvex2ch_UID", "Halvex 2ch"}));
    EXPECT_EQ(logger.messages(),
              (std::vector<std::string>{
                  "AUDIO CONFIGURE begin target={name=Halvex 2ch id=7} previous={"
                  "engine_running=false player_playing=false selected={none} "
                  "actual_output={none} bound_to_selected=unknown default_input={none} "
                  "default_output={none} default_system_output={none}}",
                  "AUDIO READY target={name=Halvex 2ch id=7} state={" + kReadyState + "}",
              }));
    EXPECT_EQ(stream.log(), (std::vector<std::string>{"open Halvex2ch_UID", "play"}));
}

// The rows go from a uid that cannot be resolved, through the steps of opening the stream, to a
// player that does not start. Each gives the status and the start of the log line it must leave.
TEST_F(VirtualAudioOutputTest, FailedConfigurationsLeaveTheOutputUnboundWithTheReason) {
    const std::string target = "target={name=Halvex 2ch id=7}";
    // A bind failure puts its code into the status, here "5", while a start failure puts in its
    // message, here "Timeout".
    const struct {
        std::string uid;
        std::optional<AudioOutputOpenFailure> openFailure;
        bool playFails;
        foundation::LocalizedMessage status;
        std::string line;
    } cases[] = {
        {"",
         std::nullopt,
         false,
         {"audio.output.none_selected", {}},
         "AUDIO CONFIGURE skipped reason=no_selected_device previous={"},
        {"missing",
         std::nullopt,
         false,
         {"audio.output.selected_unavailable", {}},
         "AUDIO CONFIGURE failed reason=selected_device_unavailable "
         "available={name=Halvex 2ch id=7 | name=Speakers id=3}"},
        {"mic",
         std::nullopt,
         false,
         {"audio.output.selected_unavailable", {}},
         "AUDIO CONFIGURE failed reason=selected_device_unavailable "
         "available={name=Halvex 2ch id=7 | name=Speakers id=3}"},
        {"Halvex2ch_UID",
         AudioOutputOpenFailure{AudioOutputOpenFailure::Step::noServer},
         false,
         {"audio.output.core_audio_open_failed", {}},
         "AUDIO CONFIGURE failed reason=no_output_unit " + target},
        {"Halvex2ch_UID",
         AudioOutputOpenFailure{AudioOutputOpenFailure::Step::bindDevice, 5, "pulse",
                                "No such entity"},
         false,
         {"audio.output.select_failed", {"5"}},
         "AUDIO CONFIGURE failed reason=set_current_device " + target +
             " error_domain=os_status error_code=5"},
        {"Halvex2ch_UID",
         AudioOutputOpenFailure{AudioOutputOpenFailure::Step::start, 6, "pulse", "Timeout"},
         false,
         {"audio.output.start_failed", {"Timeout"}},
         "AUDIO ERROR start_failed error_domain=pulse error_code=6 " + target + " state={"},
        {"Halvex2ch_UID",
         std::nullopt,
         true,
         {"audio.output.selected_unavailable", {}},
         "AUDIO ERROR player_start_exception " + target},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.line);
        configure();  // a working output first: every failure also undoes it
        if (entry.openFailure) {
            stream.failNextOpen(*entry.openFailure);
        }
        if (entry.playFails) {
            stream.failNextPlay();
        }
        EXPECT_FALSE(output.configure(entry.uid));
        EXPECT_EQ(output.status().message(), entry.status);
        EXPECT_FALSE(output.holdsPlayback());
        EXPECT_FALSE(stream.hasStream());
        EXPECT_FALSE(writeBlock(1));
        const auto lines = logger.messages();
        // Looks through all lines, since others may stand beside the expected one. Only the start
        // is compared, as some rows break off inside the state text.
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                                [&](const auto& line) { return line.starts_with(entry.line); }));
    }
}

// Four writes are rejected while unbound and a fifth because it is empty. The first accepted write
// reports all 5 and starts the count again, so the rejection after the stop is count=1.
TEST_F(VirtualAudioOutputTest, RejectionsAreLoggedAtMostOnceASecondWithTheRunningCount) {
    const std::string unbound =
        "state={engine_running=false player_playing=false selected={none} actual_output={none} "
        "bound_to_selected=unknown default_input={none} default_output={none} "
        "default_system_output={none}}";
    EXPECT_FALSE(writeBlock(1, 0));
    EXPECT_FALSE(writeBlock(1));
    scheduler.advance(core::seconds(0.999));
    EXPECT_FALSE(writeBlock(1));
    scheduler.advance(core::seconds(0.001));
    EXPECT_FALSE(writeBlock(1));
    configure();
    EXPECT_FALSE(writeBlock(1, 0));  // empty even while ready: counted, not logged
    EXPECT_TRUE(writeBlock(1));
    EXPECT_TRUE(writeBlock(1));
    EXPECT_EQ(logger.messages(),
              (std::vector<std::string>{
                  "AUDIO WRITE resumed rejected_count=5 state={engine_running=true "
                  "player_playing=true selected={name=Halvex 2ch id=7}}",
              }));
    output.stopPlayback();
    logger.clear();
    // Moves past the one-second limit so that the next rejection is logged.
    scheduler.advance(core::seconds(1));
    EXPECT_FALSE(writeBlock(1));
    EXPECT_EQ(logger.messages(), (std::vector<std::string>{"AUDIO WRITE rejected count=1 "
                                                           "reason=player_missing " +
                                                           unbound}));
}

TEST_F(VirtualAudioOutputTest, FirstRejectionsNameTheirReason) {
    EXPECT_FALSE(writeBlock(1, 0));
    scheduler.advance(core::seconds(1));
    EXPECT_FALSE(writeBlock(1));
    configure();
    // Only the engine flag drops. The player still reads as playing, so the write fails as
    // playback_not_ready and not as player_missing.
    stream.setRunning(false);
    scheduler.advance(core::seconds(1));
    EXPECT_FALSE(writeBlock(1));
    const auto lines = linesStartingWith("AUDIO WRITE rejected");
    ASSERT_EQ(lines.size(), 1u);  // the first two were logged before configure() cleared the log
    // The count of 3 includes the two rejections from before configure(): binding a device does
    // not reset it, an accepted write does.
    EXPECT_TRUE(
        lines[0].starts_with("AUDIO WRITE rejected count=3 reason=playback_not_ready "
                             "state={engine_running=false player_playing=true"))
        << lines[0];
}

// The counters list buffers and samples scheduled, then played, then interrupted. Playing two of
// the three buffers takes all of generation 1 (240) and the first of generation 2 (100), leaving
// 50 samples pending.
TEST_F(VirtualAudioOutputTest, CountsScheduledAndPlayedPerGeneration) {
    configure();
    EXPECT_TRUE(writeBlock(1, 240));
    EXPECT_TRUE(writeBlock(2, 100));
    EXPECT_TRUE(writeBlock(2, 50));
    play(2);
    auto snapshot = output.diagnosticSnapshot(2);
    EXPECT_EQ(snapshot.selectedDeviceKind, VirtualAudioDeviceDiagnosticKind::halvex2ch);
    EXPECT_EQ(snapshot.actualDeviceKind, VirtualAudioDeviceDiagnosticKind::halvex2ch);
    EXPECT_TRUE(snapshot.engineRunning);
    EXPECT_TRUE(snapshot.playerPlaying);
    EXPECT_EQ(snapshot.boundToSelectedDevice, true);
    EXPECT_EQ(snapshot.pendingBuffers, 1);
    EXPECT_EQ(snapshot.pendingSamples, 50);
    EXPECT_EQ(snapshot.counters, (VirtualAudioPlaybackCounters{2, 150, 1, 100, 0, 0}));
    EXPECT_EQ(output.diagnosticSnapshot(1).counters,
              (VirtualAudioPlaybackCounters{1, 240, 1, 240, 0, 0}));
    // Generation 9 was never written, so its counters and pending values stay at their defaults
    // although generation 2 still has 50 samples waiting. The device fields do not depend on the
    // generation.
    const VirtualAudioOutputDiagnosticSnapshot unused{
        .selectedDeviceKind = VirtualAudioDeviceDiagnosticKind::halvex2ch,
        .actualDeviceKind = VirtualAudioDeviceDiagnosticKind::halvex2ch,
        .engineRunning = true,
        .playerPlaying = true,
        .boundToSelectedDevice = true};
    EXPECT_EQ(output.diagnosticSnapshot(9), unused);
    EXPECT_EQ(stream.playedSamples().size(), 340u);
    EXPECT_FLOAT_EQ(stream.playedSamples().front(), 1000.0f / 32767.0f);
}

// Readiness demands that the stream's device is the selected one; a write does not. With no actual
// device the comparison is unknown, which is kept apart from false by an empty optional.
TEST_F(VirtualAudioOutputTest, ADeviceOtherThanTheSelectedOneIsNotReadyButStillTakesWrites) {
    configure();
    stream.setBoundDevice(kSpeakers);
    EXPECT_FALSE(output.isPlaybackReady());
    EXPECT_TRUE(writeBlock(1));
    const auto snapshot = output.diagnosticSnapshot(1);
    EXPECT_EQ(snapshot.actualDeviceKind, VirtualAudioDeviceDiagnosticKind::other);
    EXPECT_EQ(snapshot.boundToSelectedDevice, false);
    stream.setBoundDevice(std::nullopt);
    EXPECT_EQ(output.diagnosticSnapshot(1).boundToSelectedDevice, std::nullopt);
    EXPECT_NE(output.stateDescription().find("actual_output={none} bound_to_selected=unknown"),
              std::string::npos);
}

// The divisor is the same on both sides of zero, so 32767 maps to exactly 1 and -32768 to about
// -1.00003, just outside the range of -1 to 1.
TEST_F(VirtualAudioOutputTest, MakesFloatSamplesByDividingBy32767) {
    EXPECT_TRUE(VirtualAudioOutput::makeFloatBuffer({}).empty());
    const std::vector<std::int16_t> samples{0, 32767, -32768, 16384};
    const auto buffer = VirtualAudioOutput::makeFloatBuffer(samples);
    ASSERT_EQ(buffer.size(), 4u);
    EXPECT_EQ(buffer[0], 0.0f);
    EXPECT_EQ(buffer[1], 1.0f);
    EXPECT_LT(buffer[2], -1.0f);
    EXPECT_FLOAT_EQ(buffer[3], 16384.0f / 32767.0f);
}

TEST_F(VirtualAudioOutputTest, ADrainThatTimesOutInterruptsTheRest) {
    configure();
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(writeBlock(4));
    }
    // Registers a context while three blocks are pending. It is logged once they have played or,
    // as here, as interrupted when they are thrown away.
    output.logWhenDrained("trace=12 model=rc001");
    play(1);
    Completion completion;
    // The wait is what is pending (two blocks of 15 ms) plus the slack.
    output.drain(completion.callback());
    // 2 x 0.015 s + 0.75 s of slack = 0.780 s, so 0.779 s is just too early.
    scheduler.advance(core::seconds(0.779));
    EXPECT_EQ(completion.count(), 0);
    scheduler.advance(core::seconds(0.001));
    EXPECT_EQ(completion.count(), 1);
    EXPECT_EQ(output.diagnosticSnapshot(4).counters,
              (VirtualAudioPlaybackCounters{3, 720, 1, 240, 2, 480}));
    EXPECT_EQ(output.pendingVoiceBufferCount(), 0);
    EXPECT_EQ(logger.messages(),
              (std::vector<std::string>{
                  "AUDIO PLAYBACK drain_timeout discarded_buffers=2 discarded_samples=480",
                  "AUDIO PLAYBACK interrupted trace=12 model=rc001"}));
    EXPECT_EQ(stream.log().back(), "restart");
    EXPECT_EQ(stream.queuedBufferCount(), 0u);
    scheduler.advance(core::seconds(5));
    EXPECT_EQ(completion.count(), 1);
}

// However much is queued, the drain waits for at most ten seconds of it: a stuck stream with a
// minute of voice ends the session after 10.75 s, the rest thrown away and counted.
TEST_F(VirtualAudioOutputTest, ADrainWaitsForTenSecondsOfQueuedVoiceAtMost) {
    configure();
    // 960,000 samples are 60 s, which without the limit would mean a wait of 60.75 s.
    ASSERT_TRUE(writeBlock(1, 16'000 * 60));
    Completion completion;
    output.drain(completion.callback());
    scheduler.advance(core::seconds(10.749));
    EXPECT_EQ(completion.count(), 0);
    scheduler.advance(core::seconds(0.001));
    EXPECT_EQ(completion.count(), 1);
    EXPECT_EQ(output.diagnosticSnapshot(1).counters,
              (VirtualAudioPlaybackCounters{1, 960'000, 0, 0, 1, 960'000}));
    EXPECT_EQ(logger.messages(),
              (std::vector<std::string>{
                  "AUDIO PLAYBACK drain_timeout discarded_buffers=1 discarded_samples=960000"}));
}

// A pre-roll handed over in one block plays for longer than the slack: the drain waits for it
// and nothing of it is thrown away.
TEST_F(VirtualAudioOutputTest, ADrainWaitsForAPendingPreRollLongerThanItsSlack) {
    configure();
    ASSERT_TRUE(writeBlock(1, 18'000));  // 1.125 s
    ASSERT_TRUE(writeBlock(1));
    Completion completion;
    output.drain(completion.callback());
    // 18,240 samples are 1.14 s, so the drain may wait 1.89 s. The two advances add up to 1.7 s:
    // past the 0.75 s slack alone, yet within the limit.
    scheduler.advance(core::seconds(1.1));
    play(1);
    scheduler.advance(core::seconds(0.6));
    EXPECT_EQ(completion.count(), 0);
    play(1);
    EXPECT_EQ(completion.count(), 1);
    EXPECT_EQ(output.diagnosticSnapshot(1).counters,
              (VirtualAudioPlaybackCounters{2, 18'240, 2, 18'240, 0, 0}));
}

TEST_F(VirtualAudioOutputTest, ADrainEndsWhenThePendingBuffersHavePlayed) {
    configure();
    ASSERT_TRUE(writeBlock(1));
    ASSERT_TRUE(writeBlock(1));
    output.logWhenDrained("trace=3 model=rc003");
    Completion completion;
    output.drain(completion.callback());
    play(1);
    EXPECT_EQ(completion.count(), 0);
    play(1);
    EXPECT_EQ(completion.count(), 1);
    EXPECT_EQ(logger.messages(), (std::vector<std::string>{"AUDIO PLAYBACK drained trace=3 "
                                                           "model=rc003 pending_buffers=0"}));
    EXPECT_EQ(stream.log().back(), "restart");
    // Passes the 0.780 s at which the drain would have timed out: that deadline must not call the
    // completion again.
    scheduler.advance(core::seconds(1));
    EXPECT_EQ(completion.count(), 1);
    EXPECT_EQ(output.diagnosticSnapshot(1).counters,
              (VirtualAudioPlaybackCounters{2, 480, 2, 480, 0, 0}));
}

// With nothing to wait for, the completion runs inside drain() itself, without a scheduler run, so
// callers must be ready for it before the call returns. The player is restarted all the same.
TEST_F(VirtualAudioOutputTest, ADrainWithNothingPendingEndsBeforeItReturns) {
    configure();
    Completion completion;
    output.drain(completion.callback());
    EXPECT_EQ(completion.count(), 1);
    EXPECT_EQ(stream.log().back(), "restart");
    // A context registered with nothing pending is logged at once as drained.
    output.logWhenDrained("trace=1 model=rc001");
    EXPECT_EQ(logger.messages(), (std::vector<std::string>{"AUDIO PLAYBACK drained trace=1 "
                                                           "model=rc001 pending_buffers=0"}));
}

// Whatever supersedes a waiting drain, its completion is still called, once and at once.
TEST_F(VirtualAudioOutputTest, ASupersededDrainIsCalledOnceAtOnce) {
    const struct {
        const char* name;
        std::function<void(VirtualAudioOutput&, Completion&)> supersede;
        int laterCalls;  // calls of the superseding drain's completion, if there is one
    } cases[] = {
        {"drain",
         [](VirtualAudioOutput& output, Completion& later) { output.drain(later.callback()); }, 1},
        {"stop", [](VirtualAudioOutput& output, Completion&) { output.stopPlayback(); }, 0},
        {"restart", [](VirtualAudioOutput& output, Completion&) { output.restartPlayer(); }, 0},
        {"cancel", [](VirtualAudioOutput& output, Completion&) { output.cancelDrain(); }, 0},
        {"configure", [](VirtualAudioOutput& output, Completion&) { output.configure("speakers"); },
         0},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        configure();
        ASSERT_TRUE(writeBlock(1));
        Completion first;
        Completion later;
        output.drain(first.callback());
        entry.supersede(output, later);
        EXPECT_EQ(first.count(), 0);  // posted, never inside the superseding call
        scheduler.runUntilIdle();
        EXPECT_EQ(first.count(), 1);
        // One second exceeds the 0.765 s a drain of one block waits, so the first drain's deadline
        // is past and a superseding drain has ended too.
        scheduler.advance(core::seconds(1));
        EXPECT_EQ(first.count(), 1);
        EXPECT_EQ(later.count(), entry.laterCalls);
        output.stopPlayback();
    }
}

// Two events compete to end one drain. In the first half the played notice runs undisturbed; in
// the second a cancel arrives while that notice is still queued.
TEST_F(VirtualAudioOutputTest, ADrainSupersededAfterItsBuffersPlayedIsStillCalledOnce) {
    configure();
    ASSERT_TRUE(writeBlock(1));
    Completion completion;
    output.drain(completion.callback());
    stream.playQueued();
    scheduler.runUntilIdle();  // the notice runs and posts the end of the drain
    EXPECT_EQ(completion.count(), 1);

    ASSERT_TRUE(writeBlock(1));
    Completion second;
    output.drain(second.callback());
    stream.playQueued();
    // The played notice is posted; a cancel arrives before it runs.
    output.cancelDrain();
    // The late notice and the end posted by the cancel both run here, and only one of them may
    // call the completion.
    scheduler.runUntilIdle();
    scheduler.advance(core::seconds(1));
    EXPECT_EQ(second.count(), 1);
}

// The restart comes before the played notice runs, so both blocks count as interrupted and the
// late notice is ignored. If it counted, the first block would be entered twice and the pending
// count would fall below zero.
TEST_F(VirtualAudioOutputTest, NoticesOfThrownAwayBuffersChangeNothing) {
    configure();
    ASSERT_TRUE(writeBlock(1));
    ASSERT_TRUE(writeBlock(1));
    stream.playQueued(1);    // played, its notice still queued
    output.restartPlayer();  // the other one is thrown away
    scheduler.runUntilIdle();
    EXPECT_EQ(output.diagnosticSnapshot(1).counters,
              (VirtualAudioPlaybackCounters{2, 480, 0, 0, 2, 480}));
    EXPECT_EQ(output.diagnosticSnapshot(1).pendingBuffers, 0);
}

// Stopping ends a registered context as interrupted, then the stream is closed. The status keeps
// naming the device, so it does not tell whether the output still holds playback; holdsPlayback()
// does.
TEST_F(VirtualAudioOutputTest, StopLogsTheInterruptionOfWaitingContexts) {
    configure();
    ASSERT_TRUE(writeBlock(1));
    output.logWhenDrained("trace=5 model=rc001");
    output.stopPlayback();
    EXPECT_EQ(logger.messages(),
              (std::vector<std::string>{"AUDIO PLAYBACK interrupted trace=5 model=rc001"}));
    EXPECT_EQ(stream.log(),
              (std::vector<std::string>{"open Halvex2ch_UID", "play", "stop", "close"}));
    EXPECT_EQ(output.status().message(),
              (foundation::LocalizedMessage{"audio.output.current_format", {"Halvex 2ch"}}));
    EXPECT_FALSE(output.holdsPlayback());
}

// Configuring the device already in use still closes and reopens the stream, so the pending block
// is lost and counted as interrupted. The counters themselves outlive the stream.
TEST_F(VirtualAudioOutputTest, ReconfiguringTheSameDeviceCountsWhatWasPendingAsInterrupted) {
    configure();
    ASSERT_TRUE(writeBlock(3));
    ASSERT_TRUE(output.configure("Halvex2ch_UID"));
    EXPECT_EQ(output.diagnosticSnapshot(3).counters,
              (VirtualAudioPlaybackCounters{1, 240, 0, 0, 1, 240}));
    EXPECT_EQ(stream.log(), (std::vector<std::string>{"open Halvex2ch_UID", "play", "stop", "close",
                                                      "open Halvex2ch_UID", "play"}));
}

// A snapshot also prunes: asking for generation g drops those below g - 16, but not below 0,
// unless they have something pending. For 33 the cut-off is 17, so 1 to 16 go except 5, and 17 to
// 33 stay.
TEST_F(VirtualAudioOutputTest, PrunesOldGenerationsThatHaveNothingPending) {
    configure();
    for (std::int64_t generation = 1; generation <= 33; ++generation) {
        ASSERT_TRUE(writeBlock(generation));
    }
    play();
    ASSERT_TRUE(writeBlock(5));     // generation 5 has something pending again
    output.diagnosticSnapshot(10);  // cut-off 0: nothing goes
    EXPECT_EQ(output.diagnosticSnapshot(1).counters.scheduledBuffers, 1);
    output.diagnosticSnapshot(33);  // cut-off 17
    for (std::int64_t generation = 1; generation <= 33; ++generation) {
        const auto expected = generation == 5 ? 2 : generation < 17 ? 0 : 1;
        EXPECT_EQ(output.diagnosticSnapshot(generation).counters.scheduledBuffers, expected)
            << generation;
    }
}

// A change notice from a stream that still runs is logged and ignored, one from a stopped stream
// reaches the owner, and one from a stream replaced before the notice runs is dropped without a
// log line.
TEST_F(VirtualAudioOutputTest, ConfigurationChangesOfTheCurrentStreamReachTheOwner) {
    int changes = 0;
    output.setOnConfigurationChange([&] { ++changes; });
    configure();
    stream.changeConfiguration();
    scheduler.runUntilIdle();
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(logger.messages(), (std::vector<std::string>{"AUDIO ENGINE configuration_ignored "
                                                           "generation=2 reason=healthy"}));
    logger.clear();
    stream.setRunning(false);
    stream.changeConfiguration();
    scheduler.runUntilIdle();
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(logger.messages(),
              (std::vector<std::string>{"AUDIO ENGINE configuration_changed generation=2"}));
    // A change reported by a stream that has since been replaced is ignored.
    logger.clear();
    // Queues the notice without running it, so that the stream is replaced first.
    stream.changeConfiguration();
    ASSERT_TRUE(output.configure("speakers"));
    logger.clear();
    scheduler.runUntilIdle();
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(logger.messages().empty());
}

// The owner's callback runs inside restartPlayer(), with no scheduler run in between. The logged
// state still reads ready because it describes the output before it goes down.
TEST_F(VirtualAudioOutputTest, APlayerThatCannotRestartTakesTheOutputDown) {
    int changes = 0;
    output.setOnConfigurationChange([&] { ++changes; });
    configure();
    stream.failNextPlay();
    output.restartPlayer();
    EXPECT_EQ(changes, 1);
    EXPECT_FALSE(output.holdsPlayback());
    EXPECT_EQ(logger.messages(),
              (std::vector<std::string>{"AUDIO ERROR player_restart_exception state={" +
                                        kReadyState + "}"}));
}

// A tone is refused with false while no device is configured. Once accepted, its 16,000 samples,
// one second, leave the counters of generation 0 and the count of pending voice buffers at zero.
TEST_F(VirtualAudioOutputTest, TestTonePlaysOutsideTheAccounting) {
    EXPECT_FALSE(output.playOutsideAccounting(std::vector<std::int16_t>(16000, 5), [] {}));
    configure();
    bool played = false;
    ASSERT_TRUE(
        output.playOutsideAccounting(std::vector<std::int16_t>(16000, 5), [&] { played = true; }));
    play();
    EXPECT_TRUE(played);
    EXPECT_EQ(output.diagnosticSnapshot(0).counters, VirtualAudioPlaybackCounters{});
    EXPECT_EQ(output.pendingVoiceBufferCount(), 0);
}

// Writers on two transport queues keep writing while the owner restarts and rebinds the output:
// every accepted buffer ends up played or interrupted, and nothing is counted twice.
TEST_F(VirtualAudioOutputTest, WritesFromTwoThreadsDuringRestartsAndRebindsStayConsistent) {
    configure();
    std::atomic<bool> stop = false;
    std::atomic<std::int64_t> accepted = 0;
    // Each writer has its own generation and counts only accepted blocks. A write refused during a
    // restart or rebind is not counted, and the loop simply tries again.
    auto writer = [&](std::int64_t generation) {
        const std::vector<std::int16_t> block(240, 7);
        while (!stop) {
            if (output.write(block, generation)) {
                ++accepted;
            }
        }
    };
    // No ASSERT may stand between here and the joins: leaving the test early would destroy a
    // joinable thread, which terminates the program.
    std::thread first(writer, 1);
    std::thread second(writer, 2);
    // Runs at least 200 rounds and goes on until 2000 writes were accepted, so slow writers still
    // get their share.
    for (int round = 0; round < 200 || accepted < 2000; ++round) {
        stream.playQueued(3);
        // Rounds repeat in threes: restart, rebind, play only. Rebinds are three rounds apart and
        // so alternate: round 1 is odd and takes Halvex, round 4 is even and takes the speakers.
        if (round % 3 == 0) {
            output.restartPlayer();
        } else if (round % 3 == 1) {
            output.configure(round % 2 ? "Halvex2ch_UID" : "speakers");
        }
        scheduler.runUntilIdle();
    }
    stop = true;
    first.join();
    second.join();
    // Plays what is left and delivers its notices; the stop then counts anything still pending as
    // interrupted, so the sums below can balance.
    play();
    output.stopPlayback();
    scheduler.runUntilIdle();
    VirtualAudioPlaybackCounters total;
    for (const std::int64_t generation : {1, 2}) {
        const auto counters = output.diagnosticSnapshot(generation).counters;
        EXPECT_EQ(counters.scheduledBuffers, counters.playedBuffers + counters.interruptedBuffers);
        EXPECT_EQ(counters.scheduledSamples, counters.scheduledBuffers * 240);
        total.scheduledBuffers += counters.scheduledBuffers;
    }
    // The writers raise accepted after write() returns, so it is exact only once both threads have
    // joined.
    EXPECT_EQ(total.scheduledBuffers, accepted.load());
    EXPECT_EQ(output.pendingVoiceBufferCount(), 0);
}

}  // namespace
}  // namespace farvox::voice

namespace farvox::voice {
namespace {

// The six keys are those the tests above expect from status(). Only their presence is checked, not
// the wording.
TEST(VirtualAudioOutputTexts, EveryStatusKeyHasEnglishAndChineseText) {
    const auto& bundle = foundation::StringTableBundle::builtIn();
    for (const char* key : {"audio.output.none_selected", "audio.output.selected_unavailable",
                            "audio.output.core_audio_open_failed", "audio.output.select_failed",
                            "audio.output.start_failed", "audio.output.current_format"}) {
        for (const char* localization : {"en", "zh-Hans"}) {
            const auto* table = bundle.table(localization);
            ASSERT_NE(table, nullptr);
            EXPECT_TRUE(table->contains(key)) << localization << " " << key;
        }
    }
}

}  // namespace
}  // namespace farvox::voice
