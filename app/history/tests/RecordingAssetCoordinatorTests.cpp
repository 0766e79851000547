/*
 * Drives the coordinator through begin, sample batches and finish, and checks what reaches a fake
 * encoder, a store in a scratch folder and the log. Two hand-driven schedulers separate time from
 * work: `scheduler` tells the current time, while `writerQueue` holds the encoding and the commit
 * until a test runs it. To see a commit, a test must therefore finish the session and then run
 * `writerQueue` until idle. The fake encoder and the fixture share one FakeEncoderLog, through
 * which a test injects failures and reads what was encoded.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "HistoryTestSupport.h"
#include "app/history/RecordingAssetCoordinator.h"
#include "platform/core/ManualScheduler.h"
#include "platform/core/MemoryLogger.h"

namespace farvox::history {
namespace {

namespace fs = std::filesystem;
using foundation::UsageEventSource;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::TrashRecorder;
using testsupport::readFile;
using testsupport::ScratchFolder;

// Records what reaches the encoder and writes the samples' count as the file's content.
struct FakeEncoderLog {
    std::vector<std::vector<float>> writes;
    int opened = 0;
    int closed = 0;
    // The flags are read at each call, so a test can set one between two steps and clear it again.
    bool failOpen = false;
    bool failWrite = false;
    bool failClose = false;
};

class FakeAacFileWriter final : public AacFileWriter {
  public:
    // Creates the file empty at once, so that a partial file is on disk even when a later write or
    // close throws.
    FakeAacFileWriter(FakeEncoderLog& log, fs::path file) : log_(log), file_(std::move(file)) {
        testsupport::writeFile(file_, "");
    }
    void write(const float* samples, std::size_t count) override {
        if (log_.failWrite) {
            throw std::runtime_error("encoder failed");
        }
        log_.writes.emplace_back(samples, samples + count);
        total_ += count;
    }
    void close() override {
        if (log_.failClose) {
            throw std::runtime_error("trailer failed");
        }
        ++log_.closed;
        // Replaces the empty file by text of a known length: six samples give "samples=6", the 9
        // bytes seen in the saved log line.
        testsupport::writeFile(file_, "samples=" + std::to_string(total_));
    }

  private:
    FakeEncoderLog& log_;
    fs::path file_;
    std::size_t total_ = 0;
};

class RecordingAssetCoordinatorTest : public ::testing::Test {
  protected:
    // The callbacks capture `this` and read the members when they are called, so changing
    // `enabled` or a flag in `encoder` takes effect without building a new coordinator.
    RecordingAssetCoordinatorTest() {
        coordinator =
            std::make_unique<RecordingAssetCoordinator>(RecordingAssetCoordinator::Dependencies{
                store, [this] { return enabled; },
                [this](const RecordingAssetManifest& manifest) { commits.push_back(manifest); },
                logger, scheduler, [] { return LocalCalendar{"UTC"}; },
                [this](const fs::path& file) {
                    if (encoder.failOpen) {
                        throw std::runtime_error("cannot create");
                    }
                    ++encoder.opened;
                    return VoiceRecordingWriter::create(
                        file,
                        [this](const fs::path& f) {
                            return std::make_unique<FakeAacFileWriter>(encoder, f);
                        },
                        writerQueue);
                }});
    }

    // The text must be a valid UUID, since the parse result is dereferenced directly. The start
    // time is the scheduler's present time.
    RecordingSessionStart start(const char* session, std::optional<RecordingApplication> app = {}) {
        return RecordingSessionStart{*core::Uuid::parse(session), scheduler.now(),
                                     UsageEventSource::bluetoothRemote, std::move(app)};
    }

    // The initializer of `store` calls this, so `folder` has to be declared before `store`.
    fs::path root() const { return folder.path() / "Recordings" / "v1"; }

    ScratchFolder folder;
    TrashRecorder trash;
    testing::FailingFileSystem fileSystem;
    RecordingAssetStore store{root(), fileSystem, trash.operation()};
    core::MemoryLogger logger;
    core::ManualScheduler scheduler;
    std::shared_ptr<core::ManualScheduler> writerQueue = std::make_shared<core::ManualScheduler>();
    FakeEncoderLog encoder;
    bool enabled = true;
    std::vector<RecordingAssetManifest> commits;
    // Declared last and so destroyed first, while the members its callbacks reach through `this`
    // still exist.
    std::unique_ptr<RecordingAssetCoordinator> coordinator;
};

const char* kCoordinatorSession1 = "B1B2C3D4-0000-4000-8000-000000000001";
const char* kCoordinatorSession2 = "B1B2C3D4-0000-4000-8000-000000000002";

TEST_F(RecordingAssetCoordinatorTest, ARecordingIsEncodedOnItsQueueAndCommittedWithTheSavedLine) {
    coordinator->beginSession(start(kCoordinatorSession1));
    EXPECT_TRUE(coordinator->isRecording());
    coordinator->append({});  // ignored
    coordinator->append({32767, -32768, 0, 16384});
    coordinator->append({1, 2});
    EXPECT_THAT(encoder.writes, IsEmpty());  // nothing runs on the caller's thread

    // Recording stops at once, but the commit waits for `writerQueue`. The length comes from the
    // end time given here: 1.25 s becomes 1250 ms, whatever the number of samples.
    coordinator->finishSession(scheduler.now() + core::seconds(1.25), "session_end");
    EXPECT_FALSE(coordinator->isRecording());
    EXPECT_THAT(commits, IsEmpty());
    writerQueue->runUntilIdle();

    ASSERT_EQ(encoder.writes.size(), 2u);
    EXPECT_EQ(encoder.writes[0][0], 1.0f);
    // Samples are divided by 32767, so the largest gives exactly 1.0, while -32768 gives about
    // -1.00003 and is not clamped.
    EXPECT_EQ(encoder.writes[0][1], static_cast<float>(-32768 / 32767.0));
    EXPECT_LT(encoder.writes[0][1], -1.0f);
    EXPECT_EQ(encoder.writes[0][2], 0.0f);
    EXPECT_EQ(encoder.writes[1].size(), 2u);
    ASSERT_EQ(commits.size(), 1u);
    const auto& manifest = commits[0];
    EXPECT_EQ(manifest.durationMilliseconds, 1250);
    EXPECT_EQ(readFile(root() / manifest.relativeMediaPath), "samples=6");
    EXPECT_THAT(logger.messages(),
                ElementsAre("RECORDING ASSET started",
                            "RECORDING ASSET saved reason=session_end duration_ms=1250 bytes=9"));
    EXPECT_EQ(store.listManifests(), commits);

    coordinator->finishSession(scheduler.now(), "session_end");  // none active: nothing
    writerQueue->runUntilIdle();
    EXPECT_EQ(commits.size(), 1u);
}

TEST_F(RecordingAssetCoordinatorTest, RecordingSwitchedOffDoesNothingEvenWhileAnotherIsActive) {
    coordinator->beginSession(start(kCoordinatorSession1));
    // With the switch off, the second begin is ignored entirely: it neither supersedes session 1
    // nor opens an encoder. The batch that follows is dropped although isRecording() stays true.
    enabled = false;
    coordinator->beginSession(start(kCoordinatorSession2));
    coordinator->append({1, 2, 3});
    EXPECT_TRUE(coordinator->isRecording());
    EXPECT_EQ(encoder.opened, 1);
    enabled = true;
    coordinator->finishSession(scheduler.now(), "feature_disabled");
    writerQueue->runUntilIdle();
    EXPECT_THAT(encoder.writes, IsEmpty());
    ASSERT_EQ(commits.size(), 1u);
    EXPECT_EQ(commits[0].sessionID, *core::Uuid::parse(kCoordinatorSession1));
}

TEST_F(RecordingAssetCoordinatorTest, ANewSessionSupersedesTheActiveOne) {
    coordinator->beginSession(start(kCoordinatorSession1));
    // The second begin ends the first session at the present time, two seconds after its start,
    // hence 2000 ms.
    scheduler.advance(core::seconds(2));
    coordinator->beginSession(start(kCoordinatorSession2));
    coordinator->append({5});
    coordinator->finishSession(scheduler.now() + core::seconds(0.5), "session_end");
    writerQueue->runUntilIdle();
    ASSERT_EQ(commits.size(), 2u);
    EXPECT_EQ(commits[0].sessionID, *core::Uuid::parse(kCoordinatorSession1));
    EXPECT_EQ(commits[0].durationMilliseconds, 2000);
    EXPECT_EQ(commits[1].sessionID, *core::Uuid::parse(kCoordinatorSession2));
    EXPECT_NE(commits[0].relativeMediaPath, commits[1].relativeMediaPath);
    // Both start lines come first, because saving the first session waits on `writerQueue` while
    // the second starts straight away. The sizes agree since "samples=0" and "samples=1" both have
    // 9 characters.
    EXPECT_THAT(logger.messages(),
                ElementsAre("RECORDING ASSET started", "RECORDING ASSET started",
                            "RECORDING ASSET saved reason=superseded duration_ms=2000 bytes=9",
                            "RECORDING ASSET saved reason=session_end duration_ms=500 bytes=9"));
}

TEST_F(RecordingAssetCoordinatorTest, ARecordingWithoutSamplesIsCommittedWithItsWallClockLength) {
    coordinator->beginSession(start(kCoordinatorSession1));
    coordinator->finishSession(scheduler.now() + core::seconds(3), "app_stop");
    writerQueue->runUntilIdle();
    ASSERT_EQ(commits.size(), 1u);
    EXPECT_EQ(commits[0].durationMilliseconds, 3000);
}

TEST_F(RecordingAssetCoordinatorTest, AFailedWriteDropsLaterBatchesAndCommitsNothing) {
    coordinator->beginSession(start(kCoordinatorSession1));
    encoder.failWrite = true;
    coordinator->append({1});
    writerQueue->runUntilIdle();
    // With the flag cleared the second batch could be encoded, so the empty `writes` shows that
    // the writer stays failed after its first error.
    encoder.failWrite = false;
    coordinator->append({2});
    coordinator->finishSession(scheduler.now(), "session_end");
    writerQueue->runUntilIdle();
    EXPECT_THAT(encoder.writes, IsEmpty());
    // failClose is off, so a call of close() would have been counted: after a failed write the
    // container is not closed at all.
    EXPECT_EQ(encoder.closed, 0);
    EXPECT_THAT(commits, IsEmpty());
    EXPECT_EQ(logger.messages().back(), "RECORDING ASSET finalize_failed reason=writer");
    // The partial file stays in its session folder and is never listed.
    EXPECT_THAT(store.listManifests(), IsEmpty());
    EXPECT_TRUE(fs::exists(root() / "2027-01-15" / "b1b2c3d4-0000-4000-8000-000000000001" /
                           "recording.partial.m4a"));
}

TEST_F(RecordingAssetCoordinatorTest, AnUnfinishedContainerIsNotCommitted) {
    coordinator->beginSession(start(kCoordinatorSession1));
    // A throw from close() counts like a failed write: the same reason in the log and no commit.
    encoder.failClose = true;
    coordinator->finishSession(scheduler.now(), "session_end");
    writerQueue->runUntilIdle();
    EXPECT_THAT(commits, IsEmpty());
    EXPECT_EQ(logger.messages().back(), "RECORDING ASSET finalize_failed reason=writer");
}

TEST_F(RecordingAssetCoordinatorTest, StartFailuresAreLoggedAndLeaveNoRecording) {
    encoder.failOpen = true;
    coordinator->beginSession(start(kCoordinatorSession1));
    EXPECT_FALSE(coordinator->isRecording());
    EXPECT_THAT(logger.messages(), ElementsAre("RECORDING ASSET start_failed"));
    ASSERT_EQ(trash.items.size(), 1u);  // the prepared folder is discarded
    EXPECT_EQ(trash.items[0].filename(), "b1b2c3d4-0000-4000-8000-000000000001");

    encoder.failOpen = false;
    // What the first attempt left has to go before a plain file can take the root's path. With
    // that file there the store cannot make its folders, so this start fails although the encoder
    // works.
    fs::remove_all(root());
    testsupport::writeFile(root(), "a file where the root folder belongs");
    ASSERT_TRUE(fs::is_regular_file(root()));
    coordinator->beginSession(start(kCoordinatorSession2));
    EXPECT_FALSE(coordinator->isRecording());
    EXPECT_THAT(logger.messages(),
                ElementsAre("RECORDING ASSET start_failed", "RECORDING ASSET start_failed"));
}

TEST_F(RecordingAssetCoordinatorTest, AFailedCommitIsLogged) {
    coordinator->beginSession(start(kCoordinatorSession1));
    const fs::path session = root() / "2027-01-15" / "b1b2c3d4-0000-4000-8000-000000000001";
    // The store refuses to replace an existing original.m4a. The encoder closes normally here,
    // which is why the reason is `store` and not `writer`.
    testsupport::writeFile(session / "original.m4a", "in the way");
    coordinator->finishSession(scheduler.now(), "session_end");
    writerQueue->runUntilIdle();
    EXPECT_THAT(commits, IsEmpty());
    EXPECT_EQ(logger.messages().back(), "RECORDING ASSET finalize_failed reason=store");
}

TEST_F(RecordingAssetCoordinatorTest,
       TheCapturedApplicationReachesTheManifestBeforeOrAfterTheCommit) {
    // Fallback from the start, replaced before the commit.
    coordinator->beginSession(
        start(kCoordinatorSession1, RecordingApplication{"Terminal", "org.terminal"}));
    coordinator->attachApplicationMetadata(*core::Uuid::parse(kCoordinatorSession1), "Notes",
                                           "com.example.Notes");
    coordinator->finishSession(scheduler.now() + core::seconds(1), "session_end");
    writerQueue->runUntilIdle();
    ASSERT_EQ(commits.size(), 1u);
    EXPECT_EQ(commits[0].applicationName, "Notes");
    EXPECT_EQ(commits[0].applicationKey, "com.example.Notes-215aebdc854460bd");

    // Only the fallback until the capture arrives after the commit.
    coordinator->beginSession(
        start(kCoordinatorSession2, RecordingApplication{"Terminal", "org.terminal"}));
    coordinator->append({1, 2, 3});
    coordinator->finishSession(scheduler.now() + core::seconds(1), "session_end");
    writerQueue->runUntilIdle();
    ASSERT_EQ(commits.size(), 2u);
    EXPECT_EQ(commits[1].bundleIdentifier, "org.terminal");
    // The commit callback has already received the fallback, so this late capture changes the
    // manifest on disk. commits[1] keeps the old values and is the base for `expected`, which
    // shows that no other field moved.
    coordinator->attachApplicationMetadata(*core::Uuid::parse(kCoordinatorSession2), "Notes",
                                           "com.example.Notes");
    const auto listed = store.listManifests();
    // The clock was not advanced, so both sessions end at the same time and are told apart by
    // their ID, not by their position.
    const auto rewritten = std::find_if(listed.begin(), listed.end(), [&](const auto& m) {
        return m.sessionID == *core::Uuid::parse(kCoordinatorSession2);
    });
    ASSERT_NE(rewritten, listed.end());
    auto expected = commits[1];
    expected.applicationName = "Notes";
    expected.bundleIdentifier = "com.example.Notes";
    expected.applicationKey = "com.example.Notes-215aebdc854460bd";
    EXPECT_EQ(*rewritten, expected);
}

TEST_F(RecordingAssetCoordinatorTest, AFailedRewriteIsLogged) {
    coordinator->beginSession(start(kCoordinatorSession1));
    coordinator->finishSession(scheduler.now(), "session_end");
    writerQueue->runUntilIdle();
    ASSERT_EQ(commits.size(), 1u);
    // Set only after the commit, whose own manifest write would fail too. The error stops at the
    // coordinator, which logs it and does not throw.
    fileSystem.failWrite = [](const fs::path& path) { return path.filename() == "manifest.json"; };
    coordinator->attachApplicationMetadata(commits[0].sessionID, "Notes", "n");
    EXPECT_EQ(logger.messages().back(), "RECORDING ASSET metadata_update_failed");
}

TEST_F(RecordingAssetCoordinatorTest, AGoneCoordinatorCommitsNothing) {
    coordinator->beginSession(start(kCoordinatorSession1));
    coordinator->finishSession(scheduler.now(), "session_end");
    // The finish is still queued when the coordinator goes. The work left in `writerQueue` must
    // cope with that: it commits nothing and logs nothing.
    coordinator.reset();
    writerQueue->runUntilIdle();
    EXPECT_THAT(commits, IsEmpty());
    EXPECT_THAT(logger.messages(), ElementsAre("RECORDING ASSET started"));
}

}  // namespace
}  // namespace farvox::history
