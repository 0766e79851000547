/*
 * Checks what the day file reader returns for archives laid out on a real file system. Most tests
 * build a folder tree under a scratch folder, load it, and compare the flat list of record ids and
 * the count of skipped files, since those two together tell a file that was read from one ignored
 * or refused. Tests of kept files hold one reader through several loads and also look at how many
 * files it parsed and kept. The last parts check the name rules directly and hold the two
 * in-memory forms of a day file against each other.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <system_error>

#include "ParlivoMCPKit/ParlivoMCPPaths.h"
#include "ParlivoMCPKit/ParlivoMCPTranscriptDayFileReader.h"
#include "ParlivoMCPKit/tests/TranscriptFixtures.h"
#include "platform/core/ManualScheduler.h"

namespace farvox::mcpkit {
namespace {

using testing::dayFileJson;
using testing::idOf;
using testing::json;
using testing::recordJson;
using testing::writeDayFile;
using testsupport::ScratchFolder;
using testsupport::writeFile;

// Serves both as the folder name and as the application key inside the file. The reader compares
// the two, so a test that changes one alone makes the file count as skipped.
const std::string kApp = "com.example.Notes-215aebdc854460bd";
const std::string kDay = "2025-03-07";

// Flattens the history in file order, then record order, so a comparison checks the sequence as
// well as the contents. The ids are copied into strings, which lets callers pass a temporary
// history, as in idsOf(load()).
std::vector<std::string> idsOf(const LoadedTranscriptHistory& history) {
    std::vector<std::string> ids;
    history.forEachRecord([&](const TranscriptRecordView& record) { ids.emplace_back(record.id); });
    return ids;
}

// Builds a file that passes the reader's checks when stored under kApp and `day`. End times follow
// the serials: serial 1 ends at 101 and starts at 98.5, serial 2 ends at 102.
json goodDay(std::vector<int> serials, const std::string& day = kDay) {
    std::vector<json> records;
    for (int serial : serials) {
        records.push_back(recordJson(kApp, day, 100.0 + serial, serial));
    }
    return dayFileJson(kApp, day, records);
}

// Lets a test name a cache folder, the constructor's fourth argument, while leaving the window at
// the reader's own default.
core::Duration kDefaultWindow() {
    return ParlivoMCPTranscriptDayFileReader::kDefaultRecentWindow;
}

class ReaderTest : public ::testing::Test {
  protected:
    // Must stay above `root`: members are initialised in order of declaration, and `root` is built
    // from the scratch path.
    ScratchFolder scratch;
    // Only the path is set here. The folder comes into being with a test's first writeDayFile,
    // which is why the first test can load a root that does not exist.
    std::filesystem::path root = scratch / "Transcripts";
    // Far enough ahead of the files' timestamps that every read file may be kept.
    core::ManualScheduler clock;

    // Each call uses a new reader, so nothing kept from an earlier load can answer. The reader is
    // gone when the history reaches the caller, so the history has to hold its records by itself.
    LoadedTranscriptHistory load() {
        ParlivoMCPTranscriptDayFileReader reader(root, clock);
        return reader.loadRecords();
    }
};

TEST_F(ReaderTest, MissingOrDanglingRootIsAnEmptyHistory) {
    auto history = load();
    EXPECT_TRUE(history.files.empty());
    EXPECT_EQ(history.skippedFileCount, 0);

    // The first load created nothing at `root`, so the path is still free for a link whose target
    // does not exist. Neither case may throw.
    std::filesystem::create_symlink(scratch / "nowhere", root);
    history = load();
    EXPECT_TRUE(history.files.empty());
    EXPECT_EQ(history.skippedFileCount, 0);
}

// The private-folder rule: the root may be a link to a folder of the user's that nobody else may
// write; a link to any other folder is refused, as a file is.
TEST_F(ReaderTest, ALinkedRootIsReadWhereItLeadsOnlyUnderThePrivateFolderRule) {
    // The mode is set outright because the umask decides what create_directories leaves. 0755 lets
    // others read but not write, which the rule allows.
    const auto real = scratch / "real";
    writeDayFile(real, kApp, kDay, goodDay({1}));
    ::chmod(real.c_str(), 0755);
    std::filesystem::create_directory_symlink(real, root);
    EXPECT_EQ(idsOf(load()), std::vector<std::string>{idOf(1)});

    // 0775 lets the group write and 0757 lets everyone else write. Trying them apart shows that
    // either bit is enough to refuse the root.
    for (const mode_t shared : {mode_t{0775}, mode_t{0757}}) {
        ::chmod(real.c_str(), shared);
        // A try block rather than EXPECT_THROW, because the kind of the error has to be checked
        // too, not only its type.
        try {
            load();
            ADD_FAILURE() << "a root others may write was read, mode " << std::oct << shared;
        } catch (const ParlivoMCPStorageError& error) {
            EXPECT_EQ(error.kind(), ParlivoMCPStorageError::Kind::invalidTranscriptRoot);
        }
    }
    // Removing a symbolic link deletes the link and leaves its target, so the name is free for a
    // plain file, which is refused as a root as well.
    std::filesystem::remove(root);
    writeFile(root, "not a folder");
    EXPECT_THROW(load(), ParlivoMCPStorageError);
}

TEST_F(ReaderTest, LeavesOutOddRootEntriesWithoutCountingThem) {
    writeDayFile(root, kApp, kDay, goodDay({1}));
    // These files carry kApp as their key, not the name of the folder they lie in. Opening one
    // would therefore raise the skipped count, so a count of zero shows that the folders were
    // passed over by name.
    for (const std::string folder : {"with space", ".hidden", "slash\\back", "emoji😀"}) {
        writeDayFile(root, folder, kDay, goodDay({2}));
    }
    writeFile(root / "plain-file", "x");
    // Links the private-folder rule refuses: to a folder others may write, and to nothing.
    const std::string shared = "com.example.Shared-0000000000000000";
    // Record 3 lies outside the root and can only be reached through the link made below. Mode
    // 0777 on the target is what rules that link out.
    writeDayFile(scratch / "elsewhere", shared, kDay, goodDay({3}));
    ::chmod((scratch / "elsewhere" / shared).c_str(), 0777);
    std::filesystem::create_directory_symlink(scratch / "elsewhere" / shared, root / shared);
    std::filesystem::create_directory_symlink(scratch / "nowhere", root / "dangling-folder");

    auto history = load();
    EXPECT_EQ(idsOf(history), std::vector<std::string>{idOf(1)});
    // A refused folder is not a skipped file: the count covers day files, and folders the reader
    // fails to list, but not entries it leaves aside.
    EXPECT_EQ(history.skippedFileCount, 0);
}

TEST_F(ReaderTest, AnApplicationFolderMayBeALinkToAFolderOfTheUsersAlone) {
    const std::string moved = "com.example.Mail-0000000000000001";
    const auto elsewhere = scratch / "elsewhere";
    // Both keys carry the link's name, so the file still matches the folder name under which the
    // reader finds it.
    writeDayFile(elsewhere, moved, kDay,
                 dayFileJson(moved, kDay, {recordJson(moved, kDay, 50, 7)}));
    ::chmod((elsewhere / moved).c_str(), 0700);
    writeDayFile(root, kApp, kDay, goodDay({1}));
    std::filesystem::create_directory_symlink(elsewhere / moved, root / moved);

    // "com.example.Mail" sorts before "com.example.Notes", so record 7 comes first although its
    // folder was linked in last.
    EXPECT_EQ(idsOf(load()), (std::vector<std::string>{idOf(7), idOf(1)}));
}

TEST_F(ReaderTest, FolderEntriesThatAreNoDayFilesAreIgnoredButALinkedDayFileCounts) {
    writeDayFile(root, kApp, kDay, goodDay({1}));
    const auto folder = root / kApp;
    // Each name misses the day file form in one way: extension, letter case, a word for the date,
    // a one-digit month, a leading dot, no extension. The contents are a whole day file, so
    // accepting a name would change the ids or the count.
    for (const std::string name : {"2025-03-08.txt", "2025-03-08.JSON", "notes.json",
                                   "2025-3-08.json", ".2025-03-08.json", "2025-03-08"}) {
        writeFile(folder / name, goodDay({2}, "2025-03-08").dump());
    }
    // The link's name is a well-formed day file name, so it cannot be ignored like the others. It
    // adds one to the count, and record 1 is not listed a second time.
    std::filesystem::create_symlink(folder / (kDay + ".json"), folder / "2025-03-09.json");

    auto history = load();
    EXPECT_EQ(idsOf(history), std::vector<std::string>{idOf(1)});
    EXPECT_EQ(history.skippedFileCount, 1);
}

TEST_F(ReaderTest, DayKeysMayUseAnyDecimalDigitsAndKeysCompareCanonically) {
    // Arabic-Indic digits are decimal digits too.
    const std::string day = "\u0662\u0660\u0662\u0665-\u0660\u0663-\u0660\u0667";
    // The same digits are used in the file name and in the keys inside, so the test turns on
    // whether those digits are accepted, not on converting them.
    writeDayFile(root, kApp, day, goodDay({1}, day));
    // The folder name precomposed, the file's keys decomposed.
    const std::string composed = "caf\u00e9";
    const std::string decomposed = "cafe\u0301";
    // "é" is one scalar in the folder name and two in the file, so a comparison byte by byte would
    // refuse the file. Both count as the same key once normalised.
    json file = dayFileJson(decomposed, kDay, {recordJson(decomposed, kDay, 5, 2)});
    writeDayFile(root, composed, kDay, file);

    auto history = load();
    // The folder "café" sorts before "com.example…" at its second letter, which puts record 2
    // first.
    EXPECT_EQ(idsOf(history), (std::vector<std::string>{idOf(2), idOf(1)}));
    EXPECT_EQ(history.skippedFileCount, 0);
}

TEST_F(ReaderTest, SizeLimitIsThirtyTwoMebibytes) {
    const std::string body = goodDay({1}).dump();
    // 32 × 1024 × 1024 bytes. A file of exactly this size is read, and one byte more is refused.
    const std::size_t limit = 33'554'432;
    // Written for the folder it creates; the next line replaces the content.
    writeDayFile(root, kApp, kDay, json::object());
    // White space after the closing brace is valid JSON, so padding changes the size and nothing
    // else.
    writeFile(root / kApp / (kDay + ".json"), body + std::string(limit - body.size(), ' '));
    // Serial 2 and the other date take as many characters as serial 1 and kDay, so body.size()
    // fits this file too and the total is limit + 1.
    writeFile(root / kApp / "2025-03-08.json",
              goodDay({2}, "2025-03-08").dump() + std::string(limit + 1 - body.size(), ' '));
    auto history = load();
    EXPECT_EQ(idsOf(history), std::vector<std::string>{idOf(1)});
    EXPECT_EQ(history.skippedFileCount, 1);
}

TEST_F(ReaderTest, StructuralFaultsRefuseTheWholeFile) {
    // Each entry spoils one thing in an otherwise good file. Faults inside a record go to the
    // middle one of three, so records 1 and 3 would show up if the reader dropped only that
    // record.
    const std::vector<std::pair<const char*, std::function<void(json&)>>> faults = {
        {"not JSON", nullptr},
        {"missing key", [](json& f) { f.erase("bundleIdentifier"); }},
        {"format version 2", [](json& f) { f["formatVersion"] = 2; }},
        {"format version as text", [](json& f) { f["formatVersion"] = "1"; }},
        {"malformed id", [](json& f) { f["records"][1]["id"] = "not-a-uuid"; }},
        {"malformed session", [](json& f) { f["records"][1]["sessionID"] = "0"; }},
        {"record key missing", [](json& f) { f["records"][1].erase("captureMethodVersion"); }},
        {"null value", [](json& f) { f["records"][1]["source"] = nullptr; }},
        {"instant as text", [](json& f) { f["records"][1]["endedAt"] = "5"; }},
        {"application key of the file", [](json& f) { f["applicationKey"] = "other-1"; }},
        {"day key of the file", [](json& f) { f["localDateKey"] = "2025-03-08"; }},
        {"schema version 2", [](json& f) { f["records"][1]["schemaVersion"] = 2; }},
        {"capture method 0", [](json& f) { f["records"][1]["captureMethodVersion"] = 0; }},
        {"application key of a record", [](json& f) { f["records"][1]["applicationKey"] = "x"; }},
        {"day key of a record", [](json& f) { f["records"][1]["localDateKey"] = "2025-03-08"; }},
        {"records not an array", [](json& f) { f["records"] = json::object(); }},
    };
    // An empty function marks the case that cannot be made by editing a JSON value: the text
    // itself is cut short.
    for (const auto& [name, change] : faults) {
        SCOPED_TRACE(name);
        std::filesystem::remove_all(root);
        // A good neighbour in the same folder shows that refusing one file does not end the scan
        // or spoil the rest.
        writeDayFile(root, kApp, "2025-03-06", goodDay({9}, "2025-03-06"));
        json file = goodDay({1, 2, 3});
        if (change) {
            change(file);
            writeDayFile(root, kApp, kDay, file);
        } else {
            writeDayFile(root, kApp, kDay, json::object());
            // Three records take far more than 200 characters, so the cut leaves the outer object
            // unclosed.
            writeFile(root / kApp / (kDay + ".json"), file.dump().substr(0, 200));
        }
        auto history = load();
        EXPECT_EQ(idsOf(history), std::vector<std::string>{idOf(9)});
        EXPECT_EQ(history.skippedFileCount, 1);
    }
}

TEST_F(ReaderTest, ARecordBreakingALimitIsLeftOutAloneAndTheFileCounted) {
    std::string decomposedE = "e\u0301";
    std::string longName;
    // One character above the limit of 500 for names and bundle identifiers; the passing side is
    // checked further down.
    for (int i = 0; i < 501; ++i) {
        longName += "n";
    }
    auto repeat = [](const std::string& piece, int times) {
        std::string out;
        for (int i = 0; i < times; ++i) {
            out += piece;
        }
        return out;
    };
    // Each value is empty or exactly one above its limit: 8,001 for the text, 101 for the source,
    // 201 for the time zone, 501 for names and bundles. In contrast to the structural faults, only
    // the record itself is lost.
    const std::vector<std::pair<const char*, std::function<void(json&)>>> breaches = {
        {"empty text", [](json& r) { r["originalTranscript"] = ""; }},
        {"text of 8001 characters", [&](json& r) { r["originalTranscript"] = repeat("x", 8001); }},
        {"empty source", [](json& r) { r["source"] = ""; }},
        {"source of 101", [&](json& r) { r["source"] = repeat("s", 101); }},
        {"empty time zone", [](json& r) { r["timeZoneIdentifier"] = ""; }},
        {"time zone of 201", [&](json& r) { r["timeZoneIdentifier"] = repeat("z", 201); }},
        {"name of 501", [&](json& r) { r["applicationName"] = longName; }},
        {"bundle of 501", [&](json& r) { r["bundleIdentifier"] = longName; }},
    };
    for (const auto& [name, change] : breaches) {
        SCOPED_TRACE(name);
        std::filesystem::remove_all(root);
        json file = goodDay({1, 2, 3});
        change(file["records"][1]);
        writeDayFile(root, kApp, kDay, file);
        auto history = load();
        // The middle record is gone and its neighbours stay, yet the file still counts as skipped
        // once.
        EXPECT_EQ(idsOf(history), (std::vector<std::string>{idOf(1), idOf(3)}));
        EXPECT_EQ(history.skippedFileCount, 1);
    }

    // Limits count user-perceived characters: 8,000 decomposed letters are 16,000 scalars.
    std::filesystem::remove_all(root);
    json file = goodDay({1, 2});
    file["records"][0]["originalTranscript"] = repeat(decomposedE, 8000);
    // A record's bundle identifier may differ from the one in the file's header. Only the
    // application key and the day key have to agree.
    file["records"][1]["bundleIdentifier"] = "com.other.App";
    file["records"][1]["applicationName"] = repeat(decomposedE, 500);
    writeDayFile(root, kApp, kDay, file);
    auto history = load();
    EXPECT_EQ(idsOf(history), (std::vector<std::string>{idOf(1), idOf(2)}));
    EXPECT_EQ(history.skippedFileCount, 0);
    // The text comes back with its letters still decomposed: normalising is for comparing keys and
    // must not alter what was said.
    EXPECT_EQ(history.files[0]->records.at(0).originalTranscript, repeat(decomposedE, 8000));

    // Two bad records still count their file once; a file with an over-long name of its own
    // keeps its good records and is counted.
    std::filesystem::remove_all(root);
    file = goodDay({1, 2, 3});
    file["records"][0]["source"] = "";
    file["records"][2]["source"] = "";
    writeDayFile(root, kApp, kDay, file);
    json named = goodDay({4}, "2025-03-08");
    named["applicationName"] = longName;
    writeDayFile(root, kApp, "2025-03-08", named);
    history = load();
    EXPECT_EQ(idsOf(history), (std::vector<std::string>{idOf(2), idOf(4)}));
    // One for the file with two bad records and one for the file with the long name, which loses
    // no record at all.
    EXPECT_EQ(history.skippedFileCount, 2);
}

TEST_F(ReaderTest, ReadsGoodFilesInNameOrderAndCountsTheBadOne) {
    writeDayFile(root, "b-2", kDay, dayFileJson("b-2", kDay, {recordJson("b-2", kDay, 1, 5)}));
    // The later day is written first, so the expected order can only come from sorting by name,
    // not from the order of creation.
    writeDayFile(root, kApp, "2025-03-08", goodDay({3, 4}, "2025-03-08"));
    writeDayFile(root, kApp, kDay, goodDay({1, 2}));
    // A day file with no records is valid: it adds nothing to the ids and nothing to the count.
    writeDayFile(root, kApp, "2025-03-09", dayFileJson(kApp, "2025-03-09", {}));
    json bad = goodDay({6}, "2025-03-10");
    bad["formatVersion"] = 2;
    writeDayFile(root, kApp, "2025-03-10", bad);

    auto history = load();
    EXPECT_EQ(idsOf(history),
              (std::vector<std::string>{idOf(5), idOf(1), idOf(2), idOf(3), idOf(4)}));
    EXPECT_EQ(history.skippedFileCount, 1);
    EXPECT_EQ(history.recordCount(), 5u);

    const TranscriptRecordView& first = history.files[0]->records.front();
    EXPECT_EQ(first.applicationKey, "b-2");
    EXPECT_EQ(first.endedAt, 1);
    // An end of 1 less the fixture's 2.5 seconds. Times before the reference date are negative and
    // have to pass unchanged.
    EXPECT_EQ(first.startedAt, -1.5);
    EXPECT_EQ(first.localDateKey, kDay);
    EXPECT_EQ(first.timeZoneIdentifier, "Europe/Berlin");
    EXPECT_EQ(first.source, "bluetooth_remote");
    EXPECT_EQ(first.originalTranscript, "text 5");
}

TEST_F(ReaderTest, LowerCaseIdsAreKeptInUpperCase) {
    json file = goodDay({1});
    // Ids are ordered and compared as text elsewhere, so one spelling is needed. The reader makes
    // it upper case, and the lower-case form is accepted as input.
    file["records"][0]["id"] = "0f8fad5b-d9cb-469f-a165-70867728950e";
    writeDayFile(root, kApp, kDay, file);
    EXPECT_EQ(idsOf(load()), std::vector<std::string>{"0F8FAD5B-D9CB-469F-A165-70867728950E"});
}

TEST_F(ReaderTest, AnUnlistableApplicationFolderCountsOnce) {
    // Root may list a folder whatever its mode, so the chmod below would have no effect and the
    // expected count would be wrong.
    if (::geteuid() == 0) {
        GTEST_SKIP() << "folder permissions do not stop root";
    }
    writeDayFile(root, kApp, kDay, goodDay({1}));
    // The file inside is valid and empty, so the single count can only come from the folder that
    // could not be listed.
    writeDayFile(root, "locked-1", kDay, dayFileJson("locked-1", kDay, {}));
    ::chmod((root / "locked-1").c_str(), 0);
    auto history = load();
    EXPECT_EQ(idsOf(history), std::vector<std::string>{idOf(1)});
    EXPECT_EQ(history.skippedFileCount, 1);
}

TEST_F(ReaderTest, UnchangedFilesAreNotReadAgain) {
    writeDayFile(root, kApp, kDay, goodDay({1, 2}));
    writeDayFile(root, kApp, "2025-03-08", goodDay({3}, "2025-03-08"));
    json bad = goodDay({4}, "2025-03-09");
    // Record 4 is left out and record 5 stays, which makes a file that is both usable and counted.
    // Keeping it has to preserve the count as well as the records.
    bad["records"][0]["source"] = "";
    bad["records"].push_back(recordJson(kApp, "2025-03-09", 50, 5));
    writeDayFile(root, kApp, "2025-03-09", bad);

    // One reader for the whole test, because kept files belong to the reader; load() would start
    // afresh each time.
    ParlivoMCPTranscriptDayFileReader reader(root, clock);
    const auto first = reader.loadRecords();
    EXPECT_EQ(reader.lastParsedFileCount(), 3u);
    EXPECT_EQ(reader.keptFileCount(), 3u);

    const auto second = reader.loadRecords();
    EXPECT_EQ(reader.lastParsedFileCount(), 0u);
    EXPECT_EQ(idsOf(second), idsOf(first));
    // Nothing was parsed in this load, so the count of one comes from what was kept about the
    // third file.
    EXPECT_EQ(second.skippedFileCount, 1);
    EXPECT_EQ(idsOf(second), (std::vector<std::string>{idOf(1), idOf(2), idOf(3), idOf(5)}));

    // A replaced file is read again, a removed one is dropped, a new one is read.
    writeDayFile(root, kApp, kDay, goodDay({1, 2, 6}));
    std::filesystem::remove(root / kApp / "2025-03-08.json");
    writeDayFile(root, kApp, "2025-03-11", goodDay({7}, "2025-03-11"));
    const auto third = reader.loadRecords();
    // The replaced file and the new one. The file of 2025-03-09 is unchanged and is not parsed,
    // although it is one of the counted files.
    EXPECT_EQ(reader.lastParsedFileCount(), 2u);
    // The files of the 7th, 9th and 11th. The entry for the removed 8th must go, or a long-running
    // reader would grow with each file it had ever seen.
    EXPECT_EQ(reader.keptFileCount(), 3u);
    EXPECT_EQ(idsOf(third),
              (std::vector<std::string>{idOf(1), idOf(2), idOf(6), idOf(5), idOf(7)}));
    EXPECT_EQ(third.skippedFileCount, 1);

    // A file that turns bad is counted; the whole tree gone gives nothing and keeps nothing.
    json broken = goodDay({1});
    broken["formatVersion"] = 3;
    writeDayFile(root, kApp, kDay, broken);
    EXPECT_EQ(idsOf(reader.loadRecords()), (std::vector<std::string>{idOf(5), idOf(7)}));
    std::filesystem::remove_all(root);
    EXPECT_EQ(reader.loadRecords().recordCount(), 0u);
    EXPECT_EQ(reader.keptFileCount(), 0u);
}

// A long-running reader scans again after every change; entries it keeps from scan to scan stay
// where they were made, so the blocks a scan holds are copied together now and then. Whatever
// the history went through, each scan answers what a new reader does.
TEST_F(ReaderTest, ScanAfterScanEachAnswersAsANewReaderAndHoldsFewBlocks) {
    const std::filesystem::path cache = scratch / "cache/transcript-summaries";
    for (int day = 1; day <= 6; ++day) {
        const std::string key = "2025-03-0" + std::to_string(day);
        writeDayFile(root, kApp, key, goodDay({day}, key));
    }
    std::int64_t lastSkipped = 0;
    std::vector<std::string> lastIds;
    {
        ParlivoMCPTranscriptDayFileReader reader(root, clock, kDefaultWindow(), cache);
        reader.scan();
        for (int round = 0; round < 30; ++round) {
            // One day file rewritten, one added or removed, now and then one turned bad.
            const std::string key = "2025-03-0" + std::to_string(1 + round % 6);
            json day = goodDay({round * 10 + 1, round * 10 + 2}, key);
            // Rounds 3, 10, 17 and 24. Round 24 spoils 2025-03-01 and no later round mends it, so
            // the last state includes a refused file that the cache has to remember too.
            if (round % 7 == 3) {
                day["formatVersion"] = 2;
            }
            writeDayFile(root, kApp, key, day);
            const std::string extra = "2025-04-0" + std::to_string(1 + round % 3);
            if (round % 2 == 0) {
                writeDayFile(root, kApp, extra, goodDay({1000 + round}, extra));
            } else {
                // Round 1 removes a file that was not there, which is no error for remove. Round 3
                // removes the one that round 0 added.
                std::filesystem::remove(root / kApp / (extra + ".json"));
            }

            const auto scan = reader.scan();
            // At most eight day files exist at a time, the six days and two extras. Without
            // copying blocks together, the number held could climb with the rounds instead.
            EXPECT_LE(scan->storage.size(), 9u) << round;
            const auto kept = reader.loadRecords();
            // Has neither a cache folder nor anything kept, so it reads the whole tree. Sharing
            // the clock makes both readers judge the age of files alike, which the comparison of
            // kept counts relies on.
            ParlivoMCPTranscriptDayFileReader fresh(root, clock);
            const auto expected = fresh.loadRecords();
            EXPECT_EQ(idsOf(kept), idsOf(expected)) << round;
            EXPECT_EQ(kept.skippedFileCount, expected.skippedFileCount) << round;
            EXPECT_EQ(reader.keptFileCount(), fresh.keptFileCount()) << round;
        }
        lastSkipped = reader.scan()->skippedFileCount;
        lastIds = idsOf(reader.loadRecords());
    }
    // A new process starts from the cache the reader left when it ended (its writes run on a
    // thread of their own) and answers the same.
    ParlivoMCPTranscriptDayFileReader next(root, clock, kDefaultWindow(), cache);
    EXPECT_EQ(next.scan()->skippedFileCount, lastSkipped);
    // Zero parsed files means that the answer came from the cache alone, the refused file's count
    // included.
    EXPECT_EQ(next.lastParsedFileCount(), 0u);
    EXPECT_EQ(idsOf(next.loadRecords()), lastIds);
}

TEST_F(ReaderTest, RecentlyChangedFilesAreReadAgainEvenWhenTheirStatusLooksTheSame) {
    writeDayFile(root, kApp, kDay, goodDay({1}));
    // A clock at the real time: the file was changed within the window, so it is not kept.
    ParlivoMCPTranscriptDayFileReader reader(root, core::SystemClock::shared());
    EXPECT_EQ(idsOf(reader.loadRecords()), std::vector<std::string>{idOf(1)});
    EXPECT_EQ(reader.keptFileCount(), 0u);

    // Rewritten in place with the same size and the old timestamps put back: still seen.
    const auto path = root / kApp / (kDay + ".json");
    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    std::string content = testsupport::readFile(path);
    const auto at = content.find("text 1");
    // The replacement has the same length, so the file size gives no hint of the change.
    content.replace(at, 6, "TEXT 1");
    writeFile(path, content);
    // Access and modification times can be set back, but the status change time cannot. The old
    // times are saved before the write and restored after it, since writing would set them again.
    const timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    const auto history = reader.loadRecords();
    EXPECT_EQ(reader.lastParsedFileCount(), 1u);
    EXPECT_EQ(history.files.at(0)->records.at(0).originalTranscript, "TEXT 1");
}

TEST(DayFileNames, ApplicationFolderAndDateRules) {
    // Letters and digits of other scripts, combining marks, dots, underscores and hyphens are all
    // accepted.
    for (const char* name : {"com.example.Notes-215aebdc854460bd", "笔记-39e4c18409190e9c", "a",
                             "cafe\u0301", "x_y.z-1", "٣"}) {
        EXPECT_TRUE(isTranscriptApplicationFolderName(name)) << name;
    }
    // Path parts, white space, separators, a byte that is not UTF-8, a zero-width space and a
    // symbol are refused.
    for (const char* name : {"", ".", "..", "a b", "a/b", "a:b", "a\xff", "a\u200bb", "$"}) {
        EXPECT_FALSE(isTranscriptApplicationFolderName(name)) << name;
    }
    // Only the shape is checked, four, two and two decimal digits: "2025-13-45" passes although no
    // calendar has that day.
    for (const char* name : {"2025-03-07", "2025-13-45", "０２０２-０１-０１"}) {
        EXPECT_TRUE(isTranscriptDateKey(name)) << name;
    }
    for (const char* name : {"2025-3-07", "2025-03-07 ", "2025-03-07\n", "2025/03/07", "",
                             "20250-03-07", "2025-03-0x", "\xff\xfe"}) {
        EXPECT_FALSE(isTranscriptDateKey(name)) << name;
    }
}

}  // namespace
}  // namespace farvox::mcpkit

namespace farvox::mcpkit {
namespace {

TEST(DayFileBlock, HoldsTheSameRecordsAsTheOwnedForm) {
    // Texts that change, come back and stay, so that shared texts must not leak into others.
    std::vector<json> records;
    // Pairs of bundle identifier and name. Records 2 and 3 repeat both texts, record 4 empties
    // both, and record 5 changes the name while the bundle stays empty.
    const std::vector<std::pair<std::string, std::string>> applications = {
        {"com.a", "A"}, {"com.b", "B"}, {"com.a", "A"}, {"com.a", "A"}, {"", ""}, {"", "C"}};
    for (std::size_t i = 0; i < applications.size(); ++i) {
        json record = recordJson(kApp, kDay, 10.0 + static_cast<double>(i), static_cast<int>(i),
                                 applications[i].first, applications[i].second);
        // The source changes with every record, also between records 2 and 3 where the name and
        // bundle stay, so each field's sharing has to be tracked on its own.
        record["source"] = i % 2 == 0 ? "nearby_phone" : "web_remote";
        records.push_back(record);
    }
    records[2]["id"] = "abcdef01-2345-4678-89ab-cdef01234567";
    const std::string bytes = dayFileJson(kApp, kDay, records).dump(2);

    const auto owned = readTranscriptDayFile(bytes, kApp, kDay);
    const auto [block, counted] = readTranscriptDayFileBlock(bytes, kApp, kDay);
    EXPECT_FALSE(owned.counted);
    EXPECT_FALSE(counted);
    // Fatal, because the loop below indexes both lists by the same number.
    ASSERT_EQ(block->records.size(), owned.records.size());
    ASSERT_EQ(owned.records.size(), applications.size());
    EXPECT_EQ(owned.records[2].id, "ABCDEF01-2345-4678-89AB-CDEF01234567");
    for (std::size_t i = 0; i < owned.records.size(); ++i) {
        SCOPED_TRACE(i);
        const auto& a = owned.records[i];
        const auto& b = block->records[i];
        EXPECT_EQ(b.id, a.id);
        EXPECT_EQ(b.endedAt, a.endedAt);
        EXPECT_EQ(b.startedAt, a.startedAt);
        EXPECT_EQ(b.applicationName, a.applicationName);
        EXPECT_EQ(b.bundleIdentifier, a.bundleIdentifier);
        EXPECT_EQ(b.source, a.source);
        EXPECT_EQ(b.applicationKey, a.applicationKey);
        EXPECT_EQ(b.localDateKey, a.localDateKey);
        EXPECT_EQ(b.timeZoneIdentifier, a.timeZoneIdentifier);
        EXPECT_EQ(b.originalTranscript, a.originalTranscript);
        // Compares with the input as well, since two forms that were wrong in the same way would
        // still agree with each other.
        EXPECT_EQ(a.applicationName, applications[i].second);
    }
}

}  // namespace
}  // namespace farvox::mcpkit
