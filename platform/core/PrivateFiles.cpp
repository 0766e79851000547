/*
 * Opens, creates, lists, reads and writes a user's private files and folders on Linux, checking
 * ownership, mode, file type and symbolic links on the way. Failures are thrown as FileError,
 * which carries an errno and a path; stale-file cleanup instead gives 0 for a folder it cannot
 * open. Checks are mostly made on an open descriptor, held by UniqueFd, so that the object checked
 * is the object used. Whole-file writes go through a temporary file that is renamed over the
 * target, and a later cleanup recognises leftovers by the same naming scheme. Readers and the
 * append path share one open helper that does not follow a final link.
 */
#include "platform/core/PrivateFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

namespace farvox::core {

namespace {

// An errorCode of 0 leaves out the system text, for refusals decided by our own checks. With
// ENOENT and the path /a/b, "cannot open" becomes: cannot open "/a/b": No such file or directory.
std::string describe(std::string_view operation, const std::filesystem::path& path, int errorCode) {
    std::string message(operation);
    if (!path.empty()) {
        message += " \"" + path.string() + "\"";
    }
    if (errorCode != 0) {
        message += ": ";
        message += std::strerror(errorCode);
    }
    return message;
}

// A bare name such as "notes.txt" has an empty parent, and opening an empty path fails with
// ENOENT, so the current folder is spelled out as ".".
std::filesystem::path folderOf(const std::filesystem::path& path) {
    auto folder = path.parent_path();
    return folder.empty() ? std::filesystem::path(".") : folder;
}

// "a/b/" names the folder b: drop trailing separators so parent_path() walks upwards.
std::filesystem::path withoutTrailingSeparator(std::filesystem::path path) {
    // The has_relative_path() test ends the loop at "/", which has no file name and is its own
    // parent; without it the loop would not finish.
    while (!path.has_filename() && path.has_relative_path()) {
        path = path.parent_path();
    }
    return path;
}

// The temporary files of writeFileAtomically: "." + target name + ".tmp-" + 16 lower-case hex
// digits, or ".tmp-" + the digits alone for a target name longer than kLongTargetName.
constexpr std::string_view kTemporaryMarker = ".tmp-";
// One hex digit holds 4 bits, so 16 digits print the whole 64-bit value made in temporaryName.
constexpr std::size_t kTemporaryDigits = 16;
// At this limit the full form has 1 + 100 + 5 + 16 = 122 bytes. temporaryName and isTemporaryName
// must both use this limit, or leftovers would no longer be recognised.
constexpr std::size_t kLongTargetName = 100;

// A name for a temporary file that no other writer will pick: random bits, plus a counter in
// case the random source is unavailable.
std::string temporaryName(const std::string& targetName) {
    // Shared by the threads of the process; fetch_add hands each call its own number without a
    // lock.
    static std::atomic<std::uint64_t> counter{0};
    std::uint64_t bits = 0;
    // GRND_NONBLOCK makes the call fail rather than wait while the system's random pool is not
    // ready yet. A failure or a short result takes the fallback of process id and counter.
    if (getrandom(&bits, sizeof bits, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bits)) {
        bits = (static_cast<std::uint64_t>(getpid()) << 32) ^ counter.fetch_add(1);
    }
    bits ^= counter.fetch_add(1) * 0x9E3779B97F4A7C15ull;
    static constexpr char hex[] = "0123456789abcdef";
    std::string suffix(kTemporaryDigits, '0');
    // Fills the digits from the right, lowest four bits first, so that leading zeros stay: the
    // value 0x2a ends in "2a" after fourteen zeros.
    for (std::size_t i = kTemporaryDigits; i-- > 0;) {
        suffix[i] = hex[bits & 0xF];
        bits >>= 4;
    }
    // Keep the name well below NAME_MAX even for a long target name.
    if (targetName.size() > kLongTargetName) {
        return std::string(kTemporaryMarker) + suffix;
    }
    return "." + targetName + std::string(kTemporaryMarker) + suffix;
}

// Whether temporaryName() can give `name`, for `targetName` when that is not empty.
bool isTemporaryName(std::string_view name, std::string_view targetName) {
    // The marker and digits take 5 + 16 = 21 bytes. The length test below keeps the substr()
    // offsets from wrapping below zero.
    const std::size_t suffixSize = kTemporaryMarker.size() + kTemporaryDigits;
    if (name.size() < suffixSize) {
        return false;
    }
    const std::string_view digits = name.substr(name.size() - kTemporaryDigits);
    const bool lowerHex = std::all_of(digits.begin(), digits.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
    });
    if (!lowerHex ||
        name.substr(name.size() - suffixSize, kTemporaryMarker.size()) != kTemporaryMarker) {
        return false;
    }
    const std::string_view prefix = name.substr(0, name.size() - suffixSize);
    // Nothing before the marker means the short form, which does not carry its target's name. A
    // long targetName therefore matches the leftovers of other long names in the folder too.
    if (prefix.empty()) {
        return targetName.empty() || targetName.size() > kLongTargetName;
    }
    // For ".notes.tmp-" plus 16 digits the prefix is ".notes" and the target "notes". The size
    // test rejects names that temporaryName would have given the short form.
    const std::string_view target = prefix.substr(1);
    return prefix.front() == '.' && !target.empty() && target.size() <= kLongTargetName &&
           (targetName.empty() || target == targetName);
}

// Returns -1 with errno set by openat, so a caller must save errno before making another call.
// O_DIRECTORY makes the open fail on anything that is not a folder.
int openFolderAt(int parentFd, const std::filesystem::path& name, int extraFlags) {
    while (true) {
        const int fd =
            ::openat(parentFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | extraFlags);
        if (fd >= 0 || errno != EINTR) {
            return fd;
        }
    }
}

// Gives the refusals of a linked folder one kind and one errno, ELOOP, so that callers can tell
// them from a missing folder or a plain permission error.
[[noreturn]] void refuseLinkedFolder(const std::filesystem::path& folder, std::string_view why) {
    throw FileError(FileError::Kind::symbolicLink, ELOOP, folder, describe(why, folder, 0));
}

// Opens a folder we have just created or are about to keep private under the private-folder
// rule, checks that it is owned by us and sets its mode to exactly 0700.
void makeFolderPrivate(const std::filesystem::path& folder) {
    // The folder is opened once, and the owner check and the mode change both work on that
    // descriptor; going back to the path could reach a different folder.
    const UniqueFd owned = openPrivateFolder(folder);
    const int fd = owned.get();
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        throw FileError::fromErrno(errno, folder, "cannot stat the folder");
    }
    if (info.st_uid != ::geteuid()) {
        throw FileError(FileError::Kind::permission, EPERM, folder,
                        describe("the folder belongs to another user", folder, 0));
    }
    // The mask 07777 also covers the set-id and sticky bits, so 02700 is reset to 0700 as well. A
    // folder that already has the exact mode is not touched.
    if ((info.st_mode & 07777) != 0700 && ::fchmod(fd, 0700) != 0) {
        throw FileError::fromErrno(errno, folder, "cannot make the folder private");
    }
}

}  // namespace

