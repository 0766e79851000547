#pragma once

// Writes a synthetic transcript archive in the day-file form the application keeps: one folder
// per application (named by its application key) and one pretty-printed JSON file per local day.

#include <cstdint>
#include <filesystem>

namespace farvox::bench {

struct TranscriptArchiveShape {
    int applications = 5;
    int days = 365;
    int recordsPerDay = 50;
    // Approximate length of each transcript in characters.
    int textCharacters = 200;
    // First day: 2025-01-01 in the records' time zone (Asia/Shanghai, UTC+8).
    std::uint32_t seed = 20250101;
};

struct TranscriptArchiveSummary {
    std::int64_t files = 0;
    std::int64_t records = 0;
    std::int64_t bytes = 0;
};

// Writes the archive below `transcriptRoot` (created when missing); existing day files of the
// same names are replaced.
TranscriptArchiveSummary generateTranscriptArchive(const std::filesystem::path& transcriptRoot,
                                                   const TranscriptArchiveShape& shape = {});

}  // namespace farvox::bench
