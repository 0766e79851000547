#pragma once

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/Clock.h"

namespace farvox::core {

// A failed file operation: what went wrong, the errno behind it and the path it concerned.
class FileError : public std::runtime_error {
  public:
    enum class Kind { notFound, symbolicLink, notRegularFile, tooLarge, permission, io };

    FileError(Kind kind, int errorCode, std::filesystem::path path, const std::string& message);

    // Builds the error for a failed system call from its errno.
    static FileError fromErrno(int errorCode, const std::filesystem::path& path,
                               std::string_view operation);

    Kind kind() const noexcept { return kind_; }
    int errorCode() const noexcept { return errorCode_; }
    const std::filesystem::path& path() const noexcept { return path_; }

  private:
    Kind kind_;
    int errorCode_;
    std::filesystem::path path_;
};

// "not_found", "symbolic_link", ... for logs.
std::string_view toString(FileError::Kind kind);

// The kind an errno stands for (ENOENT → notFound, ELOOP → symbolicLink, EACCES → permission...).
FileError::Kind fileErrorKindFor(int errorCode);

// Owns one file descriptor and closes it when destroyed.
class UniqueFd {
  public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) noexcept : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { reset(); }

    int get() const noexcept { return fd_; }
    bool valid() const noexcept { return fd_ >= 0; }
    explicit operator bool() const noexcept { return valid(); }
    int release() noexcept;
    void reset(int fd = -1) noexcept;

  private:
    int fd_ = -1;
};

// The private-folder rule, the one rule for every folder that holds our private files (a data
// root such as the transcript archive, an application folder in it, the folder of a store): such
// a folder may be a symbolic link, as when the user moved the archive to another disk, as long as
// the link leads to a folder that belongs to the user and that neither group nor others may
// write. Any other link in a folder's place is refused. A file that we read or write is never
// reached through a symbolic link: readFileBounded, openNoFollow, appendToFile and
// writeFileAtomically refuse one.
//
// Opens the folder `name` of the open folder `parentFd` (AT_FDCWD: `name` is a path) under that
// rule. Throws FileError: notFound when nothing is there, symbolicLink (ELOOP) for a link the rule
// refuses (one that leads nowhere included), notRegularFile (ENOTDIR) for anything but a folder,
// permission or io.
UniqueFd openPrivateFolderAt(int parentFd, const std::filesystem::path& name);
UniqueFd openPrivateFolder(const std::filesystem::path& folder);

// A folder of the user's own in a place where other users may make names too (the temporary
// folder): made 0700 when missing (with `create`), opened without following a link, and taken only
// when it is a real folder of the user's that nobody else may enter. No link counts: another user
// may have made it, to a folder of the user's that is no place for our files. Throws FileError:
// notFound (without `create`), symbolicLink, notRegularFile, or permission (another user's
// folder, or one others may enter), leaving it as it is.
UniqueFd openOwnFolderInSharedPlace(const std::filesystem::path& folder, bool create = true);

// The names in the folder open at `folderFd` (without "." and ".."), sorted by byte order. The
// folder is read from its start through a copy of the descriptor, so `folderFd` stays open.
// Throws FileError ("list", naming `path`) when the folder cannot be read.
std::vector<std::string> listFolderNames(int folderFd, const std::filesystem::path& path);

// Creates the folder and its missing parents with mode 0700 (whatever the umask) and tightens an
// existing folder of ours to 0700 (through a link the private-folder rule accepts, the folder it
// leads to). A link the rule refuses, in the folder's place or in place of a folder it creates, is
// refused; so is a real folder of another user. Existing parents are left as they are.
void ensurePrivateDirectory(const std::filesystem::path& directory);

// Replaces the whole file: the bytes go to a new file in the same folder, which gets `mode`,
// is flushed to disk and then renamed over the target; the folder is flushed after the rename.
// On failure the old file stays as it was and no temporary file is left behind. Refuses a
// target that is a symbolic link or anything other than a regular file.
void writeFileAtomically(const std::filesystem::path& path, std::string_view bytes,
                         mode_t mode = 0600);

// How long a temporary file of writeFileAtomically may stay unchanged before it counts as left
// behind by a writer that died: a write in progress, in this process or another one of ours,
// changes its file far more often than that.
inline constexpr Duration kStaleAtomicTemporaryAge = std::chrono::minutes(1);

// Removes what writeFileAtomically leaves behind when its process dies mid-write: the regular
// files in `folder` named as its temporary files are named (those of the file `targetName` only,
// when one is given) whose last modification lies kStaleAtomicTemporaryAge or more before `now`.
// Younger ones may belong to a write in progress and stay. The folder is opened under the
// private-folder rule; no symbolic link is followed or removed, and no other file is touched.
// Best effort: returns how many files were removed; a folder that is missing or refused gives 0,
// and nothing throws FileError.
std::size_t removeStaleAtomicTemporaries(const std::filesystem::path& folder, WallTime now,
                                         std::string_view targetName = {});

// Reads a regular file of at most maxBytes without following a symbolic link.
// Throws FileError: notFound, symbolicLink, notRegularFile, tooLarge, permission or io.
std::string readFileBounded(const std::filesystem::path& path, std::size_t maxBytes);

// As readFileBounded, but a missing file gives nullopt; every other failure still throws.
std::optional<std::string> readFileBoundedIfExists(const std::filesystem::path& path,
                                                   std::size_t maxBytes);

// open(2) with O_NOFOLLOW and O_CLOEXEC added; returns the descriptor or throws FileError
// (a symbolic link as the last component gives Kind::symbolicLink).
int openNoFollow(const std::filesystem::path& path, int flags, mode_t mode = 0600);

// Writes every byte, retrying after EINTR and short writes (and waiting on a non-blocking
// descriptor that is full). Throws FileError (Kind::io for a full disk, a closed pipe...).
void writeAll(int fd, std::string_view bytes);

// Appends the bytes to the file, creating it with exactly `mode` when missing. Never follows a
// symbolic link and refuses anything other than a regular file.
void appendToFile(const std::filesystem::path& path, std::string_view bytes, mode_t mode = 0600);

// True when the path itself is a symbolic link (lstat); false when it is anything else or missing.
bool isSymbolicLink(const std::filesystem::path& path);

}  // namespace farvox::core