FileError::FileError(Kind kind, int errorCode, std::filesystem::path path,
                     const std::string& message)
    : std::runtime_error(message), kind_(kind), errorCode_(errorCode), path_(std::move(path)) {}

FileError FileError::fromErrno(int errorCode, const std::filesystem::path& path,
                               std::string_view operation) {
    return FileError(fileErrorKindFor(errorCode), errorCode, path,
                     describe(operation, path, errorCode));
}

// ENXIO is what opening a FIFO for writing without blocking gives when it has no reader. ENOTDIR
// falls to io here, which is why callers that mean "not a folder" build that error themselves.
FileError::Kind fileErrorKindFor(int errorCode) {
    switch (errorCode) {
        case ENOENT:
            return FileError::Kind::notFound;
        case ELOOP:
            return FileError::Kind::symbolicLink;
        case EISDIR:
        case ENXIO:
            return FileError::Kind::notRegularFile;
        case EACCES:
        case EPERM:
        case EROFS:
            return FileError::Kind::permission;
        default:
            return FileError::Kind::io;
    }
}

std::string_view toString(FileError::Kind kind) {
    switch (kind) {
        case FileError::Kind::notFound:
            return "not_found";
        case FileError::Kind::symbolicLink:
            return "symbolic_link";
        case FileError::Kind::notRegularFile:
            return "not_regular_file";
        case FileError::Kind::tooLarge:
            return "too_large";
        case FileError::Kind::permission:
            return "permission";
        case FileError::Kind::io:
            return "io";
    }
    // Reached only by a value outside the enumerators, for instance one made by a cast.
    return "io";
}

