/*
 * Exercises the file helpers against a real file system: private folders, atomic replacement,
 * cleanup of leftover temporary files, refusal of links, bounded reads, appends and descriptor
 * ownership. A test usually works in its own ScratchFolder, brings about a condition such as a
 * hostile umask, a size limit or a link, and then checks both the FileError and that nothing else
 * on disk changed. Umask, file-size limit, signal handlers and timer belong to the whole process,
 * so whatever changes them here has to put them back. Cases that need a folder of another user run
 * only as root.
 */
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <functional>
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
    // Catches FileError alone; any other exception passes through and fails the test. When nothing
    // is thrown, ADD_FAILURE records that without returning, and the placeholder lets the caller's
    // checks carry on.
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
    // Lowers only the soft limit, because an unprivileged process could not raise the hard one
    // again.
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &old_);
        // By default SIGXFSZ ends the process. With the signal ignored, the write fails with EFBIG
        // instead, which is the error the tests want to see.
        oldHandler_ = ::signal(SIGXFSZ, SIG_IGN);
        rlimit limited = old_;
        limited.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limited);
    }
    // Raises the limit before bringing back the old handler, so no write in between can meet the
    // low limit with the deadly default action.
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
    // Under 0277 a plain mkdir with 0700 yields 0500, and an ordinary user could not create the
    // next level inside it. Each folder therefore needs its mode set before the one below it is
    // made.
    for (mode_t mask : {mode_t{0}, mode_t{0022}, mode_t{0277}}) {
        SCOPED_TRACE(mask);
        ScratchFolder scratch;
        // Declared after the scratch folder, so the odd umask does not affect its creation and is
        // gone again before its removal.
        UmaskGuard umask(mask);
        const auto deepest = scratch / "a" / "b" / "c";
        ensurePrivateDirectory(deepest);
        EXPECT_EQ(modeOf(scratch / "a"), 0700u);
        EXPECT_EQ(modeOf(scratch / "a" / "b"), 0700u);
        EXPECT_EQ(modeOf(deepest), 0700u);
        // Calling it again on a folder that exists is fine.
        EXPECT_NO_THROW(ensurePrivateDirectory(deepest));
        // The trailing slash gives the path an empty last component, which must not count as
        // another folder.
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

// The private-folder rule: a link in a folder's place stands for the folder it leads to only
// when that folder is the user's and nobody else may write it.
TEST(PrivateFolders, ALinkIsUsedWhereItLeadsOnlyWhenThatFolderIsTheUsersAlone) {
    struct Case {
        const char* what;
        mode_t mode;  // of the folder the link leads to
        bool foreignOwner;
        bool accepted;
    };
    // Only the write bits of group and others matter, so 0755 passes while 0770 fails on the group
    // and 0757 on the others.
    const Case cases[] = {
        {"owner only", 0700, false, true},
        {"readable by all", 0755, false, true},
        {"writable by the group", 0770, false, false},
        {"writable by others", 0757, false, false},
        {"another user's", 0700, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.foreignOwner && ::geteuid() != 0) {
            // A continue instead of GTEST_SKIP, so that the remaining cases still run for ordinary
            // users.
            continue;  // only root can hand a folder to another user
        }
        ScratchFolder scratch;
        const auto outside = scratch / "outside";
        fs::create_directory(outside);
        ::chmod(outside.c_str(), c.mode);
        if (c.foreignOwner) {
            ASSERT_EQ(::chown(outside.c_str(), 65534, 65534), 0);
        }
        const auto link = scratch / "link";
        fs::create_directory_symlink(outside, link);
        const UniqueFd parent(::open(scratch.path().c_str(), O_RDONLY | O_DIRECTORY));

        if (c.accepted) {
            // Both ways of opening are tried before ensurePrivateDirectory, which tightens the
            // folder to 0700; this way they meet the mode given in the table.
            EXPECT_TRUE(openPrivateFolder(link).valid());
            EXPECT_TRUE(openPrivateFolderAt(parent.get(), "link").valid());
            ensurePrivateDirectory(link);
            // The link itself must survive and not be replaced by a real folder.
            EXPECT_TRUE(isSymbolicLink(link));
            EXPECT_EQ(modeOf(outside), 0700u) << "the folder behind the link is kept private";
            ensurePrivateDirectory(link / "inner");
            EXPECT_EQ(modeOf(outside / "inner"), 0700u);
        } else {
            // All three ways in have to agree on the refusal, by path as well as by parent
            // descriptor and name.
            for (const auto& error :
                 {captureFileError([&] { ensurePrivateDirectory(link); }),
                  captureFileError([&] { openPrivateFolder(link); }),
                  captureFileError([&] { openPrivateFolderAt(parent.get(), "link"); })}) {
                EXPECT_EQ(error.kind(), FileError::Kind::symbolicLink);
                EXPECT_EQ(error.errorCode(), ELOOP);
            }
            EXPECT_EQ(modeOf(outside), c.mode) << "the folder behind the link was changed";
            EXPECT_TRUE(fs::is_empty(outside));
        }
    }
}

TEST(PrivateFolders, RefusesLinksThatLeadToNoFolderAndFilesInAFoldersPlace) {
    ScratchFolder scratch;
    // A dangling link must not lead to a folder being created where it points.
    const auto dangling = scratch / "dangling";
    // The target does not exist. Creating missing folders through this link would make a folder at
    // a place chosen by whoever set the link.
    fs::create_directory_symlink(scratch / "elsewhere", dangling);
    EXPECT_EQ(captureFileError([&] { ensurePrivateDirectory(dangling); }).kind(),
              FileError::Kind::symbolicLink);
    EXPECT_EQ(captureFileError([&] { openPrivateFolder(dangling); }).kind(),
              FileError::Kind::symbolicLink);
    EXPECT_THROW(ensurePrivateDirectory(dangling / "inner"), FileError);
    EXPECT_FALSE(fs::exists(scratch / "elsewhere"));

    const auto file = scratch / "file";
    writeFile(file, "x");
    ::chmod(file.c_str(), 0600);
    const auto linkToFile = scratch / "link-to-file";
    fs::create_symlink(file, linkToFile);
    // What stands at the path decides the kind: a link to a file is reported as symbolicLink, the
    // file itself further down as notRegularFile.
    EXPECT_EQ(captureFileError([&] { ensurePrivateDirectory(linkToFile); }).kind(),
              FileError::Kind::symbolicLink);
    EXPECT_EQ(readFile(file), "x");

    auto error = captureFileError([&] { ensurePrivateDirectory(file); });
    EXPECT_EQ(error.kind(), FileError::Kind::notRegularFile);
    EXPECT_EQ(error.errorCode(), ENOTDIR);
    error = captureFileError([&] { openPrivateFolder(file); });
    EXPECT_EQ(error.kind(), FileError::Kind::notRegularFile);
    EXPECT_THROW(ensurePrivateDirectory(file / "below"), FileError);
    EXPECT_EQ(captureFileError([&] { openPrivateFolder(scratch / "missing"); }).kind(),
              FileError::Kind::notFound);
}

TEST(PrivateFolders, ListsAnOpenFolderSortedWithoutDotEntriesAndLeavesItOpen) {
    ScratchFolder scratch;
    for (const char* name : {"b", ".hidden", "a", "B"}) {
        writeFile(scratch / name, "x");
    }
    fs::create_directory(scratch / "c");
    const UniqueFd folder = openPrivateFolder(scratch.path());
    // Byte order puts the dot (0x2E) before B (0x42) and B before a (0x61). Folders are listed
    // along with files.
    const std::vector<std::string> expected{".hidden", "B", "a", "b", "c"};
    EXPECT_EQ(listFolderNames(folder.get(), scratch.path()), expected);
    // Listing again through the same descriptor starts over.
    EXPECT_EQ(listFolderNames(folder.get(), scratch.path()), expected);

    const UniqueFd file(::open((scratch / "a").c_str(), O_RDONLY | O_CLOEXEC));
    // The function works on the descriptor; the path is passed for the error report, as the last
    // check shows.
    const auto error = captureFileError([&] { listFolderNames(file.get(), scratch / "a"); });
    EXPECT_EQ(error.errorCode(), ENOTDIR);
    EXPECT_EQ(error.path(), scratch / "a");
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
    // Root could change the mode of this folder without any error from the system, so the owner
    // has to be checked before the mode is touched. The unchanged 0755 proves that order.
    const auto error = captureFileError([&] { ensurePrivateDirectory(folder); });
    EXPECT_EQ(error.kind(), FileError::Kind::permission);
    EXPECT_EQ(modeOf(folder), 0755u);
}

// Made 0700 whatever the umask; anything else in its place (a link, even to a folder of the
// user's; a file; a folder others may enter; another user's) refused and left as it was.
TEST(OwnFolderInSharedPlace, IsMadePrivateAndAnythingElseInItsPlaceIsLeftAlone) {
    ScratchFolder scratch;
    {
        // This umask strips every bit, so mkdir alone would leave mode 0 and the 0700 has to be
        // set explicitly. The block ends the umask before the folders below are made.
        UmaskGuard umask(0777);
        const auto fd = openOwnFolderInSharedPlace(scratch / "made");
        EXPECT_TRUE(fd.valid());
        EXPECT_EQ(modeOf(scratch / "made"), 0700u);
        EXPECT_TRUE(openOwnFolderInSharedPlace(scratch / "made").valid());  // there already
    }
    // The second argument turns creation off, so a missing folder is an error and stays missing.
    EXPECT_EQ(
        captureFileError([&] { openOwnFolderInSharedPlace(scratch / "missing", false); }).kind(),
        FileError::Kind::notFound);
    EXPECT_FALSE(fs::exists(scratch / "missing"));

    struct Case {
        const char* name;
        std::function<void(const fs::path&)> make;
        FileError::Kind kind;
        bool needsRoot;
    };
    // A folder that is private and the user's own. The rule for ordinary private folders would
    // accept a link to it; in a shared place the link alone is reason enough to refuse.
    const fs::path users = scratch / "users-own";
    fs::create_directory(users);
    ::chmod(users.c_str(), 0700);
    const Case cases[] = {
        {"a link to a private folder of the user's",
         [&](const fs::path& at) { fs::create_directory_symlink(users, at); },
         FileError::Kind::symbolicLink, false},
        {"a link that leads nowhere",
         [&](const fs::path& at) { fs::create_directory_symlink(scratch / "nowhere", at); },
         FileError::Kind::symbolicLink, false},
        {"a file", [](const fs::path& at) { writeFile(at, "x"); }, FileError::Kind::notRegularFile,
         false},
        {"a folder of the user's that others may enter",
         [](const fs::path& at) {
             fs::create_directory(at);
             ::chmod(at.c_str(), 0755);
         },
         FileError::Kind::permission, false},
        {"a folder of another user",
         [](const fs::path& at) {
             fs::create_directory(at);
             ::chmod(at.c_str(), 0700);
             // An ASSERT inside a lambda leaves only the lambda, not the test.
             ASSERT_EQ(::chown(at.c_str(), 4242, 4242), 0);
         },
         FileError::Kind::permission, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsRoot && ::geteuid() != 0) {
            continue;
        }
        // The case's name doubles as its folder entry, so the cases do not get in each other's way
        // in the one scratch folder.
        const auto at = scratch / c.name;
        c.make(at);
        struct stat before {};
        // lstat looks at the entry itself. Since st_mode also holds the file type, the comparison
        // below would notice a link replaced by a folder.
        ASSERT_EQ(::lstat(at.c_str(), &before), 0);
        EXPECT_EQ(captureFileError([&] { openOwnFolderInSharedPlace(at); }).kind(), c.kind);
        struct stat after {};
        ASSERT_EQ(::lstat(at.c_str(), &after), 0);
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(after.st_uid, before.st_uid);
    }
    // The folder behind the first case's link must not have been altered through it.
    EXPECT_EQ(modeOf(users), 0700u);
}

// --- Atomic writes --------------------------------------------------------------------------

TEST(AtomicWrite, WritesTheModeAskedForWhateverTheUmaskAndLeavesNothingElse) {
    struct Case {
        mode_t umask;
        mode_t mode;
    };
    // The umask would turn 0644 into 0600 in the second case and 0600 into 0400 in the third, so
    // the mode cannot be left to open() alone.
    for (const Case& c : {Case{0, 0600}, Case{0077, 0644}, Case{0277, 0600}}) {
        SCOPED_TRACE(c.umask);
        ScratchFolder scratch;
        UmaskGuard umask(c.umask);
        const auto file = scratch / "state.json";
        writeFileAtomically(file, "first", c.mode);
        EXPECT_EQ(readFile(file), "first");
        EXPECT_EQ(modeOf(file), c.mode);
        // Goes from short to long to empty: leftover bytes of an earlier, longer version would
        // show in the last read.
        writeFileAtomically(file, std::string(100000, 'z'), c.mode);
        EXPECT_EQ(readFile(file), std::string(100000, 'z'));
        writeFileAtomically(file, "", c.mode);
        EXPECT_EQ(readFile(file), "");
        // Three writes, yet one name: no temporary file remains after success.
        EXPECT_EQ(namesIn(scratch.path()), std::vector<std::string>{"state.json"});
    }
}

TEST(AtomicWrite, ReplacingAnOpenFileLeavesReadersWithTheOldContent) {
    ScratchFolder scratch;
    const auto file = scratch / "doc";
    writeFile(file, "old");
    // The descriptor keeps the old file alive after its name has moved to the new one. Writing
    // into the file in place would show this reader the new bytes.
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
        // The block lifts the limit again before the checks that follow.
        FileSizeLimit limit(64);  // The disk is "full" after 64 bytes.
        const auto error =
            captureFileError([&] { writeFileAtomically(file, std::string(4096, 'n')); });
        EXPECT_EQ(error.errorCode(), EFBIG);
        EXPECT_EQ(error.kind(), FileError::Kind::io);
        // The error names the file the caller asked for, not the temporary one that was being
        // written.
        EXPECT_EQ(error.path(), file);
    }
    EXPECT_EQ(readFile(file), "old content");
    // 0640 differs from the writer's 0600, so a replacement or a stray change of mode would show.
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

    // Missing parents are reported and not created.
    error = captureFileError([&] { writeFileAtomically(scratch / "missing" / "file", "x"); });
    EXPECT_EQ(error.kind(), FileError::Kind::notFound);
    EXPECT_EQ(error.errorCode(), ENOENT);

    EXPECT_EQ(namesIn(scratch.path()), std::vector<std::string>{"folder"});
}

