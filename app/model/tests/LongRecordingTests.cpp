/*
 * Checks long recording and the RC003 extension test against a scripted Bluetooth remote. A test
 * connects the model, lets the remote send control and audio notifications, and moves the virtual
 * clock to pass the time limits for opening, closing and reopening a stream. The model's state and
 * its log lines, filtered by prefix, show which way it went. In long recording the toggle opens
 * the microphone; in the extension test the remote's voice key starts the session, and the model
 * asks for a reopening each time the remote stops early.
 */
#include "app/model/tests/ModelTestSupport.h"
#include "app/model/tests/ScriptedRemote.h"

namespace farvox::model::testing {
namespace {

namespace atvv = remote::atvv;
using foundation::ButtonAction;

class LongRecordingTest : public ModelTest {
  protected:
    void SetUp() override {
        // The profile is selected and the feature enabled before a test builds the model, and the
        // remote is already in the world when the model starts to search.
        selectScriptedRemote(settings);
        settings.setExperimentalContinuousRecordingEnabled(true);
        remote = addRemote(world, kRemoteId);
    }

    void startConnected() {
        makeModel();
        model->start();
        run();
        ASSERT_TRUE(model->isConnected().value());
        // Drops the lines of starting and connecting, so that a test can compare the whole list
        // for its topic.
        logger.clear();
    }
    void control(const Bytes& value) {
        remote->notify(atvv::controlUuid(), value);
        run();
    }
    void streamStarts() { control(bytes({atvv::kAudioStart, 0x00, 0x02, 0x07})); }
    void streamStops() { control(bytes({atvv::kAudioStop})); }
    // The user presses the remote's voice key: it asks for the microphone, then streams.
    void voiceKeyStream() {
        // The toggle tests call streamStarts() alone, since there the model asks for the
        // microphone itself.
        control(bytes({atvv::kStartSearch}));
        streamStarts();
    }
    void audio(int index) {
        remote->notify(atvv::audioUuid(), frame(index));
        run();
    }
    bool toggle() { return model->performInternalAction(ButtonAction::toggleLongRecording); }
    Strings topic(const std::string& prefix) const { return linesStartingWith(prefix); }