// release() empties the source before reset() closes what this object held, so exactly one object
// owns the descriptor afterwards.
UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
        reset(other.release());
    }
    return *this;
}

// The caller becomes responsible for closing the returned descriptor; the destructor then finds -1
// and does nothing.
int UniqueFd::release() noexcept {
    return std::exchange(fd_, -1);
}

// Takes ownership of fd. It must not be the descriptor already held, since that one would be
// closed while its number stays recorded here.
void UniqueFd::reset(int fd) noexcept {
    const int old = std::exchange(fd_, fd);
    if (old >= 0) {
        // Linux releases the descriptor even when close() reports EINTR: never retry.
        ::close(old);
    }
}

UniqueFd openPrivateFolderAt(int parentFd, const std::filesystem::path& name) {
    // A real folder is returned at once. The owner and write-bit checks further down apply to
    // links; makeFolderPrivate adds its own owner check for real folders.
    UniqueFd fd(openFolderAt(parentFd, name, O_NOFOLLOW));
    if (fd) {
        return fd;
    }
    // Saved because fstatat may overwrite errno. The open error alone does not settle the case:
    // with O_DIRECTORY and O_NOFOLLOW, Linux can report a link as ENOTDIR, just like a plain file,
    // so the entry itself is examined.
    const int error = errno;
    struct stat entry {};
    if (::fstatat(parentFd, name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISLNK(entry.st_mode)) {
        if (error == ENOTDIR) {
            throw FileError(FileError::Kind::notRegularFile, ENOTDIR, name,
                            describe("not a folder", name, 0));
        }
        throw FileError::fromErrno(error, name, "cannot open the folder");
    }
    // A link: judged by the folder it leads to, as opened, so that nothing can be swapped in
    // between the check and the use.
    fd.reset(openFolderAt(parentFd, name, 0));
    if (!fd) {
        const int followError = errno;
        // In turn: a link to nothing, a link to something that is not a folder, and a loop of
        // links. They are reported as a refused link rather than as notFound, so a caller does not
        // take the name for free.
        if (followError == ENOENT || followError == ENOTDIR || followError == ELOOP) {
            refuseLinkedFolder(name, "refusing the symbolic link that leads to no folder");
        }
        throw FileError::fromErrno(followError, name, "cannot open the folder");
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) {
        throw FileError::fromErrno(errno, name, "cannot stat the folder");
    }
    if (info.st_uid != ::geteuid()) {
        refuseLinkedFolder(name, "refusing the symbolic link to a folder of another user");
    }
    // Reading by others is accepted for a link's target, writing is not: 0755 passes, 0775 and
    // 0757 are refused.
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        refuseLinkedFolder(name, "refusing the symbolic link to a folder that others may write");
    }
    return fd;
}

UniqueFd openPrivateFolder(const std::filesystem::path& folder) {
    return openPrivateFolderAt(AT_FDCWD, folder);
}

