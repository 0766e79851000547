/*
 * Runs the single-instance lock against a real file system. acquire() hands back a kind, an owned
 * lock object and a reason text, and the lock is held until that object is destroyed or its
 * process dies. Exclusion is checked inside one process by a second acquire() and across processes
 * by a helper run in "lock" mode, which prints "acquired" or "held". The tests that touch the disk
 * each work in a ScratchFolder of their own.
 */
#include "app/foundation/ApplicationInstanceLock.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>

#include "app/foundation/tests/TestSupport.h"
#include "platform/testsupport/ScratchFolder.h"

namespace farvox::foundation {
namespace {

namespace fs = std::filesystem;
using Kind = ApplicationInstanceLock::AcquireResult::Kind;
using testing::HelperProcess;
using testsupport::ScratchFolder;
using testsupport::writeFile;

TEST(ApplicationInstanceLockTest, LockFilePathLivesInTheFarvoxDataFolder) {
    EXPECT_EQ(ApplicationInstanceLock::lockFilePath(fs::path("/home/u/.local/share")),
              fs::path("/home/u/.local/share/Farvox/.app-instance.lock"));
    EXPECT_EQ(ApplicationInstanceLock::lockFilePath(std::nullopt), std::nullopt);
}

TEST(ApplicationInstanceLockTest, CreatesTheFolderAndTakesTheLock) {
    ScratchFolder dir;
    const auto path = dir / "data/Farvox/.app-instance.lock";
    auto result = ApplicationInstanceLock::acquire(path);
    ASSERT_EQ(result.kind, Kind::acquired) << result.reason;
    ASSERT_NE(result.lock, nullptr);
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    // The mask drops the file type bits that st_mode also carries, leaving only the permissions.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(info.st_size, 0);
    ASSERT_EQ(::stat(path.parent_path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    // A second open of the file is a second holder, even within one process.
    EXPECT_EQ(ApplicationInstanceLock::acquire(path).kind, Kind::heldByAnotherInstance);
    // Destroying the lock object frees the lock while the file stays, so the next call has to
    // succeed on an existing file.
    result.lock.reset();
    EXPECT_EQ(ApplicationInstanceLock::acquire(path).kind, Kind::acquired);
    EXPECT_TRUE(fs::exists(path));  // never deleted
}

TEST(ApplicationInstanceLockTest, ExistingFileWithLooserModeIsTightened) {
    ScratchFolder dir;
    fs::create_directories(dir / "Farvox");
    const auto path = dir / "Farvox/.app-instance.lock";
    // The file has to exist before acquire(), and chmod sets 0644 whatever the umask is.
    writeFile(path, "");
    ::chmod(path.c_str(), 0644);
    auto result = ApplicationInstanceLock::acquire(path);
    ASSERT_EQ(result.kind, Kind::acquired);
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST(ApplicationInstanceLockTest, FailuresGiveTheirReasons) {
    ScratchFolder dir;
    fs::create_directories(dir / "Farvox");
    writeFile(dir / "target", "keep");
    // A link at the lock path ends in ELOOP instead of being followed, and a plain file where a
    // folder is needed ends in ENOTDIR.
    fs::create_symlink(dir / "target", dir / "Farvox/.app-instance.lock");
    writeFile(dir / "plain", "x");
    struct Case {
        fs::path path;
        std::string reason;
    };
    for (const auto& c : {
             Case{dir / "Farvox/.app-instance.lock", "open errno=" + std::to_string(ELOOP)},
             Case{dir / "plain/Farvox/.app-instance.lock",
                  "create_directory domain=NSPOSIXErrorDomain code=" + std::to_string(ENOTDIR)},
         }) {
        const auto result = ApplicationInstanceLock::acquire(c.path);
        EXPECT_EQ(result.kind, Kind::lockFailed);
        EXPECT_EQ(result.reason, c.reason);
        EXPECT_EQ(result.lock, nullptr);
    }
    EXPECT_EQ(testsupport::readFile(dir / "target"), "keep");
}

// Another process holds the lock: this one is told so, and once the holder is killed (not
// released in an orderly way) the lock is free again.
TEST(ApplicationInstanceLockTest, SecondProcessDefersUntilTheHolderDies) {
    ScratchFolder dir;
    const auto path = dir / "Farvox/.app-instance.lock";
    HelperProcess holder({"lock", path.string()});
    // Waiting for this line ensures the helper owns the lock before this process tries.
    ASSERT_EQ(holder.readLine(), "acquired");

    EXPECT_EQ(ApplicationInstanceLock::acquire(path).kind, Kind::heldByAnotherInstance);
    HelperProcess second({"lock", path.string()});
    EXPECT_EQ(second.readLine(), "held");
    second.closeInput();
    EXPECT_EQ(second.wait(), 0);

    holder.kill();
    // 128 plus the signal number, so 137 for SIGKILL. Waiting also ensures the holder is gone
    // before the next attempt.
    EXPECT_EQ(holder.wait(), 128 + SIGKILL);
    // Kept in a variable so the lock is still held when the third helper tries; a temporary would
    // free it at the end of the statement.
    auto result = ApplicationInstanceLock::acquire(path);
    EXPECT_EQ(result.kind, Kind::acquired);

    // And now the child is the one that is told.
    HelperProcess third({"lock", path.string()});
    EXPECT_EQ(third.readLine(), "held");
}

}  // namespace
}  // namespace farvox::foundation