// --- Temporary files left behind by a crash ---------------------------------------------------

namespace {

WallTime modifiedAt(const fs::path& path) {
    // Zeroed first, so a failed lstat gives the epoch instead of garbage.
    struct stat info {};
    ::lstat(path.c_str(), &info);
    return WallTime{std::chrono::duration_cast<WallTime::duration>(
        std::chrono::seconds(info.st_mtim.tv_sec) +
        std::chrono::nanoseconds(info.st_mtim.tv_nsec))};
}

void setModifiedAt(const fs::path& path, WallTime when) {
    const auto since = when.time_since_epoch();
    // Floor keeps the nanosecond part between 0 and 999,999,999, as utimensat demands. For -0.25 s
    // it gives second -1 and 750,000,000 ns; rounding toward zero would leave a negative part.
    const auto seconds = std::chrono::floor<std::chrono::seconds>(since);
    const timespec times[2] = {
        {seconds.count(), 0},
        {seconds.count(),
         static_cast<long>(
             std::chrono::duration_cast<std::chrono::nanoseconds>(since - seconds).count())}};
    // The second entry is the modification time. AT_SYMLINK_NOFOLLOW dates a link itself instead
    // of its target.
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

// Starts an atomic write of `bytes` in a child process and kills the child with SIGKILL once the
// temporary file holds `killAfter` bytes (the file-size limit stops the write right there).
void killedMidWrite(const fs::path& target, const std::string& bytes, rlim_t killAfter) {
    // A failed ASSERT in this helper returns to the calling test, which then goes on and fails at
    // its own checks.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The limit applies to the child alone, which never returns to the test, so nothing has to
        // be restored. The write that would go past it raises SIGXFSZ, and the handler turns that
        // into SIGKILL, which leaves no chance to clean up.
        const rlimit limit{killAfter, killAfter};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        ::signal(SIGXFSZ, [](int) { ::raise(SIGKILL); });
        // Nothing may escape here, or the child would unwind into the test runner's code and run
        // the rest of the tests a second time. _exit also skips exit handlers and buffered output
        // inherited from the parent.
        try {
            writeFileAtomically(target, bytes);
        } catch (...) {
        }
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // Had the write finished or failed normally, the child would have exited with 0 and this would
    // stop the helper.
    ASSERT_TRUE(WIFSIGNALED(status));
    ASSERT_EQ(WTERMSIG(status), SIGKILL);
}

}  // namespace

TEST(StaleTemporaries, AWriterKilledMidWriteLeavesATemporaryThatGoesOnceItIsAMinuteOld) {
    ScratchFolder scratch;
    const auto target = scratch / "2025-03-07.json";
    writeFileAtomically(target, "acknowledged");
    writeFile(scratch / "notes.txt", "unrelated");

    // Offers 4 MiB and dies at 1 MiB, which is 1,048,576 bytes, the size expected of the leftover
    // below.
    killedMidWrite(target, std::string(4 << 20, 'n'), 1 << 20);
    const auto names = namesIn(scratch.path());
    ASSERT_EQ(names.size(), 3u);
    // The first name is the temporary one because names are expected in sorted order and its
    // leading dot sorts before the digit 2.
    const auto leftOver = scratch / names[0];
    EXPECT_EQ(names[0].rfind(".2025-03-07.json.tmp-", 0), 0u) << names[0];
    EXPECT_EQ(fs::file_size(leftOver), 1u << 20);

    // Ages are counted from the file's own timestamp and the current time is passed in, so the
    // test does not have to wait a minute.
    const WallTime written = modifiedAt(leftOver);
    EXPECT_EQ(removeStaleAtomicTemporaries(scratch.path(), written + std::chrono::seconds(59)), 0u);
    EXPECT_TRUE(fs::exists(leftOver)) << "a write in progress may still own it";
    // Old enough now, but a different target is named, so the file stays. This call has to precede
    // the next, which removes it.
    EXPECT_EQ(removeStaleAtomicTemporaries(scratch.path(), written + std::chrono::minutes(1),
                                           "other.json"),
              0u);
    // Exactly sixty seconds is already old enough, while 59 was not.
    EXPECT_EQ(removeStaleAtomicTemporaries(scratch.path(), written + std::chrono::minutes(1),
                                           "2025-03-07.json"),
              1u);
    EXPECT_EQ(namesIn(scratch.path()), (std::vector<std::string>{"2025-03-07.json", "notes.txt"}));
    EXPECT_EQ(readFile(target), "acknowledged");
    EXPECT_EQ(readFile(scratch / "notes.txt"), "unrelated");
}

TEST(StaleTemporaries, OnlyTheAtomicWritersOwnNamesAreRemoved) {
    // For a name this long the temporary file carries no part of it, just .tmp- and the digits.
    const std::string longTarget(101, 'l');
    // Each flag says whether the entry goes for one choice of target: none named, day.json, or the
    // 101-character name.
    struct Case {
        std::string name;
        bool removedForAnyTarget;
        bool removedForDayFile;  // removeStaleAtomicTemporaries(..., "day.json")
        bool removedForLongTarget;
    };
    // A match needs a leading dot and .tmp- followed by exactly 16 lower-case hex digits. The
    // refused rows break one rule each: capitals, 15 digits, 17 digits, no dash, no leading dot,
    // or an empty target name between the dots.
    const std::vector<Case> cases = {
        {".day.json.tmp-0123456789abcdef", true, true, false},
        {".other.json.tmp-fedcba9876543210", true, false, false},
        {".tmp-0123456789abcdef", true, false, true},
        {".day.json.tmp-0123456789ABCDEF", false, false, false},
        {".day.json.tmp-0123456789abcde", false, false, false},
        {".day.json.tmp-0123456789abcdefa", false, false, false},
        {".day.json.tmp0123456789abcdef", false, false, false},
        {"day.json.tmp-0123456789abcdef", false, false, false},
        {"..tmp-0123456789abcdef", false, false, false},
        {".day.json", false, false, false},
        {"day.json", false, false, false},
    };
    const WallTime longAgo{std::chrono::seconds(1'700'000'000)};
    // An hour is far beyond the one-minute limit, so no entry is kept on account of its age.
    const WallTime now = longAgo + std::chrono::hours(1);
    // The member pointer picks the column of the table for this pass. Each pass starts with a
    // fresh folder because the previous one deleted files.
    for (const auto& [targetName, removed] : std::vector<std::pair<std::string, bool Case::*>>{
             {"", &Case::removedForAnyTarget},
             {"day.json", &Case::removedForDayFile},
             {longTarget, &Case::removedForLongTarget}}) {
        SCOPED_TRACE(targetName);
        ScratchFolder scratch;
        std::vector<std::string> kept;
        std::size_t expectedRemovals = 0;
        for (const Case& c : cases) {
            writeFile(scratch / c.name, "x");
            setModifiedAt(scratch / c.name, longAgo);
            if (c.*removed) {
                ++expectedRemovals;
            } else {
                kept.push_back(c.name);
            }
        }
        // Links and folders named like temporary files are never the writer's.
        writeFile(scratch / "target", "kept");
        setModifiedAt(scratch / "target", longAgo);
        fs::create_symlink(scratch / "target", scratch / ".link.json.tmp-0123456789abcdef");
        // Dates the link itself, so that it is spared for being a link and not for being recent.
        setModifiedAt(scratch / ".link.json.tmp-0123456789abcdef", longAgo);
        fs::create_directory(scratch / ".dir.json.tmp-0123456789abcdef");
        setModifiedAt(scratch / ".dir.json.tmp-0123456789abcdef", longAgo);
        kept.insert(kept.end(), {"target", ".link.json.tmp-0123456789abcdef",
                                 ".dir.json.tmp-0123456789abcdef"});
        std::sort(kept.begin(), kept.end());

        EXPECT_EQ(removeStaleAtomicTemporaries(scratch.path(), now, targetName), expectedRemovals);
        EXPECT_EQ(namesIn(scratch.path()), kept);
        EXPECT_EQ(readFile(scratch / "target"), "kept");
    }
}

TEST(StaleTemporaries, AFolderTheRuleRefusesOrThatIsMissingIsLeftAlone) {
    ScratchFolder scratch;
    const auto outside = scratch / "outside";
    fs::create_directory(outside);
    ::chmod(outside.c_str(), 0777);
    const auto leftOver = outside / ".day.json.tmp-0123456789abcdef";
    writeFile(leftOver, "x");
    const WallTime longAgo{std::chrono::seconds(1'700'000'000)};
    setModifiedAt(leftOver, longAgo);
    fs::create_directory_symlink(outside, scratch / "link");

    const WallTime now = longAgo + std::chrono::hours(1);
    // Cleanup does not throw here: a refused or missing folder counts as nothing removed.
    EXPECT_EQ(removeStaleAtomicTemporaries(scratch / "link", now), 0u);
    EXPECT_TRUE(fs::exists(leftOver));
    EXPECT_EQ(removeStaleAtomicTemporaries(scratch / "missing", now), 0u);
    // Through a link the rule accepts, the folder it leads to is cleaned.
    ::chmod(outside.c_str(), 0700);
    // Same link and same file as before; only the mode of the folder behind it has changed.
    EXPECT_EQ(removeStaleAtomicTemporaries(scratch / "link", now), 1u);
    EXPECT_FALSE(fs::exists(leftOver));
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

    // Each action has to fail for the link itself, with the same kind and code whichever function
    // meets it.
    auto expectRefused = [&](const char* what, auto&& action) {
        SCOPED_TRACE(what);
        const auto error = captureFileError(action);
        EXPECT_EQ(error.kind(), FileError::Kind::symbolicLink);
        EXPECT_EQ(error.errorCode(), ELOOP);
    };
    expectRefused("read", [&] { readFileBounded(link, 1000); });
    // The lenient reader forgives a missing file only. A link must raise an error and not pass for
    // an absent file.
    expectRefused("read if exists", [&] { readFileBoundedIfExists(link, 1000); });
    expectRefused("atomic write", [&] { writeFileAtomically(link, "overwritten"); });
    expectRefused("append", [&] { appendToFile(link, "appended"); });
    // Should the open succeed after all, the UniqueFd closes the descriptor.
    expectRefused("open", [&] { UniqueFd fd(openNoFollow(link, O_RDONLY)); });

    EXPECT_EQ(readFile(secret), "secret");
    EXPECT_EQ(modeOf(secret), 0644u);
    EXPECT_TRUE(isSymbolicLink(link));
    EXPECT_FALSE(isSymbolicLink(secret));
    // A missing path is simply not a link and raises nothing.
    EXPECT_FALSE(isSymbolicLink(folder / "missing"));

    // A dangling link must not create the file it points to.
    const auto dangling = folder / "log.txt";
    const auto target = outside / "created.txt";
    fs::create_symlink(target, dangling);
    expectRefused("append through a dangling link", [&] { appendToFile(dangling, "x"); });
    expectRefused("write through a dangling link", [&] { writeFileAtomically(dangling, "x"); });
    EXPECT_FALSE(fs::exists(target));
    EXPECT_EQ(namesIn(outside), std::vector<std::string>{"secret.txt"});
    // The links themselves are still there, so a refused write neither removed nor replaced them.
    EXPECT_EQ(namesIn(folder), (std::vector<std::string>{"data.json", "log.txt"}));
}

// --- Bounded reads --------------------------------------------------------------------------

TEST(BoundedRead, ReadsUpToTheLimitAndRefusesMore) {
    ScratchFolder scratch;
    const auto file = scratch / "f";
    const std::string content(200000, 'q');
    writeFile(file, content);
    // The limit is inclusive: 200,000 bytes pass with a limit of 200,000 and fail with 199,999.
    EXPECT_EQ(readFileBounded(file, content.size()), content);
    EXPECT_EQ(readFileBoundedIfExists(file, content.size() + 5), content);
    // Guards against reading limit + 1 bytes to detect excess, because that sum wraps to 0 for
    // SIZE_MAX.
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
    // Absence is an ordinary answer here, while a folder in the file's place, tried below, still
    // throws.
    EXPECT_EQ(readFileBoundedIfExists(missing, 10), std::nullopt);

    EXPECT_EQ(captureFileError([&] { readFileBounded(scratch.path(), 10); }).kind(),
              FileError::Kind::notRegularFile);
    EXPECT_THROW(readFileBoundedIfExists(scratch.path(), 10), FileError);

    const auto fifo = scratch / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Must neither hang waiting for a writer nor read from it.
    EXPECT_EQ(captureFileError([&] { readFileBounded(fifo, 10); }).kind(),
              FileError::Kind::notRegularFile);
    // A plain open for writing would block here until a reader came, and none ever does.
    EXPECT_EQ(captureFileError([&] { appendToFile(fifo, "x"); }).kind(),
              FileError::Kind::notRegularFile);
}

// --- writeAll and appends -------------------------------------------------------------------

namespace {

// The empty body is enough: with a handler installed the signal interrupts a system call, whereas
// the default action would end the process.
void onAlarm(int) {}

// Reads everything from the pipe in small, slow gulps so that the writer keeps hitting a full
// pipe.
std::string drain(int fd) {
    // The timer's signal goes to any thread of the process that does not block it. Blocking it in
    // this reader thread steers it to the writer, whose interruption is what the test is about.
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
        // Zero means that the write end is closed. A real error also ends the loop, and the size
        // check in the test then shows the loss.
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
    // Counting numbers make lost, repeated or swapped pieces visible, which a run of one repeated
    // character would hide.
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
        // pipe2 made both ends non-blocking. The reader goes back to blocking so that drain()
        // waits for data, while the writer keeps running into EAGAIN.
        if (nonBlocking) {
            ::fcntl(readEnd.get(), F_SETFL, 0);
        }

        // Without SA_RESTART a blocked write returns early: short count or EINTR.
        struct sigaction action {};
        struct sigaction oldAction {};
        action.sa_handler = onAlarm;
        sigemptyset(&action.sa_mask);
        ::sigaction(SIGALRM, &action, &oldAction);
        // First after 200 microseconds, then again every 200.
        itimerval every{{0, 200}, {0, 200}};
        if (!nonBlocking) {
            ::setitimer(ITIMER_REAL, &every, nullptr);
        }

        std::string received;
        std::thread reader([&] { received = drain(readEnd.get()); });
        EXPECT_NO_THROW(writeAll(writeEnd.get(), payload));
        // The reader stops at end of file, which comes only once the write end is closed. Joining
        // first would hang.
        writeEnd.reset();
        reader.join();

        // A zero interval stops the timer. This comes before the old handler returns, since a late
        // SIGALRM could otherwise end the process.
        itimerval off{};
        ::setitimer(ITIMER_REAL, &off, nullptr);
        ::sigaction(SIGALRM, &oldAction, nullptr);
        EXPECT_EQ(received.size(), payload.size());
        // Compared as a bool so that a failure does not print three megabytes of digits.
        EXPECT_TRUE(received == payload);
    }
}

TEST(WriteAll, ReportsAClosedPipe) {
    // Writing to a pipe without a reader raises SIGPIPE, which would end the process; ignored, it
    // becomes the EPIPE checked below.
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
    // With 0277 the file would be created as 0400, and an ordinary user's next append could not
    // open it for writing.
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
    // Five bytes are already there, so 11 more fit before the write fails.
    FileSizeLimit limit(16);
    const auto error = captureFileError([&] { appendToFile(log, std::string(100, 'x')); });
    EXPECT_EQ(error.errorCode(), EFBIG);
    EXPECT_EQ(error.path(), log);
}

TEST(UniqueFd, ClosesOnceAndHandsOverOwnership) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    {
        // Ownership passes from a to b to c, and c alone closes the descriptor at the end of the
        // block.
        UniqueFd a(fds[0]);
        UniqueFd b(std::move(a));
        EXPECT_FALSE(a.valid());
        EXPECT_EQ(b.get(), fds[0]);
        UniqueFd c;
        c = std::move(b);
        EXPECT_TRUE(c);
    }
    // fcntl fails with EBADF once the number no longer names an open descriptor, which proves the
    // close took place.
    EXPECT_EQ(::fcntl(fds[0], F_GETFD), -1);
    EXPECT_EQ(errno, EBADF);
    UniqueFd kept(fds[1]);
    // release() gives up ownership without closing, so the raw descriptor is still open and has to
    // be closed by hand.
    const int raw = kept.release();
    EXPECT_FALSE(kept.valid());
    EXPECT_NE(::fcntl(raw, F_GETFD), -1);
    ::close(raw);
}
