#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace farvox::desktop {

// A stretch of an element's text in UTF-16 code units: where it starts and how long it is. A
// caret is a range of length 0.
struct Utf16Range {
    std::int64_t location = 0;
    std::int64_t length = 0;
    friend bool operator==(const Utf16Range&, const Utf16Range&) = default;
};

// The names of element roles that take typed text, as the rest of the application calls them.
inline constexpr const char* kTextFieldRole = "AXTextField";              // a single-line entry
inline constexpr const char* kTextAreaRole = "AXTextArea";                // multi-line text
inline constexpr const char* kComboBoxRole = "AXComboBox";                // an editable combo box
inline constexpr const char* kSecureTextFieldRole = "AXSecureTextField";  // a password field

// The element that has the keyboard focus, everything about it read at one moment. Reading it
// changes nothing in the element's application.
struct FocusedElement {
    std::int32_t processId = 0;
    // The process, ":", and a 64-bit hash of the element's address on the desktop, in decimal:
    // two readings of the same element give the same identity.
    std::string identity;
    // One of the four role names above for the elements that take text; any other element keeps
    // the desktop's own name of its role ("push button"), never one of those four.
    std::string role;
    // A finer kind of the role; empty when the desktop tells none.
    std::string subrole;
    // Three states each: true, false, or none when the desktop does not say.
    std::optional<bool> enabled;
    std::optional<bool> editable;
    // Whether the element hides its contents from readers; none where the desktop has no such
    // state.
    std::optional<bool> protectedContent;
    // The element's whole text; none when it has no text.
    std::optional<std::string> text;
    // The selection, or the caret when nothing is selected; none when the element tells neither.
    std::optional<Utf16Range> selection;
    // The texts the element describes itself with; empty when it has none.
    std::string identifier;
    std::string title;
    std::string description;
    std::string help;
    std::string placeholder;

    friend bool operator==(const FocusedElement&, const FocusedElement&) = default;
};

// The characters [start, end) of `text`, counted in code points as the desktop's accessibility
// counts them, as a range in UTF-16 code units; none when either offset lies beyond the text or
// the range runs backwards.
std::optional<Utf16Range> utf16RangeOfCodePoints(std::string_view text, std::int64_t start,
                                                 std::int64_t end);
// The other way: the code points [start, end) of `text` that a UTF-16 range covers; none when it
// lies beyond the text or an end falls inside a character's surrogate pair.
std::optional<std::pair<std::int64_t, std::int64_t>> codePointsOfUtf16Range(std::string_view text,
                                                                            Utf16Range range);

}  // namespace farvox::desktop