UniqueFd openOwnFolderInSharedPlace(const std::filesystem::path& folder, bool create) {
    bool created = false;
    if (create) {
        // EEXIST says nothing about what is there or whose it is; the checks below decide that.
        // Only a folder made by this call may have its mode changed later.
        if (::mkdir(folder.c_str(), 0700) == 0) {
            created = true;
        } else if (errno != EEXIST) {
            throw FileError::fromErrno(errno, folder, "cannot create the folder");
        }
    }
    // A path descriptor first: a folder the umask left without the owner's read bit still opens.
    UniqueFd place(openFolderAt(AT_FDCWD, folder, O_PATH | O_NOFOLLOW));
    if (!place) {
        // Kept before lstat overwrites it. lstat only serves to choose the message here; the open
        // has already failed whatever it finds.
        const int error = errno;
        struct stat entry {};
        if (::lstat(folder.c_str(), &entry) == 0 && S_ISLNK(entry.st_mode)) {
            refuseLinkedFolder(folder, "refusing the symbolic link in place of the folder");
        }
        if (error == ENOTDIR) {
            throw FileError(FileError::Kind::notRegularFile, ENOTDIR, folder,
                            describe("not a folder", folder, 0));
        }
        throw FileError::fromErrno(error, folder, "cannot open the folder");
    }
    struct stat info {};
    if (::fstat(place.get(), &info) != 0) {
        throw FileError::fromErrno(errno, folder, "cannot stat the folder");
    }
    if (info.st_uid != ::geteuid()) {
        throw FileError(FileError::Kind::permission, EPERM, folder,
                        describe("the folder belongs to another user", folder, 0));
    }
    // fchmod does not accept an O_PATH descriptor, so the mode is changed through its entry under
    // /proc/self/fd.
    const std::string held = "/proc/self/fd/" + std::to_string(place.get());
    // One we have just made may lack bits the umask took: set through the descriptor's own path,
    // which leads to the folder checked above whatever is put at `folder` meanwhile.
    if (created && (info.st_mode & 07777) != 0700 && ::chmod(held.c_str(), 0700) == 0) {
        // Brings the copy in line with the change and keeps the file-type bits: 040500 becomes
        // 040700. If chmod failed, the old mode is what gets judged below.
        info.st_mode = (info.st_mode & ~07777) | 0700;
    }
    // Stricter than the rule for linked folders: any group or other bit refuses, so an existing
    // 0755 folder is rejected and not tightened.
    if ((info.st_mode & 077) != 0) {
        throw FileError(FileError::Kind::permission, EPERM, folder,
                        describe("others may enter the folder", folder, 0));
    }
    // An O_PATH descriptor cannot be used to list a folder. Opening "." relative to it gives a
    // readable descriptor for the very folder that was checked.
    UniqueFd fd(openFolderAt(place.get(), ".", 0));
    if (!fd) {
        throw FileError::fromErrno(errno, folder, "cannot open the folder");
    }
    return fd;
}

