/*
 * Drives the whole model with a scripted Bluetooth remote and checks what a voice stream leaves
 * behind: audio at the output, log lines, key presses, usage counts and archived files. Tests send
 * raw control and audio notifications, and the helpers run the queues after each one, so its
 * effects are complete before the next line. Settings that shape the start have to be made before
 * startConnected, which starts the model and clears the log. Time moves only through advance,
 * which makes durations and ages exact.
 */
#include <cmath>
#include <fstream>
#include <sstream>

#include "app/history/ApplicationKey.h"
#include "app/history/LocalCalendar.h"
#include "app/model/tests/ModelTestSupport.h"
#include "app/model/tests/ScriptedRemote.h"
#include "app/remote/AtvvAudioDecoding.h"

namespace farvox::model::testing {
namespace {

// A file that cannot be opened gives an empty string, so the caller's search fails with a readable
// message instead of an exception.
std::string readFile(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class BluetoothVoiceTest : public ModelTest {
  protected:
    // The profile is selected and the remote placed in the world before the model is built, so
    // start finds both.
    void SetUp() override {
        selectScriptedRemote(settings);
        settings.setLocalTranscriptHistoryEnabled(true);
        settings.setLocalOriginalAudioRecordingEnabled(true);
        remote = addRemote(world, kRemoteId);
        makeModel();
    }

    // Clearing the log at the end lets tests compare complete lists of lines without those of the
    // start-up. A failed ASSERT here leaves this helper but not the calling test.
    void startConnected() {
        model->start();
        run();
        ASSERT_TRUE(model->isConnected().value());
        logger.clear();
    }

    // A control message only takes effect once the queues run, so two messages sent through here
    // are handled strictly one after the other.
    void control(const Bytes& value) {
        remote->notify(remote::atvv::controlUuid(), value);
        run();
    }
    void audio(const Bytes& value) {
        remote->notify(remote::atvv::audioUuid(), value);
        run();
    }

    std::shared_ptr<ScriptedPeripheral> remote;
};

// Works out the expected log text separately from the code under test, with the same rounding
// down: 2400 samples print as 150 ms. The list must not be empty, because the mean divides by its
// size.
std::string windowText(const std::string& prefix, const std::vector<std::int16_t>& samples) {
    std::int64_t nonZero = 0;
    std::int64_t peak = 0;
    double squares = 0;
    for (const auto s : samples) {
        nonZero += s != 0;
        // Widened to int first, so that -32768 counts as a peak of 32768.
        peak = std::max<std::int64_t>(peak, std::abs(static_cast<int>(s)));
        squares += static_cast<double>(s) * s;
    }
    const auto rms = static_cast<std::int64_t>(std::sqrt(squares / samples.size()));
    return " " + prefix + "_ms=" + std::to_string(samples.size() * 1000 / 16000) + " " + prefix +
           "_samples=" + std::to_string(samples.size()) + " " + prefix +
           "_nonzero=" + std::to_string(nonZero) + " " + prefix + "_peak=" + std::to_string(peak) +
           " " + prefix + "_rms=" + std::to_string(rms);
}

// Follows one dictation from the first control message to the saved transcript and recording. Ten
// frames of 240 samples make 2400 samples, or 150 ms of audio.
TEST_F(BluetoothVoiceTest, ADictationFromTheRemoteEndsInTheArchive) {
    startConnected();
    EXPECT_EQ(model->connectedRemoteProfileIDs().value(), std::set<core::Uuid>{kProfileId});
    EXPECT_EQ(model->remoteBatteryLevels().value().at(kProfileId), 100);
    // The field is empty when the session starts; the text that shows up in the same field
    // afterwards is what the capture has to recognise as dictated.
    focused.set(history::TranscriptCaptureSnapshot{
        "42:7", "Editor", "org.example.Editor", "", {0, 0}, true});

    control(bytes({remote::atvv::kStartSearch}));
    control(bytes({remote::atvv::kAudioStart, 0x00, 0x02, 0x07}));
    ASSERT_TRUE(model->isStreaming());

    // One decoder serves all ten frames, because ADPCM carries its predictor and step from sample
    // to sample. A fresh one per frame would give other values than the model's.
    remote::IMAADPCMDecoder reference;
    std::optional<remote::PendingAudioSync> noSync;
    std::vector<std::int16_t> decoded;
    for (int i = 0; i < 10; ++i) {
        audio(frame(i));
        const auto block = remote::decodeFrame(reference, noSync, frame(i), settings.gainDB());
        decoded.insert(decoded.end(), block.begin(), block.end());
    }
    // No time passes while the frames arrive, so these 0.2 s are both the stream's duration and
    // the age of its last audio: 200 ms in each line below.
    advance(0.2);
    // Read before the stop, because the summary line quotes the output's state as it is when the
    // stop arrives.
    const std::string audioState = output.stateDescription();
    control(bytes({remote::atvv::kAudioStop}));
    EXPECT_FALSE(model->isStreaming());

    // Every batch reached the output under the session's generation.
    EXPECT_EQ(model->voiceAudioDeliveryDiagnostic().generation, 1);
    EXPECT_EQ(model->voiceAudioDeliveryDiagnostic().receivedBatches, 10);
    EXPECT_TRUE(model->voiceAudioDeliveryDiagnostic().sessionEnded);
    // The snapshot is asked for by generation, here 1, the session's own.
    const auto counters = output.diagnosticSnapshot(1).counters;
    EXPECT_EQ(counters.scheduledBuffers, 10);
    EXPECT_EQ(counters.scheduledSamples, 2400);

    // The 2400 samples fit in the 4800-sample tail, so the tail equals everything decoded, while
    // the final window is the last 1600, or 100 ms.
    const std::vector<std::int16_t> finalWindow(decoded.end() - 1600, decoded.end());
    const Strings atvv = linesStartingWith("ATVV STREAM accepted");
    EXPECT_EQ(atvv, (Strings{"ATVV STREAM accepted trace=1 model=rc003"}));
    EXPECT_EQ(linesStartingWith("ATVV AUDIO"),
              (Strings{"ATVV AUDIO routed trace=1 model=rc003 route=virtual_audio accepted=true "
                       "first_batch_samples=240 pending_buffers=1"}));
    // All ten buffers are still pending, as the test output has played none of them; after the
    // first batch the count was 1.
    EXPECT_EQ(linesStartingWith("ATVV STREAM summary"),
              (Strings{"ATVV STREAM summary trace=1 model=rc003 duration_ms=200 batches=10 "
                       "samples=2400 enqueue_failures=0 route=virtual_audio pending_buffers=10 "
                       "flush=false audio_ready=true audio_state={" +
                       audioState + "}"}));
    EXPECT_EQ(linesStartingWith("ATVV STREAM tail"),
              (Strings{"ATVV STREAM tail trace=1 model=rc003 route=virtual_audio "
                       "fn_pressed_at_stop=false last_audio_age_ms=200" +
                       windowText("tail", decoded) + windowText("final_window", finalWindow)}));

    // Usage counts the voice press and the session once.
    EXPECT_EQ(settings.totalButtonPressCount(), 1u);
    EXPECT_EQ(settings.voiceSessionRanking().size(), 1u);
    EXPECT_EQ(ai.calls, (Strings{"start", "finish"}));

    // The dictation tool typed its text; the capture archives it and the recording is saved.
    focused.set(history::TranscriptCaptureSnapshot{
        "42:7", "Editor", "org.example.Editor", "hello", {5, 0}, true});
    // The text appears only after the stop, so the capture needs time to pass and its queued work
    // to run before a record exists.
    advance(3.0);
    run();
    ASSERT_EQ(model->transcriptRecords().size(), 1u);
    const auto& record = model->transcriptRecords()[0];
    EXPECT_EQ(record.originalTranscript, "hello");
    EXPECT_EQ(record.source, foundation::UsageEventSource::bluetoothRemote);
    // The archive keeps one folder per application and one file per local day. The search below
    // relies on the space after the colon in the written JSON.
    const auto dayFile = folder.path() / "Transcripts" / "v1" / record.applicationKey /
                         (record.localDateKey + ".json");
    EXPECT_NE(readFile(dayFile).find("\"originalTranscript\": \"hello\""), std::string::npos)
        << readFile(dayFile);

    ASSERT_EQ(model->recordingAssets().size(), 1u);
    // The recording is filed under the same application key as the transcript, which ties the two
    // together.
    EXPECT_EQ(model->recordingAssets()[0].applicationKey, record.applicationKey);
    EXPECT_TRUE(logged("RECORDING ASSET application_fallback bundle=org.example.Editor"));
}

// The first remote is already streaming when the second asks. The refusal must leave the running
// stream untouched, yet the selection still moves to the remote that was used last.
TEST_F(BluetoothVoiceTest, ASecondRemoteIsRefusedAsBusyButBecomesTheSelectedOne) {
    foundation::RemoteDeviceProfile second;
    second.id = *core::Uuid::parse("BBBBBBBB-2222-4333-8444-555555555555");
    second.bluetoothIdentifier = kOtherId;
    auto profiles = settings.remoteDeviceProfiles();
    // Added to a copy of the current list, because the setter takes the complete list and the
    // first remote has to stay in it.
    profiles.push_back(second);
    settings.setRemoteDeviceProfiles(profiles);
    auto other = addRemote(world, kOtherId);
    startConnected();

    control(bytes({remote::atvv::kStartSearch}));
    control(bytes({remote::atvv::kAudioStart, 0x00, 0x02, 0x07}));
    other->notify(remote::atvv::controlUuid(), bytes({remote::atvv::kStartSearch}));
    run();
    other->notify(remote::atvv::controlUuid(),
                  bytes({remote::atvv::kAudioStart, 0x00, 0x02, 0x01}));
    run();

    EXPECT_TRUE(logged("ATVV STREAM rejected_busy"));
    EXPECT_EQ(settings.selectedRemoteProfileID(), second.id);
    EXPECT_TRUE(model->isStreaming());
    // Still one accepted line: the first remote's.
    EXPECT_EQ(linesStartingWith("ATVV STREAM accepted").size(), 1u);
}

TEST_F(BluetoothVoiceTest, ACommandKeyIsHeldForTheStream) {
    settings.setVoiceKeyMode(foundation::VoiceKeyMode::leftCommand);
    startConnected();
    // Cleared after the start, so the log holds only the key events of the stream.
    poster.clearLog();

    control(bytes({remote::atvv::kStartSearch}));
    control(bytes({remote::atvv::kAudioStart, 0x00, 0x02, 0x07}));
    audio(frame(0));
    control(bytes({remote::atvv::kAudioStop}));

    // One press and one release for the whole stream; the audio frame between them adds no event.
    EXPECT_EQ(poster.log(), (Strings{"down 125", "up 125"}));
    EXPECT_EQ(linesStartingWith("VOICE KEY mode=left"),
              (Strings{"VOICE KEY mode=left_command DOWN", "VOICE KEY mode=left_command UP"}));
}

// With a command mode chosen, a stream may start only if the remote's own key can be remapped.
// When that fails the stream is refused, but the user's choice of mode is kept.
TEST_F(BluetoothVoiceTest, AnUnneutralisedKeyRefusesTheStreamInACommandMode) {
    settings.setVoiceKeyMode(foundation::VoiceKeyMode::rightCommand);
    startConnected();
    // The remote's services can no longer be remapped when its stream starts.
    services.writable = false;

    control(bytes({remote::atvv::kStartSearch}));
    control(bytes({remote::atvv::kAudioStart, 0x00, 0x02, 0x07}));

    EXPECT_TRUE(
        logged("VOICE KEY mode_preserved reason=voice_start_mapping_failed "
               "mode=right_command"));
    EXPECT_TRUE(logged("ATVV STREAM rejected reason=voice_key_not_neutralized mode=right_command"));
    EXPECT_FALSE(model->isStreaming());
    EXPECT_EQ(settings.voiceKeyMode(), foundation::VoiceKeyMode::rightCommand);
}

// The connection goes without a stop message, so the disconnect itself has to end the session, let
// go of the held key, clear the battery level and release the output.
TEST_F(BluetoothVoiceTest, TheStreamingRemoteDroppingEndsTheSessionAndTheKey) {
    settings.setVoiceKeyMode(foundation::VoiceKeyMode::leftCommand);
    startConnected();
    control(bytes({remote::atvv::kStartSearch}));
    control(bytes({remote::atvv::kAudioStart, 0x00, 0x02, 0x07}));
    ASSERT_TRUE(model->isStreaming());

    world.dropConnection(remote);
    run();

    EXPECT_FALSE(model->isStreaming());
    EXPECT_TRUE(model->voiceKeyLatch().owners.empty());
    EXPECT_FALSE(model->isConnected().value());
    EXPECT_TRUE(model->remoteBatteryLevels().value().empty());
    // Searched for rather than compared as a whole list, since the start records calls of its own.
    EXPECT_TRUE(std::find(buttons.calls.begin(), buttons.calls.end(),
                          "cancel_recovery bluetooth_not_ready") != buttons.calls.end());
    EXPECT_TRUE(std::find(routing.calls.begin(), routing.calls.end(),
                          "release bluetooth_not_ready") != routing.calls.end());
}

// The session opened here belongs to no Bluetooth remote, and the discovery link's report names
// none either. Two absent identifiers must not count as a match, or switching Bluetooth off would
// end someone else's session.
TEST_F(BluetoothVoiceTest, ALinkWithoutARemoteNeverMatchesNoStream) {
    // Only the discovery link runs; its reports carry no remote identifier.
    settings.setRemoteDeviceProfiles({});
    model->start();
    run();
    ASSERT_NE(model->discoveryBluetoothBridge(), nullptr);
    model->beginVoiceSession();
    world.setState(remote::CentralManagerState::poweredOff);
    run();
    // The session of another source stays open.
    EXPECT_TRUE(model->isStreaming());
}

TEST_F(BluetoothVoiceTest, ConnectionStatusFollowsTheSelectedRemote) {
    EXPECT_EQ(model->connectionStatus().key, "bluetooth.status.initializing");
    int changes = 0;
    // Subscribed before the start, so the changes made while connecting are counted. Their number
    // is left open, as several steps may each signal one.
    auto subscription = model->statusChanged.connect([&] { ++changes; });
    startConnected();
    EXPECT_EQ(model->connectionStatus().key, "connection.status.connected_to_device");
    EXPECT_GT(changes, 0);
}

}  // namespace
}  // namespace farvox::model::testing
