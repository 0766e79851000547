/*
 * Checks the list of programming terms from its kind names up to the file on disk. The first tests
 * touch no disk: they cover the kind tables, the splitting of typed aliases and the building of a
 * term from typed input. The store tests each work in a scratch folder and change a store through
 * add or setEnabled. They then compare the file's bytes or open a second store on the same path,
 * which shows what was saved rather than what is in memory.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "ParlivoAI/ProgrammingTerm.h"
#include "platform/core/PrivateFiles.h"
#include "platform/testsupport/ScratchFolder.h"

using namespace farvox;
using namespace farvox::ai;

namespace {

void writeAll(const std::filesystem::path& path, const std::string& bytes) {
    // The stream is a temporary, so it is flushed and closed at the end of its statement and a
    // store opened next sees all the bytes.
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// Fills the struct directly instead of going through makeProgrammingTerm, so blank or untrimmed
// text reaches the store's own checks. The id is random on each call; a test that compares file
// bytes must set it.
ProgrammingTerm term(std::string canonical, std::vector<std::string> aliases) {
    return ProgrammingTerm{core::Uuid::random(),
                           std::move(canonical),
                           std::move(aliases),
                           ProgrammingTermKind::branch,
                           true,
                           true,
                           true};
}

}  // namespace

TEST(ProgrammingTermKindTest, RawValuesAndDisplayKeysRoundTripInPickerOrder) {
    const std::vector<std::pair<std::string, std::string>> expected{
        {"systemName", "post_dictation.term_kind.system_name"},
        {"projectName", "post_dictation.term_kind.project_name"},
        {"branch", "post_dictation.term_kind.branch"},
        {"command", "post_dictation.term_kind.command"},
        {"path", "post_dictation.term_kind.path"},
        {"identifier", "post_dictation.term_kind.identifier"}};
    // The loop indexes the kinds by the size of the expected list, so a shorter list has to stop
    // the test here.
    ASSERT_EQ(allProgrammingTermKinds().size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const auto kind = allProgrammingTermKinds()[i];
        EXPECT_EQ(rawValue(kind), expected[i].first);
        EXPECT_EQ(displayKey(kind), expected[i].second);
        EXPECT_EQ(programmingTermKindFromRawValue(expected[i].first), kind);
    }
    // Raw names are matched by exact case: "branch" is a kind, "Branch" is not.
    EXPECT_FALSE(programmingTermKindFromRawValue("Branch"));
}

TEST(ProgrammingTermInputTest, AliasesSplitAtCommasFullWidthCommasAndLineFeeds) {
    struct Case {
        std::string text;
        std::vector<std::string> aliases;
    };
    // Pieces are trimmed and empty ones dropped: the first text splits into five, and the two
    // after "trunk" vanish. Duplicates stay, and a tab inside a piece does not separate.
    for (const auto& [text, aliases] :
         std::vector<Case>{{"main branch, 主分支，trunk\n\n", {"main branch", "主分支", "trunk"}},
                           {" , ，\n ,", {}},
                           {"a,a", {"a", "a"}},
                           {"one\ttwo", {"one\ttwo"}},
                           {"", {}}}) {
        EXPECT_EQ(splitSpokenAliases(text), aliases) << text;
    }
}

TEST(ProgrammingTermInputTest, MakingATermTrimsAndRefusesBlankInput) {
    const auto made =
        makeProgrammingTerm("  feature/login  ", "feature login", ProgrammingTermKind::branch);
    ASSERT_TRUE(made);
    EXPECT_EQ(made->canonicalText, "feature/login");
    EXPECT_EQ(made->spokenAliases, std::vector<std::string>{"feature login"});
    EXPECT_TRUE(made->isCaseSensitive && made->isProtected && made->isEnabled);
    EXPECT_EQ(made->id.version(), 4);
    EXPECT_FALSE(makeProgrammingTerm("   ", "alias", ProgrammingTermKind::path));
    // The alias text holds nothing but separators, so no alias is left and the term is refused
    // although its canonical text is fine.
    EXPECT_FALSE(makeProgrammingTerm("x", " , ，", ProgrammingTermKind::path));
    // Equal input still makes a separate term, because each call draws a new id.
    const auto again =
        makeProgrammingTerm("feature/login", "feature login", ProgrammingTermKind::branch);
    EXPECT_NE(again->id, made->id);
}

TEST(ProgrammingTermStoreTest, FirstAddCreatesTheFolderAndWritesTheSortedPrettyFile) {
    testsupport::ScratchFolder scratch;
    const auto file = ProgrammingTermStore::defaultFileURL(scratch.path());
    EXPECT_EQ(file, scratch.path() / "Farvox" / "programming-terms-v1.json");
    ProgrammingTermStore store(file);
    EXPECT_TRUE(store.terms.empty());
    auto added = term("feature/login", {"feature login"});
    added.id = *core::Uuid::parse("e621e1f8-c36c-495a-93fc-0c247a3e6e5f");
    store.add(added);
    // The match is byte for byte: sorted keys, two-space indent, no line feed at the end, and the
    // id in upper case although it was parsed from lower case.
    EXPECT_EQ(testsupport::readFile(file), R"({
  "formatVersion": 1,
  "terms": [
    {
      "canonicalText": "feature/login",
      "id": "E621E1F8-C36C-495A-93FC-0C247A3E6E5F",
      "isCaseSensitive": true,
      "isEnabled": true,
      "isProtected": true,
      "kind": "branch",
      "spokenAliases": [
        "feature login"
      ]
    }
  ]
})");
    ProgrammingTermStore reloaded(file);
    EXPECT_EQ(reloaded.terms, store.terms);
}

TEST(ProgrammingTermStoreTest, AddIgnoresBlankTermsAndSetEnabledSavesOnlyKnownIds) {
    testsupport::ScratchFolder scratch;
    const auto file = scratch / "terms.json";
    ProgrammingTermStore store(file);
    // A blank text or an empty alias list is dropped without an error, and no file is created for
    // it.
    store.add(term("   ", {"x"}));
    store.add(term("x", {}));
    EXPECT_TRUE(store.terms.empty());
    EXPECT_FALSE(std::filesystem::exists(file));

    // The store tests for blankness but keeps the text as it came, outer spaces included; trimming
    // belongs to makeProgrammingTerm.
    store.add(term(" kept as given ", {"a"}));
    store.add(term("second", {"b"}));
    EXPECT_EQ(store.terms[0].canonicalText, " kept as given ");
    store.setEnabled(false, store.terms[1].id);
    EXPECT_EQ(ProgrammingTermStore(file).terms[1].isEnabled, false);
    EXPECT_EQ(store.enabledTerms().size(), 1u);
    // With the file gone, any save would bring it back, so its absence shows that an unknown id
    // writes nothing.
    std::filesystem::remove(file);
    store.setEnabled(true, core::Uuid::random());
    EXPECT_FALSE(std::filesystem::exists(file));
}

TEST(ProgrammingTermStoreTest, UnloadableFilesReadAsEmptyAndAreSetAsideBeforeTheFirstSave) {
    const std::string goodTerm =
        R"({"canonicalText":"x","id":"e621e1f8-c36c-495a-93fc-0c247a3e6e5f","isCaseSensitive":true,)"
        R"("isEnabled":true,"isProtected":true,"kind":"path","spokenAliases":["x"]})";
    struct Case {
        std::string name;
        std::string bytes;
        // Terms expected right after loading; 0 also marks the files that must be set aside.
        std::size_t loaded;
    };
    for (
        const auto& [name, bytes, loaded] : std::vector<Case>{
            {"good with extra keys", R"({"extra":1,"formatVersion":1,"terms":[)" + goodTerm + "]}",
             1},
            {"version 2", R"({"formatVersion":2,"terms":[]})", 0},
            {"not json", "{", 0},
            {"missing isEnabled",
             R"({"formatVersion":1,"terms":[{"canonicalText":"x","id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","isCaseSensitive":true,"isProtected":true,"kind":"path","spokenAliases":[]}]})",
             0},
            {"unknown kind",
             R"({"formatVersion":1,"terms":[{"canonicalText":"x","id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","isCaseSensitive":true,"isEnabled":true,"isProtected":true,"kind":"file","spokenAliases":[]}]})",
             0},
            {"bad id",
             R"({"formatVersion":1,"terms":[{"canonicalText":"x","id":"nope","isCaseSensitive":true,"isEnabled":true,"isProtected":true,"kind":"path","spokenAliases":[]}]})",
             0}}) {
        testsupport::ScratchFolder scratch;
        const auto file = scratch / "terms.json";
        writeAll(file, bytes);
        ProgrammingTermStore store(file);
        EXPECT_EQ(store.terms.size(), loaded) << name;
        EXPECT_EQ(testsupport::readFile(file), bytes) << name << ": loading never writes";
        store.add(term("new", {"n"}));
        // The suffix is appended to the whole name, giving "terms.json.unreadable".
        auto aside = file;
        aside += ".unreadable";
        if (loaded == 0) {
            EXPECT_EQ(testsupport::readFile(aside), bytes) << name;
        } else {
            EXPECT_FALSE(std::filesystem::exists(aside)) << name;
        }
        // The new term joins what was loaded: 1 + 1 = 2 for the good file, 0 + 1 = 1 for the
        // others.
        EXPECT_EQ(ProgrammingTermStore(file).terms.size(), loaded + 1) << name;
    }
}

TEST(ProgrammingTermStoreTest, AFailedSaveThrowsAndKeepsTheChangeInMemory) {
    testsupport::ScratchFolder scratch;
    // A regular file in the folder's place makes the save fail whatever rights the test runs with.
    writeAll(scratch / "blocker", "a file where the folder should be");
    ProgrammingTermStore store(scratch / "blocker" / "terms.json");
    EXPECT_ANY_THROW(store.add(term("x", {"y"})));
    // The term is not rolled back when the save throws, so memory and disk may differ afterwards.
    EXPECT_EQ(store.terms.size(), 1u);
}
