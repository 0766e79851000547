/*
 * Checks the store's life cycle on real files: makeDraft prepares a private session folder, the
 * test writes the media there in the recorder's place, and commit moves it to original.m4a and
 * writes manifest.json beside it. Listing, media lookup, metadata rewrites and deletions then work
 * from those manifests. The fixture's file system can be told to fail a chosen operation, and its
 * trash records what was discarded, so the tests can check both how far a failing call got and
 * which folders it gave up. Several tests edit manifests or folders by hand to show what the store
 * accepts from disk.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include "HistoryTestSupport.h"
#include "app/history/ApplicationKey.h"
#include "app/history/RecordingAssetStore.h"
#include "platform/core/Crypto.h"
#include "platform/core/Iso8601.h"
#include "platform/core/Json.h"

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

using Code = RecordingAssetStoreError::Code;

const LocalCalendar kBerlin{"Europe/Berlin"};
// 2025-03-07 23:30 in Berlin, already the 7th in UTC too.
const core::WallTime kStart{std::chrono::seconds{1741386600}};

// Only the store's own error type is turned into a code; another exception passes through and
// fails the test. Work that does not throw is reported as a failure, and the value returned then
// is a code that no test here expects.
Code codeOf(const std::function<void()>& work) {
    try {
        work();
    } catch (const RecordingAssetStoreError& error) {
        return error.code();
    }
    ADD_FAILURE() << "no RecordingAssetStoreError";
    return Code::unsupportedFormat;
}

class RecordingAssetStoreTest : public ::testing::Test {
  protected:
    fs::path root() const { return folder.path() / "Recordings" / "v1"; }

    // makeDraft creates the folder but not the media file, so the file is written here to make the
    // draft ready for commit.
    RecordingAssetDraft draftWithMedia(const core::Uuid& session, core::WallTime start = kStart,
                                       const std::string& media = "AAC bytes") {
        auto draft = store.makeDraft(start, kBerlin, session, UsageEventSource::nearbyPhone);
        writeFile(draft.temporaryMediaFile, media);
        return draft;
    }

    // Ends the recording `seconds` after kStart, so the argument sets both the length and the
    // place in the listing, which puts the latest end first.
    RecordingAssetManifest committed(const char* session, double seconds,
                                     std::optional<std::string> name = std::nullopt,
                                     std::optional<std::string> bundle = std::nullopt) {
        auto draft = draftWithMedia(uuid(session));
        return store.commit(draft.temporaryMediaFile, draft, kStart + core::seconds(seconds), name,
                            bundle);
    }

    ScratchFolder folder;
    TrashRecorder trash;
    FailingFileSystem fileSystem;
    // Initialized from the members above it, including `folder` through root(), so it has to stay
    // after them.
    RecordingAssetStore store{root(), fileSystem, trash.operation()};
};

// Written in upper case on purpose: the store names session folders in lower case, while the
// manifest keeps the upper-case form.
const char* kSession1 = "A1B2C3D4-0000-4000-8000-000000000001";
const char* kSession2 = "A1B2C3D4-0000-4000-8000-000000000002";
const char* kSession3 = "A1B2C3D4-0000-4000-8000-000000000003";

TEST_F(RecordingAssetStoreTest, DraftPreparesThePrivateSessionFolder) {
    const auto draft =
        store.makeDraft(kStart, kBerlin, uuid(kSession1), UsageEventSource::webRemote);
    EXPECT_EQ(draft.directory, root() / "2025-03-07" / "a1b2c3d4-0000-4000-8000-000000000001");
    EXPECT_EQ(draft.temporaryMediaFile, draft.directory / "recording.partial.m4a");
    EXPECT_EQ(draft.localDateKey, "2025-03-07");
    EXPECT_EQ(draft.timeZoneIdentifier, "Europe/Berlin");
    EXPECT_EQ(draft.startedAt, core::secondsSinceReferenceDate(kStart));
    EXPECT_NE(draft.id, draft.sessionID);
    EXPECT_EQ(modeOf(root()), 0700u);
    EXPECT_EQ(modeOf(draft.directory.parent_path()), 0700u);
    EXPECT_EQ(modeOf(draft.directory), 0700u);
    // The folder is still empty: the draft only names the partial file, and whoever records has to
    // create it.
    EXPECT_THAT(testing::treeOf(draft.directory), IsEmpty());

    // An existing day folder with a loose mode is tightened.
    ::chmod(draft.directory.parent_path().c_str(), 0755);
    store.makeDraft(kStart, kBerlin, uuid(kSession2), UsageEventSource::webRemote);
    EXPECT_EQ(modeOf(draft.directory.parent_path()), 0700u);
}

TEST_F(RecordingAssetStoreTest, ARootGivenWithATrailingSeparatorKeepsTheFoldersAboveUntouched) {
    // Kept without the trailing separator for the comparisons below. As path values "v1/" and "v1"
    // differ, and the parent of "v1/" is "v1" itself, so a walk from the session folder up to the
    // root has to allow for both forms.
    const fs::path slashedRoot = folder.path() / "Other" / "v1";
    // A mode change above the root fails instead of loosening or tightening a real folder.
    std::vector<fs::path> modesSet;
    fileSystem.failSetMode = [&](const fs::path& path) {
        modesSet.push_back(path);
        // rfind with position 0 matches only at the start, so the result is true, meaning fail,
        // for a path that is neither the root nor below it. A step too far up would make makeDraft
        // throw.
        return path.lexically_normal().string().rfind(slashedRoot.string(), 0) != 0;
    };
    RecordingAssetStore slashed(slashedRoot / "", fileSystem, trash.operation());
    const auto draft =
        slashed.makeDraft(kStart, kBerlin, uuid(kSession1), UsageEventSource::webRemote);
    const fs::path session = slashedRoot / "2025-03-07" / "a1b2c3d4-0000-4000-8000-000000000001";
    EXPECT_EQ(draft.directory, session);
    // Exactly three folders get their mode set, from the session outwards to the root, and none
    // above it.
    EXPECT_THAT(modesSet, ElementsAre(session, session.parent_path(), slashedRoot));
    EXPECT_EQ(modeOf(slashedRoot), 0700u);

    writeFile(draft.temporaryMediaFile, "AAC bytes");
    const auto manifest = slashed.commit(draft.temporaryMediaFile, draft, kStart + core::seconds(1),
                                         std::nullopt, std::nullopt);
    EXPECT_EQ(manifest.relativeMediaPath,
              "2025-03-07/a1b2c3d4-0000-4000-8000-000000000001/original.m4a");
    EXPECT_THAT(slashed.listManifests(), ElementsAre(manifest));
}

TEST_F(RecordingAssetStoreTest, ALinkedRootIsWrittenWhereItLeads) {
    const fs::path moved = folder.path() / "moved" / "v1";
    fs::create_directories(moved);
    fs::create_directories(root().parent_path());
    // The link takes the place of the root folder itself, so only its parent is created
    // beforehand. The store has to follow the link and not replace it with a real folder.
    fs::create_symlink(moved, root());

    const auto manifest = committed(kSession1, 1);
    EXPECT_TRUE(fs::is_symlink(root()));
    EXPECT_TRUE(fs::is_regular_file(moved / manifest.relativeMediaPath));
    EXPECT_THAT(store.listManifests(), ElementsAre(manifest));

    // The private-folder rule: a link to a folder that others may write is refused, and nothing
    // is made in that folder.
    ::chmod(moved.c_str(), 0777);
    EXPECT_ANY_THROW(store.listManifests());
    EXPECT_ANY_THROW(
        store.makeDraft(kStart, kBerlin, uuid(kSession2), UsageEventSource::webRemote));
    EXPECT_THAT(testing::treeOf(moved / "2025-03-07"),
                ElementsAre("a1b2c3d4-0000-4000-8000-000000000001",
                            "a1b2c3d4-0000-4000-8000-000000000001/manifest.json",
                            "a1b2c3d4-0000-4000-8000-000000000001/original.m4a"));
    // Unlike a loose day folder, which makeDraft tightens, the target of the link keeps its mode:
    // the store refuses it and does not repair it.
    EXPECT_EQ(modeOf(moved), 0777u);
}

// A manifest write killed mid-way leaves its temporary file in the session folder; a listing
// removes it once it is a minute old and leaves everything else.
TEST_F(RecordingAssetStoreTest, ListingRemovesWhatAKilledManifestWriteLeftBehind) {
    const auto manifest = committed(kSession1, 1);
    const fs::path session = root() / "2025-03-07" / "a1b2c3d4-0000-4000-8000-000000000001";
    const fs::path stale = session / ".manifest.json.tmp-0123456789abcdef";
    const fs::path fresh = session / ".manifest.json.tmp-fedcba9876543210";
    const fs::path unrelated = session / "notes.txt";
    // The ages lie on both sides of the one-minute limit. The fresh file could belong to a write
    // that is still going on, so it has to stay. The unrelated file is the oldest of the three,
    // which shows that age alone does not get a file removed; its name has to match too.
    testing::writeTextWrittenAgo(stale, "{", std::chrono::minutes(2));
    testing::writeTextWrittenAgo(fresh, "{", std::chrono::seconds(10));
    testing::writeTextWrittenAgo(unrelated, "kept", std::chrono::hours(1));

    EXPECT_THAT(store.listManifests(), ElementsAre(manifest));
    EXPECT_FALSE(fs::exists(stale));
    EXPECT_TRUE(fs::exists(fresh));
    EXPECT_EQ(readFile(unrelated), "kept");
    EXPECT_TRUE(fs::exists(session / "original.m4a"));
}

TEST_F(RecordingAssetStoreTest, CommitWritesTheManifestInItsFormAndMode) {
    const std::string media(3000, 'x');
    auto draft = draftWithMedia(uuid(kSession1), kStart, media);
    const auto manifest =
        store.commit(draft.temporaryMediaFile, draft, kStart + core::seconds(1.25),
                     std::string("Notes"), std::string("com.example.Notes"));
    EXPECT_EQ(manifest.durationMilliseconds, 1250);
    EXPECT_EQ(manifest.byteCount, 3000);
    EXPECT_EQ(manifest.sha256, core::sha256Hex(media));
    EXPECT_EQ(manifest.relativeMediaPath,
              "2025-03-07/a1b2c3d4-0000-4000-8000-000000000001/original.m4a");
    EXPECT_EQ(manifest.applicationKey, "com.example.Notes-215aebdc854460bd");
    // The media is moved, not copied: the partial file is gone and original.m4a has its content.
    EXPECT_FALSE(fs::exists(draft.temporaryMediaFile));
    EXPECT_EQ(readFile(draft.directory / "original.m4a"), media);

    const fs::path file = draft.directory / "manifest.json";
    EXPECT_EQ(modeOf(file), 0600u);
    const std::string text = readFile(file);
    // The keys in alphabetical order, which is the order they must have in the file.
    const std::vector<std::string> order = {"applicationKey",
                                            "applicationName",
                                            "bundleIdentifier",
                                            "byteCount",
                                            "durationMilliseconds",
                                            "endedAt",
                                            "format",
                                            "id",
                                            "localDateKey",
                                            "relativeMediaPath",
                                            "schemaVersion",
                                            "sessionID",
                                            "sha256",
                                            "source",
                                            "startedAt",
                                            "timeZoneIdentifier"};
    std::size_t position = 0;
    for (const auto& key : order) {
        // Each search starts where the previous key was found, so a key that comes too early is
        // not found and the test stops. The line break and the two blanks in the pattern also pin
        // the indentation of the top level.
        const auto found = text.find("\n  \"" + key + "\": ", position);
        ASSERT_NE(found, std::string::npos) << key;
        position = found;
    }
    // Looks for plain slashes, so a writer that escaped them as "\/" would fail here.
    EXPECT_NE(text.find("\"relativeMediaPath\": "
                        "\"2025-03-07/a1b2c3d4-0000-4000-8000-000000000001/original.m4a\""),
              std::string::npos);
    EXPECT_NE(text.find("\"sessionID\": \"A1B2C3D4-0000-4000-8000-000000000001\""),
              std::string::npos);
    EXPECT_NE(text.find("\"format\": \"m4a-aac\""), std::string::npos);
    EXPECT_NE(text.find("\"source\": \"nearby_phone\""), std::string::npos);
    // Reading the text back must give an equal manifest, so no field loses precision or content on
    // its way through JSON.
    EXPECT_EQ(core::parseJsonOrThrow(text).get<RecordingAssetManifest>(), manifest);
    EXPECT_THAT(store.listManifests(), ElementsAre(manifest));
}

TEST_F(RecordingAssetStoreTest, DurationAndApplicationFieldsFollowTheirRules) {
    EXPECT_EQ(committed(kSession1, -3).durationMilliseconds, 0);
    EXPECT_EQ(committed(kSession2, 0.0006).durationMilliseconds, 1);

    const auto none = committed(kSession3, 1);
    EXPECT_FALSE(none.applicationKey || none.applicationName || none.bundleIdentifier);
    const std::string text =
        readFile((root() / none.relativeMediaPath).parent_path() / "manifest.json");
    // Absent values leave their keys out of the file instead of writing null. The one search for
    // "application" covers both applicationKey and applicationName.
    EXPECT_EQ(text.find("application"), std::string::npos);
    EXPECT_EQ(text.find("bundleIdentifier"), std::string::npos);

    const auto blank =
        committed("A1B2C3D4-0000-4000-8000-000000000004", 1, std::string(" "), std::string(""));
    // Name and bundle identifier are stored just as given, even when blank, but blank values yield
    // no key.
    EXPECT_EQ(blank.applicationName, " ");
    EXPECT_EQ(blank.bundleIdentifier, "");
    EXPECT_FALSE(blank.applicationKey);

    const auto padded = committed("A1B2C3D4-0000-4000-8000-000000000005", 1,
                                  std::string(" Notes\n"), std::string("\tcom.example.Notes "));
    // The key is built from trimmed text, so it equals the one for the unpadded values, while the
    // stored name keeps its blank and line break.
    EXPECT_EQ(padded.applicationKey, "com.example.Notes-215aebdc854460bd");
    EXPECT_EQ(padded.applicationName, " Notes\n");
}

TEST_F(RecordingAssetStoreTest, CommitRefusesWhatIsNotTheDraftsPartialFile) {
    auto draft = draftWithMedia(uuid(kSession1));
    const auto end = kStart + core::seconds(1);
    // Only the draft's own partial file is accepted, even though this other path lies in the same
    // session folder.
    EXPECT_EQ(codeOf([&] { store.commit(draft.directory / "other.m4a", draft, end, {}, {}); }),
              Code::invalidAsset);

    writeFile(draft.directory / "original.m4a", "old");
    EXPECT_EQ(codeOf([&] { store.commit(draft.temporaryMediaFile, draft, end, {}, {}); }),
              Code::invalidAsset);
    // A refusal leaves both files as they were: the old original is not overwritten and the new
    // recording is not lost.
    EXPECT_EQ(readFile(draft.temporaryMediaFile), "AAC bytes");
    EXPECT_EQ(readFile(draft.directory / "original.m4a"), "old");

    auto missing = store.makeDraft(kStart, kBerlin, uuid(kSession2), UsageEventSource::unknown);
    EXPECT_EQ(codeOf([&] { store.commit(missing.temporaryMediaFile, missing, end, {}, {}); }),
              Code::invalidAsset);

    auto linked = store.makeDraft(kStart, kBerlin, uuid(kSession3), UsageEventSource::unknown);
    writeFile(folder.path() / "elsewhere.m4a", "x");
    // The link leads to an ordinary file, so following it would succeed. The commit has to look at
    // the link itself to refuse it.
    fs::create_symlink(folder.path() / "elsewhere.m4a", linked.temporaryMediaFile);
    EXPECT_EQ(codeOf([&] { store.commit(linked.temporaryMediaFile, linked, end, {}, {}); }),
              Code::invalidAsset);
    // These refusals come before the move, so the session folders stay where they are. Only a
    // failure after the move sends the folder to the Trash, as the next test shows.
    EXPECT_THAT(trash.items, IsEmpty());
    EXPECT_THAT(store.listManifests(), IsEmpty());
}

TEST_F(RecordingAssetStoreTest, AFailureAfterTheMoveTrashesTheSessionFolder) {
    auto draft = draftWithMedia(uuid(kSession1));
    // Commit writes the manifest after moving the media, so this failure comes when original.m4a
    // is already in place. The whole folder is then trashed and the error still reaches the
    // caller.
    fileSystem.failWrite = [](const fs::path& path) { return path.filename() == "manifest.json"; };
    EXPECT_ANY_THROW(
        store.commit(draft.temporaryMediaFile, draft, kStart + core::seconds(1), {}, {}));
    EXPECT_THAT(trash.items, ElementsAre(draft.directory));
    EXPECT_FALSE(fs::exists(draft.directory));
}

TEST_F(RecordingAssetStoreTest, ListingSkipsEverythingThatIsNotAValidCommittedAsset) {
    // Listing is a pure read here: a missing root gives an empty list and is not created.
    EXPECT_THAT(store.listManifests(), IsEmpty());
    EXPECT_FALSE(fs::exists(root()));

    // The ends are 5 s, 9 s and 9 s after kStart. The latest end is listed first, so the expected
    // order is second, same, first.
    const auto first = committed(kSession1, 5);
    const auto second = committed(kSession2, 9);
    const auto same = committed(kSession3, 9);  // same end as `second`
    const fs::path day = root() / "2025-03-07";
    const std::string good =
        readFile(day / "a1b2c3d4-0000-4000-8000-000000000001" / "manifest.json");
    auto document = core::parseJsonOrThrow(good);

    // Writes a copy of the first recording's manifest with one change into a folder of its own.
    // Each variant thus differs from a listable manifest only by that change or by the folder it
    // lies in.
    const auto variant = [&](const std::string& dayName, const std::string& session,
                             const std::function<void(core::Json&)>& change) {
        auto copy = document;
        change(copy);
        writeFile(root() / dayName / session / "manifest.json", core::toPrettyJson(copy));
    };
    // Not listed.
    fs::create_directories(day / "empty-session");
    writeFile(day / "partial-only" / "recording.partial.m4a", "x");
    variant("2025-03-07", "schema2", [](core::Json& j) { j["schemaVersion"] = 2; });
    variant("2025-03-07", "source", [](core::Json& j) { j["source"] = "carrier_pigeon"; });
    variant("2025-03-07", "noformat", [](core::Json& j) { j.erase("format"); });
    // The manifest's day must agree with the name of the day folder that holds it.
    variant("2025-03-07", "wrongday", [](core::Json& j) { j["localDateKey"] = "2025-03-08"; });
    variant("2025-3-7", "badday", [](core::Json&) {});
    variant("2025-03-07", "emptypath", [](core::Json& j) { j["relativeMediaPath"] = ""; });
    variant("2025-03-07", "dot", [](core::Json& j) { j["relativeMediaPath"] = "."; });
    variant("2025-03-07", "dotdot", [](core::Json& j) { j["relativeMediaPath"] = ".."; });
    variant("2025-03-07", "blank",
            [](core::Json& j) { j["relativeMediaPath"] = "a b/original.m4a"; });
    writeFile(day / "garbage" / "manifest.json", "{");
    // The manifest is valid, but a folder whose name starts with a dot is passed over.
    writeFile(day / ".hidden" / "manifest.json", good);
    fs::create_directories(folder.path() / "outside" / "s");
    writeFile(folder.path() / "outside" / "s" / "manifest.json", good);
    // Links are not followed at the level of the session, the manifest or the day, even though
    // each leads to a readable manifest.
    fs::create_symlink(folder.path() / "outside" / "s", day / "linked-session");
    fs::create_directories(day / "linked-manifest");
    fs::create_symlink(folder.path() / "outside" / "s" / "manifest.json",
                       day / "linked-manifest" / "manifest.json");
    fs::create_directories(folder.path() / "outside-day" / "s");
    writeFile(folder.path() / "outside-day" / "s" / "manifest.json", good);
    fs::create_symlink(folder.path() / "outside-day", root() / "2025-03-09");
    // Listed: extra keys are ignored, a climbing path passes the listing.
    variant("2025-03-07", "extra", [](core::Json& j) {
        j["futureField"] = true;
        // The end times 1.0 and 0.5 lie far before those of the real recordings, so these two
        // entries come last, in that order. Neither folder name is a UUID, so listing does not
        // require one.
        j["endedAt"] = 1.0;
    });
    variant("2025-03-07", "climbing", [](core::Json& j) {
        j["relativeMediaPath"] = "../x";
        j["endedAt"] = 0.5;
    });

    const auto listed = store.listManifests();
    ASSERT_EQ(listed.size(), 5u);
    EXPECT_EQ(listed[0], second);  // equal ends keep discovery order (names sorted here)
    EXPECT_EQ(listed[1], same);
    EXPECT_EQ(listed[2], first);
    EXPECT_EQ(listed[3].endedAt, 1.0);
    EXPECT_EQ(listed[4].relativeMediaPath, "../x");
    // The listing lets "../x" through, but resolving it to a file is refused. Code that wants the
    // media has to go through mediaFile and not join the path itself.
    EXPECT_EQ(codeOf([&] { store.mediaFile(listed[4]); }), Code::missingAsset);

    // A day folder that cannot be read makes the whole listing throw. A shortened list would look
    // like recordings had vanished.
    fileSystem.failList = [&](const fs::path& path) { return path == day; };
    EXPECT_ANY_THROW(store.listManifests());
}

TEST_F(RecordingAssetStoreTest, MediaResolutionAndIntegrity) {
    const auto manifest = committed(kSession1, 2);
    const fs::path media = store.mediaFile(manifest);
    EXPECT_EQ(media, root() / manifest.relativeMediaPath);
    // The first value is the size found on disk, here the 9 characters of "AAC bytes"; the other
    // two tell whether size and digest agree with the manifest.
    EXPECT_EQ(store.integrityDiagnostics(manifest),
              (RecordingAssetIntegrityDiagnostics{9, true, true}));

    auto upper = manifest;
    for (auto& c : upper.sha256) {
        c = static_cast<char>(std::toupper(c));
    }
    // The digest is compared as text in lower case, so the same digits in upper case do not match.
    EXPECT_FALSE(store.integrityDiagnostics(upper).sha256Matches);

    ::truncate(media.c_str(), 4);
    // A shortened file is reported, not thrown: 4 bytes are left where the manifest says 9, so
    // both checks are false.
    EXPECT_EQ(store.integrityDiagnostics(manifest),
              (RecordingAssetIntegrityDiagnostics{4, false, false}));

    auto unsafe = manifest;
    unsafe.relativeMediaPath = "a b";
    // The path's form is checked before the disk is looked at, so a malformed path gives
    // unsafePath, while a well-formed one that leads to no usable file gives missingAsset.
    EXPECT_EQ(codeOf([&] { store.mediaFile(unsafe); }), Code::unsafePath);
    EXPECT_EQ(codeOf([&] { store.integrityDiagnostics(unsafe); }), Code::unsafePath);
    auto missing = manifest;
    missing.relativeMediaPath = "2025-03-07/nothing/original.m4a";
    EXPECT_EQ(codeOf([&] { store.mediaFile(missing); }), Code::missingAsset);
    fs::remove(media);
    // Something exists at the media path again, but it is a link to a folder, and it counts as
    // missing like no file at all.
    fs::create_symlink(folder.path(), media);
    EXPECT_EQ(codeOf([&] { store.mediaFile(manifest); }), Code::missingAsset);
}

TEST_F(RecordingAssetStoreTest, RewritingTheApplicationKeepsSizeAndDigest) {
    const auto manifest =
        committed(kSession1, 2, std::string("Start App"), std::string("org.start"));
    // An unknown session is no error; the result only says that nothing was rewritten.
    EXPECT_FALSE(store.updateApplicationMetadata(uuid(kSession2), "X", "x"));
    EXPECT_TRUE(store.updateApplicationMetadata(uuid(kSession1), "Notes", "com.example.Notes"));
    const auto listed = store.listManifests();
    ASSERT_EQ(listed.size(), 1u);
    // Copied from the first manifest, so ID, times, size and digest must come through the rewrite
    // unchanged.
    auto expected = manifest;
    expected.applicationName = "Notes";
    expected.bundleIdentifier = "com.example.Notes";
    expected.applicationKey = "com.example.Notes-215aebdc854460bd";
    EXPECT_EQ(listed[0], expected);
    EXPECT_EQ(
        modeOf(root() / "2025-03-07" / "a1b2c3d4-0000-4000-8000-000000000001" / "manifest.json"),
        0600u);
}

TEST_F(RecordingAssetStoreTest, Deletions) {
    const auto notes1 =
        committed(kSession1, 1, std::string("Notes"), std::string("com.example.Notes"));
    const auto notes2 =
        committed(kSession2, 2, std::string("Notes"), std::string("com.example.Notes"));
    const auto other = committed(kSession3, 3, std::string("Other"), std::string(""));
    const auto dirOf = [&](const RecordingAssetManifest& m) {
        return (root() / m.relativeMediaPath).parent_path();
    };

    // Takes the recording's own ID, not the session's. An unknown one is silently ignored, whereas
    // an empty or malformed application key just below is an error.
    store.deleteRecording(uuid("FFFFFFFF-0000-4000-8000-000000000000"));
    EXPECT_THAT(trash.items, IsEmpty());
    EXPECT_EQ(codeOf([&] { store.deleteApplication(""); }), Code::invalidAsset);
    EXPECT_EQ(codeOf([&] { store.deleteApplication("has blank"); }), Code::invalidAsset);

    store.deleteRecording(other.id);
    EXPECT_THAT(trash.items, ElementsAre(dirOf(other)));

    store.deleteApplication("com.example.Notes-215aebdc854460bd");
    // The recordings of one application go in listing order, the later end first: notes2 ends at 2
    // s and notes1 at 1 s.
    EXPECT_THAT(trash.items, ElementsAre(dirOf(other), dirOf(notes2), dirOf(notes1)));
    EXPECT_THAT(store.listManifests(), IsEmpty());

    store.deleteAll();
    EXPECT_EQ(trash.items.back(), root());
    EXPECT_FALSE(fs::exists(root()));
    store.deleteAll();
    // Three session folders and the root make four. The second deleteAll finds no root and adds
    // nothing.
    EXPECT_EQ(trash.items.size(), 4u);
}

TEST_F(RecordingAssetStoreTest, AManifestPointingOutsideTheRootIsNeverTouched) {
    const auto manifest = committed(kSession1, 1, std::string("Notes"), std::string("n"));
    const fs::path file =
        root() / "2025-03-07" / "a1b2c3d4-0000-4000-8000-000000000001" / "manifest.json";
    auto document = core::parseJsonOrThrow(readFile(file));
    // Seen from Recordings/v1, two steps up lead to the scratch folder, so this names its "victim"
    // folder. That folder really exists, so a deletion that followed the path would show up in
    // `trash.items`.
    document["relativeMediaPath"] = "../../victim/original.m4a";
    writeFile(file, core::toPrettyJson(document));
    fs::create_directories(folder.path() / "victim");

    store.deleteRecording(manifest.id);
    store.deleteApplication(*manifest.applicationKey);
    // The manifest is still found by its session, but its path leads outside the root, so nothing
    // is rewritten and the result is false. The two deletions above skip it without throwing.
    EXPECT_FALSE(store.updateApplicationMetadata(manifest.sessionID, "x", "y"));
    EXPECT_THAT(trash.items, IsEmpty());
    EXPECT_EQ(readFile(file), core::toPrettyJson(document));
}

TEST_F(RecordingAssetStoreTest, DiscardingADraftTrashesOnlyFoldersInsideTheRoot) {
    auto draft = store.makeDraft(kStart, kBerlin, uuid(kSession1), UsageEventSource::unknown);
    store.discardDraft(draft);
    EXPECT_THAT(trash.items, ElementsAre(draft.directory));
    store.discardDraft(draft);  // gone: nothing to do
    auto outside = draft;
    // An existing folder above the root, so only the check of its place keeps it out of the Trash.
    outside.directory = folder.path();
    store.discardDraft(outside);
    EXPECT_EQ(trash.items.size(), 1u);
}

// A run killed while it recorded, or before its commit ended, leaves a session folder without
// its manifest. At start-up such folders go to the Trash once they are long untouched; committed
// recordings, young sessions and folders that are not the store's own stay as they are.
TEST_F(RecordingAssetStoreTest, UncommittedSessionsAreTrashedAtStartUp) {
    using std::chrono::minutes;
    const core::WallTime now = kStart + std::chrono::hours(30);
    // Gives a folder and everything in it the same age. The iterator does not visit the folder
    // itself, and creating files has just refreshed its time, so it is dated separately.
    const auto dateTree = [&](const fs::path& item, minutes age) {
        for (const auto& entry : fs::recursive_directory_iterator(item)) {
            fs::last_write_time(entry.path(), std::chrono::file_clock::from_sys(now - age));
        }
        fs::last_write_time(item, std::chrono::file_clock::from_sys(now - age));
    };
    const fs::path day = root() / "2025-03-07";
    // Left behind by a kill, an hour and more ago.
    const auto committedOne = committed(kSession1, 1);
    const fs::path commitKilledAfterTheMove = day / "a1b2c3d4-0000-4000-8000-000000000002";
    const fs::path recordingKilled = day / "a1b2c3d4-0000-4000-8000-000000000003";
    const auto draft = draftWithMedia(uuid("A1B2C3D4-0000-4000-8000-000000000004"));
    const fs::path emptyDraft = day / "a1b2c3d4-0000-4000-8000-000000000005";
    writeFile(commitKilledAfterTheMove / "original.m4a", "AAC");
    writeFile(commitKilledAfterTheMove / ".manifest.json.tmp-0123456789abcdef", "{");
    writeFile(recordingKilled / "recording.partial.m4a", "AAC");
    fs::create_directories(emptyDraft);
    // Not the store's leftovers, or not old enough.
    const fs::path young = day / "a1b2c3d4-0000-4000-8000-000000000006";
    // One file the store did not write protects the whole folder, however old it is.
    const fs::path withOtherFile = day / "a1b2c3d4-0000-4000-8000-000000000007";
    const fs::path upperCase = day / "A1B2C3D4-0000-4000-8000-000000000008";
    const fs::path otherName = day / "session-9";
    const fs::path unreadableManifest = day / "a1b2c3d4-0000-4000-8000-00000000000a";
    writeFile(young / "recording.partial.m4a", "AAC");
    writeFile(withOtherFile / "recording.partial.m4a", "AAC");
    writeFile(withOtherFile / "notes.txt", "mine");
    writeFile(upperCase / "recording.partial.m4a", "AAC");
    writeFile(otherName / "recording.partial.m4a", "AAC");
    writeFile(unreadableManifest / "original.m4a", "AAC");
    // A manifest that cannot be read still counts as one, so the recording beside it is kept.
    writeFile(unreadableManifest / "manifest.json", "{ broken");
    for (const auto& session : testsupport::namesIn(day)) {
        dateTree(day / session, minutes(61));
    }
    // Comes after the loop on purpose, which has dated this folder to 61 minutes like the others.
    // The two ages lie just on either side of the limit.
    dateTree(young, minutes(59));
    // Taken before the clean-up, so that every path can be checked afterwards, not just the
    // folders named here.
    const auto kept = testing::treeOf(root());

    EXPECT_EQ(store.trashUncommittedSessions(now), 4u);
    EXPECT_THAT(trash.items,
                ::testing::UnorderedElementsAre(commitKilledAfterTheMove, recordingKilled,
                                                draft.directory, emptyDraft));
    EXPECT_EQ(trash.items, trash.recordedLocations);
    for (const auto& entry : kept) {
        const bool trashed = std::any_of(trash.items.begin(), trash.items.end(), [&](auto& item) {
            const auto path = root() / entry;
            // The added slash keeps a sibling whose name merely begins with the trashed folder's
            // name from counting as its content.
            return path == item || path.string().starts_with(item.string() + "/");
        });
        EXPECT_EQ(fs::exists(root() / entry), !trashed) << entry;
    }
    EXPECT_THAT(store.listManifests(), ElementsAre(committedOne));
    // A second run finds nothing more, so running the clean-up at each start does no further harm
    // to what was kept.
    EXPECT_EQ(store.trashUncommittedSessions(now), 0u);
}

TEST(RecordingAssetStorePaths, SafeRelativePathRule) {
    EXPECT_TRUE(RecordingAssetStore::isSafeRelativePath("2025-03-07/abc/original.m4a"));
    // The rule judges only the text of the path: ".." is refused as the whole path but passes
    // inside one. Passing it therefore does not prove that a path stays below the root; the store
    // checks that separately.
    EXPECT_TRUE(RecordingAssetStore::isSafeRelativePath("a/../b"));
    EXPECT_TRUE(RecordingAssetStore::isSafeRelativePath("\xE7\xAC\x94\xE8\xAE\xB0"));
    EXPECT_FALSE(RecordingAssetStore::isSafeRelativePath(""));
    EXPECT_FALSE(RecordingAssetStore::isSafeRelativePath("."));
    EXPECT_FALSE(RecordingAssetStore::isSafeRelativePath(".."));
    // Blanks, backslashes and colons are refused anywhere in the path, while the non-ASCII bytes
    // above pass.
    EXPECT_FALSE(RecordingAssetStore::isSafeRelativePath("a b"));
    EXPECT_FALSE(RecordingAssetStore::isSafeRelativePath("a\\b"));
    EXPECT_FALSE(RecordingAssetStore::isSafeRelativePath("a:b"));
}

}  // namespace
}  // namespace farvox::history
