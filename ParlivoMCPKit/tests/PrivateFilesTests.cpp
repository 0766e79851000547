#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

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

template <typename Work>
void expectStorageError(ParlivoMCPStorageError::Kind kind, Work&& work) {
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
    EXPECT_FALSE(fs::exists(scratch / "share"));
}

TEST(PrivateFileStatus, ReportsLinksWithoutFollowingAndMissingPathsAsEnoent) {
    ScratchFolder scratch;
    writeFile(scratch / "file", "abc");
    fs::create_symlink(scratch / "file", scratch / "link");
    const auto file = privateFileStatus(scratch / "file");
    EXPECT_TRUE(S_ISREG(file.mode));
    EXPECT_EQ(file.size, 3);
    EXPECT_TRUE(S_ISLNK(privateFileStatus(scratch / "link").mode));
    expectPosixError(ENOENT, [&] { privateFileStatus(scratch / "missing"); });
}

TEST(CreatePrivateDirectory, CreatesParentsOwnerOnlyAndTightensAnExistingFolder) {
    ScratchFolder scratch;
    createPrivateDirectory(scratch / "a/b/c");
    EXPECT_EQ(modeOf(scratch / "a"), 0700u);
    EXPECT_EQ(modeOf(scratch / "a/b/c"), 0700u);

    fs::create_directory(scratch / "open");
    ::chmod((scratch / "open").c_str(), 0755);
    createPrivateDirectory(scratch / "open");
    EXPECT_EQ(modeOf(scratch / "open"), 0700u);
}

TEST(CreatePrivateDirectory, TakesALinkOnlyToAFolderNobodyElseMayWriteAndRefusesAFile) {
    ScratchFolder scratch;
    // The private-folder rule: a link to the user's own folder stands for that folder.
    fs::create_directory(scratch / "real");
    ::chmod((scratch / "real").c_str(), 0755);
    fs::create_directory_symlink(scratch / "real", scratch / "link");
    createPrivateDirectory(scratch / "link");
    EXPECT_TRUE(fs::is_symlink(scratch / "link"));
    EXPECT_EQ(modeOf(scratch / "real"), 0700u);

    // A link to a folder others may write is refused, and that folder is left as it is.
    fs::create_directory(scratch / "shared");
    ::chmod((scratch / "shared").c_str(), 0777);
    fs::create_directory_symlink(scratch / "shared", scratch / "shared-link");
    expectStorageError(ParlivoMCPStorageError::Kind::invalidPrivatePath,
                       [&] { createPrivateDirectory(scratch / "shared-link"); });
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

    appendPrivateLine("x", file, folder);
    EXPECT_EQ(readFile(file), "old\nx\n");
    EXPECT_EQ(modeOf(file), 0600u);
    EXPECT_EQ(modeOf(folder), 0700u);

    appendPrivateLine("", scratch / "new/created.ndjson", scratch / "new");
    EXPECT_EQ(readFile(scratch / "new/created.ndjson"), "\n");
    EXPECT_EQ(modeOf(scratch / "new/created.ndjson"), 0600u);
}

TEST(AppendPrivateLine, NeverMergesIntoALineThatWasCutShort) {
    ScratchFolder scratch;
    const fs::path file = scratch / "day.ndjson";
    writeFile(file, "{\"complete\":1}\n{\"cut");
    appendPrivateLine("{\"next\":2}", file, scratch.path());
    EXPECT_EQ(readFile(file), "{\"complete\":1}\n{\"cut\n{\"next\":2}\n");
}

TEST(AppendPrivateLine, RefusesLinksAndFoldersInsteadOfWriting) {
    ScratchFolder scratch;
    // A link named like the audit folder, pointing at a folder that the group may write.
    fs::create_directory(scratch / "real");
    ::chmod((scratch / "real").c_str(), 0770);
    fs::create_directory_symlink(scratch / "real", scratch / "audit");
    expectStorageError(ParlivoMCPStorageError::Kind::invalidPrivatePath, [&] {
        appendPrivateLine("x", scratch / "audit/day.ndjson", scratch / "audit");
    });
    EXPECT_TRUE(fs::is_empty(scratch / "real"));

    // A link in the place of the day file: the no-follow open fails and the target is untouched.
    fs::create_directory(scratch / "folder");
    writeFile(scratch / "target", "keep");
    fs::create_symlink(scratch / "target", scratch / "folder/day.ndjson");
    expectPosixError(
        ELOOP, [&] { appendPrivateLine("x", scratch / "folder/day.ndjson", scratch / "folder"); });
    EXPECT_EQ(readFile(scratch / "target"), "keep");

    fs::create_directory(scratch / "folder/dir.ndjson");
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
    writePrivateFile("second", file, scratch / "root");
    EXPECT_EQ(readFile(file), "second");
    EXPECT_EQ(modeOf(file), 0600u);
}

TEST(WritePrivateFile, RefusesALinkToAFileButReplacesADanglingLink) {
    ScratchFolder scratch;
    writeFile(scratch / "target", "keep");
    fs::create_symlink(scratch / "target", scratch / "access.json");
    expectStorageError(ParlivoMCPStorageError::Kind::invalidPrivatePath,
                       [&] { writePrivateFile("new", scratch / "access.json", scratch.path()); });
    EXPECT_TRUE(fs::is_symlink(scratch / "access.json"));
    EXPECT_EQ(readFile(scratch / "target"), "keep");

    fs::create_symlink(scratch / "nowhere", scratch / "dangling.json");
    writePrivateFile("new", scratch / "dangling.json", scratch.path());
    EXPECT_FALSE(fs::is_symlink(scratch / "dangling.json"));
    EXPECT_EQ(readFile(scratch / "dangling.json"), "new");
    EXPECT_FALSE(fs::exists(scratch / "nowhere"));

    fs::create_directory(scratch / "folder.json");
    expectStorageError(ParlivoMCPStorageError::Kind::invalidPrivatePath,
                       [&] { writePrivateFile("new", scratch / "folder.json", scratch.path()); });
}

}  // namespace
}  // namespace farvox::mcpkit