    std::shared_ptr<ScriptedPeripheral> remote;
};

TEST_F(LongRecordingTest, TheToggleIsRefusedUnlessTheSelectedRemoteIsFree) {
    makeModel();
    // An action other than the toggle is not handled here and adds no LONG RECORDING line.
    EXPECT_FALSE(model->performInternalAction(ButtonAction::escape));
    EXPECT_FALSE(toggle());  // not connected yet
    model->start();
    run();
    settings.setExperimentalContinuousRecordingEnabled(false);
    EXPECT_FALSE(toggle());
    settings.setExperimentalContinuousRecordingEnabled(true);
    model->mobileVoiceLifecycle().activeSource = MobileVoiceSource::web;
    EXPECT_FALSE(toggle());
    // Each obstacle is removed before the next is set up, so every refusal has a single cause.
    model->mobileVoiceLifecycle().activeSource.reset();
    routing.healthy = false;
    EXPECT_FALSE(toggle());

    EXPECT_FALSE(model->isLongRecordingRequested());
    // Four refused toggles give four lines. With the feature off the model reports only that and
    // not the state of the connection.
    EXPECT_EQ(topic("LONG RECORDING"),
              (Strings{"LONG RECORDING rejected connected=false audio_ready=true "
                       "bluetooth_voice=false mobile_voice=false",
                       "LONG RECORDING ignored feature_enabled=false",
                       "LONG RECORDING rejected connected=true audio_ready=true "
                       "bluetooth_voice=false mobile_voice=true",
                       "LONG RECORDING rejected connected=true audio_ready=false "
                       "bluetooth_voice=false mobile_voice=false"}));
}

TEST_F(LongRecordingTest, AnOpenThatNoStreamAnswersStopsAfterFiveSeconds) {
    startConnected();
    EXPECT_TRUE(toggle());
    EXPECT_TRUE(model->isLongRecordingRequested());
    // Stops one millisecond short of the five seconds, so the two checks enclose the limit: still
    // open at 4.999 s, given up at 5.000 s.
    advance(5.0 - 0.001);
    EXPECT_TRUE(model->isLongRecordingRequested());
    advance(0.001);
    EXPECT_FALSE(model->isLongRecordingRequested());
    EXPECT_EQ(topic("LONG RECORDING"),
              (Strings{"LONG RECORDING opening generation=1",
                       "LONG RECORDING stopping reason=open_timeout close_written=true"}));
}

TEST_F(LongRecordingTest, ToggledOffTheRemoteHasTwoSecondsToStop) {
    for (const bool stops : {true, false}) {
        SCOPED_TRACE(stops);
        startConnected();
        ASSERT_TRUE(toggle());
        streamStarts();
        // Six seconds is more than the five second wait for opening, so the request survives only
        // because the stream's start ended that wait.
        advance(6.0);  // the open wait is over
        EXPECT_TRUE(model->isLongRecordingRequested());
        EXPECT_TRUE(toggle());
        if (stops) {
            streamStops();
        }
        // If the remote has already stopped, this wait must add no further line; if it has not,
        // the close times out at two seconds and the model reconnects.
        advance(2.0);
        EXPECT_EQ(topic("LONG RECORDING"),
                  (Strings{"LONG RECORDING opening generation=1", "LONG RECORDING started",
                           "LONG RECORDING stopping reason=button_toggle close_written=true",
                           stops ? "LONG RECORDING close_confirmed"
                                 : "LONG RECORDING close_timeout reconnecting=true"}));
        // The next pass builds a new model on the same fixture, so the old one has to go first.
        // The new one counts its generations from 1 again.
        model.reset();
    }
}

TEST_F(LongRecordingTest, TheRemoteStoppingEndsLongRecording) {
    startConnected();
    ASSERT_TRUE(toggle());
    streamStarts();
    // The toggle was not pressed a second time, so the remote's own stop is what ends the
    // recording.
    streamStops();
    EXPECT_FALSE(model->isLongRecordingRequested());
    EXPECT_FALSE(model->isStreaming());
    EXPECT_EQ(topic("LONG RECORDING").back(), "LONG RECORDING finished reason=remote_stop");
}

TEST_F(LongRecordingTest, OnlyTheLongRecordingRemoteCeasingToBeReadyEndsIt) {
    foundation::RemoteDeviceProfile second;
    // The second remote needs a stored profile as well, so that the model opens a link to it that
    // can be dropped.
    second.id = *core::Uuid::parse("BBBBBBBB-2222-4333-8444-555555555555");
    second.bluetoothIdentifier = kOtherId;
    auto profiles = settings.remoteDeviceProfiles();
    profiles.push_back(second);
    settings.setRemoteDeviceProfiles(profiles);
    auto other = addRemote(world, kOtherId);
    startConnected();
    // Opening: the microphone is asked for, no stream yet.
    ASSERT_TRUE(toggle());

    // Losing a link that takes no part in the recording must leave the request alone.
    world.dropConnection(other);
    run();
    EXPECT_TRUE(model->isLongRecordingRequested());

    world.dropConnection(remote);
    run();
    EXPECT_FALSE(model->isLongRecordingRequested());
    EXPECT_EQ(topic("LONG RECORDING").back(), "LONG RECORDING finished reason=bluetooth_not_ready");
}

class ExtensionTest : public LongRecordingTest {
  protected:
    void SetUp() override {
        LongRecordingTest::SetUp();
        // Set after the base setup but before startConnected() builds the model.
        extensionTest = true;
    }
};

TEST_F(ExtensionTest, ARemoteThatStopsReopensIntoTheSameSessionUntilTheDeadline) {
    startConnected();
    voiceKeyStream();
    advance(10.0);  // no audio yet: nothing to extend
    audio(0);
    advance(8.0);
    audio(1);
    streamStops();
    // In the extension test the remote's stop does not end the session, which stays open while the
    // reopening is awaited.
    EXPECT_TRUE(model->isStreaming());
    streamStarts();
    audio(2);
    advance(8.0);
    EXPECT_TRUE(linesStartingWith("ATVV STREAM summary").empty());

    // 10 + 8 + 8 = 26 s have passed since the stream began, so these 94 s lead exactly to the 120
    // s limit.
    advance(120.0 - 26.0);
    EXPECT_FALSE(model->isRC003ExtensionActive());
    // The limit ends the test and asks for a close, but the session lasts until the remote really
    // stops.
    EXPECT_TRUE(model->isStreaming());
    streamStops();
    EXPECT_FALSE(model->isStreaming());
    // Two stream segments, yet one start and one finish: the reopened stream joined the same
    // session. The press count and the single summary line say the same.
    EXPECT_EQ(ai.calls, (Strings{"start", "finish"}));
    EXPECT_EQ(settings.totalButtonPressCount(), 1u);
    Strings lines = topic("RC003 EXTENSION");
    // MIC_EXTEND 8 s after each segment's first audio, then every 8 s: at 18 s, then from 26 s
    // to 114 s in the second segment.
    EXPECT_EQ(std::erase(lines, "RC003 EXTENSION MIC_EXTEND sent"), 1u + 12u);
    EXPECT_EQ(lines,
              (Strings{"RC003 EXTENSION test_started max_duration_s=120",
                       "RC003 EXTENSION AUDIO_READY session_segment=1 samples=240",
                       "RC003 EXTENSION physical_stop reopen_requested=true generation=2",
                       "RC003 EXTENSION physical_segment_reopened trace=2",
                       "RC003 EXTENSION AUDIO_READY session_segment=2 samples=240",
                       "RC003 EXTENSION stopping reason=safe_timeout close_requested=true"}));
    EXPECT_EQ(linesStartingWith("ATVV STREAM summary").size(), 1u);
}

TEST_F(ExtensionTest, ARemoteThatDoesNotReopenEndsTheSession) {
    // With a command key as the voice key there is an owner in the latch, which shows whether the
    // key is still held.
    settings.setVoiceKeyMode(foundation::VoiceKeyMode::rightCommand);
    startConnected();
    voiceKeyStream();
    audio(0);
    streamStops();
    ASSERT_TRUE(model->isStreaming());
    // The key stays down across the gap, so a remote that reopened would not interrupt it.
    EXPECT_FALSE(model->voiceKeyLatch().owners.empty());

    // Five seconds without a new stream end the session and release the key.
    advance(5.0);
    EXPECT_FALSE(model->isStreaming());
    EXPECT_TRUE(model->voiceKeyLatch().owners.empty());
    EXPECT_EQ(topic("RC003 EXTENSION").back(), "RC003 EXTENSION finished reason=reopen_timeout");
    // A later stream is an ordinary one with a test of its own.
    voiceKeyStream();
    EXPECT_TRUE(model->isRC003ExtensionActive());
}

TEST_F(ExtensionTest, TheTestsRemoteDroppingEndsTheTestAndTheSession) {
    startConnected();
    voiceKeyStream();
    world.dropConnection(remote);
    run();
    EXPECT_FALSE(model->isRC003ExtensionActive());
    EXPECT_FALSE(model->isStreaming());
    // The link's teardown ends the stream first; the reopen cannot be asked for.
    EXPECT_EQ(topic("RC003 EXTENSION").back(),
              "RC003 EXTENSION physical_stop reopen_requested=false generation=3");
    // The finish line was written before the physical_stop line, so it is looked for in the whole
    // log and not at its end.
    EXPECT_TRUE(logged("RC003 EXTENSION finished reason=reopen_rejected"));
    EXPECT_TRUE(model->voiceKeyLatch().owners.empty());
}

}  // namespace
}  // namespace farvox::model::testing
