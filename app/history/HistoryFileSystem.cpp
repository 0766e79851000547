/*
 * Does the disk work of the history storage, partly with direct POSIX calls and partly through the
 * core file helpers. Operations that change or read content turn a failing system call into a
 * FileError with its errno, while the yes/no and optional queries report it as false or no value.
 * The class keeps no state between calls. On top of it, visibleEntries filters the listing of
 * whichever file system it is given, and the Trash functions return closures that move an item
 * and, where asked, rewrite its recorded origin.
 */
#include "app/history/HistoryFileSystem.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>

#include "platform/core/Clock.h"
#include "platform/core/PrivateFiles.h"
#include "platform/core/Trash.h"
#include "platform/core/XdgPaths.h"

namespace farvox::history {

namespace fs = std::filesystem;
using core::FileError;

// False means that stat failed for whatever reason, including a parent folder that may not be
// searched, so it does not prove that the name is free.
bool HistoryFileSystem::exists(const fs::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

bool HistoryFileSystem::isDirectory(const fs::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool HistoryFileSystem::isPrivateFolder(const fs::path& path) {
    try {
        // The check is the opening itself: the returned descriptor closes at once, and a FileError
        // means no. Other exceptions pass through.
        core::openPrivateFolder(path);
        return true;
    } catch (const FileError&) {
        return false;
    }
}

bool HistoryFileSystem::isSymbolicLink(const fs::path& path) {
    return core::isSymbolicLink(path);
}

std::vector<std::string> HistoryFileSystem::listDirectory(const fs::path& directory) {
    const core::UniqueFd fd = core::openPrivateFolder(directory);
    return core::listFolderNames(fd.get(), directory);
}

std::string HistoryFileSystem::readFile(const fs::path& path) {
    return core::readFileBounded(path, std::numeric_limits<std::size_t>::max());
}

void HistoryFileSystem::readFileInChunks(const fs::path& path, std::size_t chunkSize,
                                         const std::function<void(std::string_view)>& consume) {
    core::UniqueFd fd(core::openNoFollow(path, O_RDONLY));
    // One buffer serves each read, so the view given to consume is valid only during that call. A
    // chunkSize of 0 makes read return 0, which ends the loop as an empty file would.
    std::string buffer(chunkSize, '\0');
    for (;;) {
        const ssize_t count = ::read(fd.get(), buffer.data(), buffer.size());
        if (count < 0) {
            // A signal came before any byte was read, so nothing is lost by trying again.
            if (errno == EINTR) {
                continue;
            }
            throw FileError::fromErrno(errno, path, "read");
        }
        if (count == 0) {
            return;
        }
        consume(std::string_view(buffer.data(), static_cast<std::size_t>(count)));
    }
}

std::optional<std::chrono::system_clock::time_point> HistoryFileSystem::modificationTime(
    const fs::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        return std::nullopt;
    }
    // The sum is in nanoseconds, and the cast drops what the clock's tick cannot hold: with
    // microsecond ticks, 5 s + 1999 ns becomes 5 s + 1 µs.
    return std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::seconds(info.st_mtim.tv_sec) +
            std::chrono::nanoseconds(info.st_mtim.tv_nsec)));
}

// Follows a symbolic link, unlike modificationTime, so for a link the two describe different
// items.
std::optional<std::int64_t> HistoryFileSystem::fileSize(const fs::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(info.st_size);
}

void HistoryFileSystem::createPrivateDirectory(const fs::path& directory) {
    core::ensurePrivateDirectory(directory);
}

void HistoryFileSystem::removeStaleTemporaries(const fs::path& folder) {
    core::removeStaleAtomicTemporaries(folder, core::SystemClock::shared().now());
}

void HistoryFileSystem::setMode(const fs::path& path, mode_t mode) {
    // chmod follows symbolic links and ignores the umask: the link's target gets exactly this
    // mode.
    if (::chmod(path.c_str(), mode) != 0) {
        throw FileError::fromErrno(errno, path, "chmod");
    }
}

void HistoryFileSystem::writeFileAtomically(const fs::path& path, std::string_view bytes,
                                            mode_t mode) {
    core::writeFileAtomically(path, bytes, mode);
}

void HistoryFileSystem::moveItem(const fs::path& from, const fs::path& to) {
    // link + unlink would not work for folders; renameat2 refuses to replace an existing item.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0) {
        // The error names the destination, even when it is the source that is missing.
        throw FileError::fromErrno(errno, to, "move");
    }
}

void HistoryFileSystem::replaceItem(const fs::path& from, const fs::path& to) {
    // Both paths must be on one file system, otherwise rename fails with EXDEV; nothing is copied
    // instead.
    if (::rename(from.c_str(), to.c_str()) != 0) {
        throw FileError::fromErrno(errno, to, "rename");
    }
}

void HistoryFileSystem::removeItem(const fs::path& path) {
    // A folder that still has contents fails here and throws, so a caller must empty it first.
    if (::remove(path.c_str()) != 0 && errno != ENOENT) {
        throw FileError::fromErrno(errno, path, "remove");
    }
}

HistoryFileSystem& HistoryFileSystem::real() {
    static HistoryFileSystem shared;
    return shared;
}

std::vector<std::string> visibleEntries(HistoryFileSystem& fileSystem, const fs::path& directory) {
    auto names = fileSystem.listDirectory(directory);
    // The order of the remaining names is kept. The test for an empty name must come first,
    // because front() on an empty string is undefined.
    std::erase_if(names,
                  [](const std::string& name) { return !name.empty() && name.front() == '.'; });
    return names;
}

TrashOperation freedesktopTrashOperation(
    fs::path trashFolder, std::function<std::chrono::system_clock::time_point()> now) {
    return [trashFolder = std::move(trashFolder), now = std::move(now)](
               const fs::path& item, const fs::path& recordedLocation) {
        core::FreedesktopTrash trash(trashFolder);
        // Read once, so that the move and a rewritten entry carry the same date.
        const auto deletionDate = now();
        const fs::path landed = trash.moveToTrash(item, deletionDate);
        if (recordedLocation != item) {
            // The entry keeps the trashed copy's content but names the file it was kept for, so
            // that restoring it puts the old day file back where it was. The item is in the
            // Trash already: a failure here only leaves the entry naming the copy's folder.
            const fs::path info =
                trash.folder() / "info" / (landed.filename().string() + ".trashinfo");
            // The entry is named after the place where the item landed: a copy that landed as
            // "day.txt" has its entry at info/day.txt.trashinfo.
            try {
                core::writeFileAtomically(
                    info,
                    core::FreedesktopTrash::trashInfo(fs::absolute(recordedLocation), deletionDate),
                    0600);
            } catch (const std::exception&) {
            }
        }
    };
}

TrashOperation userTrashOperation() {
    // The environment is read now, not at each use: the returned operation keeps this folder,
    // while its clock is read at each call.
    const auto paths = core::XdgPaths::fromEnvironment();
    return freedesktopTrashOperation(core::FreedesktopTrash::forUser(paths).folder(),
                                     [] { return std::chrono::system_clock::now(); });
}

}  // namespace farvox::history
