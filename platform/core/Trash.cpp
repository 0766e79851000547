/*
 * Moves an item into a trash folder so that its info record is complete before the item itself
 * arrives. For each candidate name, moveToTrash first claims the name by creating the info file,
 * then checks the files folder, writes and syncs the record, and renames the item. A name that
 * turns out to be taken releases its claim and the next number is tried; other errors release it
 * and throw. Work inside the trash goes through two open folder descriptors.
 */
#include "platform/core/Trash.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <utility>

#include "platform/core/PrivateFiles.h"

namespace farvox::core {

namespace {

// Bounds the search for a free name, so that it ends in an error instead of running on.
constexpr int maxCandidates = 100000;

// URL path escaping: letters, digits, the unreserved marks and '/' stay, every other byte
// (UTF-8 included) becomes %XX.
std::string escapePath(std::string_view path) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string escaped;
    escaped.reserve(path.size());
    for (const char c : path) {
        const auto byte = static_cast<unsigned char>(c);
        const bool keep = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
                          (byte >= '0' && byte <= '9') ||
                          std::string_view("-_.!~*'()/").find(c) != std::string_view::npos;
        if (keep) {
            escaped += c;
        } else {
            // Both digits are always written: a space (0x20) gives "%20", and "é" in UTF-8 (C3 A9)
            // gives "%C3%A9".
            escaped += '%';
            escaped += hex[byte >> 4];
            escaped += hex[byte & 0xF];
        }
    }
    return escaped;
}

std::string localDateTime(WallTime time) {
    // Flooring drops the fraction towards the past, for times before 1970 as well.
    const std::time_t seconds =
        std::chrono::system_clock::to_time_t(std::chrono::floor<std::chrono::seconds>(time));
    std::tm local{};
    ::localtime_r(&seconds, &local);
    char text[32] = {};
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    return text;
}

// "report.txt", "report 2.txt", "report 3.txt"...; ".profile", ".profile 2"...
std::string candidateName(const std::filesystem::path& name, int number) {
    if (number == 1) {
        return name.string();
    }
    // Only the last extension is split off: "a.tar.gz" with number 2 becomes "a.tar 2.gz".
    return name.stem().string() + " " + std::to_string(number) + name.extension().string();
}

// The absolute location of the item without resolving the item itself: a symbolic link is
// trashed as the link.
std::filesystem::path absoluteLocation(const std::filesystem::path& item) {
    auto path = std::filesystem::absolute(item);
    // A trailing slash leaves the path without a filename: "/home/docs/" becomes "/home/docs"
    // here. The root has no relative part, so the loop stops there and the empty name is refused
    // below.
    while (!path.has_filename() && path.has_relative_path()) {
        path = path.parent_path();
    }
    const auto name = path.filename();
    if (name.empty() || name == "." || name == "..") {
        throw FileError(FileError::Kind::notRegularFile, EINVAL, item,
                        "cannot move \"" + item.string() + "\" to the trash");
    }
    std::error_code error;
    // Only the parent is resolved, so links on the way to the item are followed while the item's
    // own name stays as given. The record then holds the real folder.
    auto folder = std::filesystem::canonical(path.parent_path(), error);
    if (error) {
        throw FileError::fromErrno(error.value(), path.parent_path(), "cannot resolve");
    }
    return folder / name;
}

UniqueFd openFolder(const std::filesystem::path& folder) {
    // O_NOFOLLOW makes this fail when the folder's last component is a symbolic link, and
    // O_DIRECTORY when it is no folder.
    UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) {
        throw FileError::fromErrno(errno, folder, "cannot open the folder");
    }
    return fd;
}

bool existsIn(int folder, const std::string& name) {
    struct stat info {};
    // Without following links, a dangling symbolic link still counts as a taken name.
    if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
        return true;
    }
    // Only ENOENT proves the name free; any other error is thrown rather than taken for an answer.
    if (errno == ENOENT) {
        return false;
    }
    throw FileError::fromErrno(errno, name, "cannot stat in the trash");
}

// Moves without replacing anything that appeared at the destination meanwhile.
int renameNoReplace(const std::filesystem::path& from, int toFolder, const std::string& toName) {
    if (::renameat2(AT_FDCWD, from.c_str(), toFolder, toName.c_str(), RENAME_NOREPLACE) == 0) {
        return 0;
    }
    // These two codes lead to the fallback below; any other, EEXIST and EXDEV included, goes
    // straight to the caller.
    if (errno != EINVAL && errno != ENOSYS) {
        return errno;
    }
    // The filesystem cannot promise "no replace": the name was checked free just before.
    if (existsIn(toFolder, toName)) {
        return EEXIST;
    }
    if (::renameat(AT_FDCWD, from.c_str(), toFolder, toName.c_str()) == 0) {
        return 0;
    }
    return errno;
}

