#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <thread>

#include "platform/core/PrivateFiles.h"
#include "platform/testsupport/ScratchFolder.h"

using namespace farvox::core;
using namespace farvox::testsupport;
namespace fs = std::filesystem;

namespace {

template <typename F>
FileError captureFileError(F&& action) {
    try {
        action();
    } catch (const FileError& error) {
        return error;
    }
    ADD_FAILURE() << "expected a FileError";
    return FileError(FileError::Kind::io, 0, {}, "none");
}

// Lowers the file-size limit so that writes fail with EFBIG, as on a full disk.
class FileSizeLimit {
  public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &old_);
        oldHandler_ = ::signal(SIGXFSZ, SIG_IGN);
        rlimit limited = old_;
        limited.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limited);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &old_);
        ::signal(SIGXFSZ, oldHandler_);
    }

  private:
    rlimit old_{};
    sighandler_t oldHandler_{};
};

}  // namespace

// --- Folders --------------------------------------------------------------------------------

TEST(PrivateFolders, CreatesEveryMissingFolderWithExactly0700WhateverTheUmask) {
    for (mode_t mask : {mode_t{0}, mode_t{0022}, mode_t{0277}}) {
        SCOPED_TRACE(mask);
        ScratchFolder scratch;
        UmaskGuard umask(mask);
        const auto deepest = scratch / "a" / "b" / "c";
        ensurePrivateDirectory(deepest);
        EXPECT_EQ(modeOf(scratch / "a"), 0700u);
        EXPECT_EQ(modeOf(scratch / "a" / "b"), 0700u);
        EXPECT_EQ(modeOf(deepest), 0700u);
        // Calling it again on a folder that exists is fine.
        EXPECT_NO_THROW(ensurePrivateDirectory(deepest));
        EXPECT_NO_THROW(ensurePrivateDirectory(scratch / "a" / "b/"));
    }
}

TEST(PrivateFolders, TightensAnExistingFolderButLeavesItsParentsAlone) {
    ScratchFolder scratch;
    UmaskGuard umask(0);
    const auto parent = scratch / "parent";
    const auto folder = parent / "data";
    fs::create_directories(folder);
    ::chmod(parent.c_str(), 0755);
    ::chmod(folder.c_str(), 0777);
    ensurePrivateDirectory(folder);
    EXPECT_EQ(modeOf(folder), 0700u);
    EXPECT_EQ(modeOf(parent), 0755u);
}

TEST(PrivateFolders, RefusesSymbolicLinksAndFiles) {
    ScratchFolder scratch;
    const auto outside = scratch / "outside";
    fs::create_directory(outside);
    ::chmod(outside.c_str(), 0755);

    const auto linkToFolder = scratch / "link";
    fs::create_directory_symlink(outside, linkToFolder);
    auto error = captureFileError([&] { ensurePrivateDirectory(linkToFolder); });
    EXPECT_EQ(error.kind(), FileError::Kind::symbolicLink);
    EXPECT_EQ(error.errorCode(), ELOOP);
    EXPECT_EQ(modeOf(outside), 0755u) << "the folder behind the link was changed";

    // A dangling link must not lead to a folder being created where it points.
    const auto dangling = scratch / "dangling";
    fs::create_directory_symlink(scratch / "elsewhere", dangling);
    EXPECT_EQ(captureFileError([&] { ensurePrivateDirectory(dangling); }).kind(),
              FileError::Kind::symbolicLink);
    EXPECT_THROW(ensurePrivateDirectory(dangling / "inner"), FileError);
    EXPECT_FALSE(fs::exists(scratch / "elsewhere"));

    const auto file = scratch / "file";
    writeFile(file, "x");
    error = captureFileError([&] { ensurePrivateDirectory(file); });
    EXPECT_EQ(error.kind(), FileError::Kind::notRegularFile);
    EXPECT_EQ(error.errorCode(), ENOTDIR);
    EXPECT_THROW(ensurePrivateDirectory(file / "below"), FileError);
}

TEST(PrivateFolders, RefusesAFolderOfAnotherUser) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to hand a folder to another user";
    }
    ScratchFolder scratch;
    const auto folder = scratch / "theirs";
    fs::create_directory(folder);
    ::chmod(folder.c_str(), 0755);
    ASSERT_EQ(::chown(folder.c_str(), 4242, 4242), 0);
    const auto error = captureFileError([&] { ensurePrivateDirectory(folder); });
    EXPECT_EQ(error.kind(), FileError::Kind::permission);
    EXPECT_EQ(modeOf(folder), 0755u);
}

