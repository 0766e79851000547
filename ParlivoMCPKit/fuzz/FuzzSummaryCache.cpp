// Feeds arbitrary bytes to the summary cache reader with its checksums ignored, so that they reach
// the checks of its structure; the reader uses what it accepts in place. Every input must be
// refused, or give day files whose names, groups and names records all lie inside the bytes and
// that write back to a cache reading the same, checksums and all.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "ParlivoMCPKit/ParlivoMCPTranscriptSummaryCache.h"

using namespace farvox::mcpkit;

namespace {

// The root the bytes name (after the magic and the two layout sizes), so that inputs are not all
// refused as foreign.
std::filesystem::path rootOf(std::string_view bytes) {
    constexpr std::size_t kRootAt = 24;
    std::uint64_t size = 0;
    if (bytes.size() < kRootAt) {
        return {};
    }
    std::memcpy(&size, bytes.data() + kRootAt - sizeof size, sizeof size);
    if (size > bytes.size() - kRootAt) {
        return {};
    }
    return std::string(bytes.substr(kRootAt, size));
}

// Touches everything an entry points to, so that the address checker sees any stray read.
std::size_t walk(const TranscriptDayFileList& list) {
    std::size_t bytes = 0;
    for (const TranscriptDayFileEntry* entry : list.files) {
        bytes += entry->name().size();
        for (std::uint16_t g = 0; g < entry->groupCount; ++g) {
            const TranscriptApplicationNamesView names = entry->groups()[g].names();
            bytes +=
                names.key.size() + names.applicationName.size() + names.bundleIdentifier.size();
            for (const std::string_view text :
                 {names.key, names.applicationName, names.bundleIdentifier}) {
                for (const char c : text) {
                    bytes += static_cast<unsigned char>(c) == 0xff ? 1 : 0;
                }
            }
        }
    }
    return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // A heap block, so the bytes start on the boundary the reader needs.
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const std::filesystem::path root = rootOf(bytes);
    const auto list =
        decodeTranscriptSummaryCache(bytes, root, TranscriptSummaryCacheChecksums::ignore);
    if (!list) {
        return 0;
    }
    if (list->folderEnds.size() != list->folders.size() ||
        (!list->folderEnds.empty() && list->folderEnds.back() != list->files.size())) {
        std::abort();
    }
    const std::size_t touched = walk(*list);
    const std::string again = encodeTranscriptSummaryCache(root, *list);
    const auto reread = decodeTranscriptSummaryCache(again, root);
    if (!reread || reread->files.size() != list->files.size() || reread->folders != list->folders ||
        walk(*reread) != touched) {
        std::abort();
    }
    return 0;
}
