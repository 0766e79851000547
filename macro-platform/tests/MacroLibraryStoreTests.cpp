/*
 * Drives MacroLibraryStore against real files in a scratch folder and a hand-advanced clock,
 * checking both what the calls return and what ends up on disk. Fixture supplies a fresh store per
 * test, macro and bulkyMacro build definitions, and libraryText gives the exact text the store is
 * expected to write. libraryStoreError turns a thrown store error into a value that can be
 * compared. Tests of refused calls mostly capture files() first and compare it afterwards, so a
 * stray snapshot or a rewritten library shows up as a difference. Several tests write library.json
 * directly to reach states that the store itself would not produce.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <map>

#include "macro-platform/MacroLibraryStore.h"
#include "macro-platform/tests/MacroTestSupport.h"
#include "platform/core/Json.h"
#include "platform/core/ManualScheduler.h"
#include "platform/testsupport/ScratchFolder.h"

using namespace farvox::macro;
using namespace farvox::macro::testing;
using namespace farvox::testsupport;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using LibraryError = MacroLibraryStoreError;
using farvox::core::Json;

namespace {

// Member order matters: C++ initializes members as declared, root is built from temp, and store
// from root and clock. The store sees later advances of this same clock. root is only a path here;
// nothing creates the folder until a test or the store does.
struct Fixture {
    ScratchFolder temp;
    fs::path root = temp.path() / "Macros" / "library";
    // This is 2025-06-15T15:06:40.250Z. The extra 250 ms let tests tell a time kept in full from
    // one cut to whole seconds.
    farvox::core::ManualScheduler clock{
        farvox::core::WallTime{std::chrono::milliseconds{1'750'000'000'250}}};
    MacroLibraryStore store{root, clock};

    fs::path library() const { return root / "library.json"; }
    fs::path snapshots() const { return root / "snapshots"; }

    // Every file under the root with its bytes.
    std::map<std::string, std::string> files() const {
        // Keys are paths relative to root, such as "library.json" or "snapshots/<name>". Comparing
        // two of these maps reveals added, removed and altered files, but not an empty folder.
        std::map<std::string, std::string> out;
        // recursive_directory_iterator throws on a missing path, and a store that has written
        // nothing has no root yet.
        if (!fs::exists(root)) {
            return out;
        }
        for (const auto& entry : fs::recursive_directory_iterator(root)) {
            if (entry.is_regular_file()) {
                out[fs::relative(entry.path(), root).string()] = readFile(entry.path());
            }
        }
        return out;
    }
    // Counts straight from the disk rather than through listSnapshots(), so the two can be checked
    // against each other.
    std::size_t snapshotCount() const {
        std::size_t n = 0;
        for (const auto& [name, bytes] : files()) {
            // rfind with position 0 can match only at the start, which makes it a prefix test; the
            // bool result adds 1 or 0.
            n += name.rfind("snapshots/", 0) == 0;
        }
        return n;
    }
};

// Equal arguments give equal definitions, so tests rebuild the expected value instead of keeping
// it. Passing another name under the same identifier and version makes the content differ, which
// is how conflicts are provoked.
MacroDefinition macro(std::string id, std::string version, std::string name = "Macro") {
    MacroDefinition d = definition({builtIn("a")}, std::move(id), std::move(version));
    d.name = std::move(name);
    return d;
}

// Other exception types are not caught here and fail the calling test by escaping.
template <typename F>
LibraryError libraryStoreError(F&& operation) {
    try {
        operation();
    } catch (const LibraryError& error) {
        return error;
    }
    // The return below exists only because a value is needed. Some tests expect that very error,
    // so the recorded failure is what keeps a call that did not throw from passing.
    ADD_FAILURE() << "no store error";
    return LibraryError::invalidSnapshotReason();
}

// Writes the definitions in the order given, without sorting, so callers comparing with
// library.json must pass them in the store's order.
std::string libraryText(const std::vector<MacroDefinition>& definitions) {
    // Starting from an explicit array makes an empty list come out as []; a default Json value
    // would be null.
    Json list = Json::array();
    for (const auto& d : definitions) {
        list.push_back(d);
    }
    return farvox::core::toPrettyJson(Json{{"definitions", list}, {"formatVersion", 1}});
}

// Definitions of one size each: twenty steps that open long web addresses.
MacroDefinition bulkyMacro(int index) {
    // Each address is 20 + 2000 characters, so twenty steps carry 40,400 characters of addresses,
    // and about a hundred such definitions reach the cap.
    std::vector<MacroStep> steps;
    for (int i = 0; i < 20; ++i) {
        MacroParameters p;
        p.urlString = "https://example.com/" + std::string(2000, static_cast<char>('a' + i));
        steps.push_back(step("s" + std::to_string(i), MacroAction::openURL, p));
    }
    // The identifier takes 17 + 4 characters and a terminator, 22 of the 32 bytes. Padding the
    // index to four digits keeps definitions the same size for 0 to 9999, which the size
    // arithmetic in the cap test depends on.
    char id[32];
    std::snprintf(id, sizeof id, "com.example.bulky%04d", index);
    return definition(std::move(steps), id);
}

// Same content as libraryText without the indentation, hence a smaller text than the store writes
// for the same definitions.
std::string compactLibraryText(const std::vector<MacroDefinition>& definitions) {
    Json list = Json::array();
    for (const auto& d : definitions) {
        list.push_back(d);
    }
    return farvox::core::toCompactJson(Json{{"definitions", list}, {"formatVersion", 1}});
}

}  // namespace

// A missing root counts as an empty library, and reading it must not create the folder.
TEST(MacroLibraryStore, EmptyRootReadsWithoutCreatingAnything) {
    Fixture f;
    EXPECT_TRUE(f.store.list().empty());
    EXPECT_FALSE(f.store.latestDefinition("com.example.macro"));
    // A lookup by exact reference throws when nothing matches, whereas latestDefinition above
    // returns an empty result.
    EXPECT_EQ(libraryStoreError([&] {
                  f.store.definition({"com.example.macro", "1.0.0"});
              }),
              LibraryError::macroNotFound({"com.example.macro", "1.0.0"}));
    EXPECT_EQ(libraryStoreError([&] {
                  f.store.definition({"com.example.macro", "1.0.0"});
              }).description(),
              "未找到宏 com.example.macro@1.0.0");
    // Spelled out instead of built with libraryText, so this pins the layout itself: two-space
    // indentation and no newline at the end.
    EXPECT_EQ(f.store.exportLibrary(), "{\n  \"definitions\": [],\n  \"formatVersion\": 1\n}");
    EXPECT_TRUE(f.store.listSnapshots().empty());
    EXPECT_FALSE(fs::exists(f.root));
}

TEST(MacroLibraryStore, ImportsSnapshotEveryChangeAfterTheFirst) {
    Fixture f;
    // With no library yet there is no earlier state to keep, so a blank reason is accepted and no
    // snapshot is taken.
    EXPECT_EQ(f.store.importDefinition(macro("com.example.macro", "1.0.0"), ""),
              (MacroReference{"com.example.macro", "1.0.0"}));
    EXPECT_EQ(f.snapshotCount(), 0u);
    EXPECT_EQ(f.files().size(), 1u);
    EXPECT_EQ(readFile(f.library()), libraryText({macro("com.example.macro", "1.0.0")}));

    f.clock.advance(2s);
    // From the second import on, the previous state is saved before the change. The reason is
    // stored without its surrounding spaces.
    f.store.importDefinition(macro("com.example.macro", "1.1.0"), "  add 1.1.0 ");
    ASSERT_EQ(f.snapshotCount(), 1u);
    const auto snapshots = f.store.listSnapshots();
    ASSERT_EQ(snapshots.size(), 1u);
    EXPECT_EQ(snapshots[0].reason, "add 1.1.0");
    // The snapshot holds the library as it was before 1.1.0 went in, while library.json has both
    // versions.
    EXPECT_EQ(snapshots[0].library.definitions, (std::vector{macro("com.example.macro", "1.0.0")}));
    EXPECT_EQ(readFile(f.library()), libraryText({macro("com.example.macro", "1.0.0"),
                                                  macro("com.example.macro", "1.1.0")}));

    // Snapshot file: name from its whole-second time and lower-case identifier, sorted keys.
    const std::string name = fs::directory_iterator(f.snapshots())->path().filename().string();
    // The clock started at 15:06:40.250 and moved 2 s, giving 15:06:42.250; the name drops the
    // fraction. Here the identifier is in lower case, while the createdAt and snapshotID fields
    // inside the file are checked separately.
    EXPECT_EQ(name, "2025-06-15T15:06:42Z-" + snapshots[0].snapshotID.toLowerString() + ".json");
    const Json json = farvox::core::parseJsonOrThrow(readFile(f.snapshots() / name));
    EXPECT_EQ(json["createdAt"], "2025-06-15T15:06:42Z");
    EXPECT_EQ(json["snapshotID"], snapshots[0].snapshotID.toString());
    EXPECT_EQ(json["library"]["formatVersion"], 1);

    // The store's files are private.
    EXPECT_EQ(fs::status(f.library()).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(fs::status(f.root).permissions() & fs::perms::all, fs::perms::owner_all);
}

// The 0700 mode applies to folders the store creates. A root that was already there, 0755 in this
// test, must not be tightened.
TEST(MacroLibraryStore, AnExistingRootKeepsItsPermissions) {
    Fixture f;
    fs::create_directories(f.root);
    fs::permissions(f.root, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec);
    const auto before = fs::status(f.root).permissions();
    f.store.importDefinition(macro("com.example.macro", "1.0.0"), "");
    // The second import is needed because the first takes no snapshot, so the snapshots folder
    // would not exist yet.
    f.store.importDefinition(macro("com.example.macro", "1.1.0"), "add");
    EXPECT_EQ(fs::status(f.root).permissions(), before);
    EXPECT_EQ(fs::status(f.snapshots()).permissions() & fs::perms::all, fs::perms::owner_all);
}

TEST(MacroLibraryStore, PublishedVersionsNeverChange) {
    Fixture f;
    f.store.importDefinition(macro("com.example.macro", "1.0.0"), "");
    f.store.importDefinition(macro("com.example.other", "1.0.0"), "second");
    const auto before = f.files();

    // Importing identical content again succeeds as a no-op: it returns the reference, needs no
    // reason and, by the final comparison, writes nothing.
    EXPECT_EQ(f.store.importDefinition(macro("com.example.macro", "1.0.0"), ""),
              (MacroReference{"com.example.macro", "1.0.0"}));
    // The same pair of identifier and version with another name is different content, so the
    // import is refused.
    const auto conflict = libraryStoreError(
        [&] { f.store.importDefinition(macro("com.example.macro", "1.0.0", "Renamed"), "x"); });
    EXPECT_EQ(conflict, LibraryError::immutableVersionConflict({"com.example.macro", "1.0.0"}));
    EXPECT_EQ(conflict.description(),
              "宏 com.example.macro@1.0.0 已存在且内容不同；已发布版本不可覆盖");
    // A library import that changes a stored pair: the first such pair in stored order.
    const auto importConflict = libraryStoreError([&] {
        // Both pairs conflict and the text lists com.example.other first, yet the error names
        // com.example.macro, which comes first in the stored library.
        f.store.importLibrary(libraryText({macro("com.example.other", "1.0.0", "Changed"),
                                           macro("com.example.macro", "1.0.0", "Changed")}),
                              "x");
    });
    EXPECT_EQ(importConflict,
              LibraryError::immutableVersionConflict({"com.example.macro", "1.0.0"}));
    // Invalid definitions are refused before anything is read.
    MacroDefinition invalid = macro("com.example.macro", "2.0.0");
    invalid.name = "";
    EXPECT_EQ(libraryStoreError([&] { f.store.importDefinition(invalid, "x"); }).kind(),
              LibraryError::Kind::invalidLibrary);
    // One comparison covers the no-op import and the three refusals above: no file was added or
    // altered.
    EXPECT_EQ(f.files(), before);
}

TEST(MacroLibraryStore, SnapshotReasons) {
    Fixture f;
    // A library must exist before reasons are tested, since the first import takes no snapshot and
    // so accepts a blank one.
    f.store.importDefinition(macro("com.example.macro", "1.0.0"), "");
    const auto before = f.files();
    // The limit applies after trimming: the last case is 123 characters long, trims to 121 and is
    // still one too many.
    for (const std::string& reason : {std::string("   "), std::string("\t\n"),
                                      std::string(121, 'r'), " " + std::string(121, 'r') + " "}) {
        EXPECT_EQ(libraryStoreError([&] {
                      f.store.importDefinition(macro("com.example.macro", "1.1.0"), reason);
                  }),
                  LibraryError::invalidSnapshotReason());
    }
    EXPECT_EQ(f.files(), before);
    EXPECT_EQ(LibraryError::invalidSnapshotReason().description(),
              "快照原因不能为空或超过 120 个字符");
    // The character takes three bytes in UTF-8, so 120 of them make 360 bytes. Accepting them
    // shows that the limit counts characters, not bytes, and that the two outer spaces do not
    // count.
    std::string longReason;
    for (int i = 0; i < 120; ++i) {
        longReason += "说";
    }
    f.store.importDefinition(macro("com.example.macro", "1.1.0"), " " + longReason + " ");
    EXPECT_EQ(f.store.listSnapshots().at(0).reason, longReason);
}

TEST(MacroLibraryStore, DeleteRemovesEveryVersionAfterOneSnapshot) {
    Fixture f;
    // Deleting an unknown macro returns false rather than throwing, and the blank reason is not
    // rejected because no snapshot is due.
    EXPECT_FALSE(f.store.deleteMacro("com.example.macro", ""));
    for (const char* v : {"1.0.0", "1.1.0", "2.0.0"}) {
        f.store.importDefinition(macro("com.example.macro", v), "add");
    }
    f.store.importDefinition(macro("com.example.keep", "1.0.0"), "add");
    const std::size_t snapshotsBefore = f.snapshotCount();
    EXPECT_FALSE(f.store.deleteMacro("com.example.none", ""));
    EXPECT_EQ(f.snapshotCount(), snapshotsBefore);
    EXPECT_TRUE(f.store.deleteMacro("com.example.macro", "delete"));
    // Three versions disappear in one change, so the count rises by one and not by three.
    EXPECT_EQ(f.snapshotCount(), snapshotsBefore + 1);
    EXPECT_EQ(f.store.list(), (std::vector{macro("com.example.keep", "1.0.0")}));
    EXPECT_TRUE(f.store.deleteMacro("com.example.keep", "delete"));
    // Removing the last macro leaves library.json in place with an empty list; the file is not
    // deleted.
    EXPECT_EQ(readFile(f.library()), libraryText({}));
}

// Version parts compare as numbers: 1.10.0 is above 1.9.3 because 10 > 9, although plain text
// order would say the opposite. list() sorts by identifier first and then by version, so the macro
// imported last comes out first.
TEST(MacroLibraryStore, VersionOrder) {
    Fixture f;
    for (const char* v : {"1.2.0", "1.10.0", "1.9.3"}) {
        f.store.importDefinition(macro("com.example.macro", v), "add");
    }
    f.store.importDefinition(macro("com.example.alpha", "3.0.0"), "add");
    EXPECT_EQ(f.store.latestDefinition("com.example.macro")->version, "1.10.0");
    std::vector<std::string> order;
    for (const auto& d : f.store.list()) {
        order.push_back(d.macroID + "@" + d.version);
    }
    EXPECT_EQ(order,
              (std::vector<std::string>{"com.example.alpha@3.0.0", "com.example.macro@1.2.0",
                                        "com.example.macro@1.9.3", "com.example.macro@1.10.0"}));
    // When the shared parts are equal, the version with fewer parts is lower; a missing part does
    // not count as zero.
    EXPECT_LT(MacroLibraryStore::compareVersions("2.0", "2.0.0"), 0);
    // Empty parts are skipped, so "1..2" compares as 1, 2. A part that is not a number, like the x
    // further down, is skipped too, so equal comparison does not imply equal text.
    EXPECT_EQ(MacroLibraryStore::compareVersions("1..2", "1.2"), 0);
    EXPECT_GT(MacroLibraryStore::compareVersions("1.10.0", "1.9.3"), 0);
    EXPECT_EQ(MacroLibraryStore::compareVersions("1.x.2", "1.2"), 0);
}

TEST(MacroLibraryStore, LibrarySizeCap) {
    Fixture f;
    std::string text = libraryText({macro("com.example.macro", "1.0.0")});
    // Spaces go in before the closing brace, where JSON ignores them, and bring the text to
    // exactly maximumLibraryBytes.
    text.insert(text.size() - 1,
                std::string(MacroLibraryStore::maximumLibraryBytes - text.size(), ' '));
    fs::create_directories(f.root);
    writeFile(f.library(), text);
    // The cap is inclusive: a file of exactly 4194304 bytes loads, and one more space makes it
    // fail.
    EXPECT_EQ(f.store.list().size(), 1u);
    writeFile(f.library(), text + " ");
    const auto error = libraryStoreError([&] { f.store.list(); });
    EXPECT_EQ(error, LibraryError::libraryTooLarge(4194304));
    EXPECT_EQ(error.description(), "宏库超过 4194304 字节上限");
    // A snapshot has to read the current library first, so it fails with the same error instead of
    // saving anything.
    EXPECT_EQ(libraryStoreError([&] { f.store.createSnapshot("x"); }).kind(),
              LibraryError::Kind::libraryTooLarge);
    EXPECT_EQ(libraryStoreError([&] { f.store.importLibrary(text + " ", "x"); }).kind(),
              LibraryError::Kind::libraryTooLarge);
    // Listing snapshots still works while library.json itself cannot be loaded.
    EXPECT_TRUE(f.store.listSnapshots().empty());
}

TEST(MacroLibraryStore, ChangesThatWouldOutgrowTheCapAreRefused) {
    Fixture f;
    // As many bulky definitions as fit in a library file under the cap.
    const std::size_t one = libraryText({bulkyMacro(0)}).size();
    // Growth caused by one more definition, including its comma and indentation, which the size of
    // a single definition alone would miss.
    const std::size_t each = libraryText({bulkyMacro(0), bulkyMacro(1)}).size() - one;
    std::vector<MacroDefinition> definitions;
    // The first definition costs one and the others cost each, hence the + 1. With a cap of 100,
    // one = 30 and each = 20, 70 / 20 gives 3, so 4 definitions take 90 bytes and a fifth would
    // need 110.
    for (std::size_t i = 0; i < (MacroLibraryStore::maximumLibraryBytes - one) / each + 1; ++i) {
        definitions.push_back(bulkyMacro(static_cast<int>(i)));
    }
    // Checks the premise: if the starting library were already too large, the refusals below would
    // prove nothing.
    ASSERT_LE(libraryText(definitions).size(), MacroLibraryStore::maximumLibraryBytes);
    fs::create_directories(f.root);
    // Placing the file directly takes no snapshots, so the captured state is library.json alone.
    writeFile(f.library(), libraryText(definitions));
    const auto before = f.files();

    // One more definition would make a file that no later load could read: refused before the
    // snapshot, so no file changes and the library stays usable.
    const MacroDefinition extra = bulkyMacro(9999);
    EXPECT_EQ(libraryStoreError([&] { f.store.importDefinition(extra, "add"); }),
              LibraryError::libraryTooLarge(4194304));
    // The same library handed over compactly is under the cap as given, but not once written.
    auto grown = definitions;
    grown.push_back(extra);
    // The input has to fit, otherwise the refusal could come from the size of the given text
    // instead of the size of the indented file.
    ASSERT_LE(compactLibraryText(grown).size(), MacroLibraryStore::maximumLibraryBytes);
    EXPECT_EQ(libraryStoreError([&] { f.store.importLibrary(compactLibraryText(grown), "grow"); }),
              LibraryError::libraryTooLarge(4194304));
    EXPECT_EQ(f.files(), before);
}

TEST(MacroLibraryStore, LargeSnapshotsStayReadable) {
    // A library file written compactly grows several times over in its snapshot, which holds it
    // indented: such a snapshot is still read.
    Fixture f;
    // The first import takes no snapshot, so the folder holds just the one created next and the
    // directory iterator's first entry is that file.
    f.store.importDefinition(macro("com.example.macro", "1.0.0"), "");
    const auto snapshot = f.store.createSnapshot("large");
    const fs::path file = fs::directory_iterator(f.snapshots())->path();
    std::string text = readFile(file);
    // Adds 12,582,912 spaces before the closing brace. The content stays the same while the file
    // grows past three times the library cap, so a snapshot must not be held to that cap.
    text.insert(text.size() - 1, std::string(3 * MacroLibraryStore::maximumLibraryBytes, ' '));
    writeFile(file, text);
    const auto listed = f.store.listSnapshots();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].snapshotID, snapshot.snapshotID);
}

TEST(MacroLibraryStore, DamagedLibraries) {
    const std::string valid = MacroCodec().encode(macro("com.example.macro", "1.0.0"));
    // An object that names a supported schema version but lacks the other required fields: proper
    // JSON, yet not decodable as a definition.
    const std::string refused =
        R"({"definitions":[{"schemaVersion":"0.3-draft"}],"formatVersion":1})";
    struct Case {
        std::string text;
        std::string description;
    };
    // The cases also fix the order of checks: {"formatVersion":2} without definitions is reported
    // as a bad structure, and only a document of the right shape gets the unsupported-version
    // message. A version given as text counts as a wrong shape.
    const std::vector<Case> cases{
        {R"({"definitions":[],"formatVersion":1,"extra":1})",
         "存储失败：宏库结构无效或包含未知字段"},
        {R"([])", "存储失败：宏库结构无效或包含未知字段"},
        {R"({})", "存储失败：宏库结构无效或包含未知字段"},
        {R"({"definitions":[],"formatVersion":"1"})", "存储失败：宏库结构无效或包含未知字段"},
        {R"({"formatVersion":2})", "存储失败：宏库结构无效或包含未知字段"},
        {R"({"definitions":[],"formatVersion":2})", "不支持的宏库格式版本：2"},
        {"not json", "存储失败：宏库 JSON 解码失败"},
        {R"({"definitions":[1],"formatVersion":1})", "存储失败：宏定义不是有效 JSON 对象"},
        {refused, "存储失败：library.json 损坏"},
        {R"({"definitions":[)" + valid + "," + valid + R"(],"formatVersion":1})",
         "error: definitions: 宏版本重复：com.example.macro@1.0.0"},
    };
    for (const auto& c : cases) {
        Fixture f;
        fs::create_directories(f.root);
        writeFile(f.library(), c.text);
        EXPECT_EQ(libraryStoreError([&] { f.store.list(); }).description(), c.description)
            << c.text;
        // An import has to load the current library first, so it meets the same error. The damaged
        // file must keep its bytes and not be replaced by a library holding just the new macro.
        EXPECT_EQ(libraryStoreError([&] {
                      f.store.importDefinition(macro("com.example.new", "1.0.0"), "x");
                  }).description(),
                  c.description);
        EXPECT_EQ(readFile(f.library()), c.text);
    }
    // The same refused definition met in an import gives the codec's own error.
    Fixture f;
    EXPECT_THROW(f.store.importLibrary(refused, "x"), MacroCodecError);
    // By contrast, an unsupported format version in imported text is reported as the store's own
    // error.
    EXPECT_EQ(libraryStoreError(
                  [&] { f.store.importLibrary(R"({"definitions":[],"formatVersion":3})", "x"); }),
              LibraryError::unsupportedFormatVersion(3));
}

// The store's folders follow the private-folder rule: a link to a folder that others may write is
// refused, and so is any link in place of library.json, each with the store's own message.
TEST(MacroLibraryStore, SymbolicLinksAreRefused) {
    for (const std::string& which : std::vector<std::string>{"root", "library.json", "snapshots"}) {
        Fixture f;
        const fs::path elsewhere = f.temp.path() / "elsewhere";
        // The link targets hold a readable empty library and a real snapshots folder, so nothing
        // but the rule on links can make the operations fail.
        fs::create_directories(elsewhere / "snapshots");
        writeFile(elsewhere / "library.json", libraryText({}));
        if (which == "root") {
            // Setting the mode explicitly avoids the umask, which would otherwise remove the write
            // access for others that this case needs.
            fs::permissions(elsewhere, fs::perms::all);
            // Only the parent is created, because the link itself has to take the root's name.
            fs::create_directories(f.root.parent_path());
            fs::create_directory_symlink(elsewhere, f.root);
        } else {
            fs::create_directories(f.root);
            if (which == "library.json") {
                fs::create_symlink(elsewhere / "library.json", f.library());
            } else {
                fs::permissions(elsewhere / "snapshots", fs::perms::all);
                fs::create_directory_symlink(elsewhere / "snapshots", f.snapshots());
            }
        }
        // The message gives the last part of the path, so a linked root appears as "library", the
        // folder name chosen in Fixture.
        const std::string expected =
            "宏库存储路径不能是符号链接：" + (which == "root" ? "library" : which);
        // Reads are included on purpose of the rule: even list() refuses when just the snapshots
        // folder is a bad link. Importing an empty library, which would change nothing, is refused
        // as well.
        const std::vector<std::function<void()>> operations{
            [&] { f.store.list(); },
            [&] {
                f.store.definition({"com.example.macro", "1.0.0"});
            },
            [&] { f.store.latestDefinition("com.example.macro"); },
            [&] { f.store.importDefinition(macro("com.example.macro", "1.0.0"), "x"); },
            [&] { f.store.exportLibrary(); },
            [&] { f.store.importLibrary(libraryText({}), "x"); },
            [&] { f.store.deleteMacro("com.example.macro", "x"); },
            [&] { f.store.createSnapshot("x"); },
        };
        for (const auto& operation : operations) {
            EXPECT_EQ(libraryStoreError(operation).description(), expected) << which;
        }
        // listSnapshots() is the exception and does not throw for any of the three links.
        EXPECT_NO_THROW(f.store.listSnapshots());
        // The targets are untouched, so no operation wrote through a link before refusing it.
        EXPECT_EQ(readFile(elsewhere / "library.json"), libraryText({}));
        EXPECT_TRUE(fs::is_empty(elsewhere / "snapshots"));
    }

    // A link to nothing reads as no library; writing through it is refused.
    Fixture f;
    fs::create_directories(f.root);
    fs::create_symlink(f.temp.path() / "nowhere.json", f.library());
    // The link's target does not exist, so reading behaves as if library.json were absent.
    EXPECT_TRUE(f.store.list().empty());
    EXPECT_EQ(f.store.exportLibrary(), libraryText({}));
    EXPECT_EQ(libraryStoreError([&] {
                  f.store.importDefinition(macro("com.example.macro", "1.0.0"), "");
              }).kind(),
              LibraryError::Kind::storageFailure);
    // The refused write neither created the target nor replaced the link with a regular file.
    EXPECT_FALSE(fs::exists(f.temp.path() / "nowhere.json"));
    EXPECT_TRUE(fs::is_symlink(f.library()));
}

// A folder of the store may be a link to a safe folder of the user's, as when the data moved to
// another disk: the store reads and writes through it.
TEST(MacroLibraryStore, AFolderMayBeALinkToASafeFolderOfTheUsers) {
    for (const std::string& which : std::vector<std::string>{"root", "snapshots"}) {
        Fixture f;
        const fs::path elsewhere = f.temp.path() / "elsewhere";
        fs::create_directories(elsewhere);
        // With 0700 nobody but the owner can write to the target, which is what separates this
        // link from the refused ones in the previous test.
        fs::permissions(elsewhere, fs::perms::owner_all);
        if (which == "root") {
            fs::create_directories(f.root.parent_path());
            fs::create_directory_symlink(elsewhere, f.root);
        } else {
            fs::create_directories(f.root);
            fs::create_directory_symlink(elsewhere, f.snapshots());
        }
        f.store.importDefinition(macro("com.example.macro", "1.0.0"), "add");
        EXPECT_EQ(f.store.list().size(), 1u) << which;
        // The import above was the first and saved no snapshot, so this call is what puts a file
        // into the snapshots folder.
        const auto snapshot = f.store.createSnapshot("keep");
        const auto snapshots = f.store.listSnapshots();
        ASSERT_FALSE(snapshots.empty()) << which;
        EXPECT_EQ(snapshots.front().snapshotID, snapshot.snapshotID) << which;
        // Writing must go through the link; replacing it with a real folder would split the data
        // between two places.
        EXPECT_TRUE(fs::is_symlink(which == "root" ? f.root : f.snapshots()));
        // A linked root has its snapshots one level down in the target, while a linked snapshots
        // folder has them directly in it.
        EXPECT_FALSE(fs::is_empty(which == "root" ? elsewhere / "snapshots" : elsewhere)) << which;
        if (which == "root") {
            EXPECT_TRUE(fs::exists(elsewhere / "library.json"));
        }
    }
}

// A write killed mid-way leaves its temporary file beside library.json or a snapshot. The next
// write into that folder removes it once it is a minute old by the store's clock; reading
// removes nothing.
TEST(MacroLibraryStore, AWriteRemovesWhatAKilledWriteLeftBehind) {
    Fixture f;
    f.store.importDefinition(macro("com.example.macro", "1.0.0"), "add");
    // Ages are measured from the store's clock, not the machine's, because the clock stands at a
    // fixed time in 2025. The parent is created here since a single import has not yet made the
    // snapshots folder. The lone brace stands for a write that was cut off.
    auto writtenAgo = [&](const fs::path& path, farvox::core::Duration age) {
        fs::create_directories(path.parent_path());
        writeFile(path, "{");
        fs::last_write_time(path, std::chrono::file_clock::from_sys(f.clock.now() - age));
    };
    // One leftover per folder, each named with a leading dot, the final file name, ".tmp-" and 16
    // hexadecimal digits.
    const std::vector<fs::path> stale = {
        f.root / ".library.json.tmp-0123456789abcdef",
        f.snapshots() / ".2025-06-15T15:06:40Z-snapshot.json.tmp-0123456789abcdef"};
    // The name fits the pattern but the file is just 10 s old, so it might belong to a write still
    // in progress. notes.txt is the reverse: old enough, but not a temporary file's name.
    const fs::path fresh = f.root / ".library.json.tmp-fedcba9876543210";
    const fs::path unrelated = f.root / "notes.txt";
    for (const auto& path : stale) {
        writtenAgo(path, 61s);
    }
    writtenAgo(fresh, 10s);
    writtenAgo(unrelated, 1h);

    EXPECT_EQ(f.store.list().size(), 1u);
    EXPECT_TRUE(fs::exists(stale[0]));
    // This second import writes a snapshot and then library.json, so a single call clears the
    // leftovers in both folders.
    f.store.importDefinition(macro("com.example.other", "1.0.0"), "add");
    for (const auto& path : stale) {
        EXPECT_FALSE(fs::exists(path)) << path;
    }
    EXPECT_TRUE(fs::exists(fresh));
    EXPECT_EQ(readFile(unrelated), "{");
    EXPECT_EQ(f.store.list().size(), 2u);
}

TEST(MacroLibraryStore, ImportLibrary) {
    Fixture f;
    f.store.importDefinition(macro("com.example.macro", "1.0.0"), "");
    f.store.importDefinition(macro("com.example.other", "1.0.0"), "add");
    const std::size_t snapshots = f.snapshotCount();
    // Importing the store's own export changes nothing, so a blank reason passes and no snapshot
    // is added.
    f.store.importLibrary(f.store.exportLibrary(), "");
    EXPECT_EQ(f.snapshotCount(), snapshots);
    // An import replaces the library instead of merging into it: com.example.macro is missing from
    // the text and is dropped. Published versions may vanish this way, but they may not change.
    f.store.importLibrary(libraryText({macro("com.example.other", "1.0.0")}), "trim");
    EXPECT_EQ(f.snapshotCount(), snapshots + 1);
    EXPECT_EQ(f.store.list(), (std::vector{macro("com.example.other", "1.0.0")}));
    // A pair listed twice is refused even though both entries have identical content.
    EXPECT_EQ(libraryStoreError([&] {
                  f.store.importLibrary(libraryText({macro("com.example.macro", "1.0.0"),
                                                     macro("com.example.macro", "1.0.0")}),
                                        "x");
              }).kind(),
              LibraryError::Kind::invalidLibrary);
}

TEST(MacroLibraryStore, ExportsAndImportsDocuments) {
    Fixture f;
    MacroParameters url;
    url.urlString = "https://example.com/a";
    MacroDefinition d = definition({step("open", MacroAction::openURL, url)});
    // importData takes the codec's text and returns the reference to look it up by. Exporting must
    // give back the same bytes that the codec produces.
    const auto reference = f.store.importData(MacroCodec().encode(d), "");
    EXPECT_EQ(f.store.definition(reference), d);
    EXPECT_EQ(f.store.exportDefinition(reference), MacroCodec().encode(d));
    // An undecodable document raises the codec's own error, not a store error.
    EXPECT_THROW(f.store.importData("{}", "x"), MacroCodecError);
    EXPECT_EQ(libraryStoreError([&] {
                  f.store.exportDefinition({"com.example.none", "1.0.0"});
              }).kind(),
              LibraryError::Kind::macroNotFound);
    // Slashes are written as they are, not escaped as \/.
    EXPECT_NE(readFile(f.library()).find("https://example.com/a"), std::string::npos);
}

TEST(MacroLibraryStore, SnapshotsListAndRestore) {
    Fixture f;
    // A snapshot of an absent library creates only the snapshots folder.
    const auto empty = f.store.createSnapshot("empty");
    EXPECT_FALSE(fs::exists(f.library()));
    EXPECT_EQ(empty.library, MacroLibraryDocument{});
    // The returned time keeps its fraction; the stored one is whole seconds.
    EXPECT_EQ(empty.createdAt.time_since_epoch() % 1s, 250ms);
    EXPECT_EQ(f.store.listSnapshots().at(0).createdAt, empty.createdAt - 250ms);

    f.store.importDefinition(macro("com.example.macro", "1.0.0"), "");
    // Stored times are whole seconds, so the clock moves by at least one between snapshots to give
    // the listing a definite order, newest first.
    f.clock.advance(1s);
    const auto one = f.store.createSnapshot("one");
    f.clock.advance(1s);
    f.store.importDefinition(macro("com.example.macro", "2.0.0"), "two");
    auto listed = f.store.listSnapshots();
    // The three are "empty", "one" and "two". Importing 1.0.0 added none because there was still
    // no library.
    ASSERT_EQ(listed.size(), 3u);
    EXPECT_EQ(listed[0].reason, "two");
    EXPECT_EQ(listed[2].reason, "empty");

    // Restoring an older state takes one "before-restore" snapshot first.
    f.clock.advance(1s);
    f.store.restoreSnapshot(one.snapshotID);
    EXPECT_EQ(f.store.list(), (std::vector{macro("com.example.macro", "1.0.0")}));
    listed = f.store.listSnapshots();
    ASSERT_EQ(listed.size(), 4u);
    EXPECT_EQ(listed[0].reason, "before-restore");
    // The saved state is the one being replaced, with versions 1.0.0 and 2.0.0.
    EXPECT_EQ(listed[0].library.definitions.size(), 2u);
    // The same state again: no snapshot, the file is written again.
    fs::remove(f.library());
    // The extra newline leaves the definitions equal but the bytes different, so the comparison
    // below shows that the restore really rewrote the file.
    writeFile(f.library(), libraryText({macro("com.example.macro", "1.0.0")}) + "\n");
    f.store.restoreSnapshot(one.snapshotID);
    EXPECT_EQ(f.store.listSnapshots().size(), 4u);
    EXPECT_EQ(readFile(f.library()), libraryText({macro("com.example.macro", "1.0.0")}));
    // From an empty library: no snapshot either.
    f.store.deleteMacro("com.example.macro", "clear");
    const std::size_t count = f.store.listSnapshots().size();
    // listed still dates from before the deletion, so its first entry is the "before-restore"
    // snapshot with two definitions. The current library is empty and has nothing worth saving, so
    // the count stays.
    f.store.restoreSnapshot(listed[0].snapshotID);
    EXPECT_EQ(f.store.listSnapshots().size(), count);
    EXPECT_EQ(f.store.list().size(), 2u);

    const auto unknown = farvox::core::Uuid::random();
    EXPECT_EQ(libraryStoreError([&] { f.store.restoreSnapshot(unknown); }).description(),
              "存储失败：未找到快照 " + unknown.toString());

    // Hidden files and other extensions are ignored; a damaged snapshot stops the listing.
    writeFile(f.snapshots() / ".hidden.json", "junk");
    writeFile(f.snapshots() / "notes.txt", "junk");
    EXPECT_EQ(f.store.listSnapshots().size(), count);
    writeFile(f.snapshots() / "broken.json", R"({"createdAt":"2025-01-01T00:00:00.5Z"})");
    EXPECT_EQ(libraryStoreError([&] { f.store.listSnapshots(); }).description(),
              "存储失败：快照损坏：broken.json");
    // One damaged file also blocks restoring a snapshot that is itself intact.
    EXPECT_EQ(libraryStoreError([&] { f.store.restoreSnapshot(one.snapshotID); }).kind(),
              LibraryError::Kind::storageFailure);
}