// --- Atomic writes --------------------------------------------------------------------------

TEST(AtomicWrite, WritesTheModeAskedForWhateverTheUmaskAndLeavesNothingElse) {
    struct Case {
        mode_t umask;
        mode_t mode;
    };
    for (const Case& c : {Case{0, 0600}, Case{0077, 0644}, Case{0277, 0600}}) {
        SCOPED_TRACE(c.umask);
        ScratchFolder scratch;
        UmaskGuard umask(c.umask);
        const auto file = scratch / "state.json";
        writeFileAtomically(file, "first", c.mode);
        EXPECT_EQ(readFile(file), "first");
        EXPECT_EQ(modeOf(file), c.mode);
        writeFileAtomically(file, std::string(100000, 'z'), c.mode);
        EXPECT_EQ(readFile(file), std::string(100000, 'z'));
        writeFileAtomically(file, "", c.mode);
        EXPECT_EQ(readFile(file), "");
        EXPECT_EQ(namesIn(scratch.path()), std::vector<std::string>{"state.json"});
    }
}

TEST(AtomicWrite, ReplacingAnOpenFileLeavesReadersWithTheOldContent) {
    ScratchFolder scratch;
    const auto file = scratch / "doc";
    writeFile(file, "old");
    UniqueFd reader(::open(file.c_str(), O_RDONLY));
    writeFileAtomically(file, "new");
    char buffer[8] = {};
    ASSERT_EQ(::read(reader.get(), buffer, sizeof buffer), 3);
    EXPECT_EQ(std::string(buffer, 3), "old");
    EXPECT_EQ(readFile(file), "new");
}

TEST(AtomicWrite, AFailedWriteKeepsTheOldFileAndRemovesTheTemporaryFile) {
    ScratchFolder scratch;
    const auto file = scratch / "settings.json";
    writeFile(file, "old content");
    ::chmod(file.c_str(), 0640);
    {
        FileSizeLimit limit(64);  // The disk is "full" after 64 bytes.
        const auto error =
            captureFileError([&] { writeFileAtomically(file, std::string(4096, 'n')); });
        EXPECT_EQ(error.errorCode(), EFBIG);
        EXPECT_EQ(error.kind(), FileError::Kind::io);
        EXPECT_EQ(error.path(), file);
    }
    EXPECT_EQ(readFile(file), "old content");
    EXPECT_EQ(modeOf(file), 0640u);
    EXPECT_EQ(namesIn(scratch.path()), std::vector<std::string>{"settings.json"});
}

TEST(AtomicWrite, RefusesTargetsThatAreNotRegularFiles) {
    ScratchFolder scratch;
    const auto folder = scratch / "folder";
    fs::create_directory(folder);
    writeFile(folder / "inside", "kept");
    auto error = captureFileError([&] { writeFileAtomically(folder, "x"); });
    EXPECT_EQ(error.kind(), FileError::Kind::notRegularFile);
    EXPECT_EQ(readFile(folder / "inside"), "kept");

    error = captureFileError([&] { writeFileAtomically(scratch / "missing" / "file", "x"); });
    EXPECT_EQ(error.kind(), FileError::Kind::notFound);
    EXPECT_EQ(error.errorCode(), ENOENT);

    EXPECT_EQ(namesIn(scratch.path()), std::vector<std::string>{"folder"});
}

// --- Symbolic links are never followed ------------------------------------------------------

