/*
 * Finds what replaced a selection by cutting the unchanged text before and after it off the new
 * text; what remains between the two is the insertion.
 */
#include "app/history/TranscriptTextChange.h"

#include "platform/core/Text.h"

namespace farvox::history {

std::optional<TranscriptTextChange> TranscriptTextChange::compute(std::string_view oldText,
                                                                  std::string_view newText,
                                                                  desktop::Utf16Range selection) {
    // Tested before the casts below, which would turn a negative number into a huge offset.
    if (selection.location < 0 || selection.length < 0) {
        return std::nullopt;
    }
    // Byte offsets of the selection: equal prefixes and suffixes in UTF-8 are equal in UTF-16
    // too, as both end on character boundaries.
    const auto start = core::utf8OffsetForUtf16Offset(oldText, std::size_t(selection.location));
    const auto end = core::utf8OffsetForUtf16Offset(
        oldText, std::size_t(selection.location) + std::size_t(selection.length));
    if (!start || !end) {
        return std::nullopt;
    }
    const std::string_view prefix = oldText.substr(0, *start);
    const std::string_view suffix = oldText.substr(*end);
    // The length test keeps prefix and suffix from overlapping. For "aXa" with the X selected and
    // the new text "a", both matches succeed, but 1 < 2 rejects it; otherwise the subtraction
    // below would wrap.
    if (newText.size() < prefix.size() + suffix.size() || !newText.starts_with(prefix) ||
        !newText.ends_with(suffix)) {
        return std::nullopt;
    }
    const std::string_view inserted =
        newText.substr(prefix.size(), newText.size() - prefix.size() - suffix.size());
    if (inserted.empty() && selection.length == 0) {
        return std::nullopt;
    }
    // "Hi Bob" with {3, 3} selected and the new text "Hi Ann" gives newRange {3, 3} and "Ann".
    return TranscriptTextChange{
        selection,
        {selection.location, std::int64_t(core::utf16Length(inserted))},
        std::string(inserted),
    };
}

}  // namespace farvox::history
