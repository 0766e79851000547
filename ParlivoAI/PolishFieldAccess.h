#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace farvox::ai {

struct PolishApplication {
    std::int32_t processId = 0;
    std::string name;
    std::string bundleIdentifier;
    bool terminated = false;
    friend bool operator==(const PolishApplication&, const PolishApplication&) = default;
};

// A range of a field's text in UTF-16 code units.
struct Utf16Range {
    std::size_t location = 0;
    std::size_t length = 0;
    std::size_t end() const { return location + length; }
    friend bool operator==(const Utf16Range&, const Utf16Range&) = default;
};

// What the polish coordinator needs of the desktop: the frontmost application, its focused
// field, and reading and replacing that field's text. Elements are named by an identity that is
// equal for the same element. Every call may block (it talks to another process), so the
// coordinator makes them on its worker queue; a read that fails gives nothing.
class PolishFieldAccess {
  public:
    virtual ~PolishFieldAccess() = default;
    virtual std::optional<PolishApplication> frontmostApplication() = 0;
    virtual std::optional<std::string> focusedElement(std::int32_t processId) = 0;
    virtual std::optional<std::string> role(const std::string& element) = 0;
    virtual std::optional<std::string> subrole(const std::string& element) = 0;
    virtual std::optional<std::string> value(const std::string& element) = 0;
    virtual std::optional<Utf16Range> selectedRange(const std::string& element) = 0;
    virtual bool isSelectedRangeSettable(const std::string& element) = 0;
    virtual bool isSelectedTextSettable(const std::string& element) = 0;
    virtual bool setSelectedRange(const std::string& element, Utf16Range range) = 0;
    // Replaces the selected text (the caret follows the new text).
    virtual bool setSelectedText(const std::string& element, const std::string& text) = 0;
};

}  // namespace farvox::ai
