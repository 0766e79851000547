#pragma once

// The day-file summaries of a transcript root, kept between processes in a private cache file,
// so that a new process knows every unchanged day file without reading it. The file holds the
// root's path, and per day file its path below the root, its identity and its summary: counts,
// end times, application names and bundle identifiers, never a transcript text. It ends in a
// checksum; a file that is damaged, of another format or of another root is not used.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ParlivoMCPKit/ParlivoMCPTranscriptDayFileReader.h"

namespace farvox::mcpkit {

std::string encodeTranscriptSummaryCache(const std::filesystem::path& transcriptRoot,
                                         const std::vector<TranscriptDayFileEntry>& entries);

// nullopt for anything but a whole, undamaged cache of `transcriptRoot`.
std::optional<std::vector<TranscriptDayFileEntry>> decodeTranscriptSummaryCache(
    std::string_view bytes, const std::filesystem::path& transcriptRoot);

}  // namespace farvox::mcpkit
