#pragma once

// The day-file summaries of a transcript root, kept between processes in a private cache file,
// so that a new process knows every unchanged day file without reading it. The file holds the
// root's path, a table of the application names and bundle identifiers the summaries use, and
// per application folder and day file its name, identity and summary (counts and end times,
// never a transcript text). It ends in a checksum; a file that is damaged, of another format or
// of another root is not used.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ParlivoMCPKit/ParlivoMCPTranscriptDayFileReader.h"

namespace farvox::mcpkit {

std::string encodeTranscriptSummaryCache(const std::filesystem::path& transcriptRoot,
                                         const TranscriptDayFileList& files);

// nullopt for anything but a whole, undamaged cache of `transcriptRoot`. Application names
// that several day files share are shared by their summaries.
std::optional<TranscriptDayFileList> decodeTranscriptSummaryCache(
    std::string_view bytes, const std::filesystem::path& transcriptRoot);

// The same, handing each day file's entry to `take` as it is decoded instead of collecting them
// (`folders` is filled first): a large cache is then never held twice. False for anything but a
// whole, undamaged cache of `transcriptRoot`; what was handed over is then to be dropped.
bool decodeTranscriptSummaryCache(std::string_view bytes,
                                  const std::filesystem::path& transcriptRoot,
                                  std::vector<std::string>& folders,
                                  const std::function<void(TranscriptDayFileEntry&&)>& take);

}  // namespace farvox::mcpkit
