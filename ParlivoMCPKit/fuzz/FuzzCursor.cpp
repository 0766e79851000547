// Feeds arbitrary text to the page cursor reader. Every input must be refused with a history
// error, or read to a payload that writes back to a cursor reading the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "ParlivoMCPKit/ParlivoMCPTranscriptHistoryStore.h"

using namespace farvox::mcpkit;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (auto order :
         {ParlivoMCPTranscriptOrder::ascending, ParlivoMCPTranscriptOrder::descending}) {
        ParlivoMCPCursorPayload payload;
        try {
            payload = decodeTranscriptCursor(text, order);
        } catch (const ParlivoMCPHistoryError& error) {
            using Kind = ParlivoMCPHistoryError::Kind;
            if (error.kind() != Kind::invalidCursor && error.kind() != Kind::cursorOrderMismatch) {
                std::abort();
            }
            continue;
        }
        if (payload.v != 1 || payload.order != order || text.size() > 2048) {
            std::abort();
        }
        const auto again = decodeTranscriptCursor(encodeTranscriptCursor(payload), order);
        if (!(again == payload)) {
            std::abort();
        }
    }
    return 0;
}
