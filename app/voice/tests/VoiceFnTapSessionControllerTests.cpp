/*
 * Plays voice streams into the tap session controller on simulated time and checks the key taps,
 * the audio hand-over and the phases that follow. Each test builds a fresh TapRig, feeds the
 * controller through voiceBegan, receive and voiceEnded, and moves the clock with advance so that
 * scheduled steps run. Audio is held back until the first tap is complete, and in the ordinary
 * course the second tap waits for the drain to complete. A test finishes a drain with completeAll,
 * or sets nothingQueued to have it finish as soon as it is requested. The rig's timeline puts
 * keys, audio and drains into one stamped sequence, so their order is checked along with their
 * times.
 */
#include "app/voice/VoiceFnTapSessionController.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/voice/tests/TapSessionTestSupport.h"

namespace farvox::voice {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::TapRig;
using Cancellation = VoiceInputDestinationCancellation;
using Phase = VoiceFnTapSessionController::Phase;

TEST(VoiceFnTapSession, ATapStartsTheToolAndAnotherStopsItAfterTheAudioPlayed) {
    TapRig rig;
    EXPECT_TRUE(rig.controller.voiceBegan());
    EXPECT_EQ(rig.controller.phase(), Phase::starting(1));
    // Blocks at 0 and 0.1 s come before the tap ends at 0.15 + 0.12 = 0.27, so they go out
    // together then as 480 samples. The block at 0.3 finds the session active and is passed on at
    // once.
    EXPECT_TRUE(rig.controller.receive(rig.block(240)));
    rig.advance(0.1);
    // The second argument carries the sample values on from the block before, which is why the
    // joined pre-roll can be compared with a single block of 480.
    EXPECT_TRUE(rig.controller.receive(rig.block(240, 240)));
    rig.advance(0.2);
    EXPECT_EQ(rig.controller.phase(), Phase::active(1));
    EXPECT_TRUE(rig.controller.receive(rig.block(240, 480)));
    rig.advance(0.7);
    EXPECT_TRUE(rig.controller.voiceEnded());
    EXPECT_EQ(rig.controller.phase(), Phase::draining(1));
    EXPECT_TRUE(rig.controller.receive(rig.block(240)));  // dropped
    // The drain stays open for 0.3 s, and the session stays in draining with it. The second
    // key-down therefore falls at 1.3, when the drain completes, and not at 1.0, when the voice
    // ended; an earlier tap would stop the tool before it had heard everything.
    rig.advance(0.3);
    rig.drain.completeAll();
    EXPECT_EQ(rig.controller.phase(), Phase::stopping(1));
    rig.advance(0.5);
    EXPECT_EQ(rig.controller.phase(), Phase::idle());
    EXPECT_THAT(rig.timeline,
                ElementsAre("0.150 down", "0.270 up", "0.270 audio 480", "0.300 audio 240",
                            "1.000 drain", "1.300 down", "1.420 up"));
    EXPECT_EQ(rig.audio[0], rig.block(480));  // the pre-roll in one block, in order
    EXPECT_THAT(rig.poster.log(), ElementsAre("down 119", "up 119", "down 119", "up 119"));
    EXPECT_FALSE(rig.controller.receive(rig.block(240)));  // idle: the caller writes it
    // A finished session must leave no scheduled step behind, since a late one could act on the
    // next session.
    EXPECT_EQ(rig.queue.pendingCount(), 0u);
}

// An immediate answer is followed by the 0.15 s start delay. A ready answer that had to be waited
// for starts the tap at once: given at 0.4, it leads to down at 0.400 and up at 0.520. A
// cancellation at either moment posts no key.
TEST(VoiceFnTapSession, TheFirstTapFollowsTheDestination) {
    struct Case {
        const char* name;
        VoiceInputDestinationWait answer;
        std::optional<VoiceInputDestinationWaitResult> laterAnswer;  // given at 0.4 s
        std::vector<std::string> timeline;
    };
    const auto cancelledLater = VoiceInputDestinationWaitResult::cancelled(Cancellation::timedOut);
    const std::vector<Case> cases = {
        {"ready at once",
         VoiceInputDestinationWait::immediate(),
         std::nullopt,
         {"0.150 down", "0.270 up", "0.270 audio 2400"}},
        {"ready later",
         VoiceInputDestinationWait::waiting({}),
         VoiceInputDestinationWaitResult::ready(),
         {"0.400 down", "0.520 up", "0.520 audio 2400"}},
        {"cancelled at once",
         VoiceInputDestinationWait::cancelled(Cancellation::targetChanged),
         std::nullopt,
         {}},
        {"cancelled later", VoiceInputDestinationWait::waiting({}), cancelledLater, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TapRig rig;
        rig.destination.answer = c.answer;
        ASSERT_TRUE(rig.controller.voiceBegan());
        // Ten blocks of 240 samples make the 2400 expected in the timeline; they arrive within 0.1
        // s, before any row's key-down, so they all belong to the pre-roll.
        for (int i = 0; i < 10; ++i) {
            EXPECT_TRUE(rig.controller.receive(rig.block(240)));
            rig.advance(0.01);
        }
        rig.advance(0.3);
        if (c.laterAnswer) {
            // The answer finds its waiter still registered, hence true; after a stop the same call
            // returns false.
            EXPECT_TRUE(rig.destination.answerWait(*c.laterAnswer));
        }
        rig.advance(0.5);
        EXPECT_EQ(rig.timeline, c.timeline);
        if (c.timeline.empty()) {
            // No tool was started: the rest of the stream is swallowed until it ends.
            EXPECT_EQ(rig.controller.phase(), Phase::idle());
            EXPECT_TRUE(rig.controller.suppressAudioUntilRemoteStop());
            EXPECT_TRUE(rig.controller.receive(rig.block(240)));
            // While a stream is suppressed even an empty block counts as handled. With no
            // suppression in force an empty block is left to the caller, as the suspended case
            // shows.
            EXPECT_TRUE(rig.controller.receive({}));
            // There is no session to end, so the answer is false, but the call still lifts the
            // suppression: the block after it goes back to the caller.
            EXPECT_FALSE(rig.controller.voiceEnded());
            EXPECT_FALSE(rig.controller.receive(rig.block(240)));
            EXPECT_TRUE(rig.poster.log().empty());
        } else {
            EXPECT_EQ(rig.controller.phase(), Phase::active(1));
        }
    }
}

// The end of the stream at 0.05 is remembered and not acted on at once. The first tap still runs
// from 0.150 to 0.270, the held audio follows, and only then come the drain and the second tap, so
// a very short utterance is not lost.
TEST(VoiceFnTapSession, AStreamThatEndsBeforeTheFirstTapStillGetsBothTaps) {
    TapRig rig;
    // The drain finishes within its own request, so the second key-down carries the same 0.270
    // stamp as the drain.
    rig.drain.nothingQueued = true;
    rig.controller.voiceBegan();
    rig.controller.receive(rig.block(480));
    rig.advance(0.05);
    EXPECT_TRUE(rig.controller.voiceEnded());
    rig.advance(1.0);
    EXPECT_THAT(rig.timeline, ElementsAre("0.150 down", "0.270 up", "0.270 audio 480",
                                          "0.270 drain", "0.270 down", "0.390 up"));
    EXPECT_EQ(rig.controller.phase(), Phase::idle());
}

TEST(VoiceFnTapSession, DisabledOrSuspendedItLeavesTheStreamToTheCaller) {
    TapRig rig;
    rig.controller.setEnabled(false);
    EXPECT_FALSE(rig.controller.voiceBegan());
    rig.controller.setEnabled(true);
    // Enabled and suspended are separate conditions, and a stream is taken only when the first
    // holds and the second does not. This half of the test shows that being enabled is not enough.
    rig.controller.setSuspended(true);
    EXPECT_FALSE(rig.controller.voiceBegan());
    EXPECT_FALSE(rig.controller.receive(rig.block(240)));
    EXPECT_FALSE(rig.controller.receive({}));
    // The refusal comes before the destination is consulted, so a stream the controller does not
    // take makes no request there.
    EXPECT_EQ(rig.destination.requests, 0);
}

// The repeated call is accepted in both the starting and the active phase, yet it neither asks the
// destination again nor queues a pending voice. Queuing happens only once the session is winding
// down.
TEST(VoiceFnTapSession, VoiceBeganWhileRunningChangesNothing) {
    TapRig rig;
    rig.controller.voiceBegan();
    EXPECT_TRUE(rig.controller.voiceBegan());
    rig.advance(0.3);
    EXPECT_TRUE(rig.controller.voiceBegan());
    EXPECT_EQ(rig.controller.phase(), Phase::active(1));
    EXPECT_FALSE(rig.controller.hasPendingVoice());
    EXPECT_EQ(rig.destination.requests, 1);
}

// stop and reset from every phase: the keys they post, where they leave the controller, and
// that no key stays held.
TEST(VoiceFnTapSession, StopAndResetInEveryPhase) {
    enum class Call { stop, reset };
    struct Case {
        const char* name;
        Call call;
        std::function<void(TapRig&)> reach;
        std::vector<std::string> keysAfterCall;  // posted within the call and one second after
        // Says whether stop has run its completion by the time it returns. In the reset rows the
        // value is not checked, because reset takes no completion.
        bool completionRunsAtOnce;
    };
    // The times place the call inside a given step: 0.1 is before the key-down at 0.15, 0.2 lies
    // between down at 0.15 and up at 0.27, and 0.5 is after the first tap.
    const auto inStartDelay = [](TapRig& r) { r.controller.voiceBegan(), r.advance(0.1); };
    const auto inFirstTap = [](TapRig& r) { r.controller.voiceBegan(), r.advance(0.2); };
    const auto inActive = [](TapRig& r) { r.controller.voiceBegan(), r.advance(0.5); };
    const auto inDraining = [](TapRig& r) {
        r.controller.voiceBegan(), r.advance(0.5), r.controller.voiceEnded();
    };
    // Completing the drain starts the second tap, and 0.05 s later the key is still down because
    // it is held for 0.12 s.
    const auto inStopping = [](TapRig& r) {
        r.controller.voiceBegan(), r.advance(0.5), r.controller.voiceEnded();
        r.drain.completeAll();
        r.advance(0.05);
    };
    const auto idle = [](TapRig&) {};
    // Once the first key-down is out the tool may be running, so a stop or reset there releases
    // the key and adds a whole tap to end it; in the start delay nothing was posted and nothing
    // needs undoing. Reset while active differs from stop in having no drain entry: it goes
    // straight to the second tap.
    const std::vector<Case> cases = {
        {"stop in the start delay", Call::stop, inStartDelay, {}, true},
        {"stop in the first tap", Call::stop, inFirstTap, {"up", "down", "up"}, true},
        // Active and draining go the ordinary way: drain, then the second tap.
        {"stop while active", Call::stop, inActive, {"drain", "down", "up"}, false},
        {"stop while draining", Call::stop, inDraining, {"down", "up"}, false},
        {"stop in the second tap", Call::stop, inStopping, {"up"}, false},
        {"stop while idle", Call::stop, idle, {}, true},
        {"reset in the start delay", Call::reset, inStartDelay, {}, true},
        {"reset in the first tap", Call::reset, inFirstTap, {"up", "down", "up"}, true},
        {"reset while active", Call::reset, inActive, {"down", "up"}, true},
        {"reset while draining", Call::reset, inDraining, {"down", "up"}, true},
        {"reset in the second tap", Call::reset, inStopping, {"up"}, true},
        {"reset while idle", Call::reset, idle, {}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TapRig rig;
        c.reach(rig);
        // Entries up to here belong to reaching the phase; only what the call adds is compared.
        const auto before = rig.timeline.size();
        int completions = 0;
        if (c.call == Call::stop) {
            rig.controller.stop(true, false, [&] { ++completions; });
        } else {
            rig.controller.reset();
        }
        if (c.call == Call::stop) {
            EXPECT_EQ(completions, c.completionRunsAtOnce ? 1 : 0);
        }
        // Drains and time alternate so that each path can run out: a drain opened by the call is
        // completed, the 0.12 s tap gets time to finish, and a drain requested meanwhile is
        // completed as well.
        rig.drain.completeAll();
        rig.advance(1.0);
        rig.drain.completeAll();
        rig.advance(1.0);
        std::vector<std::string> keys;
        for (auto i = before; i < rig.timeline.size(); ++i) {
            // Cuts off the stamp, which is six characters such as "0.150 " with its space. This
            // holds for times below 10 s, and the rows end well before that.
            keys.push_back(rig.timeline[i].substr(6));
        }
        if (c.call == Call::stop && !c.completionRunsAtOnce) {
            EXPECT_EQ(completions, 1);
        }
        EXPECT_EQ(keys, c.keysAfterCall);
        EXPECT_EQ(rig.controller.phase(), Phase::idle());
        EXPECT_FALSE(rig.controller.functionKeyIsPressed());
        EXPECT_THAT(rig.poster.heldKeys(), IsEmpty());
        EXPECT_THAT(rig.failures, IsEmpty());
        EXPECT_EQ(rig.queue.pendingCount(), 0u);
        // Reset leaves the controller both disabled and suspended, so a new voice is refused.
        if (c.call == Call::reset) {
            EXPECT_FALSE(rig.controller.isEnabled());
            EXPECT_TRUE(rig.controller.isSuspended());
            EXPECT_FALSE(rig.controller.voiceBegan());
        }
    }
}

TEST(VoiceFnTapSession, StopAbandonsTheDestinationWait) {
    TapRig rig;
    rig.destination.answer = VoiceInputDestinationWait::waiting({});
    rig.controller.voiceBegan();
    // Stopping withdraws the waiter. The ready answer that comes afterwards finds nobody, and so
    // cannot start a tap for a session that is gone.
    rig.controller.stop(false, false);
    EXPECT_FALSE(rig.destination.answerWait(VoiceInputDestinationWaitResult::ready()));
    rig.advance(1.0);
    EXPECT_THAT(rig.timeline, IsEmpty());
    EXPECT_EQ(rig.controller.phase(), Phase::idle());
}

TEST(VoiceFnTapSession, AnIdleCompletionOfASuppressedStreamWaitsForItsEnd) {
    TapRig rig;
    rig.controller.voiceBegan();
    rig.advance(0.05);
    int completions = 0;
    // The second argument asks for the rest of the stream to be swallowed. The session is still in
    // its start delay and has no tap to finish, yet the completion is held until voiceEnded,
    // because the stream itself is still running.
    rig.controller.stop(false, true, [&] { ++completions; });
    EXPECT_EQ(completions, 0);
    EXPECT_TRUE(rig.controller.receive(rig.block(240)));
    // False because no session is left to end; the same call nevertheless closes the suppressed
    // stream and runs the completion.
    EXPECT_FALSE(rig.controller.voiceEnded());
    EXPECT_EQ(completions, 1);
}

// The second tap lasts from 0.600 to 0.720, and the queued session begins right then. Its own
// start delay gives a key-down at 0.720 + 0.15 = 0.870 and a release at 0.990.
TEST(VoiceFnTapSession, AVoiceBeganWhileWindingDownStartsAfterTheSecondTap) {
    TapRig rig;
    rig.controller.voiceBegan();
    rig.advance(0.5);
    rig.controller.voiceEnded();  // 0.5: draining
    EXPECT_TRUE(rig.controller.voiceBegan());
    EXPECT_TRUE(rig.controller.receive(rig.block(240, 1000)));
    EXPECT_TRUE(rig.controller.voiceBegan());  // keeps the first pending voice
    EXPECT_TRUE(rig.controller.receive(rig.block(240, 2000)));
    // This ends the pending voice, not the session that is draining. The audio collected for it is
    // kept.
    EXPECT_TRUE(rig.controller.voiceEnded());
    EXPECT_TRUE(rig.controller.hasPendingVoice());
    rig.advance(0.1);
    // Set before the open drain is completed, so that the queued session's own drain, requested at
    // 0.990, finishes without help.
    rig.drain.nothingQueued = true;
    rig.drain.completeAll();  // 0.6: the second tap
    rig.advance(0.12);
    // The queued session has begun with a new generation; its stream has ended already, so its
    // first tap is followed at once by its audio, the drain and its second tap.
    EXPECT_EQ(rig.controller.phase(), Phase::starting(2));
    rig.advance(1.0);
    EXPECT_THAT(rig.timeline, ElementsAre("0.150 down", "0.270 up", "0.500 drain", "0.600 down",
                                          "0.720 up", "0.870 down", "0.990 up", "0.990 audio 480",
                                          "0.990 drain", "0.990 down", "1.110 up"));
    auto expected = rig.block(240, 1000);
    const auto second = rig.block(240, 2000);
    expected.insert(expected.end(), second.begin(), second.end());
    // Both blocks arrive joined and in order, which shows that the repeated voiceBegan did not
    // empty the pending buffer.
    EXPECT_EQ(rig.audio.back(), expected);
    EXPECT_EQ(rig.controller.phase(), Phase::idle());
    EXPECT_EQ(rig.controller.generation(), 2);
}

// 400 blocks of 240 samples are 96,000, over the limit of 80,000, so the oldest 16,000 must go.
// Dropping the newest instead would lose the most recent speech.
TEST(VoiceFnTapSession, PreRollAndPendingVoiceKeepTheNewestSamples) {
    TapRig rig;
    rig.destination.answer = VoiceInputDestinationWait::waiting({});
    rig.controller.voiceBegan();
    // 6 s of audio at 16 kHz in 400 blocks of 240 samples.
    std::vector<std::int16_t> all;
    for (int i = 0; i < 400; ++i) {
        // The start value wraps below 30,000 because the last one, 399 * 240 = 95,760, would not
        // fit into 16 bits.
        auto block = rig.block(240, static_cast<std::int16_t>(i * 240 % 30000));
        all.insert(all.end(), block.begin(), block.end());
        rig.controller.receive(block);
        EXPECT_LE(rig.controller.preRollSampleCount(), 80'000u);
    }
    rig.destination.answerWait(VoiceInputDestinationWaitResult::ready());
    // The answer ended a wait, so the key goes down without the start delay and up after 0.12 s;
    // 0.2 s is therefore enough for the pre-roll to go out.
    rig.advance(0.2);
    ASSERT_EQ(rig.audio.size(), 1u);
    EXPECT_TRUE(
        std::equal(rig.audio[0].begin(), rig.audio[0].end(), all.end() - 80'000, all.end()));
    EXPECT_EQ(rig.audio[0].size(), 80'000u);

    rig.controller.voiceEnded();
    rig.controller.voiceBegan();  // pending while draining
    for (int i = 0; i < 400; ++i) {
        rig.controller.receive(rig.block(240));
    }
    EXPECT_EQ(rig.controller.pendingVoiceSampleCount(), 80'000u);
}

TEST(VoiceFnTapSession, AFailedPostIsReportedOnceAndSwitchesTheControllerOff) {
    struct Case {
        const char* name;
        int refusedPost;  // 1-based number of the post the poster refuses
        VoiceFnTapFailure failure;
    };
    const std::vector<Case> cases = {
        {"first key-down", 1, VoiceFnTapFailure::startTapFailed},
        {"first key-up", 2, VoiceFnTapFailure::startTapFailed},
        {"second key-down", 3, VoiceFnTapFailure::stopTapFailed},
        {"second key-up", 4, VoiceFnTapFailure::stopTapFailed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TapRig rig;
        int posts = 0;
        // Only the post with this number is refused. A release tried again after a refused key-up
        // has a later number and goes through, which is why no row ends with a held key.
        rig.poster.setRefusal([&](const auto&) { return ++posts == c.refusedPost; });
        rig.controller.voiceBegan();
        rig.advance(0.5);
        rig.controller.voiceEnded();  // queued the pending voice the failure drops
        rig.controller.voiceBegan();
        // For the last two rows this starts the second tap, so the refusal falls while a voice is
        // pending. In the first two rows the failure came at 0.15 or 0.27, before the voice ended.
        rig.drain.completeAll();
        rig.advance(1.0);
        EXPECT_THAT(rig.failures, ElementsAre(c.failure));
        EXPECT_FALSE(rig.controller.isEnabled());
        EXPECT_FALSE(rig.controller.hasPendingVoice());
        EXPECT_EQ(rig.controller.phase(), Phase::idle());
        EXPECT_THAT(rig.poster.heldKeys(), IsEmpty());
        EXPECT_FALSE(rig.controller.functionKeyIsPressed());
    }
}

TEST(VoiceFnTapSession, AKeyUpThatCouldNotBePostedIsRetriedOnTheWayBackToIdle) {
    TapRig rig;
    bool refuseKeyUps = false;
    rig.poster.setRefusal([&](const auto& event) { return refuseKeyUps && !event.down; });
    rig.controller.voiceBegan();
    rig.advance(0.2);  // the key is down
    refuseKeyUps = true;
    // Moves past the release due at 0.27, which is refused.
    rig.advance(0.1);
    EXPECT_THAT(rig.failures, ElementsAre(VoiceFnTapFailure::startTapFailed));
    // The state follows what was really posted. Were the key marked as released here, nothing
    // would know that it still has to be let go.
    EXPECT_TRUE(rig.controller.functionKeyIsPressed());
    EXPECT_THAT(rig.poster.heldKeys(), ElementsAre(TapRig::kKey));
    refuseKeyUps = false;
    rig.controller.reset();
    EXPECT_FALSE(rig.controller.functionKeyIsPressed());
    EXPECT_THAT(rig.poster.heldKeys(), IsEmpty());
    // The release that succeeds during the reset adds no second report.
    EXPECT_THAT(rig.failures, ElementsAre(VoiceFnTapFailure::startTapFailed));
}

TEST(VoiceFnTapSession, TheTapsUseTheDictationKeyOfTheSettings) {
    TapRig rig;
    // The key changes after the rig has built its controller, so the taps must look it up later
    // and not keep a copy from construction.
    rig.settings.setDictationKey(188);
    rig.controller.voiceBegan();
    rig.advance(0.5);
    EXPECT_THAT(rig.poster.log(), ElementsAre("down 188", "up 188"));
}

}  // namespace
}  // namespace farvox::voice
