// Feeds arbitrary bytes to the day-file reader as the file "fuzz-1/2025-01-01.json". Every input
// must be refused, or give records that keep every rule the reader promises; a file the reader
// accepts must also be valid JSON to the system's general JSON reader.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "ParlivoMCPKit/ParlivoMCPTranscriptDayFileReader.h"
#include "ParlivoMCPKit/ParlivoMCPTranscriptQuery.h"
#include "platform/core/Json.h"
#include "platform/core/Text.h"

using namespace farvox;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto contents = mcpkit::readTranscriptDayFile(bytes, "fuzz-1", "2025-01-01");
    if (!contents.records.empty() && !core::parseJson(bytes)) {
        std::abort();
    }
    for (const auto& record : contents.records) {
        const bool kept =
            record.schemaVersion == 1 && record.captureMethodVersion >= 1 &&
            mcpkit::canonicalUppercaseUuid(record.id) == record.id &&
            core::nfcEquals(record.applicationKey, "fuzz-1") &&
            core::nfcEquals(record.localDateKey, "2025-01-01") && std::isfinite(record.startedAt) &&
            std::isfinite(record.endedAt) && !record.originalTranscript.empty() &&
            core::graphemeCount(record.originalTranscript) <= 8000 && !record.source.empty() &&
            !record.timeZoneIdentifier.empty() && core::isValidUtf8(record.originalTranscript);
        if (!kept) {
            std::abort();
        }
    }
    // The compact form a load hands out holds exactly the same records.
    const auto [block, counted] = mcpkit::readTranscriptDayFileBlock(bytes, "fuzz-1", "2025-01-01");
    if (counted != contents.counted || block->records.size() != contents.records.size()) {
        std::abort();
    }
    for (std::size_t i = 0; i < contents.records.size(); ++i) {
        const auto& owned = contents.records[i];
        const auto& view = block->records[i];
        if (view.id != owned.id || view.startedAt != owned.startedAt ||
            view.endedAt != owned.endedAt || view.localDateKey != owned.localDateKey ||
            view.timeZoneIdentifier != owned.timeZoneIdentifier ||
            view.applicationKey != owned.applicationKey ||
            view.applicationName != owned.applicationName ||
            view.bundleIdentifier != owned.bundleIdentifier || view.source != owned.source ||
            view.originalTranscript != owned.originalTranscript) {
            std::abort();
        }
    }
    // The name rules must hold up on any bytes too.
    (void)mcpkit::isTranscriptApplicationFolderName(bytes.substr(0, 256));
    (void)mcpkit::isTranscriptDateKey(bytes.substr(0, 64));
    return 0;
}
