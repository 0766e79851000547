/*
 * Exercises a store of typed key-value defaults from two sides. A typed suite runs each body once
 * on a memory backend and once on a file backend: values go in through defaults(),
 * backend.reopen() plays the restart, and a fresh call to defaults() reads them back. A second
 * fixture drives FileUserDefaults directly on a scratch path and looks at the disk itself:
 * permissions, JSON layout, number of rewrites, links, damaged files, a killed writer and failed
 * writes. There a restart is simply another FileUserDefaults built on the same path.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <limits>

#include "app/foundation/tests/DefaultsBackends.h"
#include "platform/core/Iso8601.h"
#include "platform/core/Json.h"
#include "platform/testsupport/ScratchFolder.h"

namespace farvox::foundation {
namespace {

using testing::FileBackend;
using testing::MemoryBackend;

template <typename Backend>
class UserDefaultsTest : public ::testing::Test {
  protected:
    Backend backend;
    // Asks the backend at each call. Tests call this again after reopen() and don't go on using a
    // reference taken before it.
    UserDefaults& defaults() { return backend.defaults(); }
};

using Backends = ::testing::Types<MemoryBackend, FileBackend>;
// Each TYPED_TEST below is instantiated for both backends. The fixture is then a dependent base
// class, which is why the bodies must reach its members through this->.
TYPED_TEST_SUITE(UserDefaultsTest, Backends);

TYPED_TEST(UserDefaultsTest, EveryKindSurvivesARestartWithItsKind) {
    // 1,234,567 ms is 20 min 34.567 s after the reference date, so a store that kept whole seconds
    // only would fail the comparison.
    const auto date = core::referenceDate() + std::chrono::milliseconds(1'234'567);
    // The values sit at the edges of their kinds: the largest uint64 doesn't fit an int64, and
    // infinity has no JSON number. The data value gives its length, 3, because a plain C string
    // would end at its leading zero byte.
    const std::vector<std::pair<std::string, DefaultsValue>> values{
        {"bool", true},
        {"integer", std::int64_t{-42}},
        {"unsigned", std::numeric_limits<std::uint64_t>::max()},
        {"double", 10.25},
        {"negativeZero", -0.0},
        {"infinity", std::numeric_limits<double>::infinity()},
        {"string", std::string("über \"quoted\"\n")},
        {"emptyString", std::string()},
        {"data", DefaultsData{std::string("\x00\xff{", 3)}},
        {"date", date},
        {"array", std::vector<std::string>{"b", "a", "b"}},
        {"emptyArray", std::vector<std::string>{}},
    };
    for (const auto& [key, value] : values) {
        this->defaults().setObject(key, value);
    }
    this->backend.reopen();
    for (const auto& [key, value] : values) {
        SCOPED_TRACE(key);
        const auto stored = this->defaults().object(key);
        ASSERT_TRUE(stored.has_value());
        // Equality of the values already needs the same alternative; comparing the index first
        // makes a changed kind, such as an integer that came back as unsigned, show up as such.
        EXPECT_EQ(stored->index(), value.index());
        EXPECT_EQ(*stored, value);
    }
    // -0.0 == 0.0 holds, so the loop above would pass even if the sign were lost. Only the sign
    // bit tells them apart.
    EXPECT_TRUE(std::signbit(std::get<double>(*this->defaults().object("negativeZero"))));
    EXPECT_EQ(this->defaults().keys().size(), values.size());
}

TYPED_TEST(UserDefaultsTest, NotANumberSurvivesARestart) {
    // NaN is unequal to itself, so it can't be a row in the table of the test above, which
    // compares with ==.
    this->defaults().setDouble("nan", std::nan(""));
    this->backend.reopen();
    EXPECT_TRUE(std::isnan(this->defaults().doubleForKey("nan")));
}

TYPED_TEST(UserDefaultsTest, RemovalAndReplacementSurviveARestart) {
    auto& d = this->defaults();
    d.setString("a", "1");
    d.setInteger("b", 2);
    d.setBool("a", false);  // another kind replaces the value
    d.removeObject("b");
    // Removing a key that was never stored must leave the other entries alone.
    d.removeObject("never-there");
    this->backend.reopen();
    // A stored false is still a value: object() has to return it, not an empty optional.
    EXPECT_EQ(this->defaults().object("a"), DefaultsValue{false});
    EXPECT_FALSE(this->defaults().contains("b"));
    EXPECT_EQ(this->defaults().keys(), std::vector<std::string>{"a"});
}

TYPED_TEST(UserDefaultsTest, ValuesStoredTogetherSurviveARestart) {
    auto& d = this->defaults();
    d.setInteger("kept", 1);
    d.setString("replaced", "old");
    d.setObjects({{"count", std::uint64_t{3}},
                  {"days", DefaultsData{"{}"}},
                  {"replaced", true},
                  {"count", std::uint64_t{4}}});  // a key given twice keeps its last value
    // An empty batch changes nothing; it must not be taken as "replace everything with nothing".
    d.setObjects({});
    this->backend.reopen();
    const auto& reopened = this->defaults();
    // The keys are expected in ascending order, not in the order they were stored, and "count"
    // appears once although the batch names it twice.
    EXPECT_EQ(reopened.keys(), (std::vector<std::string>{"count", "days", "kept", "replaced"}));
    EXPECT_EQ(reopened.object("count"), DefaultsValue{std::uint64_t{4}});
    EXPECT_EQ(reopened.dataForKey("days"), "{}");
    EXPECT_EQ(reopened.object("kept"), DefaultsValue{std::int64_t{1}});
    EXPECT_EQ(reopened.object("replaced"), DefaultsValue{true});
}

// How each typed reader treats each kind of stored value.
TYPED_TEST(UserDefaultsTest, TypedReadersCoerceAsDocumented) {
    // The last two readers can answer "no value", hence the optionals. The first three have no
    // such answer and fall back to false, 0 and 0.0.
    struct Row {
        DefaultsValue value;
        bool asBool;
        std::int64_t asInteger;
        double asDouble;
        std::optional<std::string> asString;
        std::optional<std::uint64_t> asNumber;
    };
    // Integers clamp and truncate toward zero: 18446744073709551615 reads as the largest int64,
    // 2.75 as 2 and -2.75 as -2. The unsigned reader turns negatives into 0 and gives nothing for
    // text, even "41". Text "4.5" is 4.5 as a double but 0 as an integer and false as a bool. Data
    // holding "41" is not parsed as text.
    const std::vector<Row> rows{
        {true, true, 1, 1.0, "1", 1},
        {false, false, 0, 0.0, "0", 0},
        {std::int64_t{0}, false, 0, 0.0, "0", 0},
        {std::int64_t{-5}, true, -5, -5.0, "-5", 0},
        {std::uint64_t{18446744073709551615u}, true, std::numeric_limits<std::int64_t>::max(),
         18446744073709551615.0, "18446744073709551615", 18446744073709551615u},
        {2.75, true, 2, 2.75, "2.75", 2},
        {-2.75, true, -2, -2.75, "-2.75", 0},
        {std::string("YES"), true, 0, 0.0, "YES", std::nullopt},
        {std::string("true"), true, 0, 0.0, "true", std::nullopt},
        {std::string("no"), false, 0, 0.0, "no", std::nullopt},
        {std::string("41"), true, 41, 41.0, "41", std::nullopt},
        {std::string(" 0 "), false, 0, 0.0, " 0 ", std::nullopt},
        {std::string("4.5"), false, 0, 4.5, "4.5", std::nullopt},
        {std::string("abc"), false, 0, 0.0, "abc", std::nullopt},
        {DefaultsData{"41"}, false, 0, 0.0, std::nullopt, std::nullopt},
        {core::referenceDate(), false, 0, 0.0, std::nullopt, std::nullopt},
        {std::vector<std::string>{"1"}, false, 0, 0.0, std::nullopt, std::nullopt},
    };
    auto& d = this->defaults();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        const auto& row = rows[i];
        // All rows share one key, so each one also replaces a value that is often of another kind.
        d.setObject("key", row.value);
        EXPECT_EQ(d.boolForKey("key"), row.asBool);
        EXPECT_EQ(d.integerForKey("key"), row.asInteger);
        EXPECT_EQ(d.doubleForKey("key"), row.asDouble);
        EXPECT_EQ(d.stringForKey("key"), row.asString);
        EXPECT_EQ(d.numberForKey("key"), row.asNumber);
    }
}

TYPED_TEST(UserDefaultsTest, KindSpecificReadersGiveNothingForOtherKinds) {
    auto& d = this->defaults();
    // Text and data hold the same characters, which also look like an array, to show that these
    // readers go by the stored kind and don't convert.
    d.setString("text", "[1]");
    d.setData("data", "[1]");
    d.setDate("date", core::referenceDate());
    d.setStringArray("array", {"x"});
    EXPECT_EQ(d.dataForKey("text"), std::nullopt);
    EXPECT_EQ(d.dataForKey("data"), "[1]");
    EXPECT_EQ(d.dateForKey("data"), std::nullopt);
    EXPECT_EQ(d.dateForKey("date"), core::referenceDate());
    EXPECT_EQ(d.stringArrayForKey("text"), std::nullopt);
    EXPECT_EQ(d.stringArrayForKey("array"), std::vector<std::string>{"x"});
    for (auto key : {"missing"}) {
        // contains() is what separates a missing key from a stored false or 0, since the plain
        // readers below return the same for both.
        EXPECT_FALSE(d.contains(key));
        EXPECT_FALSE(d.boolForKey(key));
        EXPECT_EQ(d.integerForKey(key), 0);
        EXPECT_EQ(d.doubleForKey(key), 0.0);
        EXPECT_EQ(d.stringForKey(key), std::nullopt);
        EXPECT_EQ(d.numberForKey(key), std::nullopt);
    }
}

class FileUserDefaultsTest : public ::testing::Test {
  protected:
    // Must stay declared before file, whose initializer uses it; members are initialized in order
    // of declaration.
    testsupport::ScratchFolder dir;
    core::MemoryLogger logger;
    std::filesystem::path file = dir / "Farvox/defaults.json";
};

TEST_F(FileUserDefaultsTest, WritesAnOwnerOnlyFileInAnOwnerOnlyFolderAtEveryChange) {
    FileUserDefaults defaults(file, logger);
    // Opening the store alone creates no file; the first change does.
    EXPECT_FALSE(std::filesystem::exists(file));
    defaults.setDouble("gainDB", 10.0);
    struct stat fileStat {};
    struct stat folderStat {};
    ASSERT_EQ(::stat(file.c_str(), &fileStat), 0);
    ASSERT_EQ(::stat(file.parent_path().c_str(), &folderStat), 0);
    // The mask drops the file type bits of st_mode and leaves the nine permission bits.
    EXPECT_EQ(fileStat.st_mode & 0777, 0600u);
    EXPECT_EQ(folderStat.st_mode & 0777, 0700u);
    const auto document = core::parseJson(testsupport::readFile(file));
    ASSERT_TRUE(document.has_value());
    EXPECT_EQ((*document)["formatVersion"], 1);
    // Each value is written with its kind beside it, so a double such as 10.0 can come back as a
    // double and not as an integer.
    EXPECT_EQ((*document)["values"]["gainDB"], (core::Json{{"type", "double"}, {"value", 10.0}}));
}

TEST_F(FileUserDefaultsTest, ValuesStoredTogetherAreOneRewrite) {
    FileUserDefaults defaults(file, logger);
    defaults.setBool("first", true);  // makes the folder to watch
    testing::FileReplacementCounter rewrites(file);
    struct Case {
        const char* name;
        std::function<void()> change;
        // Replacements expected from this case alone; the table holds only if take() starts
        // counting anew after each call.
        int rewrites;
    };
    const std::vector<Case> cases{
        {"three values together",
         [&] {
             defaults.setObjects({{"a", 1.0}, {"b", 2.0}, {"c", 3.0}});
         },
         1},
        {"nothing together", [&] { defaults.setObjects({}); }, 0},
        {"two values one by one",
         [&] {
             defaults.setDouble("a", 4.0);
             defaults.setDouble("b", 5.0);
         },
         2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.change();
        EXPECT_EQ(rewrites.take(), c.rewrites);
    }
    // Read by a second store from the file: "c" came with the batch and must outlive the later
    // rewrites for "a" and "b".
    EXPECT_EQ(FileUserDefaults(file, logger).doubleForKey("c"), 3.0);
}

TEST_F(FileUserDefaultsTest, AnUnreadableFileIsPutAsideAndNeverOverwritten) {
    // In turn: no JSON, JSON that is not an object, another format version, no version, and values
    // that are not an object.
    const std::vector<std::string> unreadable{
        "not json at all",
        "[1,2]",
        R"({"formatVersion":2,"values":{}})",
        R"({"values":{}})",
        R"({"formatVersion":1,"values":[]})",
    };
    for (const auto& text : unreadable) {
        SCOPED_TRACE(text);
        // Each round starts from an empty folder, so a file put aside in the round before can't
        // affect the name or content checked in this one.
        std::filesystem::remove_all(dir.path());
        std::filesystem::create_directories(file.parent_path());
        testsupport::writeFile(file, text);
        FileUserDefaults defaults(file, logger);
        EXPECT_TRUE(defaults.keys().empty());
        ASSERT_TRUE(defaults.setAsidePath().has_value());
        defaults.setBool("showDockIcon", false);
        // Checked after the setBool above, since that write is what could have destroyed the old
        // content.
        EXPECT_EQ(testsupport::readFile(*defaults.setAsidePath()), text);
        EXPECT_EQ(FileUserDefaults(file, logger).object("showDockIcon"), DefaultsValue{false});
    }
    EXPECT_FALSE(logger.messages().empty());
    // rfind with position 0 can match only at the start, so this is a "starts with" test.
    EXPECT_EQ(logger.messages().front().rfind("DEFAULTS unreadable reason=", 0), 0u);
}

TEST_F(FileUserDefaultsTest, ASecondUnreadableFileDoesNotReplaceTheFirstOneKept) {
    std::filesystem::create_directories(file.parent_path());
    testsupport::writeFile(file, "first");
    { FileUserDefaults defaults(file, logger); }
    // The inner store has already moved "first" aside, so this creates a new file at the path and
    // doesn't overwrite the first.
    testsupport::writeFile(file, "second");
    FileUserDefaults defaults(file, logger);
    EXPECT_EQ(testsupport::readFile(file.string() + ".unreadable"), "first");
    EXPECT_EQ(testsupport::readFile(file.string() + ".unreadable-2"), "second");
}

TEST_F(FileUserDefaultsTest, ASymbolicLinkAtThePathIsNotFollowed) {
    std::filesystem::create_directories(file.parent_path());
    const auto target = dir / "elsewhere.json";
    // The target is a valid, empty document, so following the link would raise no read error. What
    // gives it away is the target changing after the write.
    testsupport::writeFile(target, R"({"formatVersion":1,"values":{}})");
    std::filesystem::create_symlink(target, file);
    FileUserDefaults defaults(file, logger);
    defaults.setInteger("x", 1);
    EXPECT_EQ(testsupport::readFile(target), R"({"formatVersion":1,"values":{}})");
    // The write replaces the link itself with a regular file.
    EXPECT_FALSE(std::filesystem::is_symlink(file));
    EXPECT_EQ(FileUserDefaults(file, logger).integerForKey("x"), 1);
}

// A writer killed mid-write leaves its temporary file beside defaults.json. Nothing acknowledged
// is lost, and a later start removes the left-over once it is a minute old: a younger one may be
// another process's write in progress. The child dies by SIGKILL at a known point: the file-size
// limit stops its write and the signal that brings turns into SIGKILL.
TEST_F(FileUserDefaultsTest, AWriterKilledMidWriteLosesNothingAcknowledgedAndItsLeftOverGoes) {
    // This write is complete before the fork; it is the acknowledged value that has to survive.
    FileUserDefaults(file, logger).setInteger("x", 1);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child must not return into the test runner. If it outlives the write it leaves through
    // _exit(0), and the parent's check for SIGKILL then fails.
    if (child == 0) {
        FileUserDefaults defaults(file, logger);
        const rlimit limit{64 * 1024, 64 * 1024};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        ::signal(SIGXFSZ, [](int) { ::raise(SIGKILL); });
        // 1 << 20 is 1,048,576 bytes, sixteen times the limit of 65,536, so the write can't
        // finish.
        defaults.setData("big", std::string(1 << 20, 'b'));
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    std::vector<std::filesystem::path> leftOvers;
    for (const auto& entry : std::filesystem::directory_iterator(file.parent_path())) {
        if (entry.path().filename().string().rfind(".defaults.json.tmp-", 0) == 0) {
            leftOvers.push_back(entry.path());
        }
    }
    ASSERT_EQ(leftOvers.size(), 1u);
    const auto leftOver = leftOvers.front();
    // A length of exactly the limit shows that the child died in the middle of writing, not before
    // or after.
    EXPECT_EQ(std::filesystem::file_size(leftOver), 64u * 1024);

    {
        FileUserDefaults restarted(file, logger);
        EXPECT_EQ(restarted.integerForKey("x"), 1);
        EXPECT_FALSE(restarted.contains("big"));
        EXPECT_TRUE(std::filesystem::exists(leftOver)) << "too young to be known as left over";
    }

    // 61 seconds is just past the minute. The time is converted because last_write_time takes a
    // file_clock time.
    const auto minuteAgo = std::chrono::file_clock::from_sys(std::chrono::system_clock::now() -
                                                             std::chrono::seconds(61));
    std::filesystem::last_write_time(leftOver, minuteAgo);
    // What belongs to other files stays, however old.
    const std::vector<std::filesystem::path> others = {
        file.parent_path() / ".other.json.tmp-0123456789abcdef", file.parent_path() / "notes.txt"};
    for (const auto& other : others) {
        testsupport::writeFile(other, "kept");
        // Has to follow the write, which would set the time back to now.
        std::filesystem::last_write_time(other, minuteAgo - std::chrono::hours(1));
    }
    FileUserDefaults later(file, logger);
    EXPECT_FALSE(std::filesystem::exists(leftOver));
    for (const auto& other : others) {
        EXPECT_EQ(testsupport::readFile(other), "kept");
    }
    EXPECT_EQ(later.integerForKey("x"), 1);
    // Covers the parent's stores only: after the fork the child logs into its own copy of the
    // logger.
    EXPECT_TRUE(logger.messages().empty());
}

TEST_F(FileUserDefaultsTest, EntriesOfUnknownKindAreKeptButReadAsMissing) {
    std::filesystem::create_directories(file.parent_path());
    testsupport::writeFile(file, R"({"formatVersion":1,"values":{
        "future":{"type":"colour","value":"#fff"},
        "broken":{"type":"data","value":"not base64!"},
        "ok":{"type":"integer","value":3}}})");
    {
        FileUserDefaults defaults(file, logger);
        EXPECT_FALSE(defaults.contains("future"));
        EXPECT_FALSE(defaults.contains("broken"));
        EXPECT_EQ(defaults.integerForKey("ok"), 3);
        EXPECT_EQ(defaults.keys(), std::vector<std::string>{"ok"});
        // A change rewrites the document, so an entry the store can't interpret would vanish here
        // unless it were carried along.
        defaults.setInteger("ok", 4);
    }
    const auto document = core::parseJson(testsupport::readFile(file));
    ASSERT_TRUE(document.has_value());
    EXPECT_EQ((*document)["values"]["future"], (core::Json{{"type", "colour"}, {"value", "#fff"}}));
    EXPECT_EQ((*document)["values"]["ok"]["value"], 4);
}

TEST_F(FileUserDefaultsTest, AFailedWriteKeepsTheValueAndIsLogged) {
    FileUserDefaults defaults(file, logger);
    defaults.setInteger("x", 1);
    // The folder of the file becomes a regular file: nothing can be written there.
    std::filesystem::remove_all(file.parent_path());
    // A regular file in place of the folder makes the write fail for root too, which removing
    // permissions would not.
    testsupport::writeFile(file.parent_path(), "");
    defaults.setInteger("x", 7);
    // The new value stays readable in this store although it never reached the disk.
    EXPECT_EQ(defaults.integerForKey("x"), 7);
    ASSERT_FALSE(logger.messages().empty());
    EXPECT_EQ(logger.messages().back().rfind("DEFAULTS write_failed reason=", 0), 0u);
}

}  // namespace
}  // namespace farvox::foundation
