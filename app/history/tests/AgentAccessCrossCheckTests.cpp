// What the archive writes must reach agents unchanged: the agent-access kit reads the same day
// files from another process, with its own reader.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <map>

#include "HistoryTestSupport.h"
#include "ParlivoMCPKit/ParlivoMCPPaths.h"
#include "ParlivoMCPKit/ParlivoMCPTranscriptDayFileReader.h"
#include "ParlivoMCPKit/ParlivoMCPTranscriptHistoryStore.h"
#include "app/history/ApplicationKey.h"
#include "app/history/TranscriptArchiveStore.h"
#include "platform/core/ManualScheduler.h"
#include "platform/core/PrivateFiles.h"
#include "platform/core/MemoryLogger.h"

namespace farvox::history {
namespace {

namespace fs = std::filesystem;
using foundation::UsageEventSource;

// One row of input for the round trip. The loop in the test derives the rest of the record from
// it: random ids, a fixed time zone and a start 3.75 s before the end.
struct Dictation {
    const char* bundle;
    const char* name;
    const char* date;
    double endedAt;
    UsageEventSource source;
    std::string text;
};

// Writes records through the archive store, then reads them back by two routes of the kit: the
// day-file reader, which is compared with the written values, and the history query, which is
// compared with the archive's own loadAll.
TEST(AgentAccessCrossCheck, RecordsTheArchiveWritesAreReturnedUnchangedByTheKitsQuery) {
    testsupport::ScratchFolder folder;
    const fs::path root = folder.path() / "Farvox" / "Transcripts" / "v1";
    core::MemoryLogger logger;
    testing::TrashRecorder trash;
    TranscriptArchiveStore store(root, HistoryFileSystem::real(), trash.operation(), logger);

    // The rows are not in time order and cover text that JSON must escape (quotes, newline, tab,
    // backslash), a slash, multi-byte UTF-8, an 8000-character text and an empty bundle
    // identifier. Ends such as .999 and .333 have no exact binary form, so a loss of digits on the
    // way through the file would show.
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
        // The path is asked of the store, so the test does not depend on how folders and files are
        // named.
        const fs::path file = store.dayFilePath(record.applicationKey, record.localDateKey);
        const auto contents = mcpkit::readTranscriptDayFile(
            testsupport::readFile(file), record.applicationKey, record.localDateKey);
        EXPECT_FALSE(contents.counted);
        // Searched by id rather than by position, because the first two Notes records share the
        // day file of 2025-03-07.
        const auto found =
            std::find_if(contents.records.begin(), contents.records.end(),
                         [&](const auto& r) { return r.id == record.id.toString(); });
        ASSERT_NE(found, contents.records.end());
        // The values are positional, so their order must follow the fields of
        // StoredTranscriptRecord. Times are passed as the stored numbers, not as formatted text,
        // and the session id is not part of the comparison.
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
            std::string(core::rawValue(record.source)),
            record.originalTranscript,
            1};
        EXPECT_EQ(*found, expected);
    }

    // The query behind the agent server's query_transcripts gives the same records, newest first.
    core::ManualScheduler clock;
    mcpkit::ParlivoMCPHistoryStore history(root, clock);
    mcpkit::ParlivoMCPTranscriptQuery query;
    // Far above the five records written, so one page must hold them all and hasMore must be
    // false.
    query.limit = 500;
    const auto page = history.query(query);
    EXPECT_EQ(page.skippedFileCount, 0);
    EXPECT_FALSE(page.hasMore);

    const auto loaded = store.loadAll();
    // Fatal assertions, because the loop below indexes both lists with the same i and would run
    // past the end of the shorter one.
    ASSERT_EQ(loaded.size(), written.size());
    ASSERT_EQ(page.records.size(), loaded.size());
    // Comparing by index also checks that both sides sort alike, not just that they hold the same
    // records.
    for (std::size_t i = 0; i < loaded.size(); ++i) {
        const auto& ours = loaded[i];
        const auto& theirs = page.records[i];
        SCOPED_TRACE(ours.id.toString());
        EXPECT_EQ(theirs.id, ours.id.toString());
        // The query returns times as text, so the archive's number is put through the kit's own
        // formatter first. This checks the instant that was read, not the format itself.
        EXPECT_EQ(theirs.startedAt, mcpkit::formatArchiveInstant(ours.startedAt));
        EXPECT_EQ(theirs.endedAt, mcpkit::formatArchiveInstant(ours.endedAt));
        EXPECT_EQ(theirs.localDateKey, ours.localDateKey);
        EXPECT_EQ(theirs.timeZoneIdentifier, ours.timeZoneIdentifier);
        EXPECT_EQ(theirs.applicationName, ours.applicationName);
        EXPECT_EQ(theirs.bundleIdentifier, ours.bundleIdentifier);
        EXPECT_EQ(theirs.source, core::rawValue(ours.source));
        EXPECT_EQ(theirs.text, ours.originalTranscript);
    }

    // And it lists the same applications.
    const auto applications = history.listApplications();
    // Five records but three applications: the three Notes records, spread over two days, count as
    // one.
    EXPECT_EQ(applications.applications.size(), 3u);

