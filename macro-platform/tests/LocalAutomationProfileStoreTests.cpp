/*
 * Exercises a store that keeps learned focus profiles and recorded keyboard shortcuts together in
 * one JSON document, using real files in a scratch folder. Most tests save through the store, then
 * check both what the store reads back and the raw bytes, modes or links on disk, so the file
 * format itself is pinned. Refusals are caught by a helper that hands the error back for
 * comparison. Where a write must be refused, the tests also compare the document with its earlier
 * text, because a failed save must not alter it. The builders use one fixed time, which lets saved
 * and loaded records compare equal.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cmath>

#include "macro-platform/LocalAutomationProfileStore.h"
#include "macro-platform/MacroPaths.h"
#include "platform/core/Json.h"
#include "platform/testsupport/ScratchFolder.h"

using namespace farvox::macro;
using namespace farvox::testsupport;
namespace fs = std::filesystem;
using ProfileStoreError = LocalAutomationProfileStoreError;
using farvox::core::WallTime;

namespace {

// 1714552200 seconds is 2024-05-01T08:30:00Z, the text expected in the saved document. It is a
// whole second because the document drops fractions; with a fractional part, a loaded record would
// no longer equal the one that was saved.
const WallTime kCreated{std::chrono::seconds{1714552200}};

// The defaults matter to the assertions below: key code 40, label "K" and no modifiers, so two
// calls with the same id give equal records.
RecordedKeyboardShortcut shortcut(std::string id, std::vector<KeyboardModifier> modifiers = {},
                                  std::uint16_t keyCode = 40, std::string label = "K") {
    return {std::move(id),        "Shortcut", keyCode, std::move(label),
            std::move(modifiers), kCreated,   kCreated};
}

// Both dates and the target are fixed, so profiles built from the same id are equal and a loaded
// one can be compared as a whole.
LearnedFocusProfile profile(std::string id) {
    LearnedFocusProfile p;
    p.id = std::move(id);
    p.displayName = "Body";
    p.bundleIdentifier = "org.gnome.Evolution";
    p.createdAt = p.updatedAt = kCreated;
    p.target.role = "AXTextArea";
    p.target.title = "Body";
    return p;
}

// Runs the operation and hands back the store error it throws, so a test can compare kind, text or
// the whole value. Exceptions of another type are not caught here and fail the test by themselves.
template <typename F>
ProfileStoreError profileStoreError(F&& operation) {
    try {
        operation();
    } catch (const ProfileStoreError& error) {
        return error;
    }
    // The failure is recorded before the filler value is returned, so a test that expects
    // invalidProfileID still fails when nothing was thrown.
    ADD_FAILURE() << "no store error";
    return ProfileStoreError::invalidProfileID();
}

}  // namespace

TEST(RecordedKeyboardShortcut, EffectiveModifiers) {
    using M = KeyboardModifier;
    EXPECT_EQ(shortcut("a", {M::shift, M::command}).effectiveModifiers(),
              (std::vector{M::shift, M::command}));
    // The function modifier is dropped for the arrow key with code 126 but kept for F1 with code
    // 122. The remaining modifiers keep the order they were given in.
    EXPECT_EQ(shortcut("a", {M::function, M::command}, 126, "↑").effectiveModifiers(),
              (std::vector{M::command}));
    EXPECT_EQ(shortcut("a", {M::function}, 122, "F1").effectiveModifiers(),
              (std::vector{M::function}));
}

TEST(LocalAutomationProfileStore, FirstSaveCreatesTheExactLayout) {
    // The root lies two levels below the scratch folder and neither level exists yet, so the first
    // save has to create both.
    ScratchFolder temp;
    const fs::path root = temp.path() / "Macros" / "private";
    LocalAutomationProfileStore store(root);
    EXPECT_EQ(store.documentURL(), root / "local-automation-profiles.json");
    EXPECT_TRUE(store.listFocusProfiles().empty());
    EXPECT_TRUE(store.listKeyboardShortcuts().empty());
    // With no document on disk, lookups and removals report the missing entry and not a storage
    // failure, while the lists above are simply empty.
    EXPECT_EQ(profileStoreError([&] { store.focusProfile("x"); }),
              ProfileStoreError::focusProfileNotFound("x"));
    EXPECT_EQ(profileStoreError([&] { store.removeKeyboardShortcut("x"); }).description(),
              "未找到快捷键 Profile：x");
    // Neither constructing the store, nor reading, nor a failed removal may leave folders behind;
    // only a save creates them.
    EXPECT_FALSE(fs::exists(temp.path() / "Macros"));

    auto s = shortcut("copy", {KeyboardModifier::command});
    s.createdAt += std::chrono::milliseconds{700};  // fractions are not kept
    store.saveKeyboardShortcut(s);
    // The parent folder is checked too: each folder the store creates is open to the owner alone,
    // not just the innermost one.
    EXPECT_EQ(modeOf(temp.path() / "Macros"), 0700u);
    EXPECT_EQ(modeOf(root), 0700u);
    EXPECT_EQ(modeOf(store.documentURL()), 0600u);
    // The comparison is exact to the byte: keys in alphabetical order, two-space indentation, an
    // empty list written as [] and no newline at the end. A change in the JSON writer shows up
    // here even if the store can still read its own output.
    EXPECT_EQ(readFile(store.documentURL()), R"({
  "focusProfiles": [],
  "formatVersion": 1,
  "keyboardShortcuts": [
    {
      "createdAt": "2024-05-01T08:30:00Z",
      "displayName": "Shortcut",
      "id": "copy",
      "keyCode": 40,
      "keyLabel": "K",
      "modifiers": [
        "command"
      ],
      "updatedAt": "2024-05-01T08:30:00Z"
    }
  ]
})");
    // The expected record carries kCreated without the added 700 ms, so equality holds only
    // because the fraction was lost on the way to disk.
    EXPECT_EQ(store.keyboardShortcut("copy"), shortcut("copy", {KeyboardModifier::command}));

    // Both kinds share one document, so saving a focus profile must carry the shortcuts already
    // there along with it.
    store.saveFocusProfile(profile("mail.body"));
    EXPECT_EQ(store.focusProfile("mail.body"), profile("mail.body"));
    EXPECT_EQ(store.listKeyboardShortcuts().size(), 1u);
}

TEST(LocalAutomationProfileStore, AnExistingFolderKeepsItsPermissions) {
    ScratchFolder temp;
    const fs::path root = temp.path() / "private";
    // The mode is set by chmod because the mode given by create_directories depends on the umask
    // of the process.
    fs::create_directories(root);
    ::chmod(root.c_str(), 0755);
    LocalAutomationProfileStore store(root);
    store.saveKeyboardShortcut(shortcut("copy"));
    // Only the document is made private. The folder existed before the save, so its 0755 is left
    // alone.
    EXPECT_EQ(modeOf(root), 0755u);
    EXPECT_EQ(modeOf(store.documentURL()), 0600u);
}

// JSON has no notation for infinities or NaN, so such a frame has to be turned down before the
// document is replaced.
TEST(LocalAutomationProfileStore, AFrameThatJsonCannotHoldIsRefused) {
    ScratchFolder temp;
    LocalAutomationProfileStore store(temp.path());
    store.saveFocusProfile(profile("mail.body"));
    const std::string before = readFile(store.documentURL());
    for (const double bad : {INFINITY, -INFINITY, NAN}) {
        // A new id is used so that a profile slipping through would show up as a second entry in
        // the list below, not as a changed first one.
        auto p = profile("mail.subject");
        p.target.normalizedFrame = NormalizedFocusFrame{0.1, 0.2, bad, 0.1};
        EXPECT_EQ(profileStoreError([&] { store.saveFocusProfile(p); }).kind(),
                  ProfileStoreError::Kind::storageFailure);
    }
    EXPECT_EQ(readFile(store.documentURL()), before);
    EXPECT_EQ(store.listFocusProfiles().size(), 1u);
}

// The order in the file and the order of a listing are separate: the file keeps the order of first
// saving, the listing sorts.
TEST(LocalAutomationProfileStore, SaveReplacesInPlaceListsSortByID) {
    ScratchFolder temp;
    LocalAutomationProfileStore store(temp.path());
    for (const char* id : {"beta", "Alpha", "alpha", "1-one"}) {
        store.saveKeyboardShortcut(shortcut(id));
    }
    auto changed = shortcut("beta", {KeyboardModifier::shift});
    store.saveKeyboardShortcut(changed);
    std::vector<std::string> listed;
    for (const auto& s : store.listKeyboardShortcuts()) {
        listed.push_back(s.id);
    }
    // The sort compares plain character codes: digits come before capitals and capitals before
    // small letters, so "Alpha" and "alpha" are two different ids.
    EXPECT_EQ(listed, (std::vector<std::string>{"1-one", "Alpha", "alpha", "beta"}));
    const auto json = farvox::core::parseJsonOrThrow(readFile(store.documentURL()));
    // "beta" was saved first and saved again last, yet it is still entry 0: a save with a known id
    // overwrites that entry where it stands.
    EXPECT_EQ(json["keyboardShortcuts"][0]["id"], "beta");
    EXPECT_EQ(json["keyboardShortcuts"][0]["modifiers"][0], "shift");
    store.removeKeyboardShortcut("alpha");
    store.removeKeyboardShortcut("Alpha");
    store.removeKeyboardShortcut("1-one");
    store.removeKeyboardShortcut("beta");
    EXPECT_TRUE(store.listKeyboardShortcuts().empty());
    // Removing the last entry writes an empty document; it does not delete the file.
    EXPECT_TRUE(fs::exists(store.documentURL()));
}

TEST(LocalAutomationProfileStore, IdentifiersAreCheckedBeforeTheFileIsRead) {
    ScratchFolder temp;
    LocalAutomationProfileStore store(temp.path());
    // The unreadable text is the probe: had the store opened the file before testing the id, the
    // error would be a storage failure and not invalidProfileID.
    writeFile(store.documentURL(), "damaged");
    // The rejected ids are an empty one, one of 129 characters (one over the limit), ones starting
    // with a dot, underscore or hyphen, and ones holding a space, slash, non-ASCII letter or
    // trailing newline.
    for (const std::string& id : {std::string(""), std::string(129, 'a'), std::string(".a"),
                                  std::string("_a"), std::string("-a"), std::string("a b"),
                                  std::string("a/b"), std::string("é"), std::string("abc\n")}) {
        EXPECT_EQ(profileStoreError([&] { store.saveKeyboardShortcut(shortcut(id)); }),
                  ProfileStoreError::invalidProfileID())
            << id;
        EXPECT_EQ(profileStoreError([&] { store.saveFocusProfile(profile(id)); }),
                  ProfileStoreError::invalidProfileID());
    }
    EXPECT_EQ(ProfileStoreError::invalidProfileID().description(),
              "Profile ID 必须为 1–128 位安全标识");
    // The damaged file has to go first, since a save reads the existing document and would fail on
    // it even with a good id.
    fs::remove(store.documentURL());
    store.saveKeyboardShortcut(shortcut("a"));
    store.saveKeyboardShortcut(shortcut("7"));
    // 128 characters is the longest id accepted; together with the 129 above it fixes the limit
    // from both sides.
    store.saveKeyboardShortcut(shortcut(std::string(128, 'a')));
    // Reads apply no identifier test.
    EXPECT_EQ(profileStoreError([&] { store.keyboardShortcut("a b"); }),
              ProfileStoreError::keyboardShortcutNotFound("a b"));
}

// Whatever makes a document unreadable, each listed operation must report it and leave the file as
// it was, so no save replaces content the store could not understand.
TEST(LocalAutomationProfileStore, UnreadableFilesStayUntouched) {
    struct Case {
        std::string text;
        std::string description;
    };
    // KEY and DATE are placeholders. KEY is left unquoted so that a number takes its place, which
    // lets a case put an out-of-range value there.
    const std::string shortcutJson =
        R"({"id":"a","displayName":"A","keyCode":KEY,"keyLabel":"K","modifiers":[],)"
        R"("createdAt":"DATE","updatedAt":"2024-05-01T08:30:00Z"})";
    // Fills in one shortcut and wraps it in a document, so a case differs from a valid file only
    // in the value it is about.
    auto doc = [&](std::string key, std::string date, std::string version = "1") {
        std::string s = shortcutJson;
        s.replace(s.find("KEY"), 3, key);
        s.replace(s.find("DATE"), 4, date);
        return R"({"focusProfiles":[],"formatVersion":)" + version + R"(,"keyboardShortcuts":[)" +
               s + "]}";
    };
    const std::string damaged = "本机 Profile 存储失败：文件损坏或无法读取";
    // An unknown format version is named in its own message; the rest share one text. 70000 and -1
    // do not fit the 16-bit key code (0 to 65535), and the .250 fraction is refused on reading
    // although a save merely drops it.
    const std::vector<Case> cases{
        {doc("40", "2024-05-01T08:30:00Z", "2"), "不支持的本机 Profile 格式：2"},
        {doc("40", "2024-05-01T08:30:00Z", "0"), "不支持的本机 Profile 格式：0"},
        {"not json", damaged},
        {R"({"focusProfiles":[],"formatVersion":1})", damaged},
        {doc("40", "2024-05-01T08:30:00.250Z"), damaged},
        {doc("70000", "2024-05-01T08:30:00Z"), damaged},
        {doc("-1", "2024-05-01T08:30:00Z"), damaged},
        {R"({"focusProfiles":[{"id":"a"}],"formatVersion":1,"keyboardShortcuts":[]})", damaged},
    };
    for (const auto& c : cases) {
        ScratchFolder temp;
        LocalAutomationProfileStore store(temp.path());
        writeFile(store.documentURL(), c.text);
        // Reads, saves and a removal are covered for both kinds, because damage in one list has to
        // block work on the other as well.
        const std::vector<std::function<void()>> operations{
            [&] { store.listFocusProfiles(); },
            [&] { store.listKeyboardShortcuts(); },
            [&] { store.keyboardShortcut("a"); },
            [&] { store.saveKeyboardShortcut(shortcut("b")); },
            [&] { store.saveFocusProfile(profile("b")); },
            [&] { store.removeFocusProfile("a"); },
        };
        for (const auto& operation : operations) {
            EXPECT_EQ(profileStoreError(operation).description(), c.description) << c.text;
        }
        EXPECT_EQ(readFile(store.documentURL()), c.text);
    }
}

// The store does not write an id twice, but an edited file may hold one. The file is made to
// contain aK, bK, aL to see which entry each operation picks.
TEST(LocalAutomationProfileStore, DuplicateIdentifiersFromOutside) {
    ScratchFolder temp;
    LocalAutomationProfileStore store(temp.path());
    store.saveKeyboardShortcut(shortcut("a"));
    store.saveKeyboardShortcut(shortcut("b"));
    auto json = farvox::core::parseJsonOrThrow(readFile(store.documentURL()));
    auto second = json["keyboardShortcuts"][0];
    second["keyLabel"] = "L";
    json["keyboardShortcuts"].push_back(second);
    writeFile(store.documentURL(), farvox::core::toPrettyJson(json));
    // A lookup returns the first match, K, not the later L.
    EXPECT_EQ(store.keyboardShortcut("a").keyLabel, "K");
    store.saveKeyboardShortcut(shortcut("a", {}, 40, "M"));
    std::vector<std::string> labels;
    for (const auto& s : store.listKeyboardShortcuts()) {
        labels.push_back(s.id + s.keyLabel);
    }
    // The save replaced only the first match, giving aM, bK, aL in the file. Sorting by id keeps
    // equal ids in file order, hence aM before aL.
    EXPECT_EQ(labels, (std::vector<std::string>{"aM", "aL", "bK"}));
    // Removal takes out both entries named "a", which leaves only "b".
    store.removeKeyboardShortcut("a");
    EXPECT_EQ(store.listKeyboardShortcuts().size(), 1u);
}

TEST(LocalAutomationProfileStore, SymbolicLinksAreRefused) {
    ScratchFolder temp;
    const fs::path real = temp.path() / "real";
    fs::create_directories(real);
    LocalAutomationProfileStore(real).saveKeyboardShortcut(shortcut("a"));
    const std::string before = readFile(real / "local-automation-profiles.json");

    // The file is a link to a real file.
    const fs::path linked = temp.path() / "linked";
    fs::create_directories(linked);
    fs::create_symlink(real / "local-automation-profiles.json",
                       linked / "local-automation-profiles.json");
    LocalAutomationProfileStore fileLink(linked);
    EXPECT_EQ(profileStoreError([&] { fileLink.listKeyboardShortcuts(); }).description(),
              "本机私有存储路径不能是符号链接：local-automation-profiles.json");
    // The save is refused as well, so the document cannot be reached through the link in either
    // direction.
    EXPECT_EQ(profileStoreError([&] { fileLink.saveKeyboardShortcut(shortcut("b")); }).kind(),
              ProfileStoreError::Kind::unsafeStoragePath);

    // The folder is a link: to a safe folder of the user's it is followed, to one that others
    // may write it is refused.
    fs::permissions(real, fs::perms::owner_all);
    fs::create_directory_symlink(real, temp.path() / "folder-link");
    LocalAutomationProfileStore folderLink(temp.path() / "folder-link");
    EXPECT_EQ(folderLink.listKeyboardShortcuts().size(), 1u);
    folderLink.saveKeyboardShortcut(shortcut("b"));
    EXPECT_EQ(LocalAutomationProfileStore(real).listKeyboardShortcuts().size(), 2u);
    const std::string saved = readFile(real / "local-automation-profiles.json");
    // Opening the folder to all users turns the same link, followed a moment ago, into a refused
    // one; the decision is made on each call, not once at construction.
    fs::permissions(real, fs::perms::all);
    EXPECT_EQ(profileStoreError([&] { folderLink.listFocusProfiles(); }),
              ProfileStoreError::unsafeStoragePath("folder-link"));
    EXPECT_EQ(
        profileStoreError([&] { folderLink.saveKeyboardShortcut(shortcut("c")); }).description(),
        "本机私有存储路径不能是符号链接：folder-link");
    EXPECT_EQ(readFile(real / "local-automation-profiles.json"), saved);
    fs::permissions(real, fs::perms::owner_all);

    // A link to nothing reads as an absent file; a save replaces the link, not its target.
    const fs::path dangling = temp.path() / "dangling";
    fs::create_directories(dangling);
    fs::create_symlink(temp.path() / "nowhere.json", dangling / "local-automation-profiles.json");
    LocalAutomationProfileStore danglingStore(dangling);
    EXPECT_TRUE(danglingStore.listKeyboardShortcuts().empty());
    EXPECT_ANY_THROW(danglingStore.saveKeyboardShortcut(shortcut("c")));
    EXPECT_FALSE(fs::exists(temp.path() / "nowhere.json"));
}

// A write killed mid-way leaves its temporary file beside the document; the next write removes
// it once it is a minute old and leaves everything else.
TEST(LocalAutomationProfileStore, AWriteRemovesWhatAKilledWriteLeftBehind) {
    ScratchFolder temp;
    LocalAutomationProfileStore store(temp.path());
    store.saveKeyboardShortcut(shortcut("a"));
    // Writes a file and sets its modification time back by the given age, so the test needs no
    // waiting.
    auto writtenAgo = [&](const fs::path& path, std::chrono::seconds age) {
        writeFile(path, "{");
        fs::last_write_time(
            path, std::chrono::file_clock::from_sys(std::chrono::system_clock::now() - age));
    };
    const fs::path stale = temp.path() / ".local-automation-profiles.json.tmp-0123456789abcdef";
    const fs::path fresh = temp.path() / ".local-automation-profiles.json.tmp-fedcba9876543210";
    // This one is far older than a minute, so it survives because its name belongs to another
    // document, not because of its age.
    const fs::path unrelated = temp.path() / ".other.json.tmp-0123456789abcdef";
    writtenAgo(stale, std::chrono::seconds(61));
    writtenAgo(fresh, std::chrono::seconds(10));
    writtenAgo(unrelated, std::chrono::hours(1));

    store.saveKeyboardShortcut(shortcut("b"));
    EXPECT_FALSE(fs::exists(stale));
    EXPECT_TRUE(fs::exists(fresh));
    EXPECT_EQ(readFile(unrelated), "{");
    EXPECT_EQ(store.listKeyboardShortcuts().size(), 2u);
}

TEST(MacroPaths, FoldersUnderTheUsersDataFolder) {
    farvox::core::XdgPaths xdg;
    xdg.dataHome = "/home/user/.local/share";
    const auto paths = farvox::macro::MacroPaths::forUser(xdg);
    EXPECT_EQ(paths.macros, fs::path("/home/user/.local/share/Far Vox/Macros"));
    EXPECT_EQ(paths.library, paths.macros / "library");
    EXPECT_EQ(paths.localProfiles, paths.macros / "private");
    // The folder need not exist, since the document's path is only put together and nothing is
    // read.
    EXPECT_EQ(LocalAutomationProfileStore(paths.localProfiles).documentURL(),
              fs::path("/home/user/.local/share/Far Vox/Macros/private/"
                       "local-automation-profiles.json"));
}
