#pragma once

// The day-file summaries of a transcript root, kept between processes in a private cache file,
// so that a new process knows every unchanged day file without reading it. The file holds the
// root's path, a table of the application names and bundle identifiers the summaries use, and
// per application folder its identity (see TranscriptDayFileList::folderIdentities) and its day
// files' entries (name, identity and summary: counts and end times, never a transcript text)
// laid out exactly as a scan holds them in memory, so that a new process uses them where the
// file is mapped. It ends in a checksum; a file that is damaged, of another format or of another
// root is not used.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "ParlivoMCPKit/ParlivoMCPTranscriptDayFileEntries.h"

namespace farvox::mcpkit {

// Every entry of `files` goes in; the caller passes only those it may keep.
std::string encodeTranscriptSummaryCache(const std::filesystem::path& transcriptRoot,
                                         const TranscriptDayFileList& files);

// The cache's day files, with entries that lie in `bytes`: valid while those bytes stay where
// they are. nullopt for anything but a whole, undamaged cache of `transcriptRoot`, and for bytes
// that do not start at an 8-byte boundary.
std::optional<TranscriptDayFileList> decodeTranscriptSummaryCache(
    std::string_view bytes, const std::filesystem::path& transcriptRoot);

// The checksum a cache file ends in, over the bytes before it.
std::uint64_t transcriptSummaryCacheChecksum(std::string_view body);

}  // namespace farvox::mcpkit
