#pragma once

// Internal to the day-file reader: the summary cache file as the process maps it.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string_view>
#include <utility>

namespace farvox::mcpkit::detail {

// A regular file of at most `maxBytes` mapped read-only, or nothing when it is missing, not a
// regular file (a link included) or too large. Its pages come from the page cache as they are
// first touched, instead of being copied into memory of the process's own: a new process uses the
// summary cache's entries where they lie, and a page that needs a few of them maps little more.
// The summary cache is only ever replaced whole (renamed into place), so the mapping keeps what
// the file held when it was opened.
class MappedFile {
  public:
    static std::optional<MappedFile> open(const std::filesystem::path& path, std::size_t maxBytes);
    MappedFile(MappedFile&& other) noexcept
        : bytes_(std::exchange(other.bytes_, nullptr)), size_(std::exchange(other.size_, 0)) {}
    MappedFile& operator=(MappedFile&&) = delete;
    ~MappedFile();

    std::string_view bytes() const { return {bytes_ == nullptr ? "" : bytes_, size_}; }

  private:
    MappedFile() = default;
    const char* bytes_ = nullptr;
    std::size_t size_ = 0;
};

}  // namespace farvox::mcpkit::detail
