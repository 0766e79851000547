/*
 * These tests check the helpers that keep files and folders private to their owner, working on
 * real files in a scratch folder. Folders must end up with mode 0700 and files with 0600, whether
 * they are new or already exist with wider modes. Much of the rest concerns links: which are
 * accepted, which are refused, and that a refusal leaves the target as it was. Appending gets the
 * closest look, including lines cut short and several processes writing to one file. Two helper
 * templates run an action and check the exact error it throws.
 */
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>

#include "ParlivoMCPKit/ParlivoMCPPaths.h"
#include "platform/core/XdgPaths.h"
#include "platform/testsupport/ScratchFolder.h"

namespace farvox::mcpkit {
namespace {

namespace fs = std::filesystem;
using testsupport::modeOf;
using testsupport::readFile;
using testsupport::ScratchFolder;
using testsupport::writeFile;

// Fails when the action returns normally as well as when the kind differs. An exception of another
// type isn't caught here and fails the test by itself.
template <typename Work>
void expectPrivateFileError(ParlivoMCPStorageError::Kind kind, Work&& work) {
    try {
        work();
        ADD_FAILURE() << "expected " << toString(kind);
    } catch (const ParlivoMCPStorageError& error) {
        EXPECT_EQ(error.kind(), kind);
    }
}

template <typename Work>
void expectPosixError(int code, Work&& work) {
    try {
        work();
        ADD_FAILURE() << "expected errno " << code;
    } catch (const std::system_error& error) {
        // Two error codes are equal only if both number and category match, so the code under test
        // has to throw errno values in the generic category.
        EXPECT_EQ(error.code(), std::error_code(code, std::generic_category()));
    }
}

TEST(ParlivoMCPPaths, DefaultsLieUnderTheDataHomeAndCreateNothing) {
    ScratchFolder scratch;
    core::XdgPaths xdg;
    xdg.dataHome = scratch / "share";
    const auto paths = ParlivoMCPPaths::defaults(xdg);
    EXPECT_EQ(paths.transcriptRoot, scratch.path() / "share/Farvox/Transcripts/v1");
    EXPECT_EQ(paths.accessRoot, scratch.path() / "share/Farvox/MCP/v1");
    // Working out the paths must not touch the disk; even the data home itself is still absent
    // afterwards.
    EXPECT_FALSE(fs::exists(scratch / "share"));
}

TEST(PrivateFileStatus, ReportsLinksWithoutFollowingAndMissingPathsAsEnoent) {
    ScratchFolder scratch;
    writeFile(scratch / "file", "abc");
    fs::create_symlink(scratch / "file", scratch / "link");
    const auto file = privateFileStatus(scratch / "file");
    EXPECT_TRUE(S_ISREG(file.mode));
    EXPECT_EQ(file.size, 3);
    // The mode describes the link itself, as lstat would report it. A status that followed the
    // link would show a regular file here.
    EXPECT_TRUE(S_ISLNK(privateFileStatus(scratch / "link").mode));
    expectPosixError(ENOENT, [&] { privateFileStatus(scratch / "missing"); });
}

TEST(CreatePrivateDirectory, CreatesParentsOwnerOnlyAndTightensAnExistingFolder) {
    ScratchFolder scratch;
    createPrivateDirectory(scratch / "a/b/c");
    // The intermediate folder is checked as well: a parent created with the default mode would
    // leave the names below it open to others.
    EXPECT_EQ(modeOf(scratch / "a"), 0700u);
    EXPECT_EQ(modeOf(scratch / "a/b/c"), 0700u);

    fs::create_directory(scratch / "open");
    ::chmod((scratch / "open").c_str(), 0755);
    // The folder already exists with mode 0755, so success isn't enough: the call must also take
    // away the access of group and others.
    createPrivateDirectory(scratch / "open");
    EXPECT_EQ(modeOf(scratch / "open"), 0700u);
}

TEST(CreatePrivateDirectory, TakesALinkOnlyToAFolderNobodyElseMayWriteAndRefusesAFile) {
    ScratchFolder scratch;
    // The private-folder rule: a link to the user's own folder stands for that folder.
    fs::create_directory(scratch / "real");
    ::chmod((scratch / "real").c_str(), 0755);
    fs::create_directory_symlink(scratch / "real", scratch / "link");
    // Mode 0755 lets others read but not write, so the link is accepted. The link stays in place
    // and the tightening to 0700 lands on the folder behind it.
    createPrivateDirectory(scratch / "link");
    EXPECT_TRUE(fs::is_symlink(scratch / "link"));
    EXPECT_EQ(modeOf(scratch / "real"), 0700u);

    // A link to a folder others may write is refused, and that folder is left as it is.
    fs::create_directory(scratch / "shared");
    ::chmod((scratch / "shared").c_str(), 0777);
    fs::create_directory_symlink(scratch / "shared", scratch / "shared-link");
    expectPrivateFileError(ParlivoMCPStorageError::Kind::invalidPrivatePath,
                           [&] { createPrivateDirectory(scratch / "shared-link"); });
    // The check has to come before the mode change. Tightening first would leave the shared folder
    // at 0700 even though the call was refused.
    EXPECT_EQ(modeOf(scratch / "shared"), 0777u);

    writeFile(scratch / "file", "x");
    EXPECT_THROW(createPrivateDirectory(scratch / "file"), std::system_error);
}

TEST(AppendPrivateLine, AddsTheTextAndOneLineFeedWithMode0600) {
    ScratchFolder scratch;
    const fs::path folder = scratch / "audit";
    const fs::path file = folder / "day.ndjson";
    fs::create_directory(folder);
    ::chmod(folder.c_str(), 0755);
    writeFile(file, "old\n");
    ::chmod(file.c_str(), 0644);

    // Folder and file both start too open, 0755 and 0644, so this one call must tighten both
    // besides adding its line.
    appendPrivateLine("x", file, folder);
    EXPECT_EQ(readFile(file), "old\nx\n");
    EXPECT_EQ(modeOf(file), 0600u);
    EXPECT_EQ(modeOf(folder), 0700u);

    appendPrivateLine("", scratch / "new/created.ndjson", scratch / "new");
    // Empty text still adds its line feed, and the missing folder and file are created on the way.
    EXPECT_EQ(readFile(scratch / "new/created.ndjson"), "\n");
    EXPECT_EQ(modeOf(scratch / "new/created.ndjson"), 0600u);
}

TEST(AppendPrivateLine, NeverMergesIntoALineThatWasCutShort) {
    ScratchFolder scratch;
    const fs::path file = scratch / "day.ndjson";
    writeFile(file, "{\"complete\":1}\n{\"cut");
    appendPrivateLine("{\"next\":2}", file, scratch.path());
    // The old text ends without a line feed, so one is written before the new record. Without it
    // the two would join into {"cut{"next":2} and the complete record would be lost along with the
    // broken one.
    EXPECT_EQ(readFile(file), "{\"complete\":1}\n{\"cut\n{\"next\":2}\n");
}

// Eight servers append to one day file at once, with lines long enough to span pages (a line
// seen half written would get a line feed in front of it, leaving a blank line).
TEST(AppendPrivateLine, ConcurrentAppendersInSeveralProcessesNeitherTearNorBlankALine) {
    ScratchFolder scratch;
    const fs::path folder = scratch / "audit";
    const fs::path file = folder / "day.ndjson";
    constexpr int kWriters = 8;
    constexpr int kLines = 150;
    auto lineOf = [](int writer, int n) {
        // The length varies from 40 to 9039 and depends only on writer and n, so the parent can
        // rebuild each line later. Writer 1 with n = 2 gives (7919 + 1994) % 9000 = 913, hence 953
        // characters of padding. The two leading numbers keep the lines distinct.
        const std::size_t padding = 40 + static_cast<std::size_t>((writer * 7919 + n * 997) % 9000);
        return std::to_string(writer) + ' ' + std::to_string(n) + ' ' + std::string(padding, 'x');
    };

    // The writers wait until the pipe closes, so that they start together.
    int gate[2];
    ASSERT_EQ(::pipe(gate), 0);
    std::vector<pid_t> writers;
    for (int writer = 0; writer < kWriters; ++writer) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        // Each child closes its own copy of the write end first; while one copy stays open, read
        // never reports the end of the pipe.
        if (pid == 0) {
            ::close(gate[1]);
            char byte;
            // No byte is ever sent. The read returns 0 once the parent and the children have
            // closed their write ends, and it is repeated only when a signal interrupts it.
            while (::read(gate[0], &byte, 1) < 0 && errno == EINTR) {
            }
            // A child leaves through _exit on both paths, so the copied process runs no exit
            // handlers and doesn't destroy its copy of the scratch folder object while others
            // still write there. An exception becomes exit status 1, which the parent can see.
            try {
                for (int n = 0; n < kLines; ++n) {
                    appendPrivateLine(lineOf(writer, n), file, folder);
                }
            } catch (...) {
                ::_exit(1);
            }
            ::_exit(0);
        }
        writers.push_back(pid);
    }
    ::close(gate[0]);
    ::close(gate[1]);
    // The file may be read only after all writers have ended. A child that died from a signal
    // fails the check as well as one that exited with 1.
    for (const pid_t pid : writers) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }

    const std::string text = readFile(file);
    // This has to stop the test, because back() on an empty string is undefined.
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');
    std::set<std::string> expected;
    for (int writer = 0; writer < kWriters; ++writer) {
        for (int n = 0; n < kLines; ++n) {
            expected.insert(lineOf(writer, n));
        }
    }
    int blank = 0;
    int foreign = 0;
    std::set<std::string> seen;
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = text.find('\n', start);
        const std::string line = text.substr(start, end - start);
        blank += line.empty() ? 1 : 0;
        // A line is foreign if no writer produced it, which covers torn and merged lines, or if it
        // was already seen. The order of the conditions keeps unexpected lines out of the seen
        // set.
        foreign += !line.empty() && (!expected.contains(line) || !seen.insert(line).second) ? 1 : 0;
        start = end + 1;
    }
    EXPECT_EQ(blank, 0);
    EXPECT_EQ(foreign, 0);
    // The seen set holds only expected lines, so equal sizes mean that all 8 * 150 = 1200 lines
    // arrived.
    EXPECT_EQ(seen.size(), expected.size());
}

TEST(AppendPrivateLine, RefusesLinksAndFoldersInsteadOfWriting) {
    ScratchFolder scratch;
    // A link named like the audit folder, pointing at a folder that the group may write.
    fs::create_directory(scratch / "real");
    ::chmod((scratch / "real").c_str(), 0770);
    fs::create_directory_symlink(scratch / "real", scratch / "audit");
    expectPrivateFileError(ParlivoMCPStorageError::Kind::invalidPrivatePath, [&] {
        appendPrivateLine("x", scratch / "audit/day.ndjson", scratch / "audit");
    });
    // Checked through the real folder: the refusal must come before the day file is created behind
    // the link.
    EXPECT_TRUE(fs::is_empty(scratch / "real"));

    // A link in the place of the day file: the no-follow open fails and the target is untouched.
    fs::create_directory(scratch / "folder");
    writeFile(scratch / "target", "keep");
    fs::create_symlink(scratch / "target", scratch / "folder/day.ndjson");
    expectPosixError(
        ELOOP, [&] { appendPrivateLine("x", scratch / "folder/day.ndjson", scratch / "folder"); });
    EXPECT_EQ(readFile(scratch / "target"), "keep");

    fs::create_directory(scratch / "folder/dir.ndjson");
    // A folder can't be opened for appending. Only the refusal matters here, so the kind of
    // exception is left open.
    EXPECT_ANY_THROW(appendPrivateLine("x", scratch / "folder/dir.ndjson", scratch / "folder"));
}

