#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <ctime>
#include <functional>
#include <limits>
#include <random>
#include <thread>

#include "ParlivoMCPKit/ParlivoMCPTranscriptCacheFileCopy.h"
#include "ParlivoMCPKit/ParlivoMCPTranscriptHistoryStore.h"
#include "ParlivoMCPKit/ParlivoMCPTranscriptSummaryCache.h"
#include "ParlivoMCPKit/tests/TranscriptFixtures.h"
#include "platform/core/ManualScheduler.h"
#include "platform/core/PrivateFiles.h"

namespace farvox::mcpkit {
namespace {

using testing::dayFileJson;
using testing::json;
using testing::k2025;
using testing::recordJson;
using testing::writeDayFile;
using testsupport::ScratchFolder;

class SummaryCacheTest : public ::testing::Test {
  protected:
    ScratchFolder scratch;
    std::filesystem::path root = scratch / "Transcripts";
    std::filesystem::path cache = scratch / "cache/Farvox/MCP/transcript-summaries";
    core::ManualScheduler clock;

    void writeDay(const std::string& app, int day, int records, int firstSerial,
                  const std::string& bundle = "com.example.Notes") {
        char key[16];
        std::snprintf(key, sizeof key, "2025-01-%02d", day);
        std::vector<json> list;
        for (int i = 0; i < records; ++i) {
            list.push_back(recordJson(app, key, k2025 + day * 86400 + i * 60, firstSerial + i,
                                      bundle, app + " name"));
        }
        writeDayFile(root, app, key, dayFileJson(app, key, list, bundle));
    }

    void writeArchive() {
        for (int day = 1; day <= 9; ++day) {
            writeDay("notes", day, 30, day * 100);
            writeDay("mail", day, 20, 5000 + day * 100, "com.example.Mail");
        }
        testsupport::writeFile(root / "mail/2025-01-10.json", "{ broken");
    }

    // What a process that keeps nothing answers.
    std::pair<ParlivoMCPApplicationPage, ParlivoMCPTranscriptPage> plainAnswers() {
        const ParlivoMCPHistoryStore plain(root, clock);
        ParlivoMCPTranscriptQuery query;
        query.limit = 45;
        return {plain.listApplications(), plain.query(query)};
    }

    // A new process with the cache: its answers and how many day files it read.
    std::pair<std::pair<ParlivoMCPApplicationPage, ParlivoMCPTranscriptPage>, std::size_t>
    cachedAnswers() {
        const ParlivoMCPHistoryStore store(root, clock, cache);
        ParlivoMCPTranscriptQuery query;
        query.limit = 45;
        auto apps = store.listApplications();
        const std::size_t parsed = store.reader().lastParsedFileCount();
        return {{std::move(apps), store.query(query)}, parsed};
    }

    // A new process with the cache that is asked for a page first and for the applications
    // next: its answers, how many day files each call asked for their status, and how many the
    // page read.
    struct PageFirst {
        ParlivoMCPTranscriptPage page;
        std::size_t pageAsked = 0;
        std::size_t pageParsed = 0;
        ParlivoMCPApplicationPage applications;
        std::size_t applicationsAsked = 0;
    };
    PageFirst pageFirstAnswers() {
        const ParlivoMCPHistoryStore store(root, clock, cache);
        ParlivoMCPTranscriptQuery query;
        query.limit = 45;
        PageFirst answers;
        answers.page = store.query(query);
        answers.pageAsked = store.reader().lastAskedFileCount();
        answers.pageParsed = store.reader().lastParsedFileCount();
        answers.applications = store.listApplications();
        answers.applicationsAsked = store.reader().lastAskedFileCount();
        return answers;
    }

    // Every page of the newest-first history, `limit` at a time.
    static std::vector<ParlivoMCPTranscriptPage> allPages(const ParlivoMCPHistoryStore& store,
                                                          std::int64_t limit) {
        std::vector<ParlivoMCPTranscriptPage> pages;
        ParlivoMCPTranscriptQuery query;
        query.limit = limit;
        do {
            pages.push_back(store.query(query));
            query.cursor = pages.back().nextCursor;
        } while (query.cursor && pages.size() < 100);
        return pages;
    }

    // The folder's modification time an hour back, as if it had not changed since.
    static void settle(const std::filesystem::path& folder) {
        timespec times[2] = {{0, UTIME_OMIT}, {0, 0}};
        ::clock_gettime(CLOCK_REALTIME, &times[1]);
        times[1].tv_sec -= 3600;
        ASSERT_EQ(::utimensat(AT_FDCWD, folder.c_str(), times, 0), 0);
    }