TEST(NoFollow, ReadWriteAndAppendRefuseALinkAndLeaveItsTargetUntouched) {
    ScratchFolder scratch;
    const auto outside = scratch / "outside";
    const auto folder = scratch / "private";
    fs::create_directory(outside);
    fs::create_directory(folder);
    const auto secret = outside / "secret.txt";
    writeFile(secret, "secret");
    ::chmod(secret.c_str(), 0644);
    const auto link = folder / "data.json";
    fs::create_symlink(secret, link);

    auto expectRefused = [&](const char* what, auto&& action) {
        SCOPED_TRACE(what);
        const auto error = captureFileError(action);
        EXPECT_EQ(error.kind(), FileError::Kind::symbolicLink);
        EXPECT_EQ(error.errorCode(), ELOOP);
    };
    expectRefused("read", [&] { readFileBounded(link, 1000); });
    expectRefused("read if exists", [&] { readFileBoundedIfExists(link, 1000); });
    expectRefused("atomic write", [&] { writeFileAtomically(link, "overwritten"); });
    expectRefused("append", [&] { appendToFile(link, "appended"); });
    expectRefused("open", [&] { UniqueFd fd(openNoFollow(link, O_RDONLY)); });

    EXPECT_EQ(readFile(secret), "secret");
    EXPECT_EQ(modeOf(secret), 0644u);
    EXPECT_TRUE(isSymbolicLink(link));
    EXPECT_FALSE(isSymbolicLink(secret));
    EXPECT_FALSE(isSymbolicLink(folder / "missing"));

    // A dangling link must not create the file it points to.
    const auto dangling = folder / "log.txt";
    const auto target = outside / "created.txt";
    fs::create_symlink(target, dangling);
    expectRefused("append through a dangling link", [&] { appendToFile(dangling, "x"); });
    expectRefused("write through a dangling link", [&] { writeFileAtomically(dangling, "x"); });
    EXPECT_FALSE(fs::exists(target));
    EXPECT_EQ(namesIn(outside), std::vector<std::string>{"secret.txt"});
    EXPECT_EQ(namesIn(folder), (std::vector<std::string>{"data.json", "log.txt"}));
}

// --- Bounded reads --------------------------------------------------------------------------

TEST(BoundedRead, ReadsUpToTheLimitAndRefusesMore) {
    ScratchFolder scratch;
    const auto file = scratch / "f";
    const std::string content(200000, 'q');
    writeFile(file, content);
    EXPECT_EQ(readFileBounded(file, content.size()), content);
    EXPECT_EQ(readFileBoundedIfExists(file, content.size() + 5), content);
    EXPECT_EQ(readFileBounded(file, SIZE_MAX), content);
    const auto error = captureFileError([&] { readFileBounded(file, content.size() - 1); });
    EXPECT_EQ(error.kind(), FileError::Kind::tooLarge);

    writeFile(file, "");
    EXPECT_EQ(readFileBounded(file, 0), "");
}

TEST(BoundedRead, NoticesAFileThatIsLongerThanItsSizeSaid) {
    // Files in /proc report size 0 but have content: the read loop itself must enforce the cap.
    const fs::path status = "/proc/self/status";
    EXPECT_EQ(captureFileError([&] { readFileBounded(status, 16); }).kind(),
              FileError::Kind::tooLarge);
    EXPECT_NE(readFileBounded(status, 1 << 20).find("Pid:"), std::string::npos);
}

TEST(BoundedRead, ClassifiesMissingFilesFoldersAndPipes) {
    ScratchFolder scratch;
    const auto missing = scratch / "missing";
    auto error = captureFileError([&] { readFileBounded(missing, 10); });
    EXPECT_EQ(error.kind(), FileError::Kind::notFound);
    EXPECT_EQ(error.errorCode(), ENOENT);
    EXPECT_EQ(error.path(), missing);
    EXPECT_EQ(readFileBoundedIfExists(missing, 10), std::nullopt);

    EXPECT_EQ(captureFileError([&] { readFileBounded(scratch.path(), 10); }).kind(),
              FileError::Kind::notRegularFile);
    EXPECT_THROW(readFileBoundedIfExists(scratch.path(), 10), FileError);

    const auto fifo = scratch / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Must neither hang waiting for a writer nor read from it.
    EXPECT_EQ(captureFileError([&] { readFileBounded(fifo, 10); }).kind(),
              FileError::Kind::notRegularFile);
    EXPECT_EQ(captureFileError([&] { appendToFile(fifo, "x"); }).kind(),
              FileError::Kind::notRegularFile);
}

// --- writeAll and appends -------------------------------------------------------------------

namespace {

void onAlarm(int) {}

// Reads everything from the pipe in small, slow gulps so that the writer keeps hitting a full
// pipe.
std::string drain(int fd) {
    sigset_t alarm;
    sigemptyset(&alarm);
    sigaddset(&alarm, SIGALRM);
    pthread_sigmask(SIG_BLOCK, &alarm, nullptr);
    std::string received;
    char buffer[700];
    while (true) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        received.append(buffer, static_cast<std::size_t>(n));
        std::this_thread::yield();
    }
    return received;
}

}  // namespace

