// What the archive writes must reach agents unchanged: the agent-access kit reads the same day
// files from another process, with its own reader.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>

#include "HistoryTestSupport.h"
#include "ParlivoMCPKit/ParlivoMCPTranscriptDayFileReader.h"
#include "ParlivoMCPKit/ParlivoMCPTranscriptHistoryStore.h"
#include "app/history/ApplicationKey.h"
#include "app/history/TranscriptArchiveStore.h"
#include "platform/core/ManualScheduler.h"
#include "platform/testsupport/MemoryLogger.h"

namespace farvox::history {
namespace {

namespace fs = std::filesystem;
using foundation::UsageEventSource;

struct Dictation {
    const char* bundle;
    const char* name;
    const char* date;
    double endedAt;
    UsageEventSource source;
    std::string text;
};

TEST(AgentAccessCrossCheck, RecordsTheArchiveWritesAreReturnedUnchangedByTheKitsQuery) {
    testsupport::ScratchFolder folder;
    const fs::path root = folder.path() / "Farvox" / "Transcripts" / "v1";
    testsupport::MemoryLogger logger;
    testing::TrashRecorder trash;
    TranscriptArchiveStore store(root, HistoryFileSystem::real(), trash.operation(), logger);

    const std::vector<Dictation> dictations = {
        {"com.example.Notes", "Notes", "2025-03-07", 763000000.125,
         UsageEventSource::bluetoothRemote, "Buy milk / eggs"},
        {"com.example.Notes", "Notes", "2025-03-07", 763000100.5, UsageEventSource::nearbyPhone,
         "Line one\nLine \"two\"\t\\ tab"},
        {"com.example.Notes", "Notes", "2025-03-08", 763086400.0, UsageEventSource::webRemote,
         "\xE8\xAF\xB7\xE6\x8A\x8A\xE5\x91\xA8\xE5\x9B\x9B\xE7\x9A\x84\xE4\xBC\x9A\xE8\xAE\xAE "
         "\xF0\x9F\x98\x80 caf\xC3\xA9"},
        {"", "Scratch Pad!", "2025-03-07", 763000050.999, UsageEventSource::unknown,
         std::string(8000, 'x')},
        {"org.example.Mail", "Mail", "2025-03-09", 763172800.333, UsageEventSource::bluetoothRemote,
         "Reply: <ok> & done."},
    };
    std::vector<TranscriptRecord> written;
    for (const auto& dictation : dictations) {
        TranscriptRecord record;
        record.id = core::Uuid::random();
        record.sessionID = core::Uuid::random();
        record.startedAt = dictation.endedAt - 3.75;
        record.endedAt = dictation.endedAt;
        record.localDateKey = dictation.date;
        record.timeZoneIdentifier = "Asia/Shanghai";
        record.applicationKey = makeApplicationKey(dictation.bundle, dictation.name);
        record.applicationName = dictation.name;
        record.bundleIdentifier = dictation.bundle;
        record.source = dictation.source;
        record.originalTranscript = dictation.text;
        store.append(record);
        written.push_back(record);
    }

    // The kit's own day-file reader keeps every field exactly as written.
    for (const auto& record : written) {
        const fs::path file = store.dayFilePath(record.applicationKey, record.localDateKey);
        const auto contents = mcpkit::readTranscriptDayFile(
            testsupport::readFile(file), record.applicationKey, record.localDateKey);
        EXPECT_FALSE(contents.counted);
        const auto found =
            std::find_if(contents.records.begin(), contents.records.end(),
                         [&](const auto& r) { return r.id == record.id.toString(); });
        ASSERT_NE(found, contents.records.end());
        const mcpkit::StoredTranscriptRecord expected{
            1,
            record.id.toString(),
            record.startedAt,
            record.endedAt,
            record.localDateKey,
            record.timeZoneIdentifier,
            record.applicationKey,
            record.applicationName,
            record.bundleIdentifier,
            std::string(foundation::rawValue(record.source)),
            record.originalTranscript,
            1};
        EXPECT_EQ(*found, expected);
    }

    // The query behind the agent server's query_transcripts gives the same records, newest first.
    core::ManualScheduler clock;
    mcpkit::ParlivoMCPHistoryStore history(root, clock);
    mcpkit::ParlivoMCPTranscriptQuery query;
    query.limit = 500;
    const auto page = history.query(query);
    EXPECT_EQ(page.skippedFileCount, 0);
    EXPECT_FALSE(page.hasMore);

    const auto loaded = store.loadAll();
    ASSERT_EQ(loaded.size(), written.size());
    ASSERT_EQ(page.records.size(), loaded.size());
    for (std::size_t i = 0; i < loaded.size(); ++i) {
        const auto& ours = loaded[i];
        const auto& theirs = page.records[i];
        SCOPED_TRACE(ours.id.toString());
        EXPECT_EQ(theirs.id, ours.id.toString());
        EXPECT_EQ(theirs.startedAt, mcpkit::formatArchiveInstant(ours.startedAt));
        EXPECT_EQ(theirs.endedAt, mcpkit::formatArchiveInstant(ours.endedAt));
        EXPECT_EQ(theirs.localDateKey, ours.localDateKey);
        EXPECT_EQ(theirs.timeZoneIdentifier, ours.timeZoneIdentifier);
        EXPECT_EQ(theirs.applicationName, ours.applicationName);
        EXPECT_EQ(theirs.bundleIdentifier, ours.bundleIdentifier);
        EXPECT_EQ(theirs.source, foundation::rawValue(ours.source));
        EXPECT_EQ(theirs.text, ours.originalTranscript);
    }

    // And it lists the same applications.
    const auto applications = history.listApplications();
    EXPECT_EQ(applications.applications.size(), 3u);

    // After deleting a record through the archive, the kit no longer returns it.
    store.deleteRecord(written[1].id);
    const auto after = history.query(query);
    EXPECT_EQ(after.records.size(), written.size() - 1);
    for (const auto& record : after.records) {
        EXPECT_NE(record.id, written[1].id.toString());
    }
}

}  // namespace
}  // namespace farvox::history
