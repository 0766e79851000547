#pragma once

#include <filesystem>

#include "platform/core/XdgPaths.h"

namespace farvox::macro {

// Where the macro platform keeps its files: "Far Vox/Macros" in the user's data folder, with the
// library store in "library" and the local automation profiles in "private".
struct MacroPaths {
    std::filesystem::path macros;
    std::filesystem::path library;
    std::filesystem::path localProfiles;

    static MacroPaths forUser(const core::XdgPaths& xdg);
};

// Creates a store's folder when it is missing, with any missing parents, each with mode 0700.
// A folder that already exists is left as it is, permissions included; a symbolic link in its
// place is judged by the private-folder rule (core::ensurePrivateDirectory). Throws
// core::FileError.
void createFolderIfMissing(const std::filesystem::path& folder);

// Whether the stores may use what is at `path`, a store's folder (`isFolder`) or one of its files,
// under the private-folder rule (core::openPrivateFolder): a folder may be a symbolic link to a
// safe folder of the user's, a file is never reached through a link. A link that leads nowhere
// counts as nothing there: reading finds nothing and writing through it fails on its own.
bool isAcceptedStoragePath(const std::filesystem::path& path, bool isFolder);

}  // namespace farvox::macro
