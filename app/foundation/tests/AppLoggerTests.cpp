/*
 * Tests the log writer through the files it leaves on disk: line format, time stamps, file modes,
 * rotation, retirement of old archives and refused paths. The fixture gives each of its tests a
 * scratch folder, a clock set by hand and a list of retired archives, and options() ties them to a
 * logger. A call to log can return before its line is on disk, so a test flushes or destroys the
 * logger before it reads the files. The last test lets two helper processes share one log and
 * checks every line for loss, order and wholeness.
 */
#include "app/foundation/AppLogger.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>
#include <iostream>
#include <map>
#include <mutex>
#include <set>
#include <system_error>

#include "app/foundation/tests/TestSupport.h"
#include "platform/core/ManualScheduler.h"
#include "platform/core/PrivateFiles.h"
#include "platform/testsupport/EnvironmentOverride.h"
#include "platform/testsupport/ScratchFolder.h"

namespace farvox::foundation {
namespace {

namespace fs = std::filesystem;
using testing::HelperProcess;
using testing::splitLines;
using testsupport::readFile;
using testsupport::ScratchFolder;
using testsupport::writeFile;

// Collects the logger's own failure reports.
struct Failures {
    // Guards the texts, because a report may come from the logger's writer while the test reads
    // them.
    std::mutex mutex;
    std::vector<std::string> texts;
    // The returned function holds a pointer to this object, so the object must outlive every
    // logger that was given it.
    AppLogger::FailureReporter reporter() {
        return [this](const std::string& text) {
            std::lock_guard lock(mutex);
            texts.push_back(text);
        };
    }
    // Returns a copy, so that the caller can go through the texts without holding the lock.
    std::vector<std::string> all() {
        std::lock_guard lock(mutex);
        return texts;
    }
};

// The loggers are locals of the test bodies and die before the fixture's members, which keeps the
// clock pointer and the callbacks from options() valid for a logger's whole life.
class AppLoggerTest : public ::testing::Test {
  protected:
    AppLoggerTest() {
        // 2026-12-16T02:54:23.123Z
        clock.setWallTime(core::WallTime{std::chrono::milliseconds{1'797'389'663'123}});
    }

    // The default limit leaves room for a few short lines without a rotation; tests of rotation
    // pass a smaller one. The "logs" folder does not exist yet, so the logger has to create it
    // unless the test does.
    AppLogger::Options options(std::uint64_t maximum = 10'000, std::int64_t archives = 3) {
        return AppLogger::Options{
            .logPath = dir / "logs" / "runtime.log",
            .metadata = {42, "1.2", "7"},
            .maximumFileSize = maximum,
            .archiveCount = archives,
            .clock = &clock,
            .retirementHandler =
                [this](const fs::path& path) {
                    // The handler has to remove the file itself: a rotation goes on only when the
                    // archive is gone from its path.
                    retired.push_back(path.filename().string());
                    fs::remove(path);
                },
            .reportFailure = failures.reporter(),
        };
    }
    fs::path logPath() const { return dir / "logs" / "runtime.log"; }
    // The length of the line that logging `message` produces.
    static std::size_t lineLength(const std::string& message) {
        // Holds only for the fixture's time and the metadata in options(). The prefix is 48 bytes
        // and the last 1 is the newline, so a message of 10 bytes gives a line of 59.
        return std::string("2026-12-16T02:54:23.123Z pid=42 ver=1.2 build=7 ").size() +
               message.size() + 1;
    }

