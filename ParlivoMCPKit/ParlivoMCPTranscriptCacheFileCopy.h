#pragma once

// Internal to the day-file reader: the summary cache file as the process reads it.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

namespace farvox::mcpkit::detail {

// The bytes of a regular file of at most `maxBytes`, copied into memory of the process's own, or
// nothing when it is missing, not a regular file (a link included), too large or changed while it
// was read. A copy and not a mapping: another program may truncate or overwrite the file in place
// while a server uses it (a restored backup, a cleaner), which a mapping would pass on as a crash
// or as bytes changing under entries already checked.
class CacheFileCopy {
  public:
    // `buffer` of `capacity` bytes is used when the file fits (memory the process made ready
    // beforehand); otherwise a buffer of the file's size is allocated.
    static std::optional<CacheFileCopy> read(const std::filesystem::path& path,
                                             std::size_t maxBytes,
                                             std::unique_ptr<std::uint64_t[]> buffer = {},
                                             std::size_t capacity = 0);

    // Aligned to 8 bytes.
    std::string_view bytes() const {
        return {words_ ? reinterpret_cast<const char*>(words_.get()) : "", size_};
    }

  private:
    CacheFileCopy() = default;
    std::unique_ptr<std::uint64_t[]> words_;
    std::size_t size_ = 0;
};

}  // namespace farvox::mcpkit::detail
