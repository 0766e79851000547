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

}  // namespace farvox::macro