    ScratchFolder dir;
    core::ManualScheduler clock;
    Failures failures;
    // Filled without a lock by the retirement handler, so read it only after the logger is
    // destroyed.
    std::vector<std::string> retired;
};

TEST_F(AppLoggerTest, WritesOneSanitisedLinePerCallInCallOrder) {
    auto opts = options();
    // The blank and both brackets each turn into an underscore, which keeps the fields separable
    // at blanks, and the empty build is written as "unknown".
    opts.metadata = {42, "1.4 (beta)", ""};
    AppLogger logger(opts);
    logger.log("APP START version=1");
    // Each control character becomes one blank, so the carriage return and line feed give two and
    // the tab one.
    logger.log("a\r\nb\tc");
    // The zero-width space, the line separator and the next-line character become blanks too,
    // while accented and Chinese letters stay.
    logger.log("zero\u200Bwidth line\u2028sep next\u0085line caf\u00e9 \u4e2d\u6587");
    // The byte 0xff never occurs in valid UTF-8, so it is replaced by U+FFFD and the rest of the
    // line is kept.
    logger.log(std::string("bad \xff byte"));
    logger.flush();

    EXPECT_EQ(readFile(logPath()),
              "2026-12-16T02:54:23.123Z pid=42 ver=1.4__beta_ build=unknown APP START version=1\n"
              "2026-12-16T02:54:23.123Z pid=42 ver=1.4__beta_ build=unknown a  b c\n"
              "2026-12-16T02:54:23.123Z pid=42 ver=1.4__beta_ build=unknown zero width line sep "
              "next line caf\u00e9 \u4e2d\u6587\n"
              "2026-12-16T02:54:23.123Z pid=42 ver=1.4__beta_ build=unknown bad \uFFFD byte\n");
    EXPECT_TRUE(failures.all().empty());

    struct stat info {};
    ASSERT_EQ(::stat(logPath().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(logger.lockPath().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // The lock is held on the open file and not through its content, so the lock file stays empty.
    EXPECT_EQ(info.st_size, 0);
    EXPECT_EQ(logger.lockPath().filename(), ".runtime.log.lock");
}

TEST_F(AppLoggerTest, TimeStampIsTakenWhenLogIsCalled) {
    AppLogger logger(options());
    logger.log("first");
    // The clock moves on before any flush, so a stamp taken at writing time could put 24.999 on
    // the first line as well.
    clock.setWallTime(core::WallTime{std::chrono::milliseconds{1'797'389'664'999}});
    logger.log("second");
    logger.flush();
    const auto lines = splitLines(readFile(logPath()));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(lines[0].starts_with("2026-12-16T02:54:23.123Z "));
    EXPECT_TRUE(lines[1].starts_with("2026-12-16T02:54:24.999Z "));
}

// A process that holds the lock file stalls the writer; a bounded flush gives up, and the lines
// follow once the lock is free.
TEST_F(AppLoggerTest, BoundedFlushGivesUpWhileAnotherProcessHoldsTheLock) {
    AppLogger logger(options());
    logger.log("first");
    // After this flush the lock file exists, which the open below needs because it does not create
    // one.
    ASSERT_TRUE(logger.flush(std::chrono::seconds(10)));
    // An flock belongs to the open file description, so this separate open competes with the
    // logger just as another process would.
    const core::UniqueFd holder(::open(logger.lockPath().c_str(), O_RDWR | O_CLOEXEC));
    ASSERT_TRUE(holder.valid());
    ASSERT_EQ(::flock(holder.get(), LOCK_EX), 0);
    logger.log("second");
    // False means that the time ran out with the second line still waiting; the line is kept, as
    // the later flush shows.
    EXPECT_FALSE(logger.flush(std::chrono::milliseconds(50)));
    ::flock(holder.get(), LOCK_UN);
    EXPECT_TRUE(logger.flush(std::chrono::seconds(10)));
    EXPECT_EQ(splitLines(readFile(logPath())).size(), 2u);
}

TEST_F(AppLoggerTest, DisabledLoggerCreatesNothing) {
    auto opts = options();
    opts.isEnabled = false;
    AppLogger logger(opts);
    logger.log("ignored");
    logger.flush();
    // Checks the folder and not just the log, since a disabled logger must not touch the disk even
    // when it is constructed.
    EXPECT_FALSE(fs::exists(dir / "logs"));
    EXPECT_FALSE(logger.isEnabled());
}

TEST_F(AppLoggerTest, CreatesPrivateLogFolderWithParents) {
    auto opts = options();
    opts.logPath = dir / "state" / "Farvox" / "runtime.log";
    // Nothing is logged here: the constructor alone has to create the folder, its missing parent
    // and the private mode.
    AppLogger logger(opts);
    struct stat info {};
    ASSERT_EQ(::stat((dir / "state" / "Farvox").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST_F(AppLoggerTest, ReportsFolderThatCannotBeCreated) {
    // A regular file in the place of a parent folder makes the creation fail with ENOTDIR.
    writeFile(dir / "file", "x");
    auto opts = options();
    opts.logPath = dir / "file" / "Farvox" / "runtime.log";
    AppLogger logger(opts);
    // The failed folder does not switch the logger off, so the next line is still tried and adds
    // the second report, from opening the lock.
    EXPECT_TRUE(logger.isEnabled());
    logger.log("dropped");
    logger.flush();
    const auto texts = failures.all();
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0], "directory_create_failed error_domain=NSPOSIXErrorDomain error_code=" +
                            std::to_string(ENOTDIR));
    EXPECT_TRUE(texts[1].starts_with("lock_open_failed error_domain=NSPOSIXErrorDomain"));
}

TEST_F(AppLoggerTest, RotatesOnlyWhenTheLineWouldPassTheLimit) {
    const std::string message = "0123456789";
    const auto length = lineLength(message);
    struct Case {
        std::uint64_t existing;
        bool rotates;
    };
    const std::uint64_t limit = 200;
    // The line is 59 bytes, so 141 existing bytes make exactly 200 and stay, while 142 would make
    // 201 and rotate. The last two sizes that rotate are at or over the limit already, and an
    // empty log has nothing to rotate.
    for (const auto& c : {Case{limit - length, false}, Case{limit - length + 1, true},
                          Case{limit, true}, Case{limit + 50, true}, Case{0, false}}) {
        SCOPED_TRACE(c.existing);
        fs::remove_all(dir / "logs");
        fs::create_directories(dir / "logs");
        writeFile(logPath(), std::string(c.existing, 'x'));
        {
            // Leaving this scope destroys the logger, which first writes the queued line, so the
            // files are final below.
            AppLogger logger(options(limit));
            logger.log(message);
        }
        const auto current = readFile(logPath());
        if (c.rotates) {
            EXPECT_EQ(readFile(dir / "logs" / "runtime.log.1"), std::string(c.existing, 'x'));
            EXPECT_EQ(current.size(), length);
        } else {
            EXPECT_FALSE(fs::exists(dir / "logs" / "runtime.log.1"));
            EXPECT_EQ(current.size(), c.existing + length);
        }
    }
}

TEST_F(AppLoggerTest, LineLongerThanTheLimitGoesWholeIntoAFreshFile) {
    AppLogger logger(options(50));
    logger.log("short");  // already longer than 50 bytes with its prefix, into an empty log
    // The first line has 54 bytes and this one 149, so each of the last two calls finds a log over
    // 50 bytes and rotates. That leaves "short" in archive 2, this line in archive 1 and "next" in
    // the log.
    logger.log(std::string(100, 'y'));
    logger.log("next");
    logger.flush();
    EXPECT_EQ(splitLines(readFile(dir / "logs" / "runtime.log.2")).size(), 1u);
    EXPECT_TRUE(readFile(dir / "logs" / "runtime.log.1").ends_with(std::string(100, 'y') + "\n"));
    EXPECT_TRUE(readFile(logPath()).ends_with(" next\n"));
}

TEST_F(AppLoggerTest, LimitOfZeroActsAsOneByteAndArchiveCountOfZeroNeverRotates) {
    {
        // The negative archive count is raised to 0. A limit of one byte would call for a rotation
        // at every further line, but with no archive to move the log into, all five lines stay in
        // one file.
        AppLogger logger(options(0, -5));
        EXPECT_EQ(logger.maximumFileSize(), 1u);
        EXPECT_EQ(logger.archiveCount(), 0);
        for (int i = 0; i < 5; ++i) {
            logger.log("line");
        }
    }
    EXPECT_EQ(splitLines(readFile(logPath())).size(), 5u);
    EXPECT_FALSE(fs::exists(dir / "logs" / "runtime.log.1"));
}

TEST_F(AppLoggerTest, RotationShiftsArchivesAndRetiresTheOldest) {
    struct Case {
        std::string name;
        std::set<int> existing;  // archives present before the rotation
        std::map<int, std::string> after;
        std::vector<std::string> retired;
    };
    // The oldest archive is retired first, then the others move up by one and the log becomes
    // archive 1. With a gap at two, archive 3 is still retired although nothing moves into its
    // place.
    const std::vector<Case> cases{
        {"all three", {1, 2, 3}, {{1, "log"}, {2, "a1"}, {3, "a2"}}, {"runtime.log.3"}},
        {"gap at two", {1, 3}, {{1, "log"}, {2, "a1"}}, {"runtime.log.3"}},
        {"none", {}, {{1, "log"}}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir / "logs");
        fs::create_directories(dir / "logs");
        retired.clear();
        // 300 bytes are over the limit of 100 used below, so the single logged line forces exactly
        // one rotation.
        writeFile(logPath(), std::string(300, 'L'));
        for (int n : c.existing) {
            // The content carries the archive's old number, so that the checks can tell which file
            // moved where.
            writeFile(dir / "logs" / ("runtime.log." + std::to_string(n)), "a" + std::to_string(n));
        }
        {
            AppLogger logger(options(100));
            logger.log("new");
        }
        EXPECT_EQ(retired, c.retired);
        // Runs to 4, one past the archive count, to show that no fourth archive appears.
        for (int n = 1; n <= 4; ++n) {
            const auto path = dir / "logs" / ("runtime.log." + std::to_string(n));
            const auto expected = c.after.find(n);
            if (expected == c.after.end()) {
                EXPECT_FALSE(fs::exists(path)) << n;
            } else if (expected->second == "log") {
                EXPECT_EQ(readFile(path), std::string(300, 'L'));
            } else {
                EXPECT_EQ(readFile(path), expected->second) << n;
            }
        }
        EXPECT_TRUE(readFile(logPath()).ends_with(" new\n"));
        EXPECT_TRUE(failures.all().empty());
    }
}

TEST_F(AppLoggerTest, DefaultRetirementMovesTheOldestArchiveToTheTrash) {
    fs::create_directories(dir / "logs");
    writeFile(logPath(), std::string(300, 'L'));
    for (int n = 1; n <= 3; ++n) {
        writeFile(dir / "logs" / ("runtime.log." + std::to_string(n)), "a" + std::to_string(n));
    }
    auto opts = options(100);
    // Without a handler the logger falls back on its default retirement.
    opts.retirementHandler = nullptr;
    {
        // Points the Trash into the scratch folder, away from the user's own. It is declared
        // before the logger so that it is undone only after the logger's destructor has finished
        // the rotation.
        const testsupport::EnvironmentOverride dataHome("XDG_DATA_HOME", (dir / "data").string());
        AppLogger logger(opts);
        logger.log("new");
    }
    EXPECT_TRUE(failures.all().empty());
    EXPECT_EQ(readFile(dir / "data/Trash/files/runtime.log.3"), "a3");
    EXPECT_TRUE(fs::exists(dir / "data/Trash/info/runtime.log.3.trashinfo"));
    EXPECT_EQ(readFile(dir / "logs" / "runtime.log.3"), "a2");
}

// A Trash on another file system cannot take the archive by a rename: the archive is deleted,
// so the rotation goes on and the log stays bounded.
TEST_F(AppLoggerTest, DefaultRetirementDeletesTheArchiveWhenTheTrashIsOnAnotherFileSystem) {
    // mkdtemp replaces the X characters in place, so the pattern must be a writable string and
    // afterwards holds the real path.
    std::string pattern = "/dev/shm/farvox-trash-XXXXXX";
    if (!fs::is_directory("/dev/shm") || !::mkdtemp(pattern.data())) {
        GTEST_SKIP() << "no second file system at /dev/shm";
    }
    const fs::path data(pattern);
    fs::create_directories(dir / "logs");
    struct stat logFolder {};
    struct stat dataFolder {};
    ASSERT_EQ(::stat((dir / "logs").c_str(), &logFolder), 0);
    ASSERT_EQ(::stat(data.c_str(), &dataFolder), 0);
    // On the same device a rename into the Trash would succeed and the case could not arise. The
    // folder lies outside the scratch folder, so it is removed by hand before skipping.
    if (logFolder.st_dev == dataFolder.st_dev) {
        fs::remove_all(data);
        GTEST_SKIP() << "/dev/shm is on the same file system as the log";
    }
    writeFile(logPath(), std::string(300, 'L'));
    for (int n = 1; n <= 3; ++n) {
        writeFile(dir / "logs" / ("runtime.log." + std::to_string(n)), "a" + std::to_string(n));
    }
    auto opts = options(100);
    opts.retirementHandler = nullptr;
    {
        const testsupport::EnvironmentOverride dataHome("XDG_DATA_HOME", data.string());
        AppLogger logger(opts);
        logger.log("new");
    }
    // Looked up before the folder is removed and checked afterwards, so that a failed expectation
    // cannot leave the folder behind.
    const bool trashed = fs::exists(data / "Trash/files/runtime.log.3");
    fs::remove_all(data);
    EXPECT_TRUE(failures.all().empty());
    EXPECT_FALSE(trashed);
    EXPECT_EQ(readFile(dir / "logs" / "runtime.log.3"), "a2");
    EXPECT_EQ(readFile(dir / "logs" / "runtime.log.1"), std::string(300, 'L'));
    EXPECT_TRUE(readFile(logPath()).ends_with(" new\n"));
}

TEST_F(AppLoggerTest, FailedRetirementStopsTheRotationAndStillAppends) {
    struct Case {
        std::string name;
        AppLogger::RetirementHandler handler;
        std::string report;
    };
    // The first handler fails with EACCES, which is 13 on Linux. The second returns normally but
    // leaves the file, so the logger has to look whether the archive is really gone.
    const std::vector<Case> cases{
        {"throws",
         [](const fs::path&) { throw std::system_error(EACCES, std::generic_category()); },
         "archive_retirement_failed error_domain=NSPOSIXErrorDomain error_code=13"},
        {"leaves the file", [](const fs::path&) {}, "archive_retirement_incomplete"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir / "logs");
        fs::create_directories(dir / "logs");
        // A collector for each case, because the fixture's would carry the first case's report
        // into the second.
        Failures local;
        writeFile(logPath(), std::string(300, 'L'));
        for (int n = 1; n <= 3; ++n) {
            writeFile(dir / "logs" / ("runtime.log." + std::to_string(n)), "a" + std::to_string(n));
        }
        auto opts = options(100);
        opts.retirementHandler = c.handler;
        opts.reportFailure = local.reporter();
        {
            AppLogger logger(opts);
            logger.log("new");
        }
        EXPECT_EQ(local.all(), std::vector<std::string>{c.report});
        // No archive may have moved: a shift after the failed retirement would overwrite archive
        // 3, which is still in place.
        for (int n = 1; n <= 3; ++n) {
            EXPECT_EQ(readFile(dir / "logs" / ("runtime.log." + std::to_string(n))),
                      "a" + std::to_string(n));
        }
        // Puts the expected 300 bytes before the log's own tail, which proves that the old content
        // is still at the front and the new line follows it.
        EXPECT_EQ(readFile(logPath()), std::string(300, 'L') + readFile(logPath()).substr(300));
        EXPECT_TRUE(readFile(logPath()).ends_with(" new\n"));
    }
}

TEST_F(AppLoggerTest, SymbolicLinkAtTheLogOrLockPathIsRefusedAndReported) {
    const auto eloop = std::to_string(ELOOP);
    struct Case {
        std::string name;
        std::string linkName;
        std::string report;
    };
    const std::vector<Case> cases{
        {"log", "runtime.log",
         "file_append_open_failed error_domain=NSPOSIXErrorDomain error_code=" + eloop},
        {"lock", ".runtime.log.lock",
         "lock_open_failed error_domain=NSPOSIXErrorDomain error_code=" + eloop},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir / "logs");
        fs::create_directories(dir / "logs");
        writeFile(dir / "target", "untouched");
        // The target is an ordinary file that could be opened, so a logger that followed the link
        // would report nothing and, for the log path, change the target.
        fs::create_symlink(dir / "target", dir / "logs" / c.linkName);
        Failures local;
        auto opts = options();
        opts.reportFailure = local.reporter();
        {
            AppLogger logger(opts);
            logger.log("secret");
        }
        EXPECT_EQ(local.all(), std::vector<std::string>{c.report});
        EXPECT_EQ(readFile(dir / "target"), "untouched");
        EXPECT_TRUE(fs::is_symlink(dir / "logs" / c.linkName));
    }
    EXPECT_EQ(ELOOP, 40);  // the number the report carries on Linux
}

TEST(AppLoggerFieldsTest, TestRunnersSwitchTheSharedLoggerOff) {
    struct Case {
        std::vector<std::string> arguments;
        std::map<std::string, std::string> environment;
        bool enabled;
    };
    // A variable counts by being present, even when empty, and its name must match whole, so
    // XCTestBundle and FARVOX_TEST_RUNNERS change nothing. An argument without the leading dashes,
    // as in "gtest_filter", does not count either.
    const std::vector<Case> cases{
        {{"/usr/bin/Farvox"}, {{"HOME", "/home/u"}}, true},
        {{"/build/app_tests", "--gtest_filter=A.B"}, {}, false},
        {{"xctest", "/x/Farvox.xctest"}, {}, false},
        {{"/usr/bin/Farvox"}, {{"FARVOX_TEST_RUNNER", ""}}, false},
        {{"/usr/bin/Farvox"}, {{"XCTestConfigurationFilePath", "/x"}}, false},
        {{"/usr/bin/Farvox"}, {{"XCTestBundlePath", ""}}, false},
        {{"/usr/bin/Farvox"}, {{"XCTestSessionIdentifier", "1"}}, false},
        {{"/usr/bin/Farvox"}, {{"XCTestBundle", "1"}}, true},
        {{"/usr/bin/Farvox", "gtest_filter"}, {{"FARVOX_TEST_RUNNERS", "1"}}, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AppLogger::shouldEnableLogging(c.arguments, c.environment), c.enabled);
    }
    // Under ctest this program runs with --gtest_ arguments, so the shared logger is off here.
    if (!AppLogger::shouldEnableLoggingForThisProcess()) {
        // The shared logger is touched only when it is off, so a run without test arguments does
        // not bring up an enabled one here.
        EXPECT_FALSE(AppLogger::shared().isEnabled());
    }
}

// Two processes write the same log under a small limit at the same time. Retired archives are
// kept aside by the helper, so every line ever written can be checked: each whole, none lost,
// each process's lines in its call order, and exactly three archives beside the log.
TEST(AppLoggerProcessesTest, TwoProcessesShareOneRotatingLog) {
    ScratchFolder dir;
    // Together 40,000 lines of at least 25 bytes, over 1,000,000 bytes, while the log and three
    // archives hold at most 131,072; many archives must therefore be retired during the run.
    const long count = 20'000;
    const unsigned long limit = 32 * 1024;
    HelperProcess first(
        {"log", dir.path().string(), "A", std::to_string(count), std::to_string(limit)});
    // Both helpers exist before the first wait, so that their writes can overlap.
    HelperProcess second(
        {"log", dir.path().string(), "B", std::to_string(count), std::to_string(limit)});
    EXPECT_EQ(first.readLine(), "done");
    EXPECT_EQ(second.readLine(), "done");
    ASSERT_EQ(first.wait(), 0);
    ASSERT_EQ(second.wait(), 0);

    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.path())) {
        names.insert(entry.path().filename().string());
    }
    // Comparing the whole set also catches a fourth archive or a leftover temporary file.
    EXPECT_EQ(names, (std::set<std::string>{"runtime.log", "runtime.log.1", "runtime.log.2",
                                            "runtime.log.3", ".runtime.log.lock", "retired"}));

    std::vector<fs::path> files;
    const auto retiredCount =
        std::distance(fs::directory_iterator(dir / "retired"), fs::directory_iterator());
    ASSERT_GT(retiredCount, 0);
    // Relies on the retired archives being named 0, 1, 2 and so on in the order of their
    // retirement, oldest first.
    for (long i = 0; i < retiredCount; ++i) {
        files.push_back(dir / "retired" / std::to_string(i));
    }
    // Archive 3 is the oldest, so counting down and ending with the log puts all files in writing
    // order, and the sequence check can run across file borders.
    for (int n = 3; n >= 1; --n) {
        files.push_back(dir / ("runtime.log." + std::to_string(n)));
    }
    files.push_back(dir / "runtime.log");

    std::map<std::string, long> next{{"A", 0}, {"B", 0}};
    std::map<std::string, std::string> pids;
    bool interleaved = false;
    std::string previousTag;
    int tagChanges = 0;
    for (const auto& file : files) {
        const auto text = readFile(file);
        ASSERT_TRUE(text.ends_with('\n')) << file;
        EXPECT_LE(text.size(), limit) << file;
        for (const auto& line : splitLines(text)) {
            // "<24-char time> pid=<n> ver=<v> build=<b> <tag> seq=<i>"
            ASSERT_GE(line.size(), 25u) << line;
            // The time takes positions 0 to 23 with T at 10 and Z at 23, then comes a blank, so
            // "pid=" starts at 25.
            ASSERT_EQ(line[10], 'T');
            ASSERT_EQ(line.substr(23, 2), "Z ") << line;
            const auto pidEnd = line.find(' ', 25);
            ASSERT_TRUE(line.substr(25).starts_with("pid=")) << line;
            const auto buildAt = line.find(" build=", pidEnd);
            ASSERT_NE(buildAt, std::string::npos) << line;
            const auto messageAt = line.find(' ', buildAt + 1);
            const auto message = line.substr(messageAt + 1);
            const auto tag = message.substr(0, 1);
            ASSERT_TRUE(tag == "A" || tag == "B") << line;
            ASSERT_TRUE(message.substr(1).starts_with(" seq=")) << line;
            // In "A seq=17" the number starts at position 6. A lost, repeated or reordered line
            // breaks the count for its tag.
            EXPECT_EQ(std::stol(message.substr(6)), next[tag]) << line;
            // Continues from the number just read, so that one gap gives one failure and not one
            // for every later line.
            next[tag] = std::stol(message.substr(6)) + 1;
            const auto pid = line.substr(25, pidEnd - 25);
            if (pids.contains(tag)) {
                EXPECT_EQ(pids[tag], pid);
            }
            pids[tag] = pid;
            if (!previousTag.empty() && previousTag != tag) {
                ++tagChanges;
            }
            previousTag = tag;
        }
    }
    // A single change means that one process wrote all its lines before the other began; only more
    // changes show overlap.
    interleaved = tagChanges > 1;
    // Lines missing at the very end leave no gap in the sequence, so the final counts are checked
    // as well.
    EXPECT_EQ(next["A"], count);
    EXPECT_EQ(next["B"], count);
    EXPECT_NE(pids["A"], pids["B"]);
    // Not a requirement of the log, but the test only proves something when writers overlapped.
    if (!interleaved) {
        std::cerr << "note: the two writers did not overlap\n";
    }
}

}  // namespace
}  // namespace farvox::foundation
