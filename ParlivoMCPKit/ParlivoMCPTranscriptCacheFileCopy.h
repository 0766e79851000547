#pragma once

// Internal to the day-file reader: the summary cache file as the process reads it.

#include <sys/stat.h>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

#include "platform/core/PrivateFiles.h"

namespace farvox::mcpkit::detail {

// A regular file of at most `maxBytes` copied into memory of the process's own as its parts are
// first needed, or nothing when it is missing, not a regular file (a link included) or too large.
// A copy and not a mapping of the file: another program may truncate or overwrite the file in
// place while a server uses it (a restored backup, a cleaner), which a mapping would pass on as a
// crash or as bytes changing under entries already checked. Copied in parts, since a page needs a
// few entries of thousands, and on a virtual machine every page of memory touched for the first
// time costs several microseconds. A part is copied only while the file is as it was when opened;
// once it is not, fetch() fails for every part not yet copied.
class CacheFileCopy {
  public:
    static std::unique_ptr<CacheFileCopy> open(const std::filesystem::path& path,
                                               std::size_t maxBytes);
    CacheFileCopy(const CacheFileCopy&) = delete;
    CacheFileCopy& operator=(const CacheFileCopy&) = delete;
    ~CacheFileCopy();

    // The whole file, at an 8-byte boundary; only the parts fetched hold its bytes (the rest
    // reads as zeros).
    std::string_view bytes() const { return {bytes_ == nullptr ? "" : bytes_, size_}; }
    // Copies `length` bytes at `offset` (within bytes()) unless they are there; false when the
    // file could not be read as it was when opened. Calls may come from any thread.
    bool fetch(std::size_t offset, std::size_t length) const;

  private:
    CacheFileCopy() = default;
    bool fetchPart(std::size_t part) const;

    core::UniqueFd fd_;
    struct stat opened_ {};
    char* bytes_ = nullptr;
    std::size_t size_ = 0;
    std::size_t mapped_ = 0;
    // Per part: not copied (0), being copied (1), copied (2) or unreadable (3).
    std::unique_ptr<std::atomic<std::uint8_t>[]> parts_;
};

}  // namespace farvox::mcpkit::detail