    // After deleting a record through the archive, the kit no longer returns it.
    store.deleteRecord(written[1].id);
    const auto after = history.query(query);
    EXPECT_EQ(after.records.size(), written.size() - 1);
    for (const auto& record : after.records) {
        EXPECT_NE(record.id, written[1].id.toString());
    }
}

// An archive that the user moved by a symbolic link: the window (the archive store) and the
// agents (the kit's history store) follow the same private-folder rule, so they always see the
// same records, and a link the rule refuses is refused by both.
class LinkedArchive {
  public:
    LinkedArchive() : store_(root(), HistoryFileSystem::real(), trash_.operation(), logger_) {}

    fs::path root() const { return folder_.path() / "Farvox" / "Transcripts" / "v1"; }
    fs::path elsewhere() const { return folder_.path() / "elsewhere"; }
    TranscriptArchiveStore& store() { return store_; }

    // Only builds the record; the caller appends it. The date key is fixed whatever endedAt is, so
    // all records of one application land in the same day file.
    TranscriptRecord record(const char* bundle, const char* name, double endedAt) const {
        TranscriptRecord record;
        record.id = core::Uuid::random();
        record.sessionID = core::Uuid::random();
        record.startedAt = endedAt - 2;
        record.endedAt = endedAt;
        record.localDateKey = "2025-03-07";
        record.timeZoneIdentifier = "Europe/Berlin";
        record.applicationKey = makeApplicationKey(bundle, name);
        record.applicationName = name;
        record.bundleIdentifier = bundle;
        record.source = UsageEventSource::bluetoothRemote;
        record.originalTranscript = std::string("said in ") + name;
        return record;
    }

    // The ids the archive store loads, in its order (newest first).
    std::vector<std::string> windowIds() {
        std::vector<std::string> ids;
        for (const auto& record : store_.loadAll()) {
            ids.push_back(record.id.toString());
        }
        return ids;
    }
    // The ids the agents' query returns, newest first, and the day files it left out.
    std::pair<std::vector<std::string>, std::int64_t> agentIds() const {
        // A new history store for each call, so no state of an earlier instance can hide a change
        // made to the folders in between.
        core::ManualScheduler clock;
        mcpkit::ParlivoMCPHistoryStore history(root(), clock);
        mcpkit::ParlivoMCPTranscriptQuery query;
        query.limit = 500;
        const auto page = history.query(query);
        std::vector<std::string> ids;
        for (const auto& record : page.records) {
            ids.push_back(record.id);
        }
        return {ids, page.skippedFileCount};
    }

  private:
    // The order of these members matters: store_ is constructed last, from root(), which reads
    // folder_, and from trash_ and logger_. It is also destroyed first, before the folder is.
    testsupport::ScratchFolder folder_;
    core::MemoryLogger logger_;
    testing::TrashRecorder trash_;
    TranscriptArchiveStore store_;
};

