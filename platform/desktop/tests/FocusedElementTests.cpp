/*
 * Checks the two conversions between code-point offsets and UTF-16 ranges with tables of texts.
 * The code-point side is a start and an end, the UTF-16 side a start and a length, and input that
 * fits no whole characters of the text must give none.
 */
#include <gtest/gtest.h>

#include "platform/desktop/FocusedElement.h"

namespace farvox::desktop {
namespace {

TEST(FocusedElementTest, TurnsCodePointOffsetsIntoUtf16Units) {
    struct Case {
        const char* text;
        std::int64_t start;
        std::int64_t end;
        std::optional<Utf16Range> range;
    };
    // Characters beyond the 16-bit range take two units: the three code points of the sixth text
    // make 2 + 2 + 1 = 5.
    const std::vector<Case> cases{
        {"", 0, 0, Utf16Range{0, 0}},
        {"abc", 3, 3, Utf16Range{3, 0}},
        {"abc", 1, 2, Utf16Range{1, 1}},
        {"中文", 1, 2, Utf16Range{1, 1}},  // three UTF-8 bytes, one unit
        {"a😀b", 2, 2, Utf16Range{3, 0}},
        {"😀𝄞x", 0, 3, Utf16Range{0, 5}},
        {"abc", 4, 4, std::nullopt},
        {"abc", 2, 1, std::nullopt},
        {"abc", -1, 1, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(utf16RangeOfCodePoints(c.text, c.start, c.end), c.range);
    }
}

TEST(FocusedElementTest, TurnsUtf16RangesIntoCodePointOffsets) {
    using Points = std::pair<std::int64_t, std::int64_t>;
    struct Case {
        const char* text;
        Utf16Range range;
        std::optional<Points> points;
    };
    // In "abc", {2, 2} would end at 4, past its 3 units.
    const std::vector<Case> cases{
        {"", {0, 0}, Points{0, 0}},
        {"abc", {1, 2}, Points{1, 3}},
        {"中文", {1, 1}, Points{1, 2}},
        {"a😀b", {3, 0}, Points{2, 2}},
        {"😀𝄞x", {0, 5}, Points{0, 3}},
        {"a😀b", {2, 1}, std::nullopt},  // starts inside the surrogate pair
        {"abc", {2, 2}, std::nullopt},
        {"abc", {-1, 1}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(codePointsOfUtf16Range(c.text, c.range), c.points);
        // Each valid range must also survive the way back unchanged.
        if (c.points) {
            EXPECT_EQ(utf16RangeOfCodePoints(c.text, c.points->first, c.points->second), c.range);
        }
    }
}

}  // namespace
}  // namespace farvox::desktop
