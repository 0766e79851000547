/*
 * Converts text ranges between code points and UTF-16 code units. Both directions walk the UTF-8
 * bytes forward once, keep both counts side by side and note each end where its count matches.
 */
#include "platform/desktop/FocusedElement.h"

namespace farvox::desktop {

std::optional<Utf16Range> utf16RangeOfCodePoints(std::string_view text, std::int64_t start,
                                                 std::int64_t end) {
    if (start < 0 || end < start) {
        return std::nullopt;
    }
    std::int64_t codePoints = 0;
    std::int64_t units = 0;
    std::optional<std::int64_t> startUnits;
    std::optional<std::int64_t> endUnits;
    const auto mark = [&] {
        if (codePoints == start) {
            startUnits = units;
        }
        if (codePoints == end) {
            endUnits = units;
        }
    };
    // Before any character is read, so that offset 0 is found even in an empty text.
    mark();
    // Stopping at the end offset loses nothing: start is not greater, so it was marked already or
    // in the same step.
    for (std::size_t index = 0; index < text.size() && !endUnits; ++index) {
        const auto byte = static_cast<unsigned char>(text[index]);
        if ((byte & 0xC0) == 0x80) {
            continue;  // a continuation byte: its character is counted at its lead byte
        }
        ++codePoints;
        units += byte >= 0xF0 ? 2 : 1;  // four-byte sequences lie beyond the BMP
        mark();
    }
    if (!startUnits || !endUnits) {
        return std::nullopt;
    }
    // For "a😀b", code points [1, 2) have their ends at units 1 and 3, which gives location 1,
    // length 2.
    return Utf16Range{*startUnits, *endUnits - *startUnits};
}

std::optional<std::pair<std::int64_t, std::int64_t>> codePointsOfUtf16Range(std::string_view text,
                                                                            Utf16Range range) {
    const std::int64_t start = range.location;
    const std::int64_t end = range.location + range.length;
    if (start < 0 || range.length < 0) {
        return std::nullopt;
    }
    std::int64_t codePoints = 0;
    std::int64_t units = 0;
    std::optional<std::int64_t> startPoints;
    std::optional<std::int64_t> endPoints;
    const auto mark = [&] {
        if (units == start) {
            startPoints = codePoints;
        }
        if (units == end) {
            endPoints = codePoints;
        }
    };
    mark();
    for (std::size_t index = 0; index < text.size() && !endPoints; ++index) {
        const auto byte = static_cast<unsigned char>(text[index]);
        if ((byte & 0xC0) == 0x80) {
            continue;
        }
        ++codePoints;
        // A step of 2 passes over the middle of a surrogate pair: in "😀" units goes from 0 to 2,
        // so an end at 1 is never marked and the answer is none.
        units += byte >= 0xF0 ? 2 : 1;
        mark();
    }
    if (!startPoints || !endPoints) {
        return std::nullopt;
    }
    return std::pair{*startPoints, *endPoints};
}

}  // namespace farvox::desktop
