#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

// Helpers for the tests that work on files: a fresh folder per test, removed afterwards, and
// small readers and writers that do not go through the code under test.
namespace farvox::testsupport {

// A fresh folder under the system's temporary folder, removed with everything in it when the
// object goes away. Folders a test locked down get their owner's permission back first, so the
// removal never stops at them; remove_all never follows symbolic links.
class ScratchFolder {
  public:
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

  private:
    std::filesystem::path path_;
};

// Sets the umask for the lifetime of the guard.
class UmaskGuard {
  public:
    explicit UmaskGuard(mode_t mask);
    ~UmaskGuard();
    UmaskGuard(const UmaskGuard&) = delete;
    UmaskGuard& operator=(const UmaskGuard&) = delete;

  private:
    mode_t old_;
};

// The permission bits of the item itself (a symbolic link is not followed); 0 when it is missing.
mode_t modeOf(const std::filesystem::path& path);

// The whole file; empty when it cannot be read.
std::string readFile(const std::filesystem::path& path);

// Replaces the file's content with `bytes`, creating the folders above it that are missing.
void writeFile(const std::filesystem::path& path, const std::string& bytes);

// The names of the entries of `folder`, sorted.
std::vector<std::string> namesIn(const std::filesystem::path& folder);

}  // namespace farvox::testsupport