TEST(WritePrivateFile, ReplacesTheFileOwnerOnly) {
    ScratchFolder scratch;
    const fs::path file = scratch / "root/access.json";
    writePrivateFile("first", file, scratch / "root");
    EXPECT_EQ(readFile(file), "first");
    EXPECT_EQ(modeOf(file), 0600u);
    EXPECT_EQ(modeOf(scratch / "root"), 0700u);

    ::chmod(file.c_str(), 0644);
    // The file was opened up to 0644 in between, so the replacement must not inherit the mode of
    // the file it replaces.
    writePrivateFile("second", file, scratch / "root");
    EXPECT_EQ(readFile(file), "second");
    EXPECT_EQ(modeOf(file), 0600u);
}

TEST(WritePrivateFile, RefusesALinkToAFileButReplacesADanglingLink) {
    ScratchFolder scratch;
    writeFile(scratch / "target", "keep");
    fs::create_symlink(scratch / "target", scratch / "access.json");
    // The target exists and is a regular file, but the write is still refused, and neither the
    // link nor the target changes.
    expectPrivateFileError(ParlivoMCPStorageError::Kind::invalidPrivatePath, [&] {
        writePrivateFile("new", scratch / "access.json", scratch.path());
    });
    EXPECT_TRUE(fs::is_symlink(scratch / "access.json"));
    EXPECT_EQ(readFile(scratch / "target"), "keep");

    fs::create_symlink(scratch / "nowhere", scratch / "dangling.json");
    // With no target behind it, the link counts as absent and a regular file takes its place. The
    // last check shows that the write didn't go through the link, which would have created the
    // file it names.
    writePrivateFile("new", scratch / "dangling.json", scratch.path());
    EXPECT_FALSE(fs::is_symlink(scratch / "dangling.json"));
    EXPECT_EQ(readFile(scratch / "dangling.json"), "new");
    EXPECT_FALSE(fs::exists(scratch / "nowhere"));

    fs::create_directory(scratch / "folder.json");
    // A folder in the place of the file is refused with the same kind as a link, so callers can
    // handle both alike.
    expectPrivateFileError(ParlivoMCPStorageError::Kind::invalidPrivatePath, [&] {
        writePrivateFile("new", scratch / "folder.json", scratch.path());
    });
}

}  // namespace
}  // namespace farvox::mcpkit
