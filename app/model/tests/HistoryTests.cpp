/*
 * Checks the model's history: transcripts are archived, recordings are saved, played, deleted and
 * exported, and each change is published. A test either hands the model a finished capture or
 * records a whole voice session, then calls run() so that the queued work can publish its results.
 * The player and the export panel are fakes that note what they were asked, so the tests compare
 * call lists, log lines and files on disk. The archives belong to the fixture and outlive the
 * model, which lets a test build a second model over the same history.
 */
#include <fstream>

#include "app/model/tests/ModelTestSupport.h"

namespace farvox::model::testing {
namespace {

const core::Uuid kSession = *core::Uuid::parse("5E55104E-0000-4000-8000-000000000001");

// The two times lie five seconds apart. 1,800,000,000 seconds after the Unix epoch is 08:00 UTC on
// 15 January 2027, which gives the date key 2027-01-15 expected below.
history::CapturedTranscript capture(std::string text) {
    return {kSession,
            core::WallTime{std::chrono::seconds{1'800'000'000}},
            core::WallTime{std::chrono::seconds{1'800'000'005}},
            "Editor",
            "org.example.Editor",
            foundation::UsageEventSource::nearbyPhone,
            std::move(text)};
}

class HistoryTest : public ModelTest {
  protected:
    void SetUp() override {
        // Both switches are turned on before the model is built, so it starts with the history
        // already enabled.
        settings.setLocalTranscriptHistoryEnabled(true);
        settings.setLocalOriginalAudioRecordingEnabled(true);
        makeModel();
    }

    // A session whose recording holds a second of silence; the saved recording.
    history::RecordingAssetManifest recordOneSession() {
        model->beginVoiceSession();
        // 16,000 samples make one second at 16,000 Hz, the sample rate that the playback log
        // reports further down.
        model->recordingAssetCoordinator().append(std::vector<std::int16_t>(16000, 0));
        model->endVoiceSession(false);
        run();
        EXPECT_EQ(model->recordingAssets().size(), 1u);
        // The EXPECT above does not end the helper when it fails, so the empty case returns a
        // blank manifest instead of reading past the end of the list.
        return model->recordingAssets().empty() ? history::RecordingAssetManifest{}
                                                : model->recordingAssets()[0];
    }
};

TEST_F(HistoryTest, ACaptureIsTrimmedAndArchivedAsARecord) {
    model->handleCapturedTranscript(capture("  hello world\n"));
    EXPECT_TRUE(model->transcriptRecords().empty());  // published from the main queue
    run();

    ASSERT_EQ(model->transcriptRecords().size(), 1u);
    const auto& record = model->transcriptRecords()[0];
    EXPECT_EQ(record.originalTranscript, "hello world");
    EXPECT_EQ(record.sessionID, kSession);
    EXPECT_EQ(record.timeZoneIdentifier, "UTC");
    EXPECT_EQ(record.localDateKey, "2027-01-15");
    // The capture runs from second 1,800,000,000 to 1,800,000,005, and the difference comes out in
    // seconds.
    EXPECT_EQ(record.endedAt - record.startedAt, 5.0);
    // What is stored and what is published have to be the same list, not just the same length.
    EXPECT_EQ(transcripts.loadAll(), model->transcriptRecords());
}

TEST_F(HistoryTest, AModelBuiltWithTheHistoryOnPublishesTheArchive) {
    model->handleCapturedTranscript(capture("earlier"));
    run();
    // Only the model goes; the archive stays in the fixture for the next one.
    model.reset();

    makeModel();
    // The archive is loaded through the queue, so a freshly built model still has an empty list
    // until run().
    EXPECT_TRUE(model->transcriptRecords().empty());
    run();
    ASSERT_EQ(model->transcriptRecords().size(), 1u);
    EXPECT_EQ(model->transcriptRecords()[0].originalTranscript, "earlier");
}

TEST_F(HistoryTest, BlankTextOrTheHistorySwitchedOffArchivesNothing) {
    // This text is only white space, so trimming leaves nothing to archive.
    model->handleCapturedTranscript(capture(" \n\t "));
    // The switch is turned off while the model is alive and has to take effect without building it
    // again.
    settings.setLocalTranscriptHistoryEnabled(false);
    model->handleCapturedTranscript(capture("hello"));
    run();
    EXPECT_TRUE(model->transcriptRecords().empty());
    EXPECT_TRUE(transcripts.loadAll().empty());
}

TEST_F(HistoryTest, BothSwitchesOffCancelTheRunningCapture) {
    // A readable focused field is needed first, because without one the session would skip the
    // capture and there would be nothing to cancel.
    focused.set(history::TranscriptCaptureSnapshot{
        "42:7", "Editor", "org.example.Editor", "", {0, 0}, true});
    model->beginVoiceSession();
    settings.setLocalOriginalAudioRecordingEnabled(false);
    settings.setLocalTranscriptHistoryEnabled(false);
    // There is no run() before this check, so the cancel has to happen as soon as the second
    // switch goes off.
    EXPECT_TRUE(logged("TRANSCRIPT CAPTURE canceled reason=external"));
}

// A dictation into a field that could not be read (no accessibility, as in a Tk program) names
// its application for the history page, once, by its name or else its identity.
TEST_F(HistoryTest, AFieldThatCannotBeReadNamesItsApplicationOnce) {
    // Keeps the full list from each signal, so a repeated signal would show up as an additional
    // entry.
    std::vector<std::vector<std::string>> heard;
    auto subscription = model->unreadableApplicationsChanged.connect(
        [&](const std::vector<std::string>& names) { heard.push_back(names); });
    const auto dictate = [&] {
        model->beginVoiceSession();
        model->endVoiceSession(false);
        // Moves the clock on and empties the queue between dictations, so work left over from one
        // session does not run into the next.
        scheduler.advance(std::chrono::seconds(2));
        run();
    };
    frontmost = history::RecordingApplication{"Wish", "wish"};
    dictate();
    EXPECT_TRUE(logged("TRANSCRIPT CAPTURE skipped reason=initial_focus_unavailable"));
    // The same application again adds no name and sends no signal: three dictations lead to two
    // entries in heard.
    dictate();
    // With an empty name the identity is used instead, so this one is listed as "Tk".
    frontmost = history::RecordingApplication{"", "Tk"};
    dictate();
    EXPECT_EQ(model->unreadableApplications(), (std::vector<std::string>{"Wish", "Tk"}));
    EXPECT_EQ(heard, (std::vector<std::vector<std::string>>{{"Wish"}, {"Wish", "Tk"}}));

    // A field that is read names nothing.
    focused.set(history::TranscriptCaptureSnapshot{
        "42:7", "Editor", "org.example.Editor", "", {0, 0}, true});
    frontmost = history::RecordingApplication{"Editor", "org.example.Editor"};
    dictate();
    EXPECT_EQ(model->unreadableApplications().size(), 2u);
}

TEST_F(HistoryTest, AMissingRecordingIsReportedWithoutAPlayer) {
    // The manifest is built by hand and no file exists at its path, so playback fails while the
    // asset is being resolved, before a player is opened.
    history::RecordingAssetManifest manifest;
    manifest.id = *core::Uuid::parse("0000000A-0000-4000-8000-000000000001");
    manifest.sessionID = kSession;
    manifest.localDateKey = "2027-01-15";
    manifest.relativeMediaPath = "2027/01/15/gone/original.m4a";
    manifest.byteCount = 10;
    manifest.durationMilliseconds = 1000;

    model->playRecording(manifest);
    run();

    EXPECT_EQ(model->recordingPlaybackError(), history::RecordingPlaybackFailure::missingAsset);
    EXPECT_TRUE(playerCalls.empty());
    const auto failed = linesStartingWith("RECORDING ASSET playback_failed");
    ASSERT_EQ(failed.size(), 1u);
    // Only the start of the line is compared, because the error details after error_domain= are
    // left open. The -1 figures and not_attempted show that no player was reached.
    EXPECT_TRUE(failed[0].starts_with(
        "RECORDING ASSET playback_failed record_id=0000000A-0000-4000-8000-000000000001 "
        "session_id=5E55104E-0000-4000-8000-000000000001 application_key=__unknown__ "
        "date=2027-01-15 reason=missing_asset stage=resolve_asset source=unknown "
        "manifest_format_supported=true manifest_bytes=10 manifest_duration_ms=1000 "
        "prepare_result=not_attempted player_duration_ms=-1 player_channels=-1 "
        "player_sample_rate_hz=-1 error_domain="))
        << failed[0];
    EXPECT_EQ(linesStartingWith("RECORDING ASSET playback_integrity_failed").size(), 1u);
}

TEST_F(HistoryTest, APlayerThatRefusesToStartIsReportedWithItsFigures) {
    const auto manifest = recordOneSession();
    // The fake still opens and prepares the file but refuses to play, which takes the failure one
    // stage further than a missing file.
    playerPlays = false;

    model->playRecording(manifest);
    run();

    EXPECT_EQ(model->recordingPlaybackError(),
              history::RecordingPlaybackFailure::playerUnavailable);
    // The final stop shows that a player that would not start is still shut down.
    EXPECT_EQ(playerCalls, (Strings{"open original.m4a", "prepare", "play", "stop"}));
    const auto failed = linesStartingWith("RECORDING ASSET playback_failed");
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_NE(failed[0].find(" reason=player_unavailable stage=start_playback "),
              std::string::npos);
    // The player was prepared before it refused, so the line carries its real figures in place of
    // -1.
    EXPECT_NE(failed[0].find(" prepare_result=true player_duration_ms=1251 player_channels=1 "
                             "player_sample_rate_hz=16000 "),
              std::string::npos)
        << failed[0];
    // The prefix goes on to record_id= so that a playback_integrity_failed line would not match
    // it.
    EXPECT_EQ(linesStartingWith("RECORDING ASSET playback_integrity record_id=").size(), 1u);

    playerPlays = true;
    model->playRecording(manifest);
    // Checked without run(): a new attempt clears the old error at once, before its own result is
    // known.
    EXPECT_EQ(model->recordingPlaybackError(), std::nullopt);
}

TEST_F(HistoryTest, DeletingARecordingStopsPlaybackAndListsAgain) {
    const auto manifest = recordOneSession();
    model->playRecording(manifest);
    // Forgets the calls made by starting playback, so that the list below holds only what the
    // delete does.
    playerCalls.clear();

    model->deleteRecording(manifest);
    // Playback stops inside deleteRecording itself; the shorter list is published only after
    // run().
    EXPECT_EQ(playerCalls, (Strings{"stop"}));
    run();
    EXPECT_TRUE(model->recordingAssets().empty());
}

TEST_F(HistoryTest, AnExportReplacesWhatIsThere) {
    const auto manifest = recordOneSession();
    // For the date key 2027-01-15 the proposed name is vu-2027-01-15.m4a.
    EXPECT_EQ(BridgeAppModel::proposedExportFileName(manifest),
              "vu-" + manifest.localDateKey + ".m4a");
    // The stream in the next line is a temporary, so the old file is written and closed before the
    // export starts.
    const auto destination = folder.path() / "exported.m4a";
    { std::ofstream(destination) << "old"; }

    model->exportRecording(manifest, destination);

    EXPECT_EQ(std::filesystem::file_size(destination),
              static_cast<std::uintmax_t>(manifest.byteCount));
    // The replaced file is moved to the trash folder under its own name and not simply
    // overwritten.
    EXPECT_TRUE(std::filesystem::exists(folder.path() / "Trash" / "files" / "exported.m4a"));
    EXPECT_FALSE(logged("RECORDING ASSET export_failed"));
}

// The export panel proposes the day's name; the chosen place gets the copy, a cancel writes
// nothing, and a recording whose file is gone shows no panel.
TEST_F(HistoryTest, TheExportPanelCopiesToTheChosenPlaceOnly) {
    const auto manifest = recordOneSession();
    const auto destination = folder.path() / "chosen.m4a";

    model->presentRecordingExportPanel(manifest);
    ASSERT_EQ(exportPanel.proposed, Strings{"vu-" + manifest.localDateKey + ".m4a"});
    // The panel fake waits for this answer; an empty one stands for a cancel.
    exportPanel.answer(std::nullopt);
    EXPECT_FALSE(std::filesystem::exists(destination));

    model->presentRecordingExportPanel(manifest);
    exportPanel.answer(destination);
    EXPECT_EQ(std::filesystem::file_size(destination),
              static_cast<std::uintmax_t>(manifest.byteCount));

    // With the media file gone the third call proposes no name, so the count stays at two, and it
    // logs no export failure either.
    std::filesystem::remove(recordings.mediaFile(manifest));
    model->presentRecordingExportPanel(manifest);
    EXPECT_EQ(exportPanel.proposed.size(), 2u);
    EXPECT_FALSE(logged("RECORDING ASSET export_failed"));
}

// The history section hears every published history value through the section's own signals,
// before the model stores it.
TEST_F(HistoryTest, TheSectionsSignalsCarryEveryPublishedValue) {
    Strings heard;
    // The callback also reads the size of the model's own list. "records 1 was 0" can only appear
    // if the signal goes out before the model stores the new value.
    auto records = model->transcriptRecordsChanged.connect([&](const auto& list) {
        heard.push_back("records " + std::to_string(list.size()) + " was " +
                        std::to_string(model->transcriptRecords().size()));
    });
    auto assets = model->recordingAssetsChanged.connect(
        [&](const auto& list) { heard.push_back("assets " + std::to_string(list.size())); });
    auto failure = model->recordingPlaybackErrorChanged.connect(
        [&](const auto& value) { heard.push_back(value ? "failure" : "no failure"); });

    const auto manifest = recordOneSession();
    model->handleCapturedTranscript(capture("hello"));
    run();
    // Removing the file makes the next playback fail, which is how the test gets a failure signal.
    std::filesystem::remove(recordings.mediaFile(manifest));
    model->playRecording(manifest);
    run();

    EXPECT_NE(std::find(heard.begin(), heard.end(), "records 1 was 0"), heard.end());
    EXPECT_NE(std::find(heard.begin(), heard.end(), "assets 1"), heard.end());
    EXPECT_NE(std::find(heard.begin(), heard.end(), "failure"), heard.end());
    // Counted exactly, so clearing an error that is already clear must not be published again and
    // again.
    EXPECT_EQ(std::count(heard.begin(), heard.end(), "no failure"), 1);
}

}  // namespace
}  // namespace farvox::model::testing