    // A process that lists the applications, and so leaves every day file in the cache.
    void recordCache() { ParlivoMCPHistoryStore(root, clock, cache).listApplications(); }

    // The archive written anew, settled, and its cache recorded by a server that has ended.
    void freshArchiveWithCache() {
        std::filesystem::remove_all(root);
        std::filesystem::remove_all(cache.parent_path());
        writeArchive();
        settle(root / "notes");
        settle(root / "mail");
        recordCache();
    }

    TranscriptDayFileIdentity folderIdentityInCache(const std::string& folder) {
        const auto list = decodeTranscriptSummaryCache(testsupport::readFile(cache), root);
        EXPECT_TRUE(list);
        if (!list) {
            return {};
        }
        const auto at = std::find(list->folders.begin(), list->folders.end(), folder);
        return at == list->folders.end()
                   ? TranscriptDayFileIdentity{}
                   : list->folderIdentity(static_cast<std::size_t>(at - list->folders.begin()));
    }

    std::size_t dayFileNamesIn(const std::string& folder) {
        const auto names = testsupport::namesIn(root / folder);
        return static_cast<std::size_t>(
            std::count_if(names.begin(), names.end(),
                          [](const auto& name) { return isTranscriptDayFileName(name); }));
    }
};

TEST_F(SummaryCacheTest, ANewProcessReadsOnlyTheDayFilesOfItsPage) {
    writeArchive();
    const auto expected = plainAnswers();
    const auto first = cachedAnswers();
    EXPECT_EQ(first.first, expected);
    EXPECT_EQ(first.second, 19u);

    const auto second = cachedAnswers();
    EXPECT_EQ(second.first, expected);
    EXPECT_EQ(second.second, 0u);

    // A private file in private folders, with names and counts but no transcript text.
    struct stat status {};
    ASSERT_EQ(::stat(cache.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(cache.parent_path().c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat(cache.parent_path().parent_path().c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u);
    const std::string bytes = testsupport::readFile(cache);
    EXPECT_NE(bytes.find("notes name"), std::string::npos);
    EXPECT_EQ(bytes.find("text 1"), std::string::npos);
}

TEST_F(SummaryCacheTest, FilesAddedChangedOrRemovedSinceAreSeen) {
    writeArchive();
    cachedAnswers();
    writeDay("notes", 3, 5, 9000);                                       // replaced
    std::filesystem::remove(root / "mail/2025-01-09.json");              // removed
    writeDay("calendar", 12, 4, 9500, "com.example.Calendar");           // added
    testsupport::writeFile(root / "mail/2025-01-10.json", "{ broken!");  // changed in place
    const auto expected = plainAnswers();
    const auto after = cachedAnswers();
    EXPECT_EQ(after.first, expected);
    EXPECT_EQ(after.second, 3u);
    EXPECT_EQ(cachedAnswers().second, 0u);
}

// A folder that has not changed for a while is kept in the cache with its names, and a new
// process that finds it as it was takes the names from there instead of listing it again. Any
// change of its names changes the folder; a change inside a file shows in the file's status.
TEST_F(SummaryCacheTest, AFolderFoundAsItWasKeepsItsNamesAndEveryChangeInItIsSeen) {
    auto backdate = [](const std::filesystem::path& folder) {
        timespec times[2] = {{0, UTIME_OMIT}, {0, 0}};
        ::clock_gettime(CLOCK_REALTIME, &times[1]);
        times[1].tv_sec -= 3600;
        ASSERT_EQ(::utimensat(AT_FDCWD, folder.c_str(), times, 0), 0);
    };
    auto notesIdentity = [&] {
        const auto list = decodeTranscriptSummaryCache(testsupport::readFile(cache), root);
        EXPECT_TRUE(list);
        const auto at = std::find(list->folders.begin(), list->folders.end(), "notes");
        EXPECT_NE(at, list->folders.end());
        return list->folderIdentity(static_cast<std::size_t>(at - list->folders.begin()));
    };
    writeArchive();
    // Just changed: listed every time until it has settled.
    cachedAnswers();
    EXPECT_EQ(notesIdentity(), TranscriptDayFileIdentity{});

    const std::vector<std::pair<std::string, std::function<void()>>> changes = {
        {"added", [&] { writeDay("notes", 20, 3, 7000); }},
        {"removed", [&] { std::filesystem::remove(root / "notes/2025-01-02.json"); }},
        {"renamed away",
         [&] { std::filesystem::rename(root / "notes/2025-01-04.json", root / "notes/old.txt"); }},
        {"replaced", [&] { writeDay("notes", 5, 2, 7100); }},
        {"changed in place",
         [&] { testsupport::writeFile(root / "notes/2025-01-06.json", "{ now broken"); }},
        {"a folder with a day file's name",
         [&] { std::filesystem::create_directory(root / "notes/2025-01-25.json"); }},
    };
    for (const auto& [name, change] : changes) {
        backdate(root / "notes");
        backdate(root / "mail");
        cachedAnswers();
        EXPECT_NE(notesIdentity(), TranscriptDayFileIdentity{}) << name;
        change();
        const auto expected = plainAnswers();
        EXPECT_EQ(cachedAnswers().first, expected) << name;
        EXPECT_EQ(cachedAnswers().first, expected) << name;
    }
    // A day file that is not kept (here a folder) has the folder listed every time.
    backdate(root / "notes");
    const auto expected = plainAnswers();
    EXPECT_EQ(cachedAnswers().first, expected);
    EXPECT_EQ(notesIdentity(), TranscriptDayFileIdentity{});
}

// A new process's page reads the day files it needs. Of a folder found as the process before
// left it in the cache it asks no day file for its status: their summaries, and which of them
// count as skipped, come from the cache. The listing still asks every day file.
TEST_F(SummaryCacheTest, ANewProcessPageAsksNoDayFileOfAFolderFoundAsRecorded) {
    writeArchive();
    settle(root / "notes");
    settle(root / "mail");
    recordCache();
    ASSERT_NE(folderIdentityInCache("notes"), TranscriptDayFileIdentity{});
    ASSERT_NE(folderIdentityInCache("mail"), TranscriptDayFileIdentity{});
    const auto expected = plainAnswers();

    const auto answers = pageFirstAnswers();
    EXPECT_EQ(answers.page, expected.second);
    EXPECT_EQ(answers.page.skippedFileCount, 1);
    EXPECT_EQ(answers.pageAsked, 0u);
    EXPECT_EQ(answers.pageParsed, 2u);
    EXPECT_EQ(answers.applications, expected.first);
    EXPECT_EQ(answers.applicationsAsked, 19u);

    // Pages that reach back through the older days to the first.
    const ParlivoMCPHistoryStore plain(root, clock);
    for (const std::int64_t limit : {7, 45, 70, 500}) {
        const ParlivoMCPHistoryStore store(root, clock, cache);
        ParlivoMCPTranscriptQuery query;
        query.limit = limit;
        store.query(query);
        EXPECT_EQ(store.reader().lastAskedFileCount(), 0u) << limit;
        EXPECT_EQ(allPages(store, limit), allPages(plain, limit)) << limit;
    }
}

// Whatever changed since the process before, a new process's first page and its listing are
// those of a plain read. A folder the archive changed (a day file added, replaced, removed or
// renamed), or whose status changed otherwise, has its day files asked; every folder has when
// the page finds one of its own day files rewritten in place, which leaves the folder as it was.
TEST_F(SummaryCacheTest, ANewProcessPageSeesWhatChangedSinceTheCacheWasWritten) {
    struct Change {
        std::string name;
        std::string asked;  // the folder whose day files the page asks; empty for every folder
        std::function<void()> make;
    };
    const std::vector<Change> changes = {
        {"a newer day added", "notes", [&] { writeDay("notes", 20, 3, 7000); }},
        {"an old day replaced by one with the newest record", "notes",
         [&] {
             writeDayFile(root, "notes", "2025-01-02",
                          dayFileJson("notes", "2025-01-02",
                                      {recordJson("notes", "2025-01-02", k2025 + 30 * 86400, 7100,
                                                  "com.example.Notes", "notes name")}));
         }},
        {"the broken day removed", "mail",
         [&] { std::filesystem::remove(root / "mail/2025-01-10.json"); }},
        {"an old broken day added", "mail",
         [&] { testsupport::writeFile(root / "mail/2024-12-01.json", "{ broken"); }},
        {"an old day renamed away", "notes",
         [&] { std::filesystem::rename(root / "notes/2025-01-04.json", root / "notes/old.txt"); }},
        {"the folder's mode set, and an old day rewritten in place", "notes",
         [&] {
             ASSERT_EQ(::chmod((root / "notes").c_str(), 0700), 0);
             testsupport::writeFile(root / "notes/2025-01-03.json", "{ broken");
         }},
        {"the page's newest day rewritten in place", "",
         [&] { testsupport::writeFile(root / "notes/2025-01-20.json", "{ broken"); }},
        {"a folder with a day file's name", "notes",
         [&] { std::filesystem::create_directory(root / "notes/2025-01-25.json"); }},
    };
    writeArchive();
    for (const auto& change : changes) {
        settle(root / "notes");
        settle(root / "mail");
        recordCache();
        ASSERT_NE(folderIdentityInCache("notes"), TranscriptDayFileIdentity{}) << change.name;
        ASSERT_NE(folderIdentityInCache("mail"), TranscriptDayFileIdentity{}) << change.name;
        const auto before = plainAnswers();
        change.make();
        const auto expected = plainAnswers();
        ASSERT_NE(expected, before) << change.name;

        const auto answers = pageFirstAnswers();
        EXPECT_EQ(answers.page, expected.second) << change.name;
        EXPECT_EQ(answers.applications, expected.first) << change.name;
        EXPECT_EQ(answers.pageAsked, change.asked.empty()
                                         ? dayFileNamesIn("notes") + dayFileNamesIn("mail")
                                         : dayFileNamesIn(change.asked))
            << change.name;
    }
}

// A folder vouches for its day files only once it has settled, by the file system's clock and by
// the reader's: a change within the tick of its last one would leave its times as they are. Until
// then a new process's page asks each of its day files.
TEST_F(SummaryCacheTest, AFolderVouchesForItsDayFilesOnlyOnceItHasSettled) {
    writeArchive();
    // Just changed by the file system's clock.
    recordCache();
    EXPECT_EQ(folderIdentityInCache("notes"), TranscriptDayFileIdentity{});
    EXPECT_EQ(pageFirstAnswers().pageAsked, 19u);

    // Settled by the file system's clock, but their status changed after their day files', up to
    // the reader's cutoff.
    settle(root / "notes");
    settle(root / "mail");
    auto changedAt = [](const std::filesystem::path& path) {
        struct stat status {};
        EXPECT_EQ(::stat(path.c_str(), &status), 0);
        return static_cast<std::int64_t>(status.st_ctim.tv_sec) * 1'000'000'000 +
               status.st_ctim.tv_nsec;
    };
    std::int64_t lastDayFileChange = 0;
    for (const std::string folder : {"notes", "mail"}) {
        for (const auto& entry : std::filesystem::directory_iterator(root / folder)) {
            lastDayFileChange = std::max(lastDayFileChange, changedAt(entry.path()));
        }
    }
    // The file system's clock moves in ticks: the folders' status is set until a tick has passed.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds{5};
    while ((changedAt(root / "notes") <= lastDayFileChange ||
            changedAt(root / "mail") <= lastDayFileChange) &&
           std::chrono::steady_clock::now() < deadline) {
        ASSERT_EQ(::chmod((root / "notes").c_str(), 0700), 0);
        ASSERT_EQ(::chmod((root / "mail").c_str(), 0700), 0);
    }
    const std::int64_t notesChange = changedAt(root / "notes");
    const std::int64_t mailChange = changedAt(root / "mail");
    ASSERT_GT(std::min(notesChange, mailChange), lastDayFileChange);
    auto setCutoff = [&](std::int64_t nanoseconds) {
        clock.setWallTime(core::WallTime(std::chrono::duration_cast<core::WallTime::duration>(
                              std::chrono::nanoseconds(nanoseconds))) +
                          ParlivoMCPTranscriptDayFileReader::kDefaultRecentWindow);
    };
    setCutoff(std::min(notesChange, mailChange));
    recordCache();
    EXPECT_EQ(folderIdentityInCache("notes"), TranscriptDayFileIdentity{});
    EXPECT_EQ(folderIdentityInCache("mail"), TranscriptDayFileIdentity{});
    EXPECT_EQ(pageFirstAnswers().pageAsked, 19u);

    setCutoff(std::max(notesChange, mailChange) + 1);
    recordCache();
    EXPECT_NE(folderIdentityInCache("notes"), TranscriptDayFileIdentity{});
    EXPECT_NE(folderIdentityInCache("mail"), TranscriptDayFileIdentity{});
    const auto answers = pageFirstAnswers();
    EXPECT_EQ(answers.pageAsked, 0u);
    EXPECT_EQ(answers.page, plainAnswers().second);
}

// A running process answers its next page from its last scan while nothing changed. The folders
// are watched from just after a page's scan, so any later change, in place too, is seen; a folder
// that changed just before has the next call scan again (a change in the same tick would not show).
TEST_F(SummaryCacheTest, ARunningProcessSeesEveryChangeAfterItsPage) {
    // Written after the reader's now, so changed just now whatever the machine's pace.
    const core::WallTime later = clock.now();
    clock.setWallTime(std::chrono::system_clock::now());
    writeArchive();
    ParlivoMCPTranscriptQuery query;
    query.limit = 45;
    {
        const ParlivoMCPHistoryStore store(root, clock, cache);
        store.query(query);
        store.query(query);
        EXPECT_EQ(store.reader().lastAskedFileCount(), 19u);
    }
    clock.setWallTime(later);
    settle(root / "notes");
    settle(root / "mail");
    recordCache();
    const ParlivoMCPHistoryStore store(root, clock, cache);
    EXPECT_EQ(store.query(query), plainAnswers().second);
    EXPECT_EQ(store.reader().lastAskedFileCount(), 0u);
    EXPECT_EQ(store.query(query), plainAnswers().second);
    EXPECT_EQ(store.reader().lastAskedFileCount(), 0u);
    EXPECT_EQ(store.reader().lastParsedFileCount(), 0u);

    testsupport::writeFile(root / "notes/2025-01-03.json", "{ broken");
    const auto expected = plainAnswers();
    EXPECT_EQ(store.query(query), expected.second);
    EXPECT_EQ(store.listApplications(), expected.first);
}

TEST_F(SummaryCacheTest, ADamagedOrForeignCacheIsIgnoredAndReplaced) {
    writeArchive();
    const auto expected = plainAnswers();
    cachedAnswers();
    const std::string good = testsupport::readFile(cache);
    std::string flipped = good;
    flipped[good.size() / 2] = static_cast<char>(flipped[good.size() / 2] ^ 0x20);
    const auto decodedGood = decodeTranscriptSummaryCache(good, root);
    ASSERT_TRUE(decodedGood);
    // Just before the entries: the end of the index.
    const auto entriesAt = static_cast<std::size_t>(
        reinterpret_cast<const char*>(decodedGood->files.front()) - good.data());
    std::string indexFlipped = good;
    indexFlipped[entriesAt - 20] = static_cast<char>(indexFlipped[entriesAt - 20] ^ 0x01);
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"flipped", flipped},
        {"flipped in the index", indexFlipped},
        {"truncated", good.substr(0, good.size() - 9)},
        {"empty", ""},
        {"another format", "{\"files\":[]}"},
        {"another root", encodeTranscriptSummaryCache(scratch / "elsewhere", *decodedGood)},
    };
    for (const auto& [name, bytes] : cases) {
        EXPECT_FALSE(decodeTranscriptSummaryCache(bytes, root)) << name;
        testsupport::writeFile(cache, bytes);
        const auto answers = cachedAnswers();
        EXPECT_EQ(answers.first, expected) << name;
        EXPECT_EQ(answers.second, 19u) << name;
        EXPECT_TRUE(decodeTranscriptSummaryCache(testsupport::readFile(cache), root)) << name;
    }
}

// An entry of the cache is checked where it is first used. A page that meets a damaged one (here
// its newest day's) drops the cache and reads the day files; one that never meets it answers from
// the rest, and the listing, which meets every entry, drops the cache then. Either way the
// answers are those of a plain read and the cache is written anew.
TEST_F(SummaryCacheTest, ADamagedEntryIsFoundWhereItIsFirstUsed) {
    writeArchive();
    settle(root / "notes");
    settle(root / "mail");
    recordCache();
    const std::string good = testsupport::readFile(cache);
    const auto decoded = decodeTranscriptSummaryCache(good, root);
    ASSERT_TRUE(decoded);
    const auto expected = plainAnswers();
    struct Case {
        std::string day;
        bool pageMeetsIt;
    };
    for (const auto& [day, pageMeetsIt] :
         {Case{"2025-01-09.json", true}, Case{"2025-01-02.json", false}}) {
        const auto notes = static_cast<std::size_t>(
            std::find(decoded->folders.begin(), decoded->folders.end(), "notes") -
            decoded->folders.begin());
        const auto entry = std::find_if(
            decoded->files.begin() + static_cast<std::ptrdiff_t>(decoded->folderBegin(notes)),
            decoded->files.begin() + decoded->folderEnds[notes],
            [&](const TranscriptDayFileEntry* e) { return e->name() == day; });
        ASSERT_NE(entry, decoded->files.end()) << day;
        const std::size_t latestAt =
            static_cast<std::size_t>(reinterpret_cast<const char*>(*entry) - good.data()) +
            offsetof(TranscriptDayFileEntry, latestEndedAt) + 6;
        std::string damaged = good;
        damaged[latestAt] = static_cast<char>(damaged[latestAt] ^ 0x40);
        testsupport::writeFile(cache, damaged);

        const auto answers = pageFirstAnswers();
        EXPECT_EQ(answers.page, expected.second) << day;
        if (pageMeetsIt) {
            EXPECT_GE(answers.pageParsed, 19u) << day;
        } else {
            EXPECT_EQ(answers.pageParsed, 2u) << day;
        }
        EXPECT_EQ(answers.applications, expected.first) << day;
        EXPECT_TRUE(decodeTranscriptSummaryCache(testsupport::readFile(cache), root)) << day;
    }
}

// A group finds its names record by an offset from itself, read from the file: any offset that
// does not lead back to a names record refuses the cache, the extremes included.
TEST_F(SummaryCacheTest, AGroupWhoseNamesOffsetLeadsAnywhereButToANamesRecordIsRefused) {
    writeArchive();
    cachedAnswers();
    const std::string good = testsupport::readFile(cache);
    const auto decoded = decodeTranscriptSummaryCache(good, root);
    ASSERT_TRUE(decoded);
    const TranscriptDayFileEntry* entry = decoded->files.front();
    const std::size_t entryAt =
        static_cast<std::size_t>(reinterpret_cast<const char*>(entry) - good.data());
    const std::size_t entrySize =
        sizeof(TranscriptDayFileEntry) + entry->groupCount * sizeof(TranscriptDayFileGroup);
    const auto* group = entry->groups();
    const std::size_t groupAt =
        static_cast<std::size_t>(reinterpret_cast<const char*>(group) - good.data());
    const std::int64_t at = static_cast<std::int64_t>(groupAt);
    ASSERT_LT(group->namesOffset, 0);

    // The entry sealed again with its own checksum (over what follows it), so that only the
    // offset can refuse it.
    auto withOffset = [&](std::int64_t offset) {
        std::string bytes = good;
        std::memcpy(bytes.data() + groupAt + offsetof(TranscriptDayFileGroup, namesOffset), &offset,
                    sizeof offset);
        const std::uint64_t checksum = transcriptSummaryCacheChecksum(
            std::string_view(bytes).substr(entryAt + sizeof checksum, entrySize - sizeof checksum));
        std::memcpy(bytes.data() + entryAt, &checksum, sizeof checksum);
        return bytes;
    };
    EXPECT_TRUE(decodeTranscriptSummaryCache(withOffset(group->namesOffset), root));
    for (const std::int64_t offset :
         {std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::min(),
          std::numeric_limits<std::int64_t>::min() + 1, std::int64_t{0}, std::int64_t{8},
          static_cast<std::int64_t>(good.size()), -at, -at - 8, group->namesOffset + 8}) {
        EXPECT_FALSE(decodeTranscriptSummaryCache(withOffset(offset), root)) << offset;
    }
}

TEST_F(SummaryCacheTest, ADayFileReplacedWhileReadIsNeverHalfRead) {
    // Two versions of the newest day file, each consistent in itself; a writer swaps them as the
    // archive does (whole files) while queries run.
    writeArchive();
    writeDay("notes", 20, 40, 20000);
    const auto before = plainAnswers();
    writeDay("notes", 20, 10, 30000);
    const auto after = plainAnswers();
    ASSERT_NE(before.second, after.second);

    const ParlivoMCPHistoryStore store(root, clock, cache);
    std::atomic<bool> writing{true};
    std::thread writer([&] {
        for (int i = 0; i < 150; ++i) {
            writeDay("notes", 20, i % 2 ? 40 : 10, i % 2 ? 20000 : 30000);
        }
        writing = false;
    });
    int mismatches = 0;
    int answers = 0;
    ParlivoMCPTranscriptQuery query;
    query.limit = 45;
    while (writing || answers < 20) {
        const auto page = store.query(query);
        const auto apps = store.listApplications();
        mismatches += (page != before.second && page != after.second) ? 1 : 0;
        mismatches += (apps != before.first && apps != after.first) ? 1 : 0;
        ++answers;
    }
    writer.join();
    EXPECT_EQ(mismatches, 0) << "of " << answers;
}

// Another program changes the cache file in place while a server runs (a backup restored over it,
// a cleaner truncating it): the server answers from what it read before, never from the bytes now
// there, and the next process ignores the damaged file and writes it anew.
TEST_F(SummaryCacheTest, ACacheFileChangedInPlaceUnderARunningServerIsNotTrusted) {
    struct Damage {
        std::string name;
        std::function<void(int fd, std::size_t size)> make;
    };
    auto overwrite = [](int fd, std::size_t at, const std::string& bytes) {
        ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(at)),
                  static_cast<ssize_t>(bytes.size()));
    };
    auto randomBytes = [](std::size_t count) {
        std::mt19937 random(20251218);
        std::string bytes(count, '\0');
        for (char& byte : bytes) {
            byte = static_cast<char>(random());
        }
        return bytes;
    };
    const std::vector<Damage> damages = {
        {"truncated to nothing", [](int fd, std::size_t) { ASSERT_EQ(::ftruncate(fd, 0), 0); }},
        {"truncated to half",
         [](int fd, std::size_t size) {
             ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(size / 2)), 0);
         }},
        {"zeroed at the same size",
         [&](int fd, std::size_t size) { overwrite(fd, 0, std::string(size, '\0')); }},
        {"200 random bytes in the middle",
         [&](int fd, std::size_t size) { overwrite(fd, size / 2 - 100, randomBytes(200)); }},
        {"random bytes over the entries of the newest days",
         [&](int fd, std::size_t size) { overwrite(fd, size - 2000, randomBytes(2000)); }},
    };
    ParlivoMCPTranscriptQuery query;
    query.limit = 45;
    for (const auto& damage : damages) {
        freshArchiveWithCache();
        ASSERT_NE(folderIdentityInCache("notes"), TranscriptDayFileIdentity{}) << damage.name;
        const auto expected = plainAnswers();
        const ParlivoMCPHistoryStore plain(root, clock);
        {
            const ParlivoMCPHistoryStore store(root, clock, cache);
            EXPECT_EQ(store.query(query), expected.second) << damage.name;
            EXPECT_EQ(store.reader().lastAskedFileCount(), 0u) << damage.name;

            const std::size_t size = std::filesystem::file_size(cache);
            const core::UniqueFd fd(::open(cache.c_str(), O_WRONLY | O_CLOEXEC));
            ASSERT_GE(fd.get(), 0);
            damage.make(fd.get(), size);

            EXPECT_EQ(store.listApplications(), expected.first) << damage.name;
            EXPECT_EQ(allPages(store, 7), allPages(plain, 7)) << damage.name;
            EXPECT_EQ(store.query(query), expected.second) << damage.name;
        }
        const auto answers = cachedAnswers();
        EXPECT_EQ(answers.first, expected) << damage.name;
        EXPECT_TRUE(decodeTranscriptSummaryCache(testsupport::readFile(cache), root))
            << damage.name;
    }
}

