/*
 * Drives the model's voice sessions that come from a phone, a watch or a web page, from the start
 * request through the audio batches to the delayed end after a stop. The fixture sends the
 * requests straight to the model, and the tests compare its session state, the posted key events,
 * the buffers on the fake stream and the exact log lines. Time moves when a test advances the
 * manual scheduler, so waits are checked to the millisecond. A start can be answered later than
 * the call that made it, which the fixture's kept answers make visible.
 */
#include <optional>
#include <vector>

#include "app/model/tests/ModelTestSupport.h"

namespace farvox::model::testing {
namespace {

using transports::RemoteVoiceStartResult;
using Result = std::optional<RemoteVoiceStartResult>;

class MobileVoiceTest : public ModelTest {
  protected:
    void SetUp() override {
        makeModel();
        // The fake routing configures the output nowhere but in its start-up, so the output is
        // bound here by hand to the one device in the fixture's catalog.
        output.configure("Halvex2ch_UID");
        // The tests compare exact buffer counts, so buffers and tasks left from the configuration
        // are worked off before the first start.
        stream.playQueued();
        run();
    }

    // The start's answer, if one came.
    Result start(MobileVoiceSource source) {
        // The answer is shared with the callback because a deferred start calls back after this
        // method has returned. The copy returned holds what came during the call: nullopt means
        // the start is still waiting, and its later result shows in answers.back().
        auto answer = std::make_shared<Result>();
        model->handleMobileVoiceStart(
            source, [answer](RemoteVoiceStartResult result) { *answer = result; });
        answers.push_back(answer);
        return *answer;
    }
    // The default 320 samples last 20 ms, at 16000 samples a second; the waits in the tests are
    // worked out from this.
    void audio(MobileVoiceSource source, std::size_t samples = 320, std::int16_t value = 1000) {
        model->handleMobileVoiceAudio(std::vector<std::int16_t>(samples, value), source);
    }
    // Builds the poster's log entry from the current setting, so that no test depends on a
    // particular key code.
    std::string key(const char* edge) const {
        return std::string(edge) + " " + std::to_string(settings.dictationKey());
    }
    // Demands exactly one release with this reason over the whole test: a second one gives false
    // just as a missing one does.
    bool released(const std::string& reason) const {
        return std::ranges::count(routing.calls, "release " + reason) == 1;
    }

