/*
 * Looks for the known remappers by testing each folder and name pair on disk, stopping at the
 * first executable file; no program is run.
 */
#include "app/remote/InputRemapperCheck.h"

#include <sys/stat.h>
#include <unistd.h>

#include <array>

namespace farvox::remote {

namespace {

constexpr std::array<std::string_view, 6> kRemappers{
    "keyd", "kmonad", "kanata", "evremap", "udevmon", "input-remapper-service",
};

}  // namespace

std::span<const std::string_view> knownInputGrabbingRemappers() {
    return kRemappers;
}

std::vector<std::string> defaultProgramFolders() {
    return {"/usr/local/sbin", "/usr/local/bin", "/usr/sbin", "/usr/bin", "/sbin", "/bin"};
}

bool inputGrabbingRemapperInstalled(const std::vector<std::string>& folders) {
    for (const std::string& folder : folders) {
        for (const std::string_view name : kRemappers) {
            const std::string path = folder + "/" + std::string(name);
            struct stat info {};
            // The execute bit alone would also accept a directory of that name, hence the
            // regular-file test; stat follows symbolic links, so a link to a program counts.
            if (::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
                ::access(path.c_str(), X_OK) == 0) {
                return true;
            }
        }
    }
    return false;
}

}  // namespace farvox::remote