// A day file rewritten in place by another program (a backup restored with cp: the same file,
// its modification time kept, its folder untouched) where the cache vouches for the folder. A
// server that found the folder as the cache recorded it and answered from there sees the change
// by its next answer, whether the file changed before its first answer or after it; and the
// cache is put right for the next process, also by a server that answered only once.
TEST_F(SummaryCacheTest, ADayFileRewrittenInPlaceIsInTheNextAnswer) {
    struct Case {
        std::string name;
        bool sameSize;
        // Rewritten after the server's first answer rather than before it.
        bool afterFirstAnswer;
        // The server answers once and ends; a new one answers next.
        bool newServerNext;
    };
    const std::vector<Case> cases = {
        {"same size, before the first answer", true, false, false},
        {"other size, before the first answer", false, false, false},
        {"same size, after the first answer", true, true, false},
        {"other size, after the first answer", false, true, false},
        {"same size, the server ends after one answer", true, false, true},
        {"other size, the server ends after one answer", false, false, true},
    };
    const std::filesystem::path day = root / "notes/2025-01-03.json";
    // The old day with its first record moved after every other one of the archive; with one more
    // such record for another size.
    auto rewritten = [&](bool sameSize) {
        std::vector<json> list;
        for (int i = 0; i < 30; ++i) {
            const double endedAt = i == 0 ? k2025 + 30 * 86400 : k2025 + 3 * 86400 + i * 60;
            list.push_back(recordJson("notes", "2025-01-03", endedAt, 300 + i, "com.example.Notes",
                                      "notes name"));
        }
        if (!sameSize) {
            list.push_back(recordJson("notes", "2025-01-03", k2025 + 31 * 86400, 7777,
                                      "com.example.Notes", "notes name"));
        }
        std::string bytes = dayFileJson("notes", "2025-01-03", list).dump();
        if (sameSize) {
            const std::size_t size = std::filesystem::file_size(day);
            EXPECT_LE(bytes.size(), size);
            bytes.resize(size, ' ');
        }
        return bytes;
    };
    auto rewriteInPlace = [&](const std::string& bytes) {
        struct stat before {};
        ASSERT_EQ(::stat(day.c_str(), &before), 0);
        {
            const core::UniqueFd fd(::open(day.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC));
            ASSERT_GE(fd.get(), 0);
            ASSERT_EQ(::write(fd.get(), bytes.data(), bytes.size()),
                      static_cast<ssize_t>(bytes.size()));
        }
        const timespec times[2] = {{0, UTIME_OMIT}, before.st_mtim};
        ASSERT_EQ(::utimensat(AT_FDCWD, day.c_str(), times, 0), 0);
        struct stat after {};
        ASSERT_EQ(::stat(day.c_str(), &after), 0);
        ASSERT_EQ(after.st_ino, before.st_ino);
        ASSERT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
        ASSERT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
        // Only the status-change time tells; a file system that cannot tell it apart within the
        // same tick is what the reader's recent window is for.
        ASSERT_FALSE(after.st_ctim.tv_sec == before.st_ctim.tv_sec &&
                     after.st_ctim.tv_nsec == before.st_ctim.tv_nsec);
    };
    ParlivoMCPTranscriptQuery query;
    query.limit = 45;
    for (const auto& [name, sameSize, afterFirstAnswer, newServerNext] : cases) {
        freshArchiveWithCache();
        ASSERT_NE(folderIdentityInCache("notes"), TranscriptDayFileIdentity{}) << name;
        const auto before = plainAnswers();
        const std::string bytes = rewritten(sameSize);
        if (!afterFirstAnswer) {
            rewriteInPlace(bytes);
        }
        {
            const ParlivoMCPHistoryStore store(root, clock, cache);
            store.query(query);
            EXPECT_EQ(store.reader().lastAskedFileCount(), 0u) << name;
            if (afterFirstAnswer) {
                rewriteInPlace(bytes);
            }
            const auto expected = plainAnswers();
            ASSERT_NE(expected.second, before.second) << name;
            if (!newServerNext) {
                EXPECT_EQ(store.query(query), expected.second) << name;
                EXPECT_EQ(store.listApplications(), expected.first) << name;
            }
        }
        // The next process finds the cache right, and answers from it at once.
        const auto expected = plainAnswers();
        const auto answers = pageFirstAnswers();
        EXPECT_EQ(answers.page, expected.second) << name;
        EXPECT_EQ(answers.applications, expected.first) << name;
    }
}

