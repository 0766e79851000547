#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/desktop/FocusedElement.h"

namespace farvox::history {

// What a dictation did to a text field: the text it put in place of the selection it started
// from. Ranges count UTF-16 code units.
struct TranscriptTextChange {
    // The replaced part of the old text: always the selection it was computed for.
    desktop::Utf16Range oldRange;
    // Where the inserted text stands in the new text.
    desktop::Utf16Range newRange;
    // The inserted text; empty when a selection was deleted and nothing put in its place.
    std::string newText;

    // The change that turns `oldText` into `newText` by replacing `selection`, when the new text
    // keeps everything before and after the selection; none when it does not, when the selection
    // lies outside the old text or splits a character, and when nothing was selected and nothing
    // inserted.
    static std::optional<TranscriptTextChange> compute(std::string_view oldText,
                                                       std::string_view newText,
                                                       desktop::Utf16Range selection);

    friend bool operator==(const TranscriptTextChange&, const TranscriptTextChange&) = default;
};

}  // namespace farvox::history
