#include "platform/desktop/KeyboardLayout.h"

#include <gtest/gtest.h>

#include <vector>

namespace farvox::desktop {
namespace {

// Input-event codes and keysyms used below.
constexpr std::uint16_t kKeyY = 21, kKeyZ = 44, kKeyMinus = 12, kKeySlash = 53, kKeyA = 30;
constexpr std::uint32_t kY = 'y', kZ = 'z', kMinus = '-', kSharpS = 0xDF;

// A few keys of a German keyboard: z and y change places, ß sits where US has "-", which moves
// to where US has "/".
KeyboardLayout german() {
    KeyboardLayout layout;
    layout.setKey(kKeyY, std::vector<std::uint32_t>{kZ, 'Z'});
    layout.setKey(kKeyZ, std::vector<std::uint32_t>{kY, 'Y'});
    layout.setKey(kKeyMinus, std::vector<std::uint32_t>{kSharpS, '?', 0, 0x1E9E});
    layout.setKey(kKeySlash, std::vector<std::uint32_t>{kMinus, '_'});
    layout.setKey(kKeyA, std::vector<std::uint32_t>{'a', 'A'});
    return layout;
}

TEST(KeyboardLayout, FindsTheKeyThatTypesASymbolPreferringItsUsualPlace) {
    const auto layout = german();
    struct Row {
        const char* name;
        std::uint32_t keysym;
        std::uint16_t usual;
        std::optional<std::uint16_t> expected;
    };
    const std::vector<Row> rows{
        {"z where US has Y", kZ, kKeyZ, kKeyY},
        {"upper case counts as its letter", 'Z', kKeyZ, kKeyY},
        {"a stays", 'a', kKeyA, kKeyA},
        {"- moved", kMinus, kKeyMinus, kKeySlash},
        {"a shifted symbol is no key of its own", '_', kKeyMinus, std::nullopt},
        {"a symbol the layout lacks", '[', 26, std::nullopt},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(layout.keyTyping(row.keysym, row.usual), row.expected) << row.name;
    }
    EXPECT_EQ(KeyboardLayout{}.keyTyping(kZ, kKeyZ), kKeyZ) << "nothing known: the usual key";
}

TEST(KeyboardLayout, TellsWhatAKeyTypesAloneAndOnAnyLevel) {
    const auto layout = german();
    EXPECT_EQ(layout.unmodifiedKeysym(kKeyY), kZ);
    EXPECT_EQ(layout.unmodifiedKeysym(200), 0u) << "a key it does not have";
    EXPECT_TRUE(layout.types(kKeyMinus, 0x1E9E)) << "a later level";
    EXPECT_TRUE(layout.types(kKeyY, 'Z'));
    EXPECT_FALSE(layout.types(kKeyY, kY));
    EXPECT_FALSE(layout.types(kKeyMinus, 0)) << "NoSymbol is typed by no key";
    EXPECT_FALSE(layout.empty());
    EXPECT_TRUE(KeyboardLayout{}.empty());
}

// Two layouts, a German one and one without Latin letters (Cyrillic, where German has z and y).
KeyboardLayout germanAndCyrillic(std::size_t active) {
    auto layout = german();
    layout.setKey(kKeyY, std::vector<std::uint32_t>{0x6CE, 0x6EE}, 1);  // н Н
    layout.setKey(kKeyZ, std::vector<std::uint32_t>{0x6D1, 0x6F1}, 1);  // я Я
    layout.setKey(kKeyA, std::vector<std::uint32_t>{0x6C6, 0x6E6}, 1);  // ф Ф
    layout.setKey(kKeyMinus, std::vector<std::uint32_t>{kMinus, '_'}, 1);
    for (std::uint32_t letter = 'b'; letter <= 'x'; ++letter) {
        // The rest of the German letters, on keys of their own.
        layout.setKey(std::uint16_t(100 + letter), std::vector<std::uint32_t>{letter}, 0);
    }
    layout.setActiveGroup(active);
    return layout;
}

// Keys type in the active layout; where it lacks a symbol, toolkits match shortcuts in the first
// layout with Latin letters.
TEST(KeyboardLayout, LooksKeysUpInTheActiveLayoutThenInTheLatinOne) {
    struct Row {
        const char* name;
        std::size_t active;
        std::uint32_t keysym;
        std::uint16_t usual;
        std::optional<std::uint16_t> expected;
    };
    const std::vector<Row> rows{
        {"z in German", 0, kZ, kKeyZ, kKeyY},
        {"- in the second layout, at its US place", 1, kMinus, kKeyMinus, kKeyMinus},
        {"- in German, elsewhere", 0, kMinus, kKeyMinus, kKeySlash},
        {"я in the second layout", 1, 0x6D1, kKeyY, kKeyZ},
        {"z where the Latin layout has it", 1, kZ, kKeyZ, kKeyY},
        {"a symbol neither has", 1, '[', 26, std::nullopt},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(germanAndCyrillic(row.active).keyTyping(row.keysym, row.usual), row.expected)
            << row.name;
    }
    const auto cyrillic = germanAndCyrillic(1);
    EXPECT_EQ(cyrillic.unmodifiedKeysym(kKeyZ), 0x6D1u);
    EXPECT_EQ(cyrillic.shortcutKeysym(kKeyZ), kY) << "я is matched as the Latin layout's key";
    EXPECT_EQ(cyrillic.shortcutKeysym(kKeyMinus), kMinus) << "a Latin-1 symbol stays";
    EXPECT_EQ(cyrillic.unmodifiedKeysym(kKeySlash), kMinus) << "a key of one layout wraps";
    EXPECT_EQ(germanAndCyrillic(0).shortcutKeysym(kKeyZ), kY);
    EXPECT_TRUE(cyrillic.types(kKeyZ, 'Y')) << "any level of any layout";
}

TEST(KeyboardLayout, LowerCasesLatinLetters) {
    EXPECT_EQ(lowerCaseKeysym('Q'), std::uint32_t('q'));
    EXPECT_EQ(lowerCaseKeysym(0xDC), 0xFCu);  // Ü
    EXPECT_EQ(lowerCaseKeysym(0xD7), 0xD7u);  // ×
    EXPECT_EQ(lowerCaseKeysym('1'), std::uint32_t('1'));
}

}  // namespace
}  // namespace farvox::desktop