// The cache file as a server copies it, larger than one part (the archives above fit in one, so
// their server has copied the whole file before another program changes it): a part is copied
// only while the file is as it was opened. Once the file changed in place, a part not copied yet
// is refused, and those copied before keep the bytes they had.
TEST(CacheFileCopyTest, PartsAreCopiedOnlyWhileTheFileIsAsItWasOpened) {
    struct Change {
        std::string name;
        std::function<void(int fd, std::size_t size)> make;
    };
    const std::vector<Change> changes = {
        {"rewritten in place",
         [](int fd, std::size_t size) {
             const std::string zeros(size / 2, '\0');
             ASSERT_EQ(::pwrite(fd, zeros.data(), zeros.size(), static_cast<off_t>(size / 2)),
                       static_cast<ssize_t>(zeros.size()));
         }},
        {"truncated to half",
         [](int fd, std::size_t size) {
             ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(size / 2)), 0);
         }},
    };
    std::string original(256 * 1024, '\0');
    for (std::size_t i = 0; i < original.size(); ++i) {
        original[i] = static_cast<char>(i % 251 + 1);
    }
    for (const auto& change : changes) {
        ScratchFolder scratch;
        const auto path = scratch / "cache";
        testsupport::writeFile(path, original);
        // An hour back, so that the change gives the file another modification time.
        timespec times[2] = {{0, UTIME_OMIT}, {0, 0}};
        ::clock_gettime(CLOCK_REALTIME, &times[1]);
        times[1].tv_sec -= 3600;
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);

        const auto copy = detail::CacheFileCopy::open(path, original.size());
        ASSERT_TRUE(copy) << change.name;
        ASSERT_EQ(copy->bytes().size(), original.size()) << change.name;
        EXPECT_TRUE(copy->fetch(1000, 70'000)) << change.name;
        EXPECT_EQ(copy->bytes().substr(1000, 70'000), original.substr(1000, 70'000)) << change.name;

        const core::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CLOEXEC));
        ASSERT_GE(fd.get(), 0);
        change.make(fd.get(), original.size());

        EXPECT_FALSE(copy->fetch(150'000, 80'000)) << change.name;
        EXPECT_FALSE(copy->fetch(original.size() - 10, 10)) << change.name;
        EXPECT_TRUE(copy->fetch(1000, 70'000)) << change.name;
        EXPECT_EQ(copy->bytes().substr(1000, 70'000), original.substr(1000, 70'000)) << change.name;
    }
}

}  // namespace
}  // namespace farvox::mcpkit
