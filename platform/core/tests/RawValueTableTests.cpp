/*
 * Gives an enum a table of texts and checks the lookups built on it: value to text, text to value,
 * position and JSON. Values outside the table get an empty answer instead of an error.
 */
#include "platform/core/Json.h"
#include "platform/core/RawValueTable.h"

#include <gtest/gtest.h>

namespace {
enum class Fruit { apple, pear, quince };
}  // namespace

template <>
struct farvox::core::RawValueTable<Fruit> {
    static constexpr std::array<std::pair<Fruit, std::string_view>, 3> entries{{
        {Fruit::apple, "apple"},
        {Fruit::pear, "pear_tree"},
        {Fruit::quince, "Quince"},
    }};
};

using namespace farvox::core;

TEST(RawValueTable, LooksUpBothWaysInDeclarationOrder) {
    // Both lookups must stay usable at compile time, or this no longer builds.
    static_assert(rawValue(Fruit::pear) == "pear_tree");
    static_assert(allCases<Fruit>() == std::array{Fruit::apple, Fruit::pear, Fruit::quince});
    EXPECT_EQ(fromRawValue<Fruit>("Quince"), Fruit::quince);
    EXPECT_EQ(caseIndex(Fruit::quince), 2u);
    Json json;
    rawValueToJson(json, Fruit::pear);
    EXPECT_EQ(json, Json("pear_tree"));
}

TEST(RawValueTable, AnythingOutsideTheTableHasNoAnswer) {
    // Matching is exact: case counts, the enumerator name pear is not its text, and spaces are not
    // trimmed.
    for (const char* text : {"quince", "pear", "apple ", ""}) {
        EXPECT_EQ(fromRawValue<Fruit>(text), std::nullopt) << text;
    }
    const auto stray = static_cast<Fruit>(7);
    EXPECT_EQ(rawValue(stray), "");
    // Three is the table's size, one past the last index, so check it before indexing with it.
    EXPECT_EQ(caseIndex(stray), 3u);
}