// Takes back a claim in either state: the descriptor may still be open, or already released after
// a successful write. The result of the unlink is ignored, so the error being reported stays the
// original one.
void releaseClaim(int infoFolder, UniqueFd& infoFile, const std::string& infoName) {
    infoFile.reset();
    ::unlinkat(infoFolder, infoName.c_str(), 0);
}

}  // namespace

FreedesktopTrash::FreedesktopTrash(std::filesystem::path trashFolder)
    : folder_(std::move(trashFolder)) {}

FreedesktopTrash FreedesktopTrash::forUser(const XdgPaths& paths) {
    return FreedesktopTrash(paths.dataHome / "Trash");
}

std::string FreedesktopTrash::trashInfo(const std::filesystem::path& absolutePath,
                                        WallTime deletionDate) {
    return "[Trash Info]\nPath=" + escapePath(absolutePath.string()) +
           "\nDeletionDate=" + localDateTime(deletionDate) + "\n";
}

std::filesystem::path FreedesktopTrash::moveToTrash(const std::filesystem::path& item,
                                                    WallTime deletionDate) {
    const auto location = absoluteLocation(item);
    struct stat itemInfo {};
    // Checking the item first means a missing one fails before any trash folder is created or name
    // claimed. lstat accepts a symbolic link whose target is gone.
    if (::lstat(location.c_str(), &itemInfo) != 0) {
        throw FileError::fromErrno(errno, item, "cannot move to the trash");
    }

    const auto filesFolder = folder_ / "files";
    const auto infoFolder = folder_ / "info";
    ensurePrivateDirectory(folder_);
    ensurePrivateDirectory(filesFolder);
    ensurePrivateDirectory(infoFolder);
    const UniqueFd files = openFolder(filesFolder);
    const UniqueFd infos = openFolder(infoFolder);
    // Built once, because the record holds the original location and not the name given in the
    // trash.
    const std::string info = trashInfo(location, deletionDate);

    for (int number = 1; number <= maxCandidates; ++number) {
        const std::string name = candidateName(location.filename(), number);
        const std::string infoName = name + ".trashinfo";
        // Creating the info file exclusively claims the name against other trashing programs.
        UniqueFd infoFile(::openat(infos.get(), infoName.c_str(),
                                   O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!infoFile) {
            // The name belongs to another entry, so there is no claim to release before trying the
            // next number.
            if (errno == EEXIST) {
                continue;
            }
            throw FileError::fromErrno(errno, infoFolder / infoName, "cannot create");
        }
        // From here on every way out but success gives the claimed name back.
        int moveError = 0;
        try {
            // If files/report.txt exists without a record, the claim on "report.txt.trashinfo"
            // succeeded but is given back below, and "report 2.txt" comes next.
            if (existsIn(files.get(), name)) {
                // An entry without its info file: leave it alone and take the next name.
                moveError = EEXIST;
            } else {
                try {
                    writeAll(infoFile.get(), info);
                } catch (const FileError& error) {
                    // Keeps the error code but names the info file, since writeAll is handed only
                    // a descriptor.
                    throw FileError::fromErrno(error.errorCode(), infoFolder / infoName,
                                               "cannot write");
                }
                // fchmod sets the exact mode, which the umask may have narrowed at creation. The
                // record is synced and closed before the move, so a failed write leaves the item
                // in place. release() gives up ownership so that the descriptor is not closed a
                // second time.
                if (::fchmod(infoFile.get(), 0600) != 0 || ::fsync(infoFile.get()) != 0 ||
                    ::close(infoFile.release()) != 0) {
                    throw FileError::fromErrno(errno, infoFolder / infoName, "cannot write");
                }
                moveError = renameNoReplace(location, files.get(), name);
            }
        } catch (...) {
            releaseClaim(infos.get(), infoFile, infoName);
            throw;
        }
        // Reached both when the check above found the name and when it appeared just before the
        // rename.
        if (moveError == EEXIST) {
            releaseClaim(infos.get(), infoFile, infoName);
            continue;
        }
        if (moveError != 0) {
            releaseClaim(infos.get(), infoFile, infoName);
            throw FileError::fromErrno(moveError, item, "cannot move to the trash");
        }
        ::fsync(files.get());
        ::fsync(infos.get());
        return filesFolder / name;
    }
    throw FileError(FileError::Kind::io, EEXIST, item,
                    "no free name in the trash for \"" + item.string() + "\"");
}

}  // namespace farvox::core
