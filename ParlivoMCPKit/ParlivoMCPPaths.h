#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string_view>

namespace farvox::core {
struct XdgPaths;
}

namespace farvox::mcpkit {

// The two folders of agent access: the transcript archive that the history store reads, and the
// folder of the access state file and the audit log. Creates nothing on disk.
struct ParlivoMCPPaths {
    std::filesystem::path transcriptRoot;
    std::filesystem::path accessRoot;
    // The history's day-file summaries for the next process; empty: none kept.
    std::filesystem::path summaryCache;

    // $XDG_DATA_HOME/Farvox/Transcripts/v1 and $XDG_DATA_HOME/Farvox/MCP/v1, and the cache file
    // $XDG_CACHE_HOME/Farvox/MCP/transcript-summaries.
    static ParlivoMCPPaths defaults(const core::XdgPaths& xdg);
    // The same from the process environment.
    static ParlivoMCPPaths defaults();

    friend bool operator==(const ParlivoMCPPaths&, const ParlivoMCPPaths&) = default;
};

// What the kit found on disk where it expected something else.
class ParlivoMCPStorageError : public std::runtime_error {
  public:
    enum class Kind { invalidPrivatePath, invalidAccessState, invalidTranscriptRoot };

    explicit ParlivoMCPStorageError(Kind kind);
    Kind kind() const { return kind_; }
    friend bool operator==(const ParlivoMCPStorageError& a, const ParlivoMCPStorageError& b) {
        return a.kind_ == b.kind_;
    }

  private:
    Kind kind_;
};

std::string_view toString(ParlivoMCPStorageError::Kind kind);

inline constexpr mode_t kPrivateDirectoryMode = 0700;
inline constexpr mode_t kPrivateFileMode = 0600;

struct PrivateFileStatus {
    mode_t mode = 0;  // file type and permission bits
    std::int64_t size = 0;
};

// The owner-only file routines of the kit. Failing system calls are thrown as std::system_error
// with the call's errno (generic category); kit-level refusals as ParlivoMCPStorageError.

// lstat: a symbolic link is reported as a link. A missing path throws ENOENT.
PrivateFileStatus privateFileStatus(const std::filesystem::path& path);

// Creates the folder and missing parents with mode 0700 and sets the folder's mode to 0700, under
// the private-folder rule (core::ensurePrivateDirectory): a symbolic link in the folder's place is
// used only when it leads to a folder of the user's that neither group nor others may write; any
// other link is refused with invalidPrivatePath.
void createPrivateDirectory(const std::filesystem::path& directory);

// Appends `text` and one line feed to `file` inside `directory` (created owner-only), without
// following a symbolic link; the file ends up with mode 0600. When the file does not end with a
// line feed (an earlier append was cut short), a line feed is written first, so the new line never
// merges into the fragment before it. The line goes out in one write as a rule, under the file's
// exclusive lock (flock), so that appenders in several processes never see each other's line
// half written and neither leave a blank line nor tear a line.
void appendPrivateLine(std::string_view text, const std::filesystem::path& file,
                       const std::filesystem::path& directory);

// Replaces `file` inside `directory` atomically with `bytes`, mode 0600. Refuses a target that
// exists and is not a regular file (a symbolic link to a file included); a dangling link is
// replaced.
void writePrivateFile(std::string_view bytes, const std::filesystem::path& file,
                      const std::filesystem::path& directory);

}  // namespace farvox::mcpkit