TEST(WriteAll, DeliversEveryByteThroughShortWritesEagainAndInterruptions) {
    std::string payload;
    for (int i = 0; payload.size() < 3'000'000; ++i) {
        payload += std::to_string(i) + ",";
    }
    for (bool nonBlocking : {true, false}) {
        SCOPED_TRACE(nonBlocking ? "non-blocking pipe" : "blocking pipe with signals");
        int fds[2];
        ASSERT_EQ(::pipe2(fds, O_CLOEXEC | (nonBlocking ? O_NONBLOCK : 0)), 0);
        UniqueFd readEnd(fds[0]);
        UniqueFd writeEnd(fds[1]);
        ::fcntl(writeEnd.get(), F_SETPIPE_SZ, 4096);
        if (nonBlocking) {
            ::fcntl(readEnd.get(), F_SETFL, 0);
        }

        // Without SA_RESTART a blocked write returns early: short count or EINTR.
        struct sigaction action {};
        struct sigaction oldAction {};
        action.sa_handler = onAlarm;
        sigemptyset(&action.sa_mask);
        ::sigaction(SIGALRM, &action, &oldAction);
        itimerval every{{0, 200}, {0, 200}};
        if (!nonBlocking) {
            ::setitimer(ITIMER_REAL, &every, nullptr);
        }

        std::string received;
        std::thread reader([&] { received = drain(readEnd.get()); });
        EXPECT_NO_THROW(writeAll(writeEnd.get(), payload));
        writeEnd.reset();
        reader.join();

        itimerval off{};
        ::setitimer(ITIMER_REAL, &off, nullptr);
        ::sigaction(SIGALRM, &oldAction, nullptr);
        EXPECT_EQ(received.size(), payload.size());
        EXPECT_TRUE(received == payload);
    }
}

TEST(WriteAll, ReportsAClosedPipe) {
    auto oldHandler = ::signal(SIGPIPE, SIG_IGN);
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    ::close(fds[0]);
    UniqueFd writeEnd(fds[1]);
    const auto error = captureFileError([&] { writeAll(writeEnd.get(), "lost"); });
    EXPECT_EQ(error.errorCode(), EPIPE);
    EXPECT_EQ(error.kind(), FileError::Kind::io);
    ::signal(SIGPIPE, oldHandler);
}

TEST(Append, CreatesWithTheModeAskedForAndAppendsInOrder) {
    for (mode_t mask : {mode_t{0}, mode_t{0277}}) {
        SCOPED_TRACE(mask);
        ScratchFolder scratch;
        UmaskGuard umask(mask);
        const auto log = scratch / "audit.log";
        appendToFile(log, "one\n");
        EXPECT_EQ(modeOf(log), 0600u);
        appendToFile(log, "two\n");
        appendToFile(log, "");
        appendToFile(log, "three\n", 0644);  // The mode applies only when creating.
        EXPECT_EQ(readFile(log), "one\ntwo\nthree\n");
        EXPECT_EQ(modeOf(log), 0600u);
    }
}

TEST(Append, RefusesAFolderAndReportsAFullDisk) {
    ScratchFolder scratch;
    EXPECT_EQ(captureFileError([&] { appendToFile(scratch.path(), "x"); }).kind(),
              FileError::Kind::notRegularFile);

    const auto log = scratch / "log";
    appendToFile(log, "kept\n");
    FileSizeLimit limit(16);
    const auto error = captureFileError([&] { appendToFile(log, std::string(100, 'x')); });
    EXPECT_EQ(error.errorCode(), EFBIG);
    EXPECT_EQ(error.path(), log);
}

TEST(UniqueFd, ClosesOnceAndHandsOverOwnership) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    {
        UniqueFd a(fds[0]);
        UniqueFd b(std::move(a));
        EXPECT_FALSE(a.valid());
        EXPECT_EQ(b.get(), fds[0]);
        UniqueFd c;
        c = std::move(b);
        EXPECT_TRUE(c);
    }
    EXPECT_EQ(::fcntl(fds[0], F_GETFD), -1);
    EXPECT_EQ(errno, EBADF);
    UniqueFd kept(fds[1]);
    const int raw = kept.release();
    EXPECT_FALSE(kept.valid());
    EXPECT_NE(::fcntl(raw, F_GETFD), -1);
    ::close(raw);
}