std::vector<std::string> listFolderNames(int folderFd, const std::filesystem::path& path) {
    // closedir will close the descriptor it was given, hence the duplicate. A duplicate shares its
    // read position with folderFd, so the stream must be rewound first, and listing moves the
    // position of folderFd too.
    UniqueFd copy(::fcntl(folderFd, F_DUPFD_CLOEXEC, 0));
    if (!copy) {
        throw FileError::fromErrno(errno, path, "list");
    }
    DIR* stream = ::fdopendir(copy.get());
    if (stream == nullptr) {
        throw FileError::fromErrno(errno, path, "list");
    }
    // From here the stream owns the descriptor; keeping it in copy as well would close it twice.
    // Before this point copy still closes it on failure.
    copy.release();
    const std::unique_ptr<DIR, int (*)(DIR*)> owned(stream, ::closedir);
    ::rewinddir(stream);
    std::vector<std::string> names;
    for (;;) {
        // readdir returns null both at the end and on an error, and leaves errno alone at the end,
        // so it has to be cleared before each call.
        errno = 0;
        const dirent* entry = ::readdir(stream);
        if (entry == nullptr) {
            if (errno != 0) {
                throw FileError::fromErrno(errno, path, "list");
            }
            break;
        }
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") {
            names.emplace_back(name);
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::size_t removeStaleAtomicTemporaries(const std::filesystem::path& folder, WallTime now,
                                         std::string_view targetName) {
    UniqueFd fd;
    try {
        fd = openPrivateFolder(folder);
    } catch (const FileError&) {
        return 0;
    }
    DIR* stream = ::fdopendir(fd.get());
    if (stream == nullptr) {
        return 0;
    }
    fd.release();
    const std::unique_ptr<DIR, int (*)(DIR*)> owned(stream, ::closedir);
    // Names are collected first and removed afterwards, so that deletions do not change the folder
    // while it is being read.
    std::vector<std::string> candidates;
    while (const dirent* entry = ::readdir(stream)) {
        if (isTemporaryName(entry->d_name, targetName)) {
            candidates.emplace_back(entry->d_name);
        }
    }
    // Borrowed from the stream, which closes it when owned goes out of scope; it must not be
    // closed here.
    const int dir = ::dirfd(stream);
    std::size_t removed = 0;
    for (const std::string& name : candidates) {
        struct stat info {};
        if (::fstatat(dir, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(info.st_mode)) {
            continue;
        }
        const WallTime modified{std::chrono::duration_cast<WallTime::duration>(
            std::chrono::seconds(info.st_mtim.tv_sec) +
            std::chrono::nanoseconds(info.st_mtim.tv_nsec))};
        // A file unchanged for exactly 60 seconds is removed, one for 59 seconds stays. A
        // modification time in the future gives a negative age and stays too. A failed unlink is
        // simply not counted.
        if (now - modified >= kStaleAtomicTemporaryAge && ::unlinkat(dir, name.c_str(), 0) == 0) {
            ++removed;
        }
    }
    return removed;
}

void ensurePrivateDirectory(const std::filesystem::path& directory) {
    if (directory.empty()) {
        throw FileError(FileError::Kind::notFound, ENOENT, directory, "empty folder path");
    }
    // This matters for lstat below as well: a path ending in a slash is resolved through a final
    // link, so the link itself would not be seen.
    const auto target = withoutTrailingSeparator(directory);

    // Walk up to the first existing folder, remembering what has to be created.
    std::vector<std::filesystem::path> missing;
    auto current = target;
    while (true) {
        struct stat info {};
        if (::lstat(current.c_str(), &info) == 0) {
            if (S_ISLNK(info.st_mode)) {
                // The folder itself may be a link, which the private-folder rule judges below.
                // An existing parent may be a link (a moved home folder); mkdir below reports
                // it if it does not lead to a folder.
            } else if (!S_ISDIR(info.st_mode)) {
                throw FileError(FileError::Kind::notRegularFile, ENOTDIR, current,
                                describe("not a folder", current, 0));
            }
            break;
        }
        if (errno != ENOENT) {
            throw FileError::fromErrno(errno, current, "cannot stat");
        }
        // Collected from the deepest folder upwards. If only /home/u exists, /home/u/app/logs
        // gives logs, then app.
        missing.push_back(current);
        auto parent = current.parent_path();
        // A relative path such as "a/b" ends here once "a" is recorded, because its parent is
        // empty; "a" is then created in the current folder.
        if (parent.empty() || parent == current) {
            break;
        }
        current = parent;
    }

    // Runs in reverse, since a parent must exist and be checked before its child is made.
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        if (::mkdir(it->c_str(), 0700) != 0 && errno != EEXIST) {
            throw FileError::fromErrno(errno, *it, "cannot create the folder");
        }
        // Created by us or, after EEXIST, by a concurrent writer: either way it must be a
        // real folder of ours with mode 0700.
        makeFolderPrivate(*it);
    }
    // When something was missing, the target was the first entry recorded and so the last one
    // handled in the loop. An existing target has not been checked yet.
    if (missing.empty()) {
        makeFolderPrivate(target);
    }
}

void writeFileAtomically(const std::filesystem::path& path, std::string_view bytes, mode_t mode) {
    if (!path.has_filename()) {
        throw FileError(FileError::Kind::notRegularFile, EISDIR, path,
                        describe("not a file name", path, 0));
    }
    const auto folder = folderOf(path);
    const std::string name = path.filename().string();

    // Later steps name files relative to this descriptor, so the temporary file and the rename
    // stay in one folder even if the path is changed to lead elsewhere meanwhile.
    UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir) {
        throw FileError::fromErrno(errno, folder, "cannot open the folder");
    }

    struct stat existing {};
    // The entry itself is examined because renameat would replace a link, not write to the file it
    // leads to. ENOENT is fine: the target is then a new file.
    if (::fstatat(dir.get(), name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISLNK(existing.st_mode)) {
            throw FileError(FileError::Kind::symbolicLink, ELOOP, path,
                            describe("refusing to replace the symbolic link", path, 0));
        }
        if (!S_ISREG(existing.st_mode)) {
            throw FileError(FileError::Kind::notRegularFile,
                            S_ISDIR(existing.st_mode) ? EISDIR : EINVAL, path,
                            describe("not a regular file", path, 0));
        }
    } else if (errno != ENOENT) {
        throw FileError::fromErrno(errno, path, "cannot stat");
    }

    std::string tempName;
    UniqueFd file;
    // Another round happens only after EEXIST, when the chosen name was taken; any other error
    // throws at once.
    for (int attempt = 0; attempt < 64 && !file; ++attempt) {
        tempName = temporaryName(name);
        // O_EXCL guarantees a file newly made by this call. It starts as 0600, so a wider mode is
        // not in force while the content is incomplete.
        file.reset(::openat(dir.get(), tempName.c_str(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!file && errno != EEXIST) {
            throw FileError::fromErrno(errno, folder / tempName, "cannot create");
        }
    }
    if (!file) {
        throw FileError(FileError::Kind::io, EEXIST, path,
                        describe("no free temporary name beside", path, 0));
    }

    // The error number is passed by value because close and unlink may change errno. After file
    // has been released, the reset does nothing.
    auto fail = [&](int error, std::string_view operation) {
        file.reset();
        ::unlinkat(dir.get(), tempName.c_str(), 0);
        return FileError::fromErrno(error, path, operation);
    };
    try {
        writeAll(file.get(), bytes);
    } catch (const FileError& error) {
        // writeAll knows only a descriptor and throws with an empty path; the error is rebuilt
        // here to name the target.
        throw fail(error.errorCode(), "cannot write");
    }
    // Sets the exact mode regardless of the umask, and before the rename, so the target does not
    // appear with a temporary mode.
    if (::fchmod(file.get(), mode) != 0) {
        throw fail(errno, "cannot set the mode of");
    }
    // The content must reach the disk before the rename; otherwise a crash could leave the
    // target's name on a file with missing data.
    if (::fsync(file.get()) != 0) {
        throw fail(errno, "cannot flush");
    }
    // Released before the result is known, so that the destructor does not close the same number
    // again, which may by then belong to another file.
    if (::close(file.release()) != 0) {
        throw fail(errno, "cannot close");
    }
    if (::renameat(dir.get(), tempName.c_str(), dir.get(), name.c_str()) != 0) {
        throw fail(errno, "cannot replace");
    }
    // Make the rename itself durable. Some filesystems cannot flush a folder (EINVAL).
    if (::fsync(dir.get()) != 0 && errno != EINVAL) {
        throw FileError::fromErrno(errno, folder, "cannot flush the folder");
    }
}

namespace {

// open(2) without following a final symbolic link, retried on EINTR: the descriptor, or -errno.
int openNoFollowOrError(const std::filesystem::path& path, int flags, mode_t mode) {
    // Putting the error in the return value lets a caller react to one errno, such as ENOENT,
    // without throwing and catching.
    while (true) {
        const int fd = ::open(path.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd >= 0 || errno != EINTR) {
            return fd >= 0 ? fd : -errno;
        }
    }
}

[[noreturn]] void throwOpenError(int errorCode, const std::filesystem::path& path) {
    // Handled apart to leave out the system text for ELOOP, which speaks of too many levels of
    // links.
    if (errorCode == ELOOP) {
        throw FileError(FileError::Kind::symbolicLink, ELOOP, path,
                        describe("refusing the symbolic link", path, 0));
    }
    throw FileError::fromErrno(errorCode, path, "cannot open");
}

// O_NONBLOCK: opening a FIFO must not hang; readOpenedFileBounded refuses it anyway.
constexpr int kReadFlags = O_RDONLY | O_NONBLOCK;

// Takes the descriptor by value, so it is closed on return and on each throw.
std::string readOpenedFileBounded(UniqueFd fd, const std::filesystem::path& path,
                                  std::size_t maxBytes) {
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) {
        throw FileError::fromErrno(errno, path, "cannot stat");
    }
    if (!S_ISREG(info.st_mode)) {
        throw FileError(FileError::Kind::notRegularFile, S_ISDIR(info.st_mode) ? EISDIR : EINVAL,
                        path, describe("not a regular file", path, 0));
    }
    auto tooLarge = [&] {
        return FileError(
            FileError::Kind::tooLarge, EFBIG, path,
            describe("file larger than " + std::to_string(maxBytes) + " bytes", path, 0));
    };
    // Refuses a file already too large without reading it, and keeps the reserve below within
    // maxBytes. The loop still checks, since the size can change after this.
    if (static_cast<std::uintmax_t>(info.st_size) > maxBytes) {
        throw tooLarge();
    }

    std::string content;
    content.reserve(static_cast<std::size_t>(info.st_size));
    std::array<char, 64 * 1024> buffer{};
    while (true) {
        // Ask for one byte more than allowed so that a file growing meanwhile is noticed.
        const std::size_t left = maxBytes - content.size();
        // Adding 1 to SIZE_MAX would wrap to 0, and a read of 0 bytes would look like the end of
        // the file.
        const std::size_t room = left == SIZE_MAX ? left : left + 1;
        const ssize_t n = ::read(fd.get(), buffer.data(), std::min(buffer.size(), room));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw FileError::fromErrno(errno, path, "cannot read");
        }
        if (n == 0) {
            break;
        }
        if (static_cast<std::size_t>(n) > left) {
            throw tooLarge();
        }
        content.append(buffer.data(), static_cast<std::size_t>(n));
    }
    return content;
}

}  // namespace

std::string readFileBounded(const std::filesystem::path& path, std::size_t maxBytes) {
    return readOpenedFileBounded(UniqueFd(openNoFollow(path, kReadFlags)), path, maxBytes);
}

std::optional<std::string> readFileBoundedIfExists(const std::filesystem::path& path,
                                                   std::size_t maxBytes) {
    // A missing file is an ordinary answer here (most stores are absent on a first start), so it
    // is told apart before any exception is made.
    const int fd = openNoFollowOrError(path, kReadFlags, 0);
    if (fd == -ENOENT) {
        return std::nullopt;
    }
    if (fd < 0) {
        throwOpenError(-fd, path);
    }
    return readOpenedFileBounded(UniqueFd(fd), path, maxBytes);
}

// Returns a plain descriptor that the caller must close; callers here hand it straight to a
// UniqueFd. The mode matters only when flags create a file, and the umask then applies to it.
int openNoFollow(const std::filesystem::path& path, int flags, mode_t mode) {
    const int fd = openNoFollowOrError(path, flags, mode);
    if (fd < 0) {
        throwOpenError(-fd, path);
    }
    return fd;
}

// Drops what was accepted and tries again with the rest: if write takes 4 of 10 bytes, the next
// call offers the other 6. An error can therefore come after part of the data is written.
void writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                // Waits without a time limit. A broken descriptor also ends the wait, and the next
                // write then reports the actual error.
                pollfd waiter{fd, POLLOUT, 0};
                if (::poll(&waiter, 1, -1) < 0 && errno != EINTR) {
                    throw FileError::fromErrno(errno, {}, "cannot wait to write");
                }
                continue;
            }
            throw FileError::fromErrno(errno, {}, "cannot write");
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