// For each case, builds an archive with a link in it, writes two records while the target still
// has its original mode and owner, then applies the mode and owner under test and compares what
// both readers do.
TEST(AgentAccessCrossCheck, LinkedRootsAndApplicationFoldersFollowOneRuleInTheWindowAndForAgents) {
    enum class Linked { root, applicationFolder };
    struct Case {
        const char* what;
        Linked linked;
        mode_t mode;        // of the folder the link leads to, once the records are written
        bool foreignOwner;  // that folder handed to another user (needs root)
        // Whether both readers are expected to follow the link.
        bool accepted;
    };
    // Read access for others does not matter, write access does: 0755 is accepted, while 0757
    // (others may write) and 0770 (the group may write) are refused. Another owner is refused even
    // with 0700.
    const Case cases[] = {
        {"root linked to the user's folder", Linked::root, 0700, false, true},
        {"root linked to a folder all may read", Linked::root, 0755, false, true},
        {"application folder linked to the user's folder", Linked::applicationFolder, 0700, false,
         true},
        {"root linked to a folder others may write", Linked::root, 0757, false, false},
        {"root linked to a folder the group may write", Linked::root, 0770, false, false},
        {"root linked to another user's folder", Linked::root, 0700, true, false},
        {"application folder linked to a folder others may write", Linked::applicationFolder, 0757,
         false, false},
        {"application folder linked to another user's folder", Linked::applicationFolder, 0700,
         true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.foreignOwner && ::geteuid() != 0) {
            continue;  // only root can hand a folder to another user
        }
        LinkedArchive archive;
        const auto notes = archive.record("com.example.Notes", "Notes", 763000100);
        const auto mail = archive.record("org.example.Mail", "Mail", 763000200);
        const fs::path target = archive.elsewhere() / "moved";
        fs::create_directories(target);
        // Only the parent is created, because the link itself takes the place of the root folder.
        fs::create_directories(archive.root().parent_path());
        if (c.linked == Linked::root) {
            fs::create_directory_symlink(target, archive.root());
        } else {
            // Here the root is a real folder and the link stands where the Notes folder would be.
            // Mail keeps an ordinary folder and shows whether the rest of the archive stays
            // readable.
            fs::create_directories(archive.root());
            fs::create_directory_symlink(target, archive.root() / notes.applicationKey);
        }
        // Both appends come before the chmod and chown below, since a refused folder would not
        // take them.
        archive.store().append(notes);
        archive.store().append(mail);
        // With a linked root the target holds the application folders; with a linked application
        // folder the target is the Notes folder itself.
        const fs::path notesDayFile = c.linked == Linked::root
                                          ? target / notes.applicationKey / "2025-03-07.json"
                                          : target / "2025-03-07.json";
        // Proves the setup: if the records had gone anywhere else, the checks below would say
        // nothing about links.
        ASSERT_TRUE(fs::is_regular_file(notesDayFile)) << "written where the link leads";
        const std::string notesBefore = testsupport::readFile(notesDayFile);

        ::chmod(target.c_str(), c.mode);
        if (c.foreignOwner) {
            ASSERT_EQ(::chown(target.c_str(), 65534, 65534), 0);
        }
        // Newest first: Mail ends at 763000200, Notes at 763000100.
        const std::vector<std::string> both = {mail.id.toString(), notes.id.toString()};
        if (c.accepted) {
            EXPECT_EQ(archive.windowIds(), both);
            EXPECT_EQ(archive.agentIds(), std::make_pair(both, std::int64_t{0}));
        } else if (c.linked == Linked::root) {
            // A refused root fails the whole read instead of giving an empty list, which would
            // look like an archive without records.
            EXPECT_THROW(archive.windowIds(), core::FileError);
            // Caught by hand rather than with EXPECT_THROW, so that the kind of the error can be
            // checked too.
            try {
                archive.agentIds();
                ADD_FAILURE() << "the agents read a refused root";
            } catch (const mcpkit::ParlivoMCPStorageError& error) {
                EXPECT_EQ(error.kind(),
                          mcpkit::ParlivoMCPStorageError::Kind::invalidTranscriptRoot);
            }
        } else {
            // The refused application folder is left out by both; the rest is read as ever.
            const std::vector<std::string> mailOnly = {mail.id.toString()};
            EXPECT_EQ(archive.windowIds(), mailOnly);
            // The skipped count stays 0 because it counts day files, and a refused folder is not
            // reported as one.
            EXPECT_EQ(archive.agentIds(), std::make_pair(mailOnly, std::int64_t{0}));
        }
        if (!c.accepted) {
            // Nothing is written through a refused link either.
            EXPECT_ANY_THROW(
                archive.store().append(archive.record("com.example.Notes", "Notes", 763000300)));
            // Compares the bytes with the copy taken before the mode changed, so a partial write
            // would show as well.
            EXPECT_EQ(testsupport::readFile(notesDayFile), notesBefore);
            // The mode must also be as the case set it: the archive may not tighten the
            // permissions of a folder behind a refused link.
            EXPECT_EQ((fs::status(target).permissions() & fs::perms::all),
                      static_cast<fs::perms>(c.mode));
        }
        if (c.foreignOwner) {
            ::chown(target.c_str(), ::geteuid(), ::getegid());  // so that it can be cleaned up
        }
        ::chmod(target.c_str(), 0700);
    }
}

// Here the folders are ordinary and only one day file is a link, to a file with valid content.
// What is refused is therefore the link, not the data.
TEST(AgentAccessCrossCheck, ADayFileThatIsALinkIsRefusedInTheWindowAndForAgents) {
    LinkedArchive archive;
    const auto notes = archive.record("com.example.Notes", "Notes", 763000100);
    const auto mail = archive.record("org.example.Mail", "Mail", 763000200);
    archive.store().append(notes);
    archive.store().append(mail);

    // The Notes day file moved elsewhere, a link left in its place.
    const fs::path dayFile = archive.store().dayFilePath(notes.applicationKey, "2025-03-07");
    fs::create_directories(archive.elsewhere());
    const fs::path moved = archive.elsewhere() / "2025-03-07.json";
    // The move keeps the bytes that the archive wrote, and the path must be free before the link
    // can be created there.
    fs::rename(dayFile, moved);
    fs::create_symlink(moved, dayFile);
    const std::string before = testsupport::readFile(moved);

    const std::vector<std::string> mailOnly = {mail.id.toString()};
    EXPECT_EQ(archive.windowIds(), mailOnly);
    // Unlike a refused application folder, a refused day file is counted, hence one skipped file.
    EXPECT_EQ(archive.agentIds(), std::make_pair(mailOnly, std::int64_t{1}));

    EXPECT_THROW(archive.store().append(archive.record("com.example.Notes", "Notes", 763000300)),
                 core::FileError);
    // Unlike append, the deletion is expected to return without throwing. It must neither replace
    // the link nor change the file it leads to, which the next two checks confirm.
    archive.store().deleteRecord(notes.id);
    EXPECT_TRUE(fs::is_symlink(dayFile));
    EXPECT_EQ(testsupport::readFile(moved), before);
}

}  // namespace
}  // namespace farvox::history
