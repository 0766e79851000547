/*
 * Reads the fixed-layout day file entries where they lie and decides which names count as
 * application folders and day files. A group finds its names through an offset from its own
 * address, and comparing an entry with a freshly made summary walks its groups through those
 * names. The name rules build on each other: a day file name is a date key plus the extension, and
 * a date key is tested byte by byte when it is ASCII, through ICU otherwise. Nothing here changes
 * an entry or a list.
 */
#include "ParlivoMCPKit/ParlivoMCPTranscriptDayFileEntries.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include <unicode/regex.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include "platform/core/Text.h"

namespace farvox::mcpkit {

namespace {

// Marks are allowed beside letters, so a name in decomposed form passes too. "/" is punctuation
// and fails, which lets a folder and a file name be joined by "/" and split at the first one.
bool scalarAllowedInApplicationKey(UChar32 c) {
    if (c == '.' || c == '-' || c == '_') {
        return true;
    }
    return (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0;
}

// Compiled on the first call and kept for the life of the process; a failed compilation stays
// null, and callers must test for it.
const icu::RegexPattern* dateKeyPattern() {
    static const icu::RegexPattern* pattern = [] {
        UErrorCode status = U_ZERO_ERROR;
        icu::RegexPattern* compiled = icu::RegexPattern::compile(
            icu::UnicodeString::fromUTF8("^\\d{4}-\\d{2}-\\d{2}$"), 0, status);
        return U_SUCCESS(status) ? compiled : nullptr;
    }();
    return pattern;
}

}  // namespace

TranscriptApplicationNamesView TranscriptDayFileGroup::names() const {
    const char* record = reinterpret_cast<const char*>(this) + namesOffset;
    TranscriptApplicationNamesRecordHeader header;
    // Copied out, so the record needs no particular alignment. The sizes are used as they stand:
    // the record must have been checked before.
    std::memcpy(&header, record, sizeof header);
    const char* text = record + sizeof header;
    return {{text, header.keySize},
            {text + header.keySize, header.applicationNameSize},
            {text + header.keySize + header.applicationNameSize, header.bundleIdentifierSize}};
}

// Groups are compared by position, so the same groups in another order count as different.
// Comparing the group counts first keeps the index into the summary's groups within range.
bool TranscriptDayFileEntry::sameSummary(const TranscriptDayFileSummary& summary) const {
    if ((counted != 0) != summary.counted ||
        static_cast<std::int64_t>(recordCount) != summary.recordCount ||
        earliestEndedAt != summary.earliestEndedAt || latestEndedAt != summary.latestEndedAt ||
        latestStartedAt != summary.latestStartedAt || groupCount != summary.groups.size()) {
        return false;
    }
    for (std::uint16_t g = 0; g < groupCount; ++g) {
        const TranscriptDayFileGroup& mine = groups()[g];
        const TranscriptApplicationGroup& theirs = summary.groups[g];
        const TranscriptApplicationNamesView names = mine.names();
        if (mine.count != theirs.count || mine.earliest != theirs.earliest ||
            mine.latest != theirs.latest || names.key != theirs.names->key ||
            names.applicationName != theirs.names->applicationName ||
            names.bundleIdentifier != theirs.names->bundleIdentifier) {
            return false;
        }
    }
    return true;
}

// The first end greater than the index marks the folder, which passes over empty folders: with
// ends 3, 3, 5, file 2 is in folder 0 and file 3 in folder 2.
std::size_t TranscriptDayFileList::folderOf(std::size_t file) const {
    return static_cast<std::size_t>(
        std::upper_bound(folderEnds.begin(), folderEnds.end(), static_cast<std::uint32_t>(file)) -
        folderEnds.begin());
}

bool isTranscriptApplicationFolderName(std::string_view name) {
    if (name.empty() || name == "." || name == "..") {
        return false;
    }
    const auto* bytes = reinterpret_cast<const uint8_t*>(name.data());
    const auto length = static_cast<int32_t>(name.size());
    // U8_NEXT works with 32-bit offsets, so a length that does not survive the cast is refused.
    if (static_cast<std::size_t>(length) != name.size()) {
        return false;
    }
    for (int32_t offset = 0; offset < length;) {
        UChar32 c = 0;
        U8_NEXT(bytes, offset, length, c);
        // U8_NEXT gives a negative value for ill-formed UTF-8.
        if (c < 0 || !scalarAllowedInApplicationKey(c)) {
            return false;
        }
    }
    return true;
}

bool isTranscriptDateKey(std::string_view name) {
    // Plain ASCII names, the usual case, are checked without the regular expression: the only
    // ASCII decimal digits are 0 to 9.
    if (std::all_of(name.begin(), name.end(),
                    [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        auto digit = [&](std::size_t i) { return name[i] >= '0' && name[i] <= '9'; };
        // Only the shape counts, not the calendar: "2024-99-99" passes.
        return name.size() == 10 && digit(0) && digit(1) && digit(2) && digit(3) &&
               name[4] == '-' && digit(5) && digit(6) && name[7] == '-' && digit(8) && digit(9);
    }
    // Ten decimal digits and hyphens take at most 4 bytes each.
    if (name.size() > 40 || !core::isValidUtf8(name)) {
        return false;
    }
    const icu::RegexPattern* pattern = dateKeyPattern();
    if (pattern == nullptr) {
        return false;
    }
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString input = icu::UnicodeString::fromUTF8(
        icu::StringPiece(name.data(), static_cast<int32_t>(name.size())));
    // The matcher refers to the input without copying it, so the input must outlive it.
    std::unique_ptr<icu::RegexMatcher> matcher(pattern->matcher(input, status));
    if (U_FAILURE(status) || !matcher) {
        return false;
    }
    const bool matched = matcher->matches(status);
    return U_SUCCESS(status) && matched;
}

bool isTranscriptDayFileName(std::string_view name) {
    // The longest name accepted takes 8 × 4 + 2 + 5 = 39 bytes, just what an entry has room for.
    return name.size() > kTranscriptDayFileExtension.size() &&
           name.ends_with(kTranscriptDayFileExtension) &&
           isTranscriptDateKey(name.substr(0, name.size() - kTranscriptDayFileExtension.size()));
}

}  // namespace farvox::mcpkit
