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
// place is judged by the private-folder rule (core::ensurePrivateDirectory), though the stores
// refuse every link before they get here. Throws core::FileError.
void createFolderIfMissing(const std::filesystem::path& folder);

}  // namespace farvox::macro
