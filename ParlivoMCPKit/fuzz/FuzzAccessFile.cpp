// Feeds arbitrary bytes to the reader of the access state file. Every input must either be
// refused as an invalid state or read back to the same state after being written again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "ParlivoMCPKit/ParlivoMCPAuthorizationStore.h"

using farvox::mcpkit::AccessState;
using farvox::mcpkit::decodeAccessState;
using farvox::mcpkit::encodeAccessState;
using farvox::mcpkit::ParlivoMCPStorageError;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    AccessState state;
    try {
        state = decodeAccessState(text);
    } catch (const ParlivoMCPStorageError& error) {
        if (error.kind() != ParlivoMCPStorageError::Kind::invalidAccessState) {
            std::abort();
        }
        return 0;
    }
    // A state that was read is valid, so it can be written, and what is written reads back to
    // itself (dates below the millisecond are dropped by the first write).
    const std::string written = encodeAccessState(state);
    const AccessState reread = decodeAccessState(written);
    if (encodeAccessState(reread) != written || reread.enabled != state.enabled ||
        reread.authorizations.size() != state.authorizations.size()) {
        std::abort();
    }
    return 0;
}