// Alternates between creating the file and opening an existing one until either succeeds. O_APPEND
// places each write at the current end of the file.
void appendToFile(const std::filesystem::path& path, std::string_view bytes, mode_t mode) {
    // Try to create the file first so that a new file gets exactly `mode`, not mode & ~umask.
    // O_NONBLOCK keeps a FIFO without reader from hanging the open (ENXIO); it is refused below.
    const int baseFlags = O_WRONLY | O_APPEND | O_NONBLOCK;
    UniqueFd fd;
    for (int attempt = 0; attempt < 8 && !fd; ++attempt) {
        try {
            fd.reset(openNoFollow(path, baseFlags | O_CREAT | O_EXCL, 0600));
            if (::fchmod(fd.get(), mode) != 0) {
                throw FileError::fromErrno(errno, path, "cannot set the mode of");
            }
        } catch (const FileError& error) {
            // EEXIST also comes back when a link has this name. The second open then refuses it as
            // a symbolic link, and that error is passed on.
            if (error.errorCode() != EEXIST) {
                throw;
            }
            try {
                // Opened without O_CREAT, and the mode is not applied: an existing file keeps the
                // one it has.
                fd.reset(openNoFollow(path, baseFlags));
            } catch (const FileError& again) {
                // Removed between the two opens: create it on the next round.
                if (again.kind() != FileError::Kind::notFound) {
                    throw;
                }
            }
        }
    }
    // Reached when the file appeared and vanished again in all eight rounds.
    if (!fd) {
        throw FileError(FileError::Kind::io, EAGAIN, path, describe("cannot open", path, 0));
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) {
        throw FileError::fromErrno(errno, path, "cannot stat");
    }
    // Checked before the first byte is written: a FIFO that does have a reader, or a device, opens
    // without an error.
    if (!S_ISREG(info.st_mode)) {
        throw FileError(FileError::Kind::notRegularFile, EINVAL, path,
                        describe("not a regular file", path, 0));
    }
    try {
        writeAll(fd.get(), bytes);
    } catch (const FileError& error) {
        // Keeps the errno from writeAll but adds the path, which writeAll does not know.
        throw FileError::fromErrno(error.errorCode(), path, "cannot append to");
    }
}

// Any lstat failure gives false, so false does not prove that the path exists or could be
// examined.
bool isSymbolicLink(const std::filesystem::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

}  // namespace farvox::core
