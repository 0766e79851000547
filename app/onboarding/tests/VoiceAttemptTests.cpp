/*
 * Plays voice tests against the onboarding controller with simulated time and checks the verdict,
 * the log lines, the events and what the step shows. A session begins, voice samples arrive, the
 * session ends, and text in the transcript field or a deadline then decides the attempt. Time
 * moves only when a test advances the scheduler, so the expected latencies and waits are exact
 * sums of those advances. The parameterized suites run scripts through the same fixture helpers,
 * one for the possible results and one for text whose origin is unknown. Reading new lines or
 * events uses them up, so a later read holds only what came since.
 */
#include <gmock/gmock.h>

#include <algorithm>

#include "app/onboarding/tests/OnboardingTestSupport.h"

namespace farvox::onboarding::testing {
namespace {

using foundation::FirstUseVoiceAttemptResult;
using ::testing::ElementsAre;
using voice::FirstUseVoiceAttemptPhase;
using namespace std::chrono_literals;

// The voice-test step of a physical-remote user with our device selected.
class VoiceAttempt : public OnboardingFixture {
  protected:
    // The step's conditions are met before make(), and the focus is reported after it because that
    // call goes to the controller. The three focus values are editor mounted, window key and first
    // responder. Lines and events from this preparation are read and dropped last, so that a test
    // can compare its own output exactly.
    void SetUp() override {
        settings.setOnboardingVoiceTool(OnboardingVoiceTool::other);
        settings.setOnboardingRemoteAvailability(OnboardingRemoteAvailability::hasRemote);
        settings.setOnboardingControlMethod(OnboardingControlMethod::physicalRemote);
        settings.setSelectedAudioDeviceUID(kHalvex.uid);
        model.setAudio({kHalvex}, true);
        model.publishConnected(true);
        settings.setOnboardingStep(OnboardingStep::voiceTest);
        make();
        controller->handleTranscriptFocusChange({true, true, true});
        // Session 7 is the generation that the log lines show as audio_generation=7, and all of
        // its 6400 samples have been played. Tests that need a worse delivery replace this before
        // they begin a session.
        model.setDelivery(deliveredSession(7), playedObservation(6400));
        newLines();
        newEvents();
    }
    // The source has to match the physical remote chosen in SetUp; a session from another source
    // starts no attempt.
    void begin() {
        model.beginSession(UsageEventSource::bluetoothRemote);
        settle();
    }
    // The advance comes before the samples, so the first sample has a latency of 250 ms in each
    // test that calls this right after begin().
    void samples() {
        scheduler.advance(250ms);
        model.receiveSamples();
        settle();
    }
    // The time given counts from the last advance and not from the start of the session. After
    // begin() and samples() the default gives a session of 250 + 1200 = 1450 ms.
    void end(core::Duration after = 1200ms) {
        scheduler.advance(after);
        model.endSession();
        settle();
    }
    // The fields of a line after its head, as key=value texts.
    static std::map<std::string, std::string> fields(const std::string& line) {
        // Words without an equals sign, such as the head of the line, are skipped, and the split
        // is at the first equals sign: attempt=1 becomes the key attempt with the value 1. An
        // empty line gives an empty map.
        std::map<std::string, std::string> result;
        std::istringstream words(line);
        std::string word;
        while (words >> word) {
            if (const auto equals = word.find('='); equals != std::string::npos) {
                result[word.substr(0, equals)] = word.substr(equals + 1);
            }
        }
        return result;
    }
    // Gives the first terminal line in the log, or an empty text while no attempt has ended. An
    // attempt that fails and passes later writes a second terminal line, which has to be read
    // through newLines() instead.
    std::string terminalLine() {
        for (const auto& line : logger.messages()) {
            if (line.starts_with("ONBOARDING VOICE_ATTEMPT terminal")) {
                return line;
            }
        }
        return {};
    }
};

TEST_F(VoiceAttempt, TextAfterTheSessionPassesAtOnceWithItsLines) {
    begin();
    samples();
    end();
    // The wait counts from the end of the session, so this second is the transcript_wait_ms=1000
    // of the terminal line.
    scheduler.advance(1000ms);
    controller->updateTranscript("hello", TranscriptEditOrigin::program);
    settle();
    const auto& attempt = controller->voiceAttempt();
    EXPECT_EQ(attempt.phase, FirstUseVoiceAttemptPhase::passed);
    EXPECT_EQ(attempt.firstSampleLatencyMilliseconds, 250);
    EXPECT_EQ(attempt.sessionDurationMilliseconds, 1450);
    EXPECT_EQ(attempt.transcriptWaitMilliseconds, 1000);
    // The whole lines are compared, so a renamed, moved or added field fails here. The exact match
    // also shows that one start line and one terminal line are all that a passed attempt writes.
    EXPECT_THAT(
        newLines(),
        ElementsAre(
            "ONBOARDING VOICE_ATTEMPT started attempt=1 trigger_path=bluetooth_remote "
            "trigger_ready=true editor_mounted=true window_key=true first_responder=true "
            "external_microphone_observable=false external_microphone_user_confirmed=false "
            "audio_generation=7 audio_selected=halvex_2ch audio_actual=halvex_2ch audio_bound=true",
            "ONBOARDING VOICE_ATTEMPT terminal attempt=1 result=passed observed_failure=none "
            "probable_cause=passed probable_cause_confirmed=true boundary=parlivo_observable_state "
            "audio_generation=7 audio_route=virtual_audio_direct "
            "audio_result=delivered_to_selected_device audio_selected=halvex_2ch "
            "audio_actual_start=halvex_2ch audio_bound_start=true "
            "audio_actual_observation=halvex_2ch audio_bound_observation=true "
            "audio_received_samples=6400 audio_scheduled_samples=6400 audio_played_samples=6400 "
            "audio_interrupted_samples=0 audio_pending_samples=0 audio_enqueue_failures=0 "
            "focus_loss_count=0 focus_editor_unmounted=false focus_window_not_key=false "
            "focus_first_responder_changed=false focus_recovered=false focus_ready_at_end=true "
            "focus_ready_at_deadline=unknown focus_total_loss_ms=0 "
            "external_microphone_observable=false external_microphone_user_confirmed=false "
            "external_next_check=microphone_matches_selected_device first_sample_latency_ms=250 "
            "session_duration_ms=1450 session_under_1s=false transcript_wait_ms=1000"));
    EXPECT_THAT(newEvents(), ElementsAre("passed|voiceTest|none|1|passed"));
    // The deadline armed at the session end finds a newer token and does nothing.
    scheduler.advance(5s);
    EXPECT_TRUE(newLines().empty());
    EXPECT_TRUE(newEvents().empty());
}

// Text that came before the session ended gives no pass at the end itself. The attempt stays in
// awaitingTranscript until 3 s after the end, and the pass then reports the full 3000 ms as its
// wait.
TEST_F(VoiceAttempt, TextAlreadyThereWhenTheSessionEndsPassesOnlyAtTheDeadline) {
    begin();
    samples();
    controller->updateTranscript("typed by the tool", TranscriptEditOrigin::program);
    // The session lasts 250 + 600 = 850 ms, which is what makes session_under_1s true below.
    end(600ms);
    // The two advances close in on the deadline from both sides: still waiting at 2999 ms, decided
    // at 3000 ms.
    scheduler.advance(2999ms);
    EXPECT_EQ(controller->voiceAttempt().phase, FirstUseVoiceAttemptPhase::awaitingTranscript);
    scheduler.advance(1ms);
    settle();
    const auto& attempt = controller->voiceAttempt();
    EXPECT_EQ(attempt.result, FirstUseVoiceAttemptResult::passed);
    EXPECT_EQ(attempt.transcriptWaitMilliseconds, 3000);
    EXPECT_EQ(attempt.focusReadyAtDeadline, true);
    EXPECT_EQ(fields(terminalLine())["session_under_1s"], "true");
    EXPECT_EQ(fields(terminalLine())["focus_ready_at_deadline"], "true");
}

// The stop tap waits until a long pre-roll has played, which can take longer than the 3 s: while
// the voice still plays into the device the test waits on, and the text that follows passes it.
TEST_F(VoiceAttempt, TheDeadlineWaitsWhileTheVoiceStillPlaysIntoTheDevice) {
    auto playing = playedObservation(6400);
    // Half of the 6400 samples have been played and the other 3200 are pending, so the numbers add
    // up and nothing counts as interrupted or lost.
    playing.counters.playedSamples = 3200;
    playing.counters.playedBuffers = 2;
    playing.pendingSamples = 3200;
    playing.pendingBuffers = 2;
    model.setDelivery(deliveredSession(7), playing);
    begin();
    samples();
    end();
    scheduler.advance(3s);
    settle();
    EXPECT_EQ(controller->voiceAttempt().phase, FirstUseVoiceAttemptPhase::awaitingTranscript);
    EXPECT_EQ(terminalLine(), "");

    // The rest has now been played. The new delivery has to be in place before the text arrives,
    // because the terminal line reports the audio as it stands at the verdict, here with no
    // interrupted samples.
    model.setDelivery(deliveredSession(7), playedObservation(6400));
    scheduler.advance(1s);
    controller->updateTranscript("hello", TranscriptEditOrigin::program);
    settle();
    EXPECT_EQ(controller->voiceAttempt().result, FirstUseVoiceAttemptResult::passed);
    // The wait is 3 s + 1 s = 4000 ms from the end of the session; the time during which the voice
    // was still playing is not taken off.
    EXPECT_EQ(fields(terminalLine())["transcript_wait_ms"], "4000");
    EXPECT_EQ(fields(terminalLine())["audio_interrupted_samples"], "0");
    EXPECT_THAT(newEvents(), ElementsAre("passed|voiceTest|none|1|passed"));
}

// A script takes the base fixture because the suite's own class is declared only after this
// struct, and that class needs the struct as its parameter type. terminalFields lists just the
// fields that matter to the case, and event is the last event expected.
struct ResultCase {
    const char* name;
    FirstUseVoiceAttemptResult result;
    std::function<void(VoiceAttempt&)> script;
    std::map<std::string, std::string> terminalFields;
    const char* event;
};

// The scripts are lambdas outside the class and cannot reach protected members, so the using
// declarations make the needed ones public. run() hands over *this, which is what makes the
// scripts' static_cast down to this class valid.
class VoiceAttemptResults : public VoiceAttempt, public ::testing::WithParamInterface<ResultCase> {
  public:
    void run() { GetParam().script(*this); }
    using OnboardingFixture::model;
    using OnboardingFixture::scheduler;
    using VoiceAttempt::begin;
    using VoiceAttempt::end;
    using VoiceAttempt::samples;
    OnboardingController& c() { return *controller; }
};

TEST_P(VoiceAttemptResults, EndWithTheirResultEventAndTerminalLine) {
    const auto& expected = GetParam();
    run();
    settle();
    EXPECT_EQ(controller->voiceAttempt().result, expected.result);
    EXPECT_EQ(controller->voiceAttempt().phase,
              expected.result == FirstUseVoiceAttemptResult::passed
                  ? FirstUseVoiceAttemptPhase::passed
                  : FirstUseVoiceAttemptPhase::failed);
    // The map is const and read with at(), which throws on a missing key. An attempt that never
    // ended, or a field that is gone from the line, therefore fails the test and cannot pass as an
    // empty value.
    const auto line = fields(terminalLine());
    EXPECT_EQ(line.at("result"), std::string(core::rawValue(expected.result)));
    for (const auto& [key, value] : expected.terminalFields) {
        EXPECT_EQ(line.at(key), value) << key;
    }
    auto events = newEvents();
    // back() on an empty list would be undefined, so the test has to stop here if no event came.
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back(), expected.event);
    // The reason shown to the user comes from the same mapping as the result, so the two cannot
    // drift apart unnoticed.
    EXPECT_EQ(controller->currentFailureReason(), voice::failureReason(expected.result));
}

// Only the binding at the start of the session is changed. The samples can still all count as
// played, so a case that uses this fails because of the device they went to and not because of
// their number.
voice::VoiceAudioDeliveryDiagnostic notBound() {
    auto delivery = deliveredSession(7);
    delivery.outputAtStart.boundToSelectedDevice = false;
    delivery.outputAtStart.actualDeviceKind = voice::VirtualAudioDeviceDiagnosticKind::other;
    return delivery;
}

INSTANTIATE_TEST_SUITE_P(
    Results, VoiceAttemptResults,
    ::testing::Values(
        ResultCase{"no samples",
                   FirstUseVoiceAttemptResult::noSamples,
                   [](VoiceAttempt& t) {
                       // Without samples() there is neither a latency to report nor 250 ms to add,
                       // so the session lasts just the 400 ms given to end(). The verdict falls at
                       // the end of the session, hence a wait of 0.
                       static_cast<VoiceAttemptResults&>(t).begin();
                       static_cast<VoiceAttemptResults&>(t).end(400ms);
                   },
                   {{"observed_failure", "audio_samples_not_received"},
                    {"first_sample_latency_ms", "unavailable"},
                    {"session_duration_ms", "400"},
                    {"session_under_1s", "true"},
                    {"transcript_wait_ms", "0"}},
                   "blocked|voiceTest|voice.no_samples|1|no_samples"},
        ResultCase{
            "manual input",
            FirstUseVoiceAttemptResult::manualInput,
            [](VoiceAttempt& t) {
                auto& r = static_cast<VoiceAttemptResults&>(t);
                r.begin();
                r.samples();
                // Text from the keyboard during the session decides the attempt without the long
                // wait: the script advances no time after end().
                r.c().updateTranscript("typed", TranscriptEditOrigin::keyboard);
                r.end();
            },
            {{"observed_failure", "manual_input_observed"}, {"probable_cause", "manual_input"}},
            "blocked|voiceTest|voice.manual_input|1|manual_input"},
        ResultCase{"not ready at start",
                   FirstUseVoiceAttemptResult::inputTargetNotReady,
                   [](VoiceAttempt& t) {
                       auto& r = static_cast<VoiceAttemptResults&>(t);
                       // The window loses its key state before the session begins, so the attempt
                       // starts without a ready target. This is told apart from a target that was
                       // ready at the start and lost later, and the verdict comes only after the
                       // full 20 s.
                       r.c().handleTranscriptFocusChange({true, false, true});
                       r.begin();
                       r.samples();
                       r.end();
                       r.scheduler.advance(20s);
                   },
                   {{"observed_failure", "input_target_not_ready"},
                    {"focus_ready_at_deadline", "false"},
                    {"transcript_wait_ms", "20000"}},
                   "blocked|voiceTest|voice.input_target_not_ready|1|input_target_not_ready"},
        ResultCase{"delivery failed",
                   FirstUseVoiceAttemptResult::audioDeliveryFailed,
                   [](VoiceAttempt& t) {
                       auto& r = static_cast<VoiceAttemptResults&>(t);
                       // The delivery has to be set before begin(), since the fault lies in the
                       // output at the start of the session. The samples do arrive and are played,
                       // so noSamples does not apply.
                       r.model.setDelivery(notBound(), playedObservation(6400));
                       r.begin();
                       r.samples();
                       r.end();
                   },
                   {{"observed_failure", "audio_not_delivered_to_selected_device"},
                    {"probable_cause", "audio_route_mismatch"},
                    {"audio_bound_start", "false"},
                    {"audio_actual_start", "other"}},
                   "blocked|voiceTest|voice.audio_delivery_failed|1|audio_delivery_failed"},
        ResultCase{"no commit while ready",
                   FirstUseVoiceAttemptResult::externalToolNoCommit,
                   [](VoiceAttempt& t) {
                       auto& r = static_cast<VoiceAttemptResults&>(t);
                       r.begin();
                       r.samples();
                       r.end();
                       // The audio is delivered and the target is ready throughout, so only the
                       // missing text is left to explain the failure. As the tool cannot be
                       // observed, its microphone is named as a probable cause with
                       // probable_cause_confirmed=false.
                       r.scheduler.advance(20s);
                   },
                   {{"observed_failure", "transcript_commit_not_observed"},
                    {"probable_cause", "external_tool_microphone_not_confirmed"},
                    {"probable_cause_confirmed", "false"},
                    {"boundary", "external_tool_internal_state_unavailable"},
                    {"focus_ready_at_deadline", "true"}},
                   "blocked|voiceTest|voice.external_tool_no_commit|1|external_tool_no_commit"},
        ResultCase{"focus lost at the deadline",
                   FirstUseVoiceAttemptResult::inputTargetFocusLost,
                   [](VoiceAttempt& t) {
                       auto& r = static_cast<VoiceAttemptResults&>(t);
                       r.begin();
                       r.samples();
                       r.scheduler.advance(500ms);
                       // The target was ready at the start and is lost during the session, which
                       // makes this inputTargetFocusLost and not inputTargetNotReady. Only the
                       // window changes, so focus_editor_unmounted stays false.
                       r.c().handleTranscriptFocusChange({true, false, true});
                       r.end(500ms);
                       r.scheduler.advance(20s);
                   },
                   // The loss lasts from 750 ms after the start across the end: 500 ms until
                   // the end plus the 20 s wait, counted once.
                   {{"observed_failure", "input_target_not_ready_at_deadline"},
                    {"focus_loss_count", "1"},
                    {"focus_window_not_key", "true"},
                    {"focus_editor_unmounted", "false"},
                    {"focus_ready_at_end", "false"},
                    {"focus_ready_at_deadline", "false"},
                    {"focus_total_loss_ms", "20500"}},
                   "blocked|voiceTest|voice.input_target_focus_lost|1|input_target_focus_lost"}),
    [](const auto& info) {
        // GoogleTest allows only letters, digits and underscores in these names, so spaces are
        // replaced. A case name with other punctuation would not be valid, and two cases must not
        // share a name.
        std::string name = info.param.name;
        std::replace(name.begin(), name.end(), ' ', '_');
        return name;
    });

// Where the desktop does not say who pressed a key (Wayland), text is the tool's while the session
// runs, while the test waits for the tool, while its typing goes on, and when it comes late to an
// attempt that failed for want of it, within a minute of the key going up; text at any other time
// is typed by hand.
struct UnknownOriginCase {
    // typedByHand and result are separate because text typed by hand does not undo a pass: an
    // attempt can stay passed while the status speaks of manual input.
    const char* name;
    std::function<void(VoiceAttempt&)> script;
    bool typedByHand;
    FirstUseVoiceAttemptResult result;
    const char* status;
};

class UnknownOriginText : public VoiceAttempt,
                          public ::testing::WithParamInterface<UnknownOriginCase> {
  public:
    using OnboardingFixture::scheduler;
    using VoiceAttempt::begin;
    using VoiceAttempt::end;
    using VoiceAttempt::samples;
    // The origin is unknown in each of these cases, so the controller has nothing but the timing
    // and the state of the attempt to judge by.
    void type(const char* text) {
        controller->updateTranscript(text, TranscriptEditOrigin::unknown);
    }
};

TEST_P(UnknownOriginText, CountsAsTheToolsOnlyNearTheSession) {
    GetParam().script(*this);
    settle();
    EXPECT_EQ(controller->manualTranscriptInputObserved(), GetParam().typedByHand);
    EXPECT_EQ(controller->voiceAttempt().result, GetParam().result);
    EXPECT_EQ(controller->voiceTestStatusKey(), GetParam().status);
    // The whole log is counted, so hand typing must be reported exactly once, and text taken as
    // the tool's must leave no such line at all.
    const auto lines = logger.messages();
    EXPECT_EQ(
        std::count(lines.begin(), lines.end(), "ONBOARDING TRANSCRIPT manual_keyboard_input=true"),
        GetParam().typedByHand ? 1 : 0);
}

constexpr const char* kSuccess = "onboarding.voice_test.success";
constexpr const char* kManual = "onboarding.voice_test.manual_input";

INSTANTIATE_TEST_SUITE_P(
    Wayland, UnknownOriginText,
    ::testing::Values(
        UnknownOriginCase{"during the session",
                          [](VoiceAttempt& t) {
                              auto& r = static_cast<UnknownOriginText&>(t);
                              r.begin();
                              r.samples();
                              r.type("hello");
                              r.end();
                              // The text was there before the session ended, so the pass needs the
                              // 3 s deadline to be reached.
                              r.scheduler.advance(3s);
                          },
                          false, FirstUseVoiceAttemptResult::passed, kSuccess},
        UnknownOriginCase{"right after the session",
                          [](VoiceAttempt& t) {
                              auto& r = static_cast<UnknownOriginText&>(t);
                              r.begin();
                              r.samples();
                              r.end();
                              // This is 100 ms before the 3 s deadline, so the text comes while
                              // the attempt is plainly still waiting.
                              r.scheduler.advance(2900ms);
                              r.type("hello");
                          },
                          false, FirstUseVoiceAttemptResult::passed, kSuccess},
        UnknownOriginCase{"a slow tools text",
                          [](VoiceAttempt& t) {
                              auto& r = static_cast<UnknownOriginText&>(t);
                              r.begin();
                              r.samples();
                              r.end();
                              // At 8 s the 3 s deadline has gone by without text, but the 20 s
                              // wait for a slow tool is still running.
                              r.scheduler.advance(8s);
                              r.type("hello");
                          },
                          false, FirstUseVoiceAttemptResult::passed, kSuccess},
        UnknownOriginCase{"typing that goes on past the wait",
                          [](VoiceAttempt& t) {
                              auto& r = static_cast<UnknownOriginText&>(t);
                              r.begin();
                              r.samples();
                              r.end();
                              // The first letter comes at 19.5 s and the others at 20.4, 21.3 and
                              // 22.2 s, all after the 20 s wait. They count as the tool's because
                              // each follows the one before by only 900 ms.
                              r.scheduler.advance(19500ms);
                              r.type("h");
                              for (const char* more : {"he", "hel", "hell"}) {
                                  r.scheduler.advance(900ms);
                                  r.type(more);
                              }
                          },
                          false, FirstUseVoiceAttemptResult::passed, kSuccess},
        UnknownOriginCase{"before any session",
                          [](VoiceAttempt& t) { static_cast<UnknownOriginText&>(t).type("hi"); },
                          true, FirstUseVoiceAttemptResult::none, kManual},
        UnknownOriginCase{"long after a passed test",
                          [](VoiceAttempt& t) {
                              auto& r = static_cast<UnknownOriginText&>(t);
                              r.begin();
                              r.samples();
                              r.end();
                              r.scheduler.advance(1s);
                              r.type("hello");
                              // The attempt passed at 1 s. After a pause of 2.5 s the change no
                              // longer belongs to the tool's typing, unlike the 900 ms gaps above,
                              // so it counts as typed by hand while the result stays passed.
                              r.scheduler.advance(2500ms);
                              r.type("hello!");
                          },
                          true, FirstUseVoiceAttemptResult::passed, kManual},
        UnknownOriginCase{"after the wait ran out",
                          [](VoiceAttempt& t) {
                              auto& r = static_cast<UnknownOriginText&>(t);
                              r.begin();
                              r.samples();
                              r.end();
                              // One millisecond past the 20 s wait the attempt has already failed
                              // for want of text, so this passes only because late text is still
                              // accepted.
                              r.scheduler.advance(20001ms);
                              r.type("hello");
                          },
                          false, FirstUseVoiceAttemptResult::passed, kSuccess},
        UnknownOriginCase{"late within a minute of the key going up",
                          [](VoiceAttempt& t) {
                              auto& r = static_cast<UnknownOriginText&>(t);
                              r.begin();
                              r.samples();
                              r.end();
                              // Exactly 60 s after the end still counts; the next case is 1 ms
                              // later and does not.
                              r.scheduler.advance(60s);
                              r.type("hello");
                          },
                          false, FirstUseVoiceAttemptResult::passed, kSuccess},
        UnknownOriginCase{"more than a minute after the key went up",
                          [](VoiceAttempt& t) {
                              auto& r = static_cast<UnknownOriginText&>(t);
                              r.begin();
                              r.samples();
                              r.end();
                              r.scheduler.advance(60001ms);
                              r.type("hello");
                          },
                          true, FirstUseVoiceAttemptResult::externalToolNoCommit, kManual},
        UnknownOriginCase{"after an attempt without voice",
                          [](VoiceAttempt& t) {
                              auto& r = static_cast<UnknownOriginText&>(t);
                              r.begin();
                              r.end();
                              // The attempt failed because no voice arrived, not because the tool
                              // was slow. Text one second later therefore cannot turn it into a
                              // pass, although it is well within the minute.
                              r.scheduler.advance(1s);
                              r.type("hello");
                          },
                          true, FirstUseVoiceAttemptResult::noSamples, kManual}),
    [](const auto& info) {
        std::string name = info.param.name;
        std::replace(name.begin(), name.end(), ' ', '_');
        return name;
    });

// A recogniser that takes seconds: the test says that it waits for the tool, blames nobody, and
// passes when the text comes, 8 s after the key went up.
TEST_F(VoiceAttempt, ASlowToolIsWaitedForAndPasses) {
    begin();
    samples();
    end();
    // The check at 3 s falls on the first deadline, which has to leave the attempt waiting when
    // there is no text yet. The whole loop stays within the 20 s after which the tool would be
    // blamed.
    for (const auto after : {1s, 2s, 4s}) {  // 1 s, 3 s and 7 s after the key went up
        scheduler.advance(after);
        settle();
        EXPECT_EQ(controller->voiceAttempt().phase, FirstUseVoiceAttemptPhase::awaitingTranscript);
        EXPECT_EQ(controller->voiceTestStatusKey(), "onboarding.voice_test.waiting_tool");
        EXPECT_EQ(controller->recoveryCardReason(), std::nullopt);
        EXPECT_EQ(controller->progressChecklistRows().back(),
                  (OnboardingChecklistRow{"onboarding.side.transcript", false}));
    }
    scheduler.advance(1s);
    controller->updateTranscript("hello", TranscriptEditOrigin::program);
    settle();
    EXPECT_EQ(controller->voiceAttempt().result, FirstUseVoiceAttemptResult::passed);
    EXPECT_EQ(fields(terminalLine())["transcript_wait_ms"], "8000");
    EXPECT_EQ(controller->voiceTestStatusKey(), "onboarding.voice_test.success");
    EXPECT_EQ(controller->progressChecklistRows().back(),
              (OnboardingChecklistRow{"onboarding.side.transcript", true}));
    EXPECT_THAT(newEvents(), ElementsAre("passed|voiceTest|none|1|passed"));
}

// After the long wait the step says what is wrong, everywhere at once; the tool's text coming
// even later, while the step is open, passes the attempt, and again everything says so.
TEST_F(VoiceAttempt, TheStatusThePanelAndTheCardFollowOneVerdict) {
    begin();
    samples();
    end();
    scheduler.advance(20s);
    settle();
    EXPECT_EQ(controller->voiceAttempt().result, FirstUseVoiceAttemptResult::externalToolNoCommit);
    EXPECT_EQ(controller->voiceTestStatusKey(), "onboarding.voice_test.failed");
    EXPECT_EQ(controller->recoveryCardReason(),
              foundation::FirstUseFailureReason::voiceExternalToolNoCommit);
    EXPECT_EQ(controller->progressChecklistRows().back(),
              (OnboardingChecklistRow{"onboarding.side.transcript", false}));
    // A failed attempt also holds the user at this step, in line with the status and the card.
    EXPECT_FALSE(controller->canContinue());
    EXPECT_THAT(newEvents(), ElementsAre("blocked|voiceTest|voice.external_tool_no_commit|1|"
                                         "external_tool_no_commit"));
    // The lines of the failure are read away here, so that the later check for exactly one line
    // sees only the new terminal line of the pass.
    newLines();

    scheduler.advance(5s);
    controller->updateTranscript("hello", TranscriptEditOrigin::program);
    settle();
    EXPECT_EQ(controller->voiceAttempt().result, FirstUseVoiceAttemptResult::passed);
    EXPECT_EQ(controller->voiceTestStatusKey(), "onboarding.voice_test.success");
    EXPECT_EQ(controller->recoveryCardReason(), std::nullopt);
    EXPECT_EQ(controller->progressChecklistRows().back(),
              (OnboardingChecklistRow{"onboarding.side.transcript", true}));
    // The recovery comes first and names the failure that is over; the pass follows as an event of
    // its own with no reason.
    EXPECT_THAT(newEvents(), ElementsAre("recovered|voiceTest|voice.external_tool_no_commit|1|none",
                                         "passed|voiceTest|none|1|passed"));
    const auto lines = newLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(fields(lines[0])["result"], "passed");
    // The wait still counts from the end of the session, 20 s + 5 s = 25000 ms, and does not start
    // again at the failure.
    EXPECT_EQ(fields(lines[0])["transcript_wait_ms"], "25000");
}

// A late pass is for a slow tool: the tool's text passes a failed test only within a minute of the
// key going up, and only before the user typed into the field.
TEST_F(VoiceAttempt, ALatePassOnlyWithinAMinuteAndBeforeTheUserTyped) {
    // late is the time from the end of the session to the tool's text. between is an optional step
    // after the failure, and an empty one means that the user did nothing.
    struct Case {
        const char* name;
        std::function<void()> between;
        core::Duration late;
        FirstUseVoiceAttemptResult result;
    };
    const Case cases[] = {
        {"the tool's text 59 s after the key went up", {}, 59s, FirstUseVoiceAttemptResult::passed},
        {"the tool's text after more than a minute",
         {},
         61s,
         FirstUseVoiceAttemptResult::externalToolNoCommit},
        {"the tool's text after the user typed",
         [this] {
             // The typed letter is removed again, so the field is empty when the tool's text
             // comes. What rules out the late pass is that the user typed at all, not what the
             // field holds.
             controller->updateTranscript("x", TranscriptEditOrigin::keyboard);
             settle();
             controller->updateTranscript("", TranscriptEditOrigin::keyboard);
             settle();
         },
         30s, FirstUseVoiceAttemptResult::externalToolNoCommit},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases use the same controller, so each begins by clearing the attempt and the typing
        // that the case before left behind.
        controller->resetVoiceTest();
        settle();
        begin();
        samples();
        end();
        scheduler.advance(20s);
        settle();
        ASSERT_EQ(controller->voiceAttempt().result,
                  FirstUseVoiceAttemptResult::externalToolNoCommit);
        // Calling an empty std::function throws, hence the check.
        if (c.between) {
            c.between();
        }
        // 20 s of the delay have already passed while the attempt failed, so only the rest is
        // added: for 59 s that is 39 s more.
        scheduler.advance(c.late - 20s);
        controller->updateTranscript("hello", TranscriptEditOrigin::program);
        settle();
        EXPECT_EQ(controller->voiceAttempt().result, c.result);
        const bool passed = c.result == FirstUseVoiceAttemptResult::passed;
        EXPECT_EQ(controller->voiceTestStatusKey(),
                  passed ? "onboarding.voice_test.success"
                         : (c.between ? "onboarding.voice_test.manual_input"
                                      : "onboarding.voice_test.failed"));
    }
}

TEST_F(VoiceAttempt, ANewSessionAbandonsTheWaitingAttemptWithoutATrace) {
    begin();
    samples();
    end();
    // The second session begins while the first attempt still waits for text. The first is dropped
    // without a verdict, so it writes no terminal line and sends no event.
    begin();
    // Ten seconds take the clock past the first attempt's 3 s deadline, which must not end the
    // second attempt while it is recording.
    scheduler.advance(10s);
    settle();
    EXPECT_EQ(controller->voiceAttempt().attemptID, 2);
    EXPECT_EQ(controller->voiceAttempt().phase, FirstUseVoiceAttemptPhase::recording);
    EXPECT_TRUE(terminalLine().empty());
    EXPECT_TRUE(newEvents().empty());
}

TEST_F(VoiceAttempt, ASessionOfAnotherMethodNeitherStartsNorEnds) {
    // The fixture uses the physical remote, so a session from the web remote belongs to another
    // control method. Its start and its end are both ignored, and the attempt stays idle.
    model.beginSession(UsageEventSource::webRemote);
    model.endSession();
    settle();
    EXPECT_EQ(controller->voiceAttempt().phase, FirstUseVoiceAttemptPhase::idle);
    EXPECT_TRUE(newLines().empty());
}

TEST_F(VoiceAttempt, ADeadlineAfterLeavingTheStepOrAResetDoesNothing) {
    begin();
    samples();
    end();
    // The reset comes while the deadline is still pending. When the 3 s are over there is no
    // attempt left for it to decide, so nothing is logged and the phase stays idle.
    controller->resetVoiceTest();
    scheduler.advance(3s);
    settle();
    EXPECT_TRUE(terminalLine().empty());
    EXPECT_EQ(controller->voiceAttempt().phase, FirstUseVoiceAttemptPhase::idle);
    // The numbering goes on after a reset.
    begin();
    EXPECT_EQ(controller->voiceAttempt().attemptID, 2);
}

TEST_F(VoiceAttempt, FocusChangesWriteTheTargetLineOnlyWhenTheyChange) {
    begin();
    controller->handleTranscriptFocusChange({true, true, false});
    // The same state again writes no line and does not raise the loss count.
    controller->handleTranscriptFocusChange({true, true, false});
    scheduler.advance(300ms);
    // Getting the focus back ends the loss at 300 ms. It writes a line of its own, but loss_count
    // stays 1 because only losses are counted.
    controller->handleTranscriptFocusChange({true, true, true});
    auto lines = newLines();
    // The first line is the start of the attempt, which is not of interest here.
    lines.erase(lines.begin());
    EXPECT_THAT(lines, ElementsAre("ONBOARDING TRANSCRIPT_TARGET attempt=1 phase=recording "
                                   "mounted=true window_key=true first_responder=false "
                                   "ready=false loss_count=1",
                                   "ONBOARDING TRANSCRIPT_TARGET attempt=1 phase=recording "
                                   "mounted=true window_key=true first_responder=true ready=true "
                                   "loss_count=1"));
    EXPECT_EQ(controller->voiceAttempt().totalFocusLossMilliseconds, 300);
    EXPECT_TRUE(controller->voiceAttempt().focusRecovered);
}

TEST_F(VoiceAttempt, TheMicrophoneConfirmationIsLoggedAndResetByAChangedDevice) {
    controller->setExternalToolMicrophoneConfirmed(true);
    // The confirmation was given for halvex_2ch, so it cannot stand for another device. The reset
    // line comes first and the cleared value after it, with the expected device as unavailable
    // because this UID is not in the list from SetUp.
    settings.setSelectedAudioDeviceUID("BlackHole2ch_UID");
    settle();
    EXPECT_THAT(newLines(), ElementsAre("ONBOARDING EXTERNAL_MICROPHONE_CONFIRMATION source=user "
                                        "confirmed=true tool=other expected_device=halvex_2ch",
                                        "ONBOARDING EXTERNAL_MICROPHONE_CONFIRMATION reset "
                                        "reason=audio_device_changed",
                                        "ONBOARDING EXTERNAL_MICROPHONE_CONFIRMATION source=user "
                                        "confirmed=false tool=other expected_device=unavailable"));
    // The confirmation is already cleared, so changing the tool has nothing to reset and writes no
    // line.
    settings.setOnboardingVoiceTool(OnboardingVoiceTool::doubao);
    settle();
    EXPECT_TRUE(newLines().empty());
}

}  // namespace
}  // namespace farvox::onboarding::testing
