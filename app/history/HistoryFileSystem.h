#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace farvox::history {

// The file operations of the transcript archive and the recording store, behind one seam so
// that tests can make a chosen step fail. The real one (HistoryFileSystem::real()) works on the
// disk; every failure throws core::FileError (or std::filesystem::filesystem_error).
class HistoryFileSystem {
  public:
    virtual ~HistoryFileSystem() = default;

    // Follows symbolic links: a dangling link does not exist.
    virtual bool exists(const std::filesystem::path& path);
    // Follows symbolic links: a link to a folder is a folder.
    virtual bool isDirectory(const std::filesystem::path& path);
    // A folder, or a symbolic link that the private-folder rule accepts (core::openPrivateFolder):
    // one to a folder of the user's that neither group nor others may write.
    virtual bool isPrivateFolder(const std::filesystem::path& path);
    // The path itself is a symbolic link (lstat); a failed test counts as no link.
    virtual bool isSymbolicLink(const std::filesystem::path& path);
    // The names in the folder (without "." and ".."), sorted by byte order. The folder is opened
    // under the private-folder rule: a link it refuses fails the listing.
    virtual std::vector<std::string> listDirectory(const std::filesystem::path& directory);
    // The whole file, without a size limit; never follows a symbolic link as the last component.
    virtual std::string readFile(const std::filesystem::path& path);
    // Hands the file's bytes to `consume` in pieces of at most `chunkSize` bytes; does not follow a
    // symbolic link as the last component.
    virtual void readFileInChunks(const std::filesystem::path& path, std::size_t chunkSize,
                                  const std::function<void(std::string_view)>& consume);
    // The last modification of the item itself (a symbolic link is not followed); none when it
    // cannot be read.
    virtual std::optional<std::chrono::system_clock::time_point> modificationTime(
        const std::filesystem::path& path);
    // Size in bytes; none when the size cannot be read.
    virtual std::optional<std::int64_t> fileSize(const std::filesystem::path& path);
    // Creates the folder and its missing parents with mode 0700 and tightens an existing one, under
    // the private-folder rule (core::ensurePrivateDirectory).
    virtual void createPrivateDirectory(const std::filesystem::path& directory);
    // Removes the temporary files that an atomic write killed mid-way left in the folder, once
    // they are old enough not to belong to a write in progress (core::removeStaleAtomicTemporaries,
    // by the system clock). Best effort: never throws.
    virtual void removeStaleTemporaries(const std::filesystem::path& folder);
    virtual void setMode(const std::filesystem::path& path, mode_t mode);
    // Temporary file in the same folder, then rename over the target.
    virtual void writeFileAtomically(const std::filesystem::path& path, std::string_view bytes,
                                     mode_t mode);
    // Fails when something already exists at `to`.
    virtual void moveItem(const std::filesystem::path& from, const std::filesystem::path& to);
    // Replaces `to` when it exists.
    virtual void replaceItem(const std::filesystem::path& from, const std::filesystem::path& to);
    // Removes a file or an empty folder; a missing item is no error.
    virtual void removeItem(const std::filesystem::path& path);

    // The shared real file system.
    static HistoryFileSystem& real();
};

// The names in the folder that do not start with "." (listDirectory without hidden entries).
std::vector<std::string> visibleEntries(HistoryFileSystem& fileSystem,
                                        const std::filesystem::path& directory);

// Moves one file or folder to the user's Trash; throws on failure. `recordedLocation` is the
// place the Trash entry names as the item's origin: the item itself, except when the store trashes
// a kept copy of a file that it has just replaced (then the file's own location).
using TrashOperation = std::function<void(const std::filesystem::path& item,
                                          const std::filesystem::path& recordedLocation)>;

// The freedesktop Trash of the user's data folder ($XDG_DATA_HOME/Trash).
TrashOperation userTrashOperation();

// The freedesktop Trash in `trashFolder`, stamped with the time that `now` gives.
TrashOperation freedesktopTrashOperation(
    std::filesystem::path trashFolder, std::function<std::chrono::system_clock::time_point()> now);

}  // namespace farvox::history
