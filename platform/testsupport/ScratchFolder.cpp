/*
 * Gives tests that work on files a private directory and direct ways to read, write, list and
 * inspect what lies in it. The constructor creates the directory, and the destructor unlocks and
 * deletes the tree. The free functions share no state with it and accept any path.
 */
#include "platform/testsupport/ScratchFolder.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace farvox::testsupport {

ScratchFolder::ScratchFolder() {
    // mkdtemp replaces the six X characters in place, so the buffer must be writable and path_ is
    // taken only after the call.
    std::string pattern = (std::filesystem::temp_directory_path() / "farvox-test-XXXXXX");
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    path_ = pattern;
}

ScratchFolder::~ScratchFolder() {
    std::error_code ignored;
    // Give back write permission to anything a test locked down before removing it.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
        // The chmod comes before the increment that descends, so a folder with mode 0000 can be
        // opened by then. chmod follows links, so without the symlink test a link could change a
        // folder outside the tree.
        if (it->is_directory(ignored) && !it->is_symlink(ignored)) {
            ::chmod(it->path().c_str(), 0700);
        }
    }
    std::filesystem::remove_all(path_, ignored);
}

UmaskGuard::UmaskGuard(mode_t mask) : old_(::umask(mask)) {}

UmaskGuard::~UmaskGuard() {
    ::umask(old_);
}

mode_t modeOf(const std::filesystem::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        return 0;
    }
    // The mask drops the file type and keeps set-id and sticky bits: 0100644 becomes 0644.
    return info.st_mode & 07777;
}

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeFile(const std::filesystem::path& path, const std::string& bytes) {
    std::error_code ignored;
    std::filesystem::create_directories(path.parent_path(), ignored);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

std::vector<std::string> namesIn(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    // Throws when the folder cannot be opened; the iteration order is unspecified, hence the sort.
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace farvox::testsupport
