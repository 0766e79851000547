/*
 * Builds the macro folder paths below the user's data folder, creates missing folders and decides
 * whether a path reached through a symbolic link may be used.
 */
#include "macro-platform/MacroPaths.h"

#include <sys/stat.h>

#include "platform/core/PrivateFiles.h"

namespace farvox::macro {

MacroPaths MacroPaths::forUser(const core::XdgPaths& xdg) {
    const auto macros = xdg.dataHome / "Far Vox" / "Macros";
    return MacroPaths{macros, macros / "library", macros / "private"};
}

void createFolderIfMissing(const std::filesystem::path& folder) {
    struct stat info {};
    // lstat does not follow links, so a link to a folder fails this test and goes on to the
    // private-folder check.
    if (::lstat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
        return;
    }
    core::ensurePrivateDirectory(folder);
}

bool isAcceptedStoragePath(const std::filesystem::path& path, bool isFolder) {
    std::error_code error;
    // exists() follows links, so a dangling link counts as missing and is accepted here; a failed
    // lookup also yields false.
    if (!std::filesystem::exists(path, error) || !core::isSymbolicLink(path)) {
        return true;
    }
    if (!isFolder) {
        return false;
    }
    try {
        core::openPrivateFolder(path);
        return true;
    } catch (const core::FileError&) {
        return false;
    }
}

}  // namespace farvox::macro
