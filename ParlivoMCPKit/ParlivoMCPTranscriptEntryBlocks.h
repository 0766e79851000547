#pragma once

// Internal to the day-file reader: where a scan places the entries it makes.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ParlivoMCPKit/ParlivoMCPTranscriptDayFileEntries.h"

namespace farvox::mcpkit::detail {

// Entries a scan made, each followed by its groups, and the names records the groups point to,
// in a few large chunks: no allocation per day file.
class EntryBlock {
  public:
    const TranscriptDayFileEntry* add(std::string_view name,
                                      const TranscriptDayFileIdentity& identity,
                                      const TranscriptDayFileSummary& summary, bool keepable);

    // A copy of an entry that lies elsewhere, with its groups and names.
    const TranscriptDayFileEntry* copy(const TranscriptDayFileEntry& entry);

    static void setName(TranscriptDayFileEntry& entry, std::string_view name);

  private:
    // The entry and room for its groups.
    TranscriptDayFileEntry* place(const TranscriptDayFileEntry& entry);

    static void point(TranscriptDayFileGroup& group, const char* names);

    const char* names(std::string_view key, std::string_view applicationName,
                      std::string_view bundleIdentifier);

    void* allocate(std::size_t bytes);

    std::vector<std::unique_ptr<std::uint64_t[]>> chunks_;
    std::size_t used_ = 0;
    std::size_t capacity_ = 0;
    std::map<std::string, const char*> names_;
};

}  // namespace farvox::mcpkit::detail
