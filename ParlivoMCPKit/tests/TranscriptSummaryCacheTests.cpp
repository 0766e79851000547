#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <ctime>
#include <functional>
#include <limits>
#include <thread>

#include "ParlivoMCPKit/ParlivoMCPTranscriptHistoryStore.h"
#include "ParlivoMCPKit/ParlivoMCPTranscriptSummaryCache.h"
#include "ParlivoMCPKit/tests/TranscriptFixtures.h"
#include "platform/core/ManualScheduler.h"

namespace farvox::mcpkit {
namespace {

using testing::dayFileJson;
using testing::json;
using testing::recordJson;
using testing::writeDayFile;
using testsupport::ScratchFolder;

// 2025-01-01T00:00:00Z in seconds since 2001-01-01T00:00:00Z.
constexpr double k2025 = 757382400;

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

TEST_F(SummaryCacheTest, ADamagedOrForeignCacheIsIgnoredAndReplaced) {
    writeArchive();
    const auto expected = plainAnswers();
    cachedAnswers();
    const std::string good = testsupport::readFile(cache);
    std::string flipped = good;
    flipped[good.size() / 2] = static_cast<char>(flipped[good.size() / 2] ^ 0x20);
    const auto decodedGood = decodeTranscriptSummaryCache(good, root);
    ASSERT_TRUE(decodedGood);
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"flipped", flipped},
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

// A group finds its names record by an offset from itself, read from the file: any offset that
// does not lead back to a names record refuses the cache, the extremes included.
TEST_F(SummaryCacheTest, AGroupWhoseNamesOffsetLeadsAnywhereButToANamesRecordIsRefused) {
    writeArchive();
    cachedAnswers();
    const std::string good = testsupport::readFile(cache);
    const auto decoded = decodeTranscriptSummaryCache(good, root);
    ASSERT_TRUE(decoded);
    const auto* group = decoded->files.front()->groups();
    const std::size_t groupAt =
        static_cast<std::size_t>(reinterpret_cast<const char*>(group) - good.data());
    const std::int64_t at = static_cast<std::int64_t>(groupAt);
    ASSERT_LT(group->namesOffset, 0);

    auto withOffset = [&](std::int64_t offset) {
        std::string bytes = good.substr(0, good.size() - 8);
        std::memcpy(bytes.data() + groupAt + offsetof(TranscriptDayFileGroup, namesOffset), &offset,
                    sizeof offset);
        const std::uint64_t checksum = transcriptSummaryCacheChecksum(bytes);
        bytes.append(reinterpret_cast<const char*>(&checksum), sizeof checksum);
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

}  // namespace
}  // namespace farvox::mcpkit
