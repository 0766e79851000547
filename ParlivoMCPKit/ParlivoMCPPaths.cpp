#include "ParlivoMCPKit/ParlivoMCPPaths.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "platform/core/PrivateFiles.h"
#include "platform/core/XdgPaths.h"

namespace farvox::mcpkit {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void throwPosix(int error, const char* call) {
    throw std::system_error(error > 0 ? error : EIO, std::generic_category(), call);
}

[[noreturn]] void throwInvalidPrivatePath() {
    throw ParlivoMCPStorageError(ParlivoMCPStorageError::Kind::invalidPrivatePath);
}

bool isRegularMode(mode_t mode) {
    return (mode & S_IFMT) == S_IFREG;
}

}  // namespace

ParlivoMCPPaths ParlivoMCPPaths::defaults(const core::XdgPaths& xdg) {
    const fs::path base = xdg.dataHome / "Farvox";
    // Without an absolute cache folder nothing is kept between processes.
    fs::path summaryCache;
    if (xdg.cacheHome.is_absolute()) {
        summaryCache = xdg.cacheHome / "Farvox" / "MCP" / "transcript-summaries";
    }
    return ParlivoMCPPaths{base / "Transcripts" / "v1", base / "MCP" / "v1",
                           std::move(summaryCache)};
}

ParlivoMCPPaths ParlivoMCPPaths::defaults() {
    return defaults(core::XdgPaths::fromEnvironment());
}

std::string_view toString(ParlivoMCPStorageError::Kind kind) {
    switch (kind) {
        case ParlivoMCPStorageError::Kind::invalidPrivatePath:
            return "invalidPrivatePath";
        case ParlivoMCPStorageError::Kind::invalidAccessState:
            return "invalidAccessState";
        case ParlivoMCPStorageError::Kind::invalidTranscriptRoot:
            return "invalidTranscriptRoot";
    }
    return "unknown";
}

ParlivoMCPStorageError::ParlivoMCPStorageError(Kind kind)
    : std::runtime_error(std::string(toString(kind))), kind_(kind) {}

PrivateFileStatus privateFileStatus(const fs::path& path) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) {
        throwPosix(errno, "lstat");
    }
    return PrivateFileStatus{status.st_mode, static_cast<std::int64_t>(status.st_size)};
}

namespace {

enum class LinkIs { invalidPath, posixError };

// The platform file routines report a FileError; the kit reports the errno as a POSIX error, and a
// symbolic link where one of its folders belongs as invalidPrivatePath.
template <typename Work>
auto translatingFileErrors(LinkIs link, Work&& work) {
    try {
        return work();
    } catch (const core::FileError& error) {
        if (link == LinkIs::invalidPath && error.kind() == core::FileError::Kind::symbolicLink) {
            throwInvalidPrivatePath();
        }
        throwPosix(error.errorCode(), "file");
    }
}

}  // namespace

void createPrivateDirectory(const fs::path& directory) {
    // The private-folder rule decides which link may stand in the folder's place; one it refuses
    // is invalidPrivatePath.
    translatingFileErrors(LinkIs::invalidPath, [&] { core::ensurePrivateDirectory(directory); });
    if (::chmod(directory.c_str(), kPrivateDirectoryMode) != 0) {
        throwPosix(errno, "chmod");
    }
}

void appendPrivateLine(std::string_view text, const fs::path& file, const fs::path& directory) {
    createPrivateDirectory(directory);
    // Opened for reading too, so the last byte of the file can be looked at.
    core::UniqueFd fd(translatingFileErrors(LinkIs::posixError, [&] {
        return core::openNoFollow(file, O_RDWR | O_APPEND | O_CREAT, kPrivateFileMode);
    }));
    struct stat status {};
    if (::fstat(fd.get(), &status) != 0 || !isRegularMode(status.st_mode)) {
        throwInvalidPrivatePath();
    }
    // Several processes append to one file at once. Each one holds the file's lock from the look
    // at its last byte until its line is out, so no other line can be half written at that
    // moment: a missing line feed is then a line that was really cut short, never one still
    // being written (which would give a blank line). Closing the file lets the lock go.
    int locked;
    do {
        locked = ::flock(fd.get(), LOCK_EX);
    } while (locked != 0 && errno == EINTR);
    const int lockError = locked == 0 ? 0 : errno;
    if (lockError != 0 && lockError != ENOLCK && lockError != EOPNOTSUPP && lockError != EINVAL) {
        throwPosix(lockError, "flock");
    }
    std::string line;
    line.reserve(text.size() + 2);
    // Where the file system has no locks, the look would race with the other writers, so the
    // line is appended as it is.
    if (lockError == 0 && ::fstat(fd.get(), &status) == 0 && status.st_size > 0) {
        char last = 0;
        ssize_t got;
        do {
            got = ::pread(fd.get(), &last, 1, status.st_size - 1);
        } while (got < 0 && errno == EINTR);
        if (got == 1 && last != '\n') {
            line.push_back('\n');
        }
    }
    line.append(text);
    line.push_back('\n');
    // One write as a rule: the whole line, with the line feed that ends a cut fragment.
    translatingFileErrors(LinkIs::posixError, [&] { core::writeAll(fd.get(), line); });
    if (::fchmod(fd.get(), kPrivateFileMode) != 0) {
        throwPosix(errno, "fchmod");
    }
}

void writePrivateFile(std::string_view bytes, const fs::path& file, const fs::path& directory) {
    createPrivateDirectory(directory);
    struct stat followed {};
    if (::stat(file.c_str(), &followed) == 0) {
        if (!isRegularMode(privateFileStatus(file).mode)) {
            throwInvalidPrivatePath();
        }
    } else if (core::isSymbolicLink(file)) {
        // A dangling link is replaced by the new file, never followed.
        if (::unlink(file.c_str()) != 0 && errno != ENOENT) {
            throwPosix(errno, "unlink");
        }
    }
    translatingFileErrors(LinkIs::invalidPath,
                          [&] { core::writeFileAtomically(file, bytes, kPrivateFileMode); });
    if (::chmod(file.c_str(), kPrivateFileMode) != 0) {
        throwPosix(errno, "chmod");
    }
    if (!isRegularMode(privateFileStatus(file).mode)) {
        throwInvalidPrivatePath();
    }
}

}  // namespace farvox::mcpkit
