#pragma once

// Internal to the day-file reader: opening the transcript root and listing its folders.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/PrivateFiles.h"

namespace farvox::mcpkit::detail {

// Names in the folder open at `directory`, without "." and "..", sorted by bytes.
std::vector<std::string> listNames(int directory);

// The transcript root opened under the private-folder rule; nullopt when nothing is at its place
// (a dangling link included).
std::optional<core::UniqueFd> openTranscriptRoot(const std::filesystem::path& transcriptRoot);

// The day-file names of one application folder in name order, each ended by a NUL so it can be
// handed to the system as it is: one block of text instead of a string per name.
class DayFileNames {
  public:
    std::size_t size() const { return at_.size(); }
    std::string_view operator[](std::size_t i) const {
        return {text_.data() + at_[i].offset, at_[i].size};
    }
    const char* path(std::size_t i) const { return text_.data() + at_[i].offset; }

    // Lists the folder open at `directory`; throws std::system_error when it cannot be listed.
    static DayFileNames list(int directory);

  private:
    struct Name {
        std::uint32_t offset;
        std::uint32_t size;
    };
    std::string text_;
    std::vector<Name> at_;
};

}  // namespace farvox::mcpkit::detail