    std::vector<std::shared_ptr<Result>> answers;
};

TEST_F(MobileVoiceTest, AStartHoldsTheDictationKeyUntilTheStopEndsTheSession) {
    EXPECT_EQ(start(MobileVoiceSource::nearbyPhone), RemoteVoiceStartResult::started);
    EXPECT_TRUE(model->isStreaming());
    EXPECT_EQ(model->activeVoiceSource().value(), foundation::UsageEventSource::nearbyPhone);
    EXPECT_EQ(poster.log(), (Strings{key("down")}));

    // Nothing queued: the stop ends at once, with the player restarted.
    model->handleMobileVoiceStop(MobileVoiceSource::nearbyPhone);
    EXPECT_FALSE(model->isStreaming());
    EXPECT_EQ(poster.log(), (Strings{key("down"), key("up")}));
    // The other members are compared at their defaults, so a source left active would fail here as
    // well.
    EXPECT_EQ(model->mobileVoiceLifecycle(), (MobileVoiceLifecycleState{.stopGeneration = 1}));
    EXPECT_TRUE(released("mobile_voice_stopped"));
    // The summary is written even when no audio came, with zero counts, and goes before the
    // stopped line.
    EXPECT_EQ(linesStartingWith("MOBILE VOICE"),
              (Strings{"MOBILE VOICE started source=iphone",
                       "MOBILE VOICE audio_summary source=iphone reason=voice_stop batches=0 "
                       "samples=0 nonzero=0 peak=0 rms=0 enqueue_failures=0 source_mismatches=0 "
                       "pending_buffers=0",
                       "MOBILE VOICE stopped source=iphone"}));
}

// The wait is bounded by what is queued: two batches of 20 ms play for 40 ms, and the stop gives
// them that and 0.75 s.
TEST_F(MobileVoiceTest, AStopWaitsForTheQueuedAudioOrForItsPlayingTimeAndThreeQuartersOfASecond) {
    struct Case {
        bool drains;
        double finishedAfter;
    };
    // Both cases run on the same model, so the first session must have ended fully or the second
    // start would be refused as busy.
    for (const Case c : {Case{true, 0.2}, Case{false, 0.79}}) {
        SCOPED_TRACE(c.drains);
        ASSERT_EQ(start(MobileVoiceSource::nearbyWatch), RemoteVoiceStartResult::started);
        audio(MobileVoiceSource::nearbyWatch);
        audio(MobileVoiceSource::nearbyWatch);
        ASSERT_EQ(stream.queuedBufferCount(), 2u);

        model->handleMobileVoiceStop(MobileVoiceSource::nearbyWatch);
        // The advances add up to 0.199, 0.2, 0.785 and 0.79 s after the stop. The drained case
        // still streams at 0.199 and is done at 0.2; the other still streams at 0.785 and is done
        // at 0.79, which is 2 x 0.02 + 0.75.
        advance(0.2 - 0.001);
        EXPECT_TRUE(model->isStreaming());
        if (c.drains) {
            stream.playQueued();
        }
        advance(0.001);
        EXPECT_EQ(model->isStreaming(), c.finishedAfter > 0.2);
        advance(0.785 - 0.2);
        EXPECT_EQ(model->isStreaming(), c.finishedAfter > 0.785);
        advance(0.79 - 0.785);
        EXPECT_FALSE(model->isStreaming());
        // In the second case the test does not play the two buffers, so an empty queue shows that
        // the end of the session leaves none behind.
        EXPECT_EQ(stream.queuedBufferCount(), 0u);
        // The log is not cleared between the cases, so the second also finds the line of the
        // first.
        EXPECT_EQ(linesStartingWith("MOBILE VOICE stopped").size(), c.drains ? 1u : 2u);
    }
}

TEST_F(MobileVoiceTest, AStartDuringTheDrainIsAnsweredWhenTheStopHasFinished) {
    ASSERT_EQ(start(MobileVoiceSource::web), RemoteVoiceStartResult::started);
    audio(MobileVoiceSource::web);
    model->handleMobileVoiceStop(MobileVoiceSource::web);
    // Audio of a stopping source still plays.
    audio(MobileVoiceSource::web);

    // Two flags, because the web start answers with a plain bool and an answer of false must
    // differ from no answer yet.
    bool answered = false;
    bool startedAgain = false;
    model->handleWebVoiceStart([&](bool started) {
        answered = true;
        startedAgain = started;
    });
    EXPECT_FALSE(answered);
    // One start is already waiting for the drain; a further one is turned away at once instead of
    // joining it.
    EXPECT_EQ(start(MobileVoiceSource::web), RemoteVoiceStartResult::busy);

    // The batch sent after the stop must not lengthen the wait. If it counted, the limit would be
    // 0.79 s and the start would still be unanswered here.
    advance(0.77);  // the batch queued at the stop (20 ms) and 0.75 s
    EXPECT_TRUE(answered);
    EXPECT_TRUE(startedAgain);
    EXPECT_TRUE(model->isStreaming());
    EXPECT_EQ(model->mobileVoiceLifecycle().activeSource, MobileVoiceSource::web);
    // The waiting start goes on using the output, so the release that ends a plain stop must not
    // happen. The key does go up and down again between the sessions.
    EXPECT_FALSE(released("mobile_voice_stopped"));
    EXPECT_EQ(poster.log(), (Strings{key("down"), key("up"), key("down")}));
    const auto all = linesStartingWith("MOBILE VOICE");
    EXPECT_EQ(Strings(all.end() - 5, all.end()),
              (Strings{"MOBILE VOICE restart_deferred source=web",
                       "MOBILE VOICE start_rejected reason=busy requested=web active=web "
                       "stopping=web",
                       "MOBILE VOICE stopped source=web", "MOBILE VOICE started source=web",
                       "MOBILE VOICE restart_completed source=web result=started"}));
}

TEST_F(MobileVoiceTest, AStopBeforeTheDeferredStartGivesItUp) {
    ASSERT_EQ(start(MobileVoiceSource::nearbyPhone), RemoteVoiceStartResult::started);
    audio(MobileVoiceSource::nearbyPhone);
    model->handleMobileVoiceStop(MobileVoiceSource::nearbyPhone);
    EXPECT_EQ(start(MobileVoiceSource::nearbyPhone), std::nullopt);
    model->handleMobileVoiceStop(MobileVoiceSource::nearbyPhone);
    // The cancelled start is answered within the stop call, before the scheduler moves, so its
    // caller does not wait for the drain.
    EXPECT_EQ(*answers.back(), RemoteVoiceStartResult::unavailable);
    // Once more: nothing is pending any longer.
    model->handleMobileVoiceStop(MobileVoiceSource::nearbyPhone);

    advance(0.77);  // the queued batch (20 ms) and 0.75 s
    EXPECT_FALSE(model->isStreaming());
    EXPECT_TRUE(released("mobile_voice_stopped"));
    // Both later stops find the source already stopping, but just the first still has a waiting
    // start to cancel, hence one restart_cancelled and two stop_ignored lines.
    const Strings expected{
        "MOBILE VOICE restart_deferred source=iphone",
        "MOBILE VOICE restart_cancelled source=iphone reason=stop_before_ready",
        "MOBILE VOICE stop_ignored reason=already_stopping source=iphone",
        "MOBILE VOICE stop_ignored reason=already_stopping source=iphone",
        "MOBILE VOICE stopped source=iphone",
    };
    const auto all = linesStartingWith("MOBILE VOICE");
    EXPECT_EQ(Strings(all.end() - 5, all.end()), expected);
}

TEST_F(MobileVoiceTest, OneMobileSessionAtATime) {
    ASSERT_EQ(start(MobileVoiceSource::nearbyWatch), RemoteVoiceStartResult::started);
    EXPECT_EQ(start(MobileVoiceSource::nearbyPhone), RemoteVoiceStartResult::busy);
    // Even the source that holds the session is refused; a repeated start is not taken as a
    // success.
    EXPECT_EQ(start(MobileVoiceSource::nearbyWatch), RemoteVoiceStartResult::busy);
    // Begins as true, so the false checked below can come only from the callback.
    bool webAnswer = true;
    model->handleWebVoiceStart([&](bool started) { webAnswer = started; });
    EXPECT_FALSE(webAnswer);
    model->handleMobileVoiceStop(MobileVoiceSource::nearbyPhone);

    EXPECT_EQ(model->mobileVoiceLifecycle().activeSource, MobileVoiceSource::nearbyWatch);
    // The prefix takes in started, start_rejected, stop_ignored and stopped lines and leaves out
    // the audio ones, so a phone stop that ended the watch's session would show here.
    EXPECT_EQ(
        linesStartingWith("MOBILE VOICE st"),
        (Strings{"MOBILE VOICE started source=watch",
                 "MOBILE VOICE start_rejected reason=busy requested=iphone active=watch "
                 "stopping=none",
                 "MOBILE VOICE start_rejected reason=busy requested=watch active=watch "
                 "stopping=none",
                 "MOBILE VOICE start_rejected reason=busy requested=web active=watch stopping=none",
                 "MOBILE VOICE stop_ignored requested=iphone active=watch"}));
}

TEST_F(MobileVoiceTest, AStartThatCannotHoldTheOutputOrTheKeyIsUnavailable) {
    struct Case {
        bool healthy;
        bool keyPosts;
        std::string line;
        std::string release;
    };
    const std::vector<Case> cases{
        {false, true, "MOBILE VOICE start_rejected reason=audio_output requested=iphone",
         "mobile_voice_configure_failed"},
        {true, false, "MOBILE VOICE start_rejected reason=function_key requested=iphone",
         "mobile_voice_function_key_failed"},
    };
    // Both switches are set in each pass, so the second case undoes the output failure of the
    // first and fails at the key alone.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        routing.healthy = c.healthy;
        poster.setRefusal(
            [refuse = !c.keyPosts](const fake::FakeKeyEventPoster::Event&) { return refuse; });
        EXPECT_EQ(start(MobileVoiceSource::nearbyPhone), RemoteVoiceStartResult::unavailable);
        EXPECT_TRUE(logged(c.line));
        EXPECT_TRUE(released(c.release));
        // A source left active by the first case would turn the second answer from unavailable
        // into busy.
        EXPECT_FALSE(model->mobileVoiceLifecycle().activeSource);
        EXPECT_FALSE(model->isStreaming());
    }
}

TEST_F(MobileVoiceTest, AudioIsCountedPlayedAndLoggedOnTheFirstAndEveryTwentiethBatch) {
    ASSERT_EQ(start(MobileVoiceSource::nearbyPhone), RemoteVoiceStartResult::started);
    // An empty batch counts in the logged figures as a batch and an enqueue failure, but not as
    // received audio, so the delivery count stays at 0.
    model->handleMobileVoiceAudio(std::vector<std::int16_t>{}, MobileVoiceSource::nearbyPhone);
    EXPECT_FALSE(model->hasReceivedCurrentVoiceSamples().value());
    EXPECT_EQ(model->voiceAudioDeliveryDiagnostic().receivedBatches, 0);
    // The magnitude of -32768 is 32768, one more than a signed 16-bit sample can hold, so the peak
    // needs a wider type.
    model->handleMobileVoiceAudio(std::vector<std::int16_t>{3, -4, 0, -32768},
                                  MobileVoiceSource::nearbyPhone);
    EXPECT_TRUE(model->hasReceivedCurrentVoiceSamples().value());
    // The empty batch, the batch of 4 and these 18 make 20, which brings the second log line. Of
    // them 19 reach the stream.
    for (int i = 0; i < 18; ++i) {
        audio(MobileVoiceSource::nearbyPhone, 10, 0);
    }
    // A web page's audio during the phone's session is dropped.
    for (int i = 0; i < 20; ++i) {
        // Dropped batches have a counter of their own, logged at 1 and at 20, and leave the
        // phone's figures unchanged.
        audio(MobileVoiceSource::web);
    }
    EXPECT_EQ(model->voiceAudioDeliveryDiagnostic().receivedBatches, 19);
    EXPECT_EQ(model->voiceAudioDeliveryDiagnostic().receivedSamples, 4 + 180);
    EXPECT_EQ(stream.queuedBufferCount(), 19u);
    // rms = floor(sqrt((9 + 16 + 32768^2) / 184)).
    EXPECT_EQ(model->mobileVoiceAudioSignalMetrics().rms(), 2415u);
    model->handleMobileVoiceStop(MobileVoiceSource::nearbyPhone);

    // The summary still shows 19 pending buffers because it is written at the stop itself, before
    // the drain.
    EXPECT_EQ(linesStartingWith("MOBILE VOICE audio"),
              (Strings{
                  "MOBILE VOICE audio source=iphone batches=1 samples=0 nonzero=0 peak=0 rms=0 "
                  "accepted=false enqueue_failures=1 pending_buffers=0",
                  "MOBILE VOICE audio source=iphone batches=20 samples=184 nonzero=3 "
                  "peak=32768 rms=2415 accepted=true enqueue_failures=1 pending_buffers=19",
                  "MOBILE VOICE audio_dropped reason=source_mismatch requested=web "
                  "active=iphone count=1",
                  "MOBILE VOICE audio_dropped reason=source_mismatch requested=web "
                  "active=iphone count=20",
                  "MOBILE VOICE audio_summary source=iphone reason=voice_stop batches=20 "
                  "samples=184 nonzero=3 peak=32768 rms=2415 enqueue_failures=1 "
                  "source_mismatches=20 pending_buffers=19",
              }));
}

}  // namespace
}  // namespace farvox::model::testing
