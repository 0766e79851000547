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

// The X core map lists the keysyms of each keycode from the lowest one on, a fixed number each
// (first layout's two levels, second layout's two, then the first's further levels).
TEST(KeyboardLayout, ReadsTheCoreKeyboardMapOfAnXDisplay) {
    const std::vector<std::uint32_t> map{
        0,  0,   0,  0,    // keycode 8 (input-event code 0): nothing
        kZ, 'Z', kZ, 'Z',  // keycode 9
        kY, 'Y', 0,  0,    // keycode 10
    };
    const auto layout = KeyboardLayout::fromCoreMapping(8, 4, map);
    EXPECT_EQ(layout.unmodifiedKeysym(0), 0u);
    EXPECT_EQ(layout.unmodifiedKeysym(1), kZ);
    EXPECT_EQ(layout.unmodifiedKeysym(2), kY);
    EXPECT_EQ(layout.keyTyping(kY, 1), 2);
    EXPECT_TRUE(layout.types(2, 'Y'));
}

TEST(KeyboardLayout, LowerCasesLatinLetters) {
    EXPECT_EQ(lowerCaseKeysym('Q'), std::uint32_t('q'));
    EXPECT_EQ(lowerCaseKeysym(0xDC), 0xFCu);  // Ü
    EXPECT_EQ(lowerCaseKeysym(0xD7), 0xD7u);  // ×
    EXPECT_EQ(lowerCaseKeysym('1'), std::uint32_t('1'));
}

}  // namespace
}  // namespace farvox::desktop
