#pragma once

// The read-only query engine over the transcript archive: which applications have transcripts,
// and which transcripts match a query, one page at a time.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

#include "ParlivoMCPKit/ParlivoMCPTranscriptDayFileReader.h"
#include "ParlivoMCPKit/ParlivoMCPTranscriptQuery.h"
#include "platform/core/Clock.h"

namespace farvox::mcpkit {

struct ParlivoMCPPaths;

// What a page cursor holds: the position after the page's last record and the page's order.
struct ParlivoMCPCursorPayload {
    std::int64_t v = 1;
    double endedAt = 0;  // seconds since 2001-01-01T00:00:00Z, exactly as archived
    std::string id;      // upper-case UUID text
    ParlivoMCPTranscriptOrder order = ParlivoMCPTranscriptOrder::descending;

    friend bool operator==(const ParlivoMCPCursorPayload&,
                           const ParlivoMCPCursorPayload&) = default;
};

// Compact JSON {"endedAt":…,"id":…,"order":…,"v":1} in base64url without padding.
std::string encodeTranscriptCursor(const ParlivoMCPCursorPayload& payload);

// Reads a cursor back for a query of `order`. Accepts base64url and standard base64, with or
// without padding. Throws ParlivoMCPHistoryError: invalidCursor for a text over 2,048
// characters, bad base64, anything but the four-key JSON payload, or a version other than 1;
// cursorOrderMismatch for a cursor of the other order.
ParlivoMCPCursorPayload decodeTranscriptCursor(std::string_view text,
                                               ParlivoMCPTranscriptOrder order);

// "2025-06-01T08:30:00.250Z" for an archive instant (seconds since 2001-01-01T00:00:00Z).
std::string formatArchiveInstant(double secondsSinceReferenceDate);

class ParlivoMCPHistoryStore {
  public:
    static constexpr std::int64_t kDefaultLimit = 100;
    static constexpr std::int64_t kMaximumLimit = 500;
    static constexpr std::size_t kMaximumBundleIdentifiers = 100;
    static constexpr std::size_t kMaximumBundleIdentifierCharacters = 500;
    static constexpr std::size_t kMaximumCursorCharacters = 2048;

    // Touches no file. `clock` decides which recently changed day files are read again on
    // every call (see ParlivoMCPTranscriptDayFileReader).
    // With a `summaryCache` path the day files' summaries are kept there for the next process
    // (see ParlivoMCPTranscriptDayFileReader); the paths value brings its own.
    ParlivoMCPHistoryStore(std::filesystem::path transcriptRoot, const core::Clock& clock,
                           std::filesystem::path summaryCache = {});
    ParlivoMCPHistoryStore(const ParlivoMCPPaths& paths, const core::Clock& clock);

    const std::filesystem::path& transcriptRoot() const;

    // Applications with records, newest last record first, ties by name in the user's
    // collation. Throws what the day-file reader throws for an unusable root.
    ParlivoMCPApplicationPage listApplications() const;

    // One page of records. Throws ParlivoMCPHistoryError for a refused query (before any file
    // is read) and what the day-file reader throws for an unusable root.
    ParlivoMCPTranscriptPage query(const ParlivoMCPTranscriptQuery& query) const;

    // Lets the reader do what it keeps for after an answer (see
    // ParlivoMCPTranscriptDayFileReader::runDeferredWork).
    void runDeferredWork() const { reader_->runDeferredWork(); }

    // The reader behind the store, for diagnostics of what was read again.
    const ParlivoMCPTranscriptDayFileReader& reader() const { return *reader_; }

  private:
    // The page from one scan of the archive; nullopt when a day file changed under it.
    std::optional<ParlivoMCPTranscriptPage> pageFromScan(
        std::optional<double> lower, std::optional<double> upper,
        const std::unordered_set<std::string>& bundleFilter,
        const std::optional<ParlivoMCPCursorPayload>& cursor, bool descending, std::size_t limit,
        bool asFilesAreNow) const;

    std::unique_ptr<ParlivoMCPTranscriptDayFileReader> reader_;
};

}  // namespace farvox::mcpkit
