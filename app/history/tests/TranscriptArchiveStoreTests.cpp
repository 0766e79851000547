/*
 * Exercises the on-disk transcript archive, in which each application key has a folder and each
 * local date in it one JSON day file, by driving the store and then reading the bytes, modes and
 * folder tree it leaves. Most tests share a fixture with a scratch folder, a file system that can
 * be told to fail, a recording trash and a memory logger. Records go in through append, come back
 * through loadAll, and leave through the delete calls, which hand old content to the trash. Tests
 * of failing writes, a refusing trash and killed deletions compare day files byte for byte with
 * what was there before.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>

#include "HistoryTestSupport.h"
#include "app/history/ApplicationKey.h"
#include "app/history/TranscriptArchiveStore.h"
#include "platform/core/Iso8601.h"
#include "platform/core/Json.h"
#include "platform/core/MemoryLogger.h"
#include "platform/core/Trash.h"

namespace farvox::history {
namespace {

namespace fs = std::filesystem;
using foundation::UsageEventSource;
using ::testing::ElementsAre;
using testing::FailingFileSystem;
using ::testing::IsEmpty;
using testing::TrashRecorder;
using testing::uuid;
using testsupport::modeOf;
using testsupport::readFile;
using testsupport::ScratchFolder;
using testsupport::writeFile;

// Has to equal what makeApplicationKey gives for "com.example.Notes" and "Notes": the first test
// builds its key through that function and expects a folder of exactly this name. A change in how
// keys are made therefore shows up there.
const std::string kNotesKey = "com.example.Notes-215aebdc854460bd";

// The date key is a separate argument and is not derived from endedAt, so a test that wants a
// record on another day must pass the date itself. With endedAt 100 and no date given, the record
// still goes to 2025-03-07.
TranscriptRecord makeRecord(const std::string& idText, double endedAt, std::string text = "hello",
                            const std::string& key = kNotesKey,
                            const std::string& date = "2025-03-07") {
    TranscriptRecord record;
    record.id = uuid(idText.c_str());
    // All records share one session, so whatever tells them apart in the tests, duplicates
    // included, rests on the record id.
    record.sessionID = uuid("0F8B7D1C-2B7E-4C57-9B53-6A1E5E1B2C3D");
    // For an end of 763000000.25 this gives 762999997.75, the startedAt expected in the JSON text
    // of the first test. Both fractions are exact in binary, so the printed digits do not depend
    // on rounding.
    record.startedAt = endedAt - 2.5;
    record.endedAt = endedAt;
    record.localDateKey = date;
    record.timeZoneIdentifier = "Europe/Berlin";
    record.applicationKey = key;
    record.applicationName = "Notes";
    record.bundleIdentifier = "com.example.Notes";
    record.source = UsageEventSource::bluetoothRemote;
    record.originalTranscript = std::move(text);
    return record;
}

const char* kId1 = "11111111-1111-4111-8111-111111111111";
const char* kId2 = "22222222-2222-4222-8222-222222222222";
const char* kId3 = "33333333-3333-4333-8333-333333333333";

// Each test gets a new fixture, so records, log lines and trashed items never carry over from one
// test to the next.
class TranscriptArchiveStoreTest : public ::testing::Test {
  protected:
    // Only computes a path. The folder does not exist until something creates it, which several
    // tests rely on when they check that a refused or empty operation left no root behind.
    fs::path root() const { return folder.path() / "Farvox" / "Transcripts" / "v1"; }
    fs::path dayFile(const std::string& date = "2025-03-07") const {
        return root() / kNotesKey / (date + ".json");
    }

    // Members are built in the order of declaration, and the store comes last because its
    // initializer calls root(), which needs folder, and is given the file system, trash and logger
    // above it. Moving it up would use members that are not yet constructed.
    ScratchFolder folder;
    core::MemoryLogger logger;
    TrashRecorder trash;
    // Works on the real disk until a test sets failList, failWrite or failSetMode. Each is a
    // predicate on the path, so one chosen step can fail while the others go through.
    FailingFileSystem fileSystem;
    TranscriptArchiveStore store{root(), fileSystem, trash.operation(), logger};
};

TEST(TranscriptArchiveDefaults, AppendLandsAtTheExactPathWithPrivateModesAndTheDocumentsForm) {
    ScratchFolder home;
    // Has to be in place before defaultRootDirectory is called, since the expected root lies under
    // this folder and not under the user's own data folder.
    const testing::EnvironmentOverride dataHome("XDG_DATA_HOME", home.path().string());
    const fs::path root = TranscriptArchiveStore::defaultRootDirectory();
    EXPECT_EQ(root, home.path() / "Farvox" / "Transcripts" / "v1");
    // Asking for the default location must not create it; the folders appear with the first
    // append.
    EXPECT_FALSE(fs::exists(root));

    core::MemoryLogger logger;
    TranscriptArchiveStore store(root, HistoryFileSystem::real(), userTrashOperation(), logger);
    // The slash, the line break and the quotes test the escaping: in the expected file the slash
    // stays bare, while the line break and the quotes are written with a backslash.
    TranscriptRecord record = makeRecord(kId1, 763000000.25, "Buy milk / eggs\n\"today\"");
    record.applicationKey = makeApplicationKey("com.example.Notes", "Notes");
    store.append(record);

    const fs::path file =
        home.path() / "Farvox/Transcripts/v1/com.example.Notes-215aebdc854460bd/2025-03-07.json";
    ASSERT_TRUE(fs::is_regular_file(file));
    // The root and the application folder are open to their owner alone, and so is the file.
    // Transcripts are private text, so these modes are part of the contract and are not left to
    // the process umask.
    EXPECT_EQ(modeOf(root), 0700u);
    EXPECT_EQ(modeOf(file.parent_path()), 0700u);
    EXPECT_EQ(modeOf(file), 0600u);
    // Pins the whole format to the byte: keys in alphabetical order, two spaces per level, no
    // newline at the end. The raw literal keeps \n and \" as two characters each, just as they
    // stand in the file. The two version fields of the record come from its defaults, as
    // makeRecord does not set them.
    EXPECT_EQ(readFile(file), R"({
  "applicationKey": "com.example.Notes-215aebdc854460bd",
  "applicationName": "Notes",
  "bundleIdentifier": "com.example.Notes",
  "formatVersion": 1,
  "localDateKey": "2025-03-07",
  "records": [
    {
      "applicationKey": "com.example.Notes-215aebdc854460bd",
      "applicationName": "Notes",
      "bundleIdentifier": "com.example.Notes",
      "captureMethodVersion": 1,
      "endedAt": 763000000.25,
      "id": "11111111-1111-4111-8111-111111111111",
      "localDateKey": "2025-03-07",
      "originalTranscript": "Buy milk / eggs\n\"today\"",
      "schemaVersion": 1,
      "sessionID": "0F8B7D1C-2B7E-4C57-9B53-6A1E5E1B2C3D",
      "source": "bluetooth_remote",
      "startedAt": 762999997.75,
      "timeZoneIdentifier": "Europe/Berlin"
    }
  ]
})" + std::string());
    // The same record must come back equal in every compared field, so writing and reading agree
    // with each other as well as with the fixed text above.
    EXPECT_THAT(store.loadAll(), ElementsAre(record));
}

// Appends three records out of order and reads the file back. The ends 100, 50, 100 must be stored
// as kId2, kId1, kId3: sorted by end, with equal ends kept in the order of arrival.
TEST_F(TranscriptArchiveStoreTest, RecordsStaySortedByEndAndDuplicatesChangeNothing) {
    store.append(makeRecord(kId1, 100));
    store.append(makeRecord(kId2, 50));        // ended earlier: goes first
    store.append(makeRecord(kId3, 100, "b"));  // same end as kId1: goes after it
    const std::string before = readFile(dayFile());
    // The id alone makes a duplicate. The new text is dropped, the first record stays, and append
    // returns without an error, so a repeated append does no harm.
    store.append(makeRecord(kId1, 100, "different text"));
    EXPECT_EQ(readFile(dayFile()), before);

    const auto dayFileValue = decodeDayFile(before);
    ASSERT_EQ(dayFileValue.records.size(), 3u);
    EXPECT_EQ(dayFileValue.records[0].id, uuid(kId2));
    EXPECT_EQ(dayFileValue.records[1].id, uuid(kId1));
    EXPECT_EQ(dayFileValue.records[2].id, uuid(kId3));
}

// The names at the top of a day file come from the record that created it. A later record with
// other names keeps them in its own entry but must not rewrite the header.
TEST_F(TranscriptArchiveStoreTest, TheFirstRecordNamesTheDayFile) {
    store.append(makeRecord(kId1, 100));
    TranscriptRecord renamed = makeRecord(kId2, 200);
    renamed.applicationName = "Notes Renamed";
    renamed.bundleIdentifier = "com.example.Other";
    store.append(renamed);
    const auto dayFileValue = decodeDayFile(readFile(dayFile()));
    EXPECT_EQ(dayFileValue.applicationName, "Notes");
    EXPECT_EQ(dayFileValue.bundleIdentifier, "com.example.Notes");
    // Index 1 is the renamed record because it ended at 200, after the first one at 100.
    EXPECT_EQ(dayFileValue.records[1].applicationName, "Notes Renamed");
}

// The key and the date become parts of a path, so a key such as ".." or "a/b", or a date such as
// "../../x", would lead out of the folder meant for it. Such records must be refused before a path
// is built from them.
TEST_F(TranscriptArchiveStoreTest, InvalidRecordsAreRefusedBeforeAnyFileIsTouched) {
    struct Case {
        const char* name;
        std::function<void(TranscriptRecord&)> change;
    };
    const Case cases[] = {
        {"empty text", [](TranscriptRecord& r) { r.originalTranscript.clear(); }},
        {"schema 2", [](TranscriptRecord& r) { r.schemaVersion = 2; }},
        {"key ..", [](TranscriptRecord& r) { r.applicationKey = ".."; }},
        {"key with slash", [](TranscriptRecord& r) { r.applicationKey = "a/b"; }},
        {"empty key", [](TranscriptRecord& r) { r.applicationKey = ""; }},
        {"short date", [](TranscriptRecord& r) { r.localDateKey = "2025-3-7"; }},
        {"path in date", [](TranscriptRecord& r) { r.localDateKey = "../../x"; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new valid record for each case, so that exactly one field is wrong and the refusal can
        // only come from that field.
        TranscriptRecord record = makeRecord(kId1, 100);
        c.change(record);
        // Caught by hand because EXPECT_THROW checks the type alone, and the error code matters
        // here as well.
        try {
            store.append(record);
            ADD_FAILURE() << "accepted";
        } catch (const TranscriptArchiveStoreError& error) {
            EXPECT_EQ(error.code(), TranscriptArchiveStoreError::Code::invalidRecord);
        }
    }
    // Checked after all the cases: a single folder made before validation would show up here.
    EXPECT_FALSE(fs::exists(root()));
}

// Puts three kinds of content the store must not replace in the place of the day file: a newer
// format, a file that names another date, and text that is not JSON. Each append has to throw and
// not start the file afresh, which would lose what is in it.
TEST_F(TranscriptArchiveStoreTest, AForeignOrMismatchedDayFileIsNeverOverwritten) {
    store.append(makeRecord(kId1, 100));
    auto document = core::parseJsonOrThrow(readFile(dayFile()));

    document["formatVersion"] = 2;
    writeFile(dayFile(), core::toPrettyJson(document));
    const std::string version2 = readFile(dayFile());
    try {
        store.append(makeRecord(kId2, 200));
        ADD_FAILURE() << "accepted";
    } catch (const TranscriptArchiveStoreError& error) {
        EXPECT_EQ(error.code(), TranscriptArchiveStoreError::Code::unsupportedFormat);
    }
    // Compared with the bytes read after the edit, so even a rewrite with the same meaning would
    // fail.
    EXPECT_EQ(readFile(dayFile()), version2);
    EXPECT_THAT(store.loadAll(), IsEmpty());
    // Exactly one line is expected, and it belongs to loadAll. The append that failed before it
    // reports through its exception and logs nothing.
    EXPECT_THAT(
        logger.messages(),
        ElementsAre("TRANSCRIPT ARCHIVE read_failed reason=decode application_key=" + kNotesKey +
                    " date=2025-03-07 error_domain=Farvox.TranscriptArchiveStoreError "
                    "error_code=0"));

    // The version is valid again, so the throw must come from the date: the file is called
    // 2025-03-07 but says 2025-03-08 inside.
    document["formatVersion"] = 1;
    document["localDateKey"] = "2025-03-08";
    writeFile(dayFile(), core::toPrettyJson(document));
    EXPECT_THROW(store.append(makeRecord(kId2, 200)), TranscriptArchiveStoreError);

    writeFile(dayFile(), "{ not json");
    // The parse error reaches the caller under its own type and is not wrapped in a store error,
    // so callers of append have to expect both.
    EXPECT_THROW(store.append(makeRecord(kId2, 200)), core::JsonParseError);
    EXPECT_EQ(readFile(dayFile()), "{ not json");
}

// A missing archive is the normal state before the first dictation: the result is empty, no folder
// is made and no line is logged.
TEST_F(TranscriptArchiveStoreTest, LoadingWithoutARootCreatesNothing) {
    EXPECT_THAT(store.loadAll(), IsEmpty());
    EXPECT_FALSE(fs::exists(root()));
    EXPECT_THAT(logger.messages(), IsEmpty());
}

// Fills the archive with good files, files to be ignored silently and files that earn a log line,
// then loads once. One bad file or record must not cost the others.
TEST_F(TranscriptArchiveStoreTest, LoadingSkipsBadFilesWithTheirLinesAndSortsNewestFirst) {
    const std::string otherKey = makeApplicationKey("", "Other");
    store.append(makeRecord(kId1, 100));
    store.append(makeRecord(kId2, 300, "late", otherKey, "2025-03-08"));
    store.append(
        makeRecord("44444444-4444-4444-8444-444444444444", 200, "mid", kNotesKey, "2025-03-06"));
    // This text names kNotesKey and 2025-03-07 inside. Copied below to other folders and dates, it
    // is valid in itself and wrong only for where it lies.
    const std::string good = readFile(dayFile());

    // Left out without a line: odd folder names, a plain file, another extension, hidden files.
    fs::create_directories(root() / "has blank");
    writeFile(root() / "has blank" / "2025-03-07.json", good);
    fs::create_directories(root() / "bang!");
    writeFile(root() / "plain-file", "x");
    writeFile(root() / kNotesKey / "notes.txt", "x");
    writeFile(root() / kNotesKey / ".2025-03-01.json", good);
    writeFile(root() / ".hidden" / "2025-03-07.json", good);
    // With a line each.
    writeFile(root() / kNotesKey / "2025-3-7.json", good);
    writeFile(root() / otherKey / "2025-03-07.json", good);   // copied into another folder
    writeFile(root() / kNotesKey / "2025-03-09.json", good);  // renamed to another date
    // Valid JSON but not an object, so the line names the decoding error and not the parse error.
    writeFile(root() / kNotesKey / "2025-03-10.json", "[]");  // not a day file

    // One record of a foreign key among two good ones.
    TranscriptDayFile mixed;
    // Built by hand and encoded directly, because append files each record under its own key and
    // could not produce such a mixture.
    mixed.applicationKey = kNotesKey;
    mixed.applicationName = "Notes";
    mixed.localDateKey = "2025-03-11";
    mixed.records = {
        makeRecord("55555555-5555-4555-8555-555555555555", 400, "a", kNotesKey, "2025-03-11"),
        makeRecord("66666666-6666-4666-8666-666666666666", 401, "b", otherKey, "2025-03-11"),
        makeRecord("77777777-7777-4777-8777-777777777777", 402, "c", kNotesKey, "2025-03-11")};
    writeFile(root() / kNotesKey / "2025-03-11.json", encodeDayFile(mixed));

    const auto records = store.loadAll();
    std::vector<double> ends;
    for (const auto& record : records) {
        ends.push_back(record.endedAt);
    }
    // The record ending at 401 is missing, as its key differs from that of its file, while its
    // neighbours 400 and 402 stay. 100 appears once although its file was copied several times, so
    // none of the copies was loaded.
    EXPECT_THAT(ends, ElementsAre(402, 400, 300, 200, 100));
    // Compared without order, as this test makes no claim about the order in which application
    // folders are visited.
    EXPECT_THAT(
        logger.messages(),
        ::testing::UnorderedElementsAre(
            "TRANSCRIPT ARCHIVE read_skipped reason=invalid_date application_key=" + kNotesKey,
            "TRANSCRIPT ARCHIVE read_skipped reason=date_mismatch application_key=" + kNotesKey +
                " date=2025-03-09",
            "TRANSCRIPT ARCHIVE read_failed reason=decode application_key=" + kNotesKey +
                " date=2025-03-10 error_domain=Farvox.DecodingError error_code=0",
            "TRANSCRIPT ARCHIVE read_skipped reason=application_key_mismatch application_key=" +
                otherKey + " date=2025-03-07",
            "TRANSCRIPT ARCHIVE records_skipped reason=invalid_record application_key=" +
                kNotesKey + " date=2025-03-11 count=1"));
}

// Every failure to read a day file is logged with reason=decode, so the domain and code at the end
// of the line are what tell a broken file from one with missing fields or one the system cannot
// read.
TEST_F(TranscriptArchiveStoreTest, ReadFailuresNameTheirErrorInTheLine) {
    struct Case {
        std::string date;
        std::string content;  // empty: a folder in the place of the day file
        std::string fields;
    };
    const Case cases[] = {
        {"2025-03-01", "{ not json", "error_domain=Farvox.JsonParseError error_code=0"},
        {"2025-03-02", R"({"formatVersion": 1})", "error_domain=Farvox.DecodingError error_code=0"},
        {"2025-03-03", "", "error_domain=NSPOSIXErrorDomain error_code=" + std::to_string(EISDIR)},
    };
    for (const auto& c : cases) {
        if (c.content.empty()) {
            // Reading a folder as a file fails with EISDIR, which gives a system error without the
            // need for a failing file system.
            fs::create_directories(dayFile(c.date));
        } else {
            writeFile(dayFile(c.date), c.content);
        }
    }
    EXPECT_THAT(store.loadAll(), IsEmpty());
    std::vector<std::string> expected;
    for (const auto& c : cases) {
        expected.push_back("TRANSCRIPT ARCHIVE read_failed reason=decode application_key=" +
                           kNotesKey + " date=" + c.date + " " + c.fields);
    }
    // The order counts here: the lines must follow the dates of the cases, so the day files of one
    // application are read in date order.
    EXPECT_EQ(logger.messages(), expected);
}

TEST_F(TranscriptArchiveStoreTest, LinkedFoldersAreWrittenWhereTheyLead) {
    // The archive moved to another place, and one application's folder moved within it.
    const fs::path moved = folder.path() / "moved" / "v1";
    // Only the target folders are made. The root itself must not exist yet, or create_symlink
    // would fail.
    fs::create_directories(moved / "notes-folder");
    fs::create_directories(root().parent_path());
    fs::create_symlink(moved, root());
    // This path runs through the link made just before, so the second link really lies in the
    // moved folder. The two lines cannot change places.
    fs::create_symlink(moved / "notes-folder", root() / kNotesKey);

    store.append(makeRecord(kId1, 100));
    // The second append has to replace an existing day file, and the links must outlast that as
    // well as the first write.
    store.append(makeRecord(kId2, 200));
    EXPECT_TRUE(fs::is_symlink(root()));
    EXPECT_TRUE(fs::is_symlink(root() / kNotesKey));
    EXPECT_EQ(decodeDayFile(readFile(moved / "notes-folder" / "2025-03-07.json")).records.size(),
              2u);
    EXPECT_EQ(store.loadAll().size(), 2u);
}

// A write killed mid-way (SIGKILL, power loss) leaves its temporary file beside the day file.
// Whenever the store opens the application folder it removes such files once they are a minute
// old; a younger one may belong to a write in progress in another process and stays.
TEST_F(TranscriptArchiveStoreTest, OpeningAnApplicationFolderRemovesWhatAKilledWriteLeftBehind) {
    using std::chrono::hours;
    using std::chrono::seconds;
    store.append(makeRecord(kId1, 100));
    const fs::path folder = root() / kNotesKey;
    const fs::path stale = folder / ".2025-03-07.json.tmp-0123456789abcdef";
    const fs::path fresh = folder / ".2025-03-07.json.tmp-fedcba9876543210";
    // These names come close to the pattern of a temporary file but lack the suffix or have too
    // short a one. They are an hour old, so their name must be what spares them and not their age.
    const std::vector<fs::path> unrelated = {folder / "notes.txt", folder / ".2025-03-07.json.tmp",
                                             folder / ".2025-03-07.json.tmp-0123"};
    for (const fs::path& file : unrelated) {
        testing::writeTextWrittenAgo(file, "kept", hours(1));
    }
    // The order is fixed: the load expects only the first record, and the append after it adds the
    // second. That append writes 2025-03-08 while the stale file belongs to 2025-03-07, so the
    // clearing covers the whole folder and not just the day being written.
    const std::vector<std::pair<const char*, std::function<void()>>> openings = {
        {"load", [&] { EXPECT_THAT(store.loadAll(), ElementsAre(makeRecord(kId1, 100))); }},
        {"append", [&] { store.append(makeRecord(kId2, 200, "x", kNotesKey, "2025-03-08")); }},
    };
    for (const auto& [what, open] : openings) {
        SCOPED_TRACE(what);
        // Written anew for each opening, as the one before has removed it. 61 seconds is just past
        // the one-minute limit, and the 10 seconds of the fresh file are well within it.
        testing::writeTextWrittenAgo(stale, std::string(100000, '{'), seconds(61));
        testing::writeTextWrittenAgo(fresh, "{", seconds(10));
        open();
        EXPECT_FALSE(fs::exists(stale));
        EXPECT_TRUE(fs::exists(fresh));
        for (const fs::path& file : unrelated) {
            EXPECT_EQ(readFile(file), "kept");
        }
    }
    EXPECT_THAT(store.loadAll(), ElementsAre(makeRecord(kId2, 200, "x", kNotesKey, "2025-03-08"),
                                             makeRecord(kId1, 100)));
    // Clearing up is routine and leaves no line in the log.
    EXPECT_THAT(logger.messages(), IsEmpty());
}

// An unreadable day file is skipped with a line, but a folder that cannot be listed makes loadAll
// throw. Otherwise the caller would take a partial result for the whole history.
TEST_F(TranscriptArchiveStoreTest, AFolderThatCannotBeListedFailsTheWholeLoad) {
    store.append(makeRecord(kId1, 100));
    fileSystem.failList = [&](const fs::path& path) { return path == root() / kNotesKey; };
    EXPECT_ANY_THROW(store.loadAll());
}

TEST_F(TranscriptArchiveStoreTest, DeletingTheOnlyRecordTrashesTheFileAndWritesNothing) {
    store.append(makeRecord(kId1, 100));
    const std::string before = readFile(dayFile());
    store.deleteRecord(uuid(kId1));
    EXPECT_FALSE(fs::exists(dayFile()));
    // With no record left to keep, the day file itself goes to the trash, so the item is its own
    // path and not a copy with the same name.
    EXPECT_THAT(trash.items, ElementsAre(dayFile()));
    EXPECT_THAT(trash.contents, ElementsAre(before));
    // The application folder stays, now empty, with no staging folder in it.
    EXPECT_THAT(testing::treeOf(root()), ElementsAre(kNotesKey));
}

TEST_F(TranscriptArchiveStoreTest, DeletingAnUnknownIdChangesNothing) {
    store.append(makeRecord(kId1, 100));
    const std::string before = readFile(dayFile());
    store.deleteRecord(uuid(kId2));
    EXPECT_EQ(readFile(dayFile()), before);
    EXPECT_THAT(trash.items, IsEmpty());
}

// Removes the middle record, which means a shorter day file in place and the full old one in the
// trash. The file mode and the tree are checked too, since the day file is written anew.
TEST_F(TranscriptArchiveStoreTest, DeletingOneOfThreeKeepsTheOthersAndTrashesTheOldFile) {
    store.append(makeRecord(kId1, 100));
    store.append(makeRecord(kId2, 200));
    store.append(makeRecord(kId3, 300));
    const std::string before = readFile(dayFile());

    store.deleteRecord(uuid(kId2));
    const auto after = decodeDayFile(readFile(dayFile()));
    ASSERT_EQ(after.records.size(), 2u);
    EXPECT_EQ(after.records[0].id, uuid(kId1));
    EXPECT_EQ(after.records[1].id, uuid(kId3));
    EXPECT_EQ(modeOf(dayFile()), 0600u);
    ASSERT_EQ(trash.items.size(), 1u);
    EXPECT_EQ(trash.contents[0], before);
    // Only the name of the item is compared, because what goes to the trash here is a copy from
    // elsewhere. The place to restore it to is recorded separately and must be the day file.
    EXPECT_EQ(trash.items[0].filename(), "2025-03-07.json");
    EXPECT_EQ(trash.recordedLocations[0], dayFile());
    // Nothing is left beside the day file.
    EXPECT_THAT(testing::treeOf(root()), ElementsAre(kNotesKey, kNotesKey + "/2025-03-07.json"));
}

TEST_F(TranscriptArchiveStoreTest, AFailedWriteWhileDeletingLosesNothing) {
    store.append(makeRecord(kId1, 100));
    store.append(makeRecord(kId2, 200));
    store.append(makeRecord(kId3, 300));
    const std::string before = readFile(dayFile());

    // Fails only writes to the day file itself, so the deletion can get as far as replacing it.
    // The error must then reach the caller with the old file intact, nothing trashed and no
    // staging folder left.
    fileSystem.failWrite = [&](const fs::path& path) { return path == dayFile(); };
    EXPECT_ANY_THROW(store.deleteRecord(uuid(kId2)));
    EXPECT_EQ(readFile(dayFile()), before);
    EXPECT_THAT(trash.items, IsEmpty());
    EXPECT_THAT(testing::treeOf(root()), ElementsAre(kNotesKey, kNotesKey + "/2025-03-07.json"));
    EXPECT_EQ(store.loadAll().size(), 3u);
}

TEST_F(TranscriptArchiveStoreTest, ARefusingTrashLeavesTheDayFileAsItWas) {
    store.append(makeRecord(kId1, 100));
    store.append(makeRecord(kId2, 200));
    const std::string before = readFile(dayFile());
    trash.fail = true;
    // The reduced file is already in place when the trash is asked to take the copy, so a refusal
    // means putting the old content back. A record must not vanish without a copy in the trash.
    EXPECT_ANY_THROW(store.deleteRecord(uuid(kId2)));
    EXPECT_EQ(readFile(dayFile()), before);
    EXPECT_ANY_THROW(store.deleteRecord(uuid(kId1)));  // fewer records: the last one
    EXPECT_THAT(testing::treeOf(root()), ElementsAre(kNotesKey, kNotesKey + "/2025-03-07.json"));
    EXPECT_EQ(readFile(dayFile()), before);
}

// Dates the item's last modification at `at`.
void dateAt(const fs::path& item, core::WallTime at) {
    // last_write_time works on the file clock, whose epoch may differ from that of the system
    // clock, hence the conversion.
    fs::last_write_time(item, std::chrono::file_clock::from_sys(at));
}

// A deletion killed mid-way leaves its staging folder beside the day file. At start-up each one
// is finished as the point of the kill asks: the kept copy goes away when the day file is as it
// was, to the Trash under the day file's name when the reduced file is in place, and back in
// place when the day file is missing; the folder goes. Young folders and folders that are not
// the deletion's own stay exactly as they are.
TEST(TranscriptArchiveLeftovers, InterruptedDeletionsAreFinishedAtStartUp) {
    using std::chrono::minutes;
    // A fixed time that is also passed to finishInterruptedDeletions, so the ages do not depend on
    // the real clock. The cases use 9 and 11 minutes, one on each side of the age limit.
    const core::WallTime now = core::fromSecondsSinceReferenceDate(790'000'000);
    const std::string staging = ".deleting-0123456789abcdef";
    struct Case {
        const char* name;
        std::string stagingName;
        // What the kill left: the day file ("original", "reduced" or "" for none) and the
        // staging folder's entries (name → content "original", or a text of its own).
        std::string dayFile;
        std::vector<std::pair<std::string, std::string>> entries;
        minutes age;
        bool swept;
        std::string dayFileAfter;  // "original", "reduced" or ""
        bool copyTrashed;
    };
    const std::string copy = "2025-03-07.json";
    const std::string temporary = ".2025-03-07.json.tmp-0123456789abcdef";
    // Each case is one moment of the kill. In "before the Trash took the copy" the day file is
    // reduced and the staged copy is original: at 11 minutes the call returns 1, the copy is
    // trashed with the day file as its location, and the day file stays reduced. The same state at
    // 9 minutes returns 0 and changes nothing.
    const std::vector<Case> cases{
        {"before the reduced file",
         staging,
         "original",
         {{copy, "original"}},
         minutes(11),
         true,
         "original",
         false},
        {"before the Trash took the copy",
         staging,
         "reduced",
         {{copy, "original"}},
         minutes(11),
         true,
         "reduced",
         true},
        {"after the Trash took the copy",
         staging,
         "reduced",
         {},
         minutes(11),
         true,
         "reduced",
         false},
        {"while the copy was written",
         staging,
         "original",
         {{temporary, "{"}},
         minutes(11),
         true,
         "original",
         false},
        {"with the day file gone",
         staging,
         "",
         {{copy, "original"}},
         minutes(11),
         true,
         "original",
         false},
        {"a deletion that may still run",
         staging,
         "reduced",
         {{copy, "original"}},
         minutes(9),
         false,
         "reduced",
         false},
        {"a folder with a file of another kind",
         staging,
         "reduced",
         {{copy, "original"}, {"notes.txt", "mine"}},
         minutes(11),
         false,
         "reduced",
         false},
        {"a folder of another name",
         ".deleting-0123",
         "reduced",
         {{copy, "original"}},
         minutes(11),
         false,
         "reduced",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchFolder folder;
        core::MemoryLogger logger;
        TrashRecorder trash;
        const fs::path root = folder.path() / "v1";
        TranscriptArchiveStore store(root, HistoryFileSystem::real(), trash.operation(), logger);
        store.append(makeRecord(kId1, 100));
        store.append(makeRecord(kId2, 200));
        const fs::path dayFile = root / kNotesKey / copy;
        const std::string original = readFile(dayFile);
        // A real deletion supplies the reduced text, so the cases work with the very bytes the
        // store writes.
        store.deleteRecord(uuid(kId1));
        const std::string reduced = readFile(dayFile);
        // Forgets the item which that deletion has just trashed; otherwise the checks at the end
        // would count it.
        trash = {};
        // Turns the words "original" and "reduced" into the file contents and passes any other
        // text through, such as "{" or "mine".
        const auto text = [&](const std::string& which) {
            return which == "original" ? original : which == "reduced" ? reduced : which;
        };

        if (c.dayFile.empty()) {
            fs::remove(dayFile);
        } else {
            writeFile(dayFile, text(c.dayFile));
        }
        const fs::path stagingFolder = root / kNotesKey / c.stagingName;
        fs::create_directories(stagingFolder);
        for (const auto& [name, content] : c.entries) {
            writeFile(stagingFolder / name, text(content));
            dateAt(stagingFolder / name, now - c.age);
        }
        // The folder is dated last because creating files in it sets its modification time anew.
        // Dated earlier, it would look young and never be swept.
        dateAt(stagingFolder, now - c.age);
        const auto before = testing::treeOf(root);

        EXPECT_EQ(store.finishInterruptedDeletions(now), c.swept ? 1u : 0u);
        EXPECT_EQ(fs::exists(stagingFolder), !c.swept);
        if (!c.swept) {
            // The tree was taken with the staging folder already in it, so a spared folder must
            // keep all its entries.
            EXPECT_EQ(testing::treeOf(root), before);
        }
        EXPECT_EQ(readFile(dayFile), text(c.dayFileAfter));
        if (c.copyTrashed) {
            EXPECT_THAT(trash.contents, ElementsAre(original));
            EXPECT_THAT(trash.recordedLocations, ElementsAre(dayFile));
        } else {
            EXPECT_THAT(trash.items, IsEmpty());
        }
        EXPECT_THAT(logger.messages(), IsEmpty());
    }
}

// deleteRecord is given only an id and has to look for it in the day files of other applications
// too. Neither the broken file nor the one of another version may stop that search, and neither
// may end up in the trash.
TEST_F(TranscriptArchiveStoreTest, UnreadableAndForeignFilesArePassedOverWhenDeleting) {
    const std::string otherKey = makeApplicationKey("", "Other");
    store.append(makeRecord(kId1, 100, "x", otherKey, "2025-03-07"));
    writeFile(root() / "aaa" / "2025-03-07.json", "{ broken");
    writeFile(root() / "aab" / "2025-03-07.json", R"({"formatVersion": 2})");
    store.deleteRecord(uuid(kId1));
    EXPECT_FALSE(fs::exists(root() / otherKey / "2025-03-07.json"));
    EXPECT_EQ(trash.items.size(), 1u);
}

TEST_F(TranscriptArchiveStoreTest, DeletingAnApplicationOrEverything) {
    store.append(makeRecord(kId1, 100));
    try {
        // "." would name the root, and "a/../.." below would climb out of it, so both must be
        // refused before anything is moved.
        store.deleteApplication(".");
        ADD_FAILURE() << "accepted";
    } catch (const TranscriptArchiveStoreError& error) {
        EXPECT_EQ(error.code(), TranscriptArchiveStoreError::Code::invalidRecord);
    }
    EXPECT_THROW(store.deleteApplication("a/../.."), TranscriptArchiveStoreError);
    // A well-formed key without a folder is no error, and nothing is trashed for it.
    store.deleteApplication("missing-1");
    EXPECT_THAT(trash.items, IsEmpty());

    store.deleteApplication(kNotesKey);
    EXPECT_THAT(trash.items, ElementsAre(root() / kNotesKey));
    EXPECT_FALSE(fs::exists(root() / kNotesKey));

    store.append(makeRecord(kId2, 100));
    store.deleteAll();
    // The recorder keeps adding, so the folder trashed earlier comes first and the root second.
    EXPECT_THAT(trash.items, ElementsAre(root() / kNotesKey, root()));
    EXPECT_FALSE(fs::exists(root()));
    store.deleteAll();  // no root: no error
    EXPECT_EQ(trash.items.size(), 2u);

    // The store keeps working after the root is gone: append makes the folders again, with the
    // same private modes.
    store.append(makeRecord(kId3, 100));
    EXPECT_EQ(modeOf(root()), 0700u);
    EXPECT_EQ(modeOf(root() / kNotesKey), 0700u);
    EXPECT_EQ(store.loadAll().size(), 1u);

    trash.fail = true;
    EXPECT_ANY_THROW(store.deleteApplication(kNotesKey));
    EXPECT_ANY_THROW(store.deleteAll());
    // A refusing trash has to be reported, and the files stay. Nothing is deleted outright in its
    // place.
    EXPECT_TRUE(fs::exists(dayFile()));
}

// The mode is set once the file is in place, so append can throw although the day file already
// exists. A caller must not take the exception as proof that nothing was stored.
TEST_F(TranscriptArchiveStoreTest, AFailedModeChangeAfterTheWriteStillReportsTheError) {
    fileSystem.failSetMode = [&](const fs::path& path) { return path == dayFile(); };
    EXPECT_ANY_THROW(store.append(makeRecord(kId1, 100)));
    EXPECT_TRUE(fs::exists(dayFile()));
}

TEST(TranscriptArchiveTrash, DeletingOneRecordPutsTheOldDayFileIntoTheUsersTrash) {
    ScratchFolder home;
    const fs::path root = home.path() / "Farvox" / "Transcripts" / "v1";
    // A fixed deletion time, so that the expected .trashinfo text can be computed with the same
    // value.
    const core::WallTime deletionDate{std::chrono::seconds{1765000000}};
    core::MemoryLogger logger;
    TranscriptArchiveStore store(
        root, HistoryFileSystem::real(),
        freedesktopTrashOperation(home.path() / "Trash", [&] { return deletionDate; }), logger);
    store.append(makeRecord(kId1, 100));
    store.append(makeRecord(kId2, 200));
    store.append(makeRecord(kId3, 300));
    const fs::path file = root / kNotesKey / "2025-03-07.json";
    const std::string before = readFile(file);

    store.deleteRecord(uuid(kId1));
    EXPECT_EQ(decodeDayFile(readFile(file)).records.size(), 2u);
    EXPECT_EQ(readFile(home.path() / "Trash" / "files" / "2025-03-07.json"), before);
    EXPECT_EQ(readFile(home.path() / "Trash" / "info" / "2025-03-07.json.trashinfo"),
              core::FreedesktopTrash::trashInfo(file, deletionDate));

    store.deleteRecord(uuid(kId2));
    // The third deletion removes the last record, so this time the day file itself moves and none
    // is left in the archive.
    store.deleteRecord(uuid(kId3));
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(testing::treeOf(home.path() / "Trash" / "files").size(), 3u);
    // All three items bear the same name, so the trash numbers the later ones: the third becomes
    // "2025-03-07 3.json". Its info file still names the original path, without the number, so
    // that it can be restored there.
    EXPECT_EQ(readFile(home.path() / "Trash" / "info" / "2025-03-07 3.json.trashinfo"),
              core::FreedesktopTrash::trashInfo(file, deletionDate));
}

}  // namespace
}  // namespace farvox::history
