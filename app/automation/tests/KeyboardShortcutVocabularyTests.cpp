/*
 * Checks the shortcut vocabulary from several sides: key codes with flag bits, stored names, the
 * keyboard grids, and the titles in the string tables. Loops over allCases and
 * standardKeyboardGrids cover each entry without listing it, while literal rows and counts make a
 * change of order or number fail. Lone modifiers are taken both ways, from key code and flags to
 * enumerator and back. The tests share no state, only the helper that gathers the title keys.
 */
#include "app/automation/KeyboardShortcutVocabulary.h"
#include "app/automation/tests/ModifierFlagBits.h"

#include <gtest/gtest.h>

#include <set>

namespace farvox::automation {
namespace {

using core::allCases;
using core::fromRawValue;
using foundation::CustomKeyboardShortcut;

using farvox::testing::kCommand;
using farvox::testing::kControl;
using farvox::testing::kFunction;
using farvox::testing::kOption;
using farvox::testing::kShift;

// The key code tells left from right, since both sides share one flag; the masked flags must hold
// that modifier's own bit and no other.
TEST(KeyboardShortcutVocabulary, LoneModifierFromKeyCodeAndFlags) {
    struct Row {
        std::uint16_t keyCode;
        std::uint64_t flags;
        std::optional<StandaloneKeyboardModifier> expected;
    };
    using M = StandaloneKeyboardModifier;
    // Key 55 with kCommand alone gives leftCommand, but adding kShift gives no value, as two
    // modifiers are not a lone one. Bits outside the mask 0x9e0000, such as 0x200000 and 0x8,
    // change nothing. Key 56 with kCommand fails because the flag belongs to other keys, and key
    // 54 with 0 because no flag is set.
    const std::vector<Row> rows{
        {55, kCommand, M::leftCommand},
        {54, kCommand, M::rightCommand},
        {55, kCommand | kShift, std::nullopt},
        {55, kCommand | 0x10000, M::leftCommand},  // caps lock is outside the mask
        {55, kCommand | 0x200000 | 0x8, M::leftCommand},
        {58, kOption, M::leftOption},
        {61, kOption, M::rightOption},
        {59, kControl, M::leftControl},
        {62, kControl, M::rightControl},
        {56, kShift, M::leftShift},
        {60, kShift, M::rightShift},
        {63, kFunction, M::function},
        {63, 0, std::nullopt},
        {56, kCommand, std::nullopt},
        {8, kCommand, std::nullopt},
        {54, 0, std::nullopt},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(standaloneModifier(row.keyCode, row.flags), row.expected)
            << row.keyCode << " " << std::hex << row.flags;
    }
}

TEST(KeyboardShortcutVocabulary, RawValuesAreExact) {
    EXPECT_EQ(fromRawValue<StandaloneKeyboardModifier>("left_command"),
              StandaloneKeyboardModifier::leftCommand);
    // Only the exact stored spelling is found: a shortened name, other capitals or the
    // enumerator's own name give nullopt.
    EXPECT_EQ(fromRawValue<StandaloneKeyboardModifier>("left_cmd"), std::nullopt);
    EXPECT_EQ(fromRawValue<StandaloneKeyboardModifier>("Left_Command"), std::nullopt);
    EXPECT_EQ(fromRawValue<KeyboardShortcutPreset>("select_all"),
              KeyboardShortcutPreset::selectAll);
    EXPECT_EQ(fromRawValue<KeyboardShortcutPreset>("selectAll"), std::nullopt);
    EXPECT_EQ(fromRawValue<KeyboardShortcutSelectionMode>("keyboard"),
              KeyboardShortcutSelectionMode::keyboard);
    EXPECT_EQ(fromRawValue<KeyboardShortcutModifier>("Command"), std::nullopt);
}

TEST(KeyboardShortcutVocabulary, ModifiersInOrderWithTheirFlags) {
    std::vector<std::uint64_t> flags;
    std::uint64_t all = 0;
    for (const auto modifier : allCases<KeyboardShortcutModifier>()) {
        flags.push_back(modifierFlag(modifier));
        all |= modifierFlag(modifier);
    }
    EXPECT_EQ(flags, (std::vector<std::uint64_t>{kControl, kOption, kShift, kCommand, kFunction}));
    // A modifier whose bit the mask lacks, or a mask bit without a modifier, breaks this equality.
    EXPECT_EQ(all, kShortcutModifierMask);
    // The five bits 0x800000, 0x100000, 0x80000, 0x40000 and 0x20000 add up to 0x9e0000; caps lock
    // at 0x10000 is dropped with the rest.
    EXPECT_EQ(maskedModifierFlags(0xFFFFFFFF), 0x9e0000u);
}

TEST(KeyboardShortcutVocabulary, ShortcutsOfLoneModifiersAndPresets) {
    EXPECT_EQ(shortcut(StandaloneKeyboardModifier::function),
              (CustomKeyboardShortcut{63, 0x800000, "Fn"}));
    EXPECT_EQ(shortcut(StandaloneKeyboardModifier::rightOption),
              (CustomKeyboardShortcut{61, kOption, "Right Option"}));
    // Each stored shortcut must lead back to its modifier: rightOption is stored as key 61 with
    // kOption, which standaloneModifier reads as rightOption again.
    for (const auto modifier : allCases<StandaloneKeyboardModifier>()) {
        const auto stored = shortcut(modifier);
        EXPECT_EQ(standaloneModifier(stored.keyCode, stored.modifierFlagsRawValue), modifier);
    }

    using P = KeyboardShortcutPreset;
    // Redo and undo share key 6 and differ only in the flags. Spotlight is a lone modifier: key 55
    // with kCommand, the pair that reads back as leftCommand.
    const std::vector<std::pair<P, CustomKeyboardShortcut>> presets{
        {P::copy, {8, kCommand, "C"}},
        {P::redo, {6, 0x120000, "Z"}},
        {P::undo, {6, kCommand, "Z"}},
        {P::lockScreen, {37, kControl, "L"}},
        {P::quitApplication, {12, kCommand, "Q"}},
        {P::appSwitcher, {48, kCommand, "Tab"}},
        {P::spotlight, {55, kCommand, "Left Command"}},
        {P::closeWindow, {118, kOption, "F4"}},
        {P::captureArea, {108, kShift, "Print"}},
    };
    for (const auto& [preset, expected] : presets) {
        EXPECT_EQ(shortcut(preset), expected) << core::rawValue(preset);
    }
    // Force Quit has no counterpart on a Linux desktop.
    EXPECT_EQ(allCases<P>().size(), 14u);
    EXPECT_EQ(allCases<P>().front(), P::copy);
    EXPECT_EQ(allCases<P>().back(), P::captureArea);
    EXPECT_EQ(fromRawValue<P>("force_quit"), std::nullopt);
}

TEST(KeyboardShortcutVocabulary, GridsHoldEveryKeyOnce) {
    std::vector<std::size_t> counts;
    // Both sets span all grids, so an id or key code used again in another grid fails just like
    // one repeated in its own.
    std::set<std::string_view> ids;
    std::set<std::uint16_t> codes;
    std::size_t total = 0;
    for (const auto& grid : standardKeyboardGrids()) {
        std::size_t count = 0;
        for (const auto& row : grid.rows) {
            for (const auto& key : row) {
                ++count;
                EXPECT_TRUE(ids.insert(key.id).second) << key.id;
                EXPECT_TRUE(codes.insert(key.keyCode).second) << key.id;
            }
        }
        counts.push_back(count);
        total += count;
    }
    // Counting by grid catches a key moved from one grid to another, which leaves the total of 101
    // as it was.
    EXPECT_EQ(counts, (std::vector<std::size_t>{65, 10, 8, 18}));
    EXPECT_EQ(total, 101u);

    const auto& main = StandardKeyboardKey::mainRows();
    // Asserted because rows up to index 5 are read below, past the end of a shorter list.
    ASSERT_EQ(main.size(), 6u);
    EXPECT_EQ(main[0][0], (StandardKeyboardKey{"escape", 53, "Esc", 1.35}));
    EXPECT_EQ(main[1][11], (StandardKeyboardKey{"minus", 27, "\u2212"}));
    EXPECT_EQ(main[2][13], (StandardKeyboardKey{"backslash", 42, "\\"}));
    EXPECT_EQ(main[5], (std::vector<StandardKeyboardKey>{{"space", 49, "Space", 6}}));
    EXPECT_EQ(StandardKeyboardKey::navigationRows()[1][3],
              (StandardKeyboardKey{"arrow_right", 124, "\u2192"}));
    EXPECT_EQ(StandardKeyboardKey::numberPadRows()[4][0],
              (StandardKeyboardKey{"keypad_0", 82, "0", 2.1}));
    EXPECT_EQ(StandardKeyboardKey::extendedFunctionRows()[0][5],
              (StandardKeyboardKey{"f18", 79, "F18"}));
    EXPECT_EQ(standardKeyboardGrids()[2].titleKey, "shortcut.picker.keyboard.extended_functions");
}

// Gathers the keys in a fixed order that the title test indexes into: modifiers start at 0, lone
// modifiers at 5, presets at 14, modes at 28 and grids at 30, 34 keys in all.
std::vector<std::string> allTitleKeys() {
    std::vector<std::string> keys;
    for (const auto modifier : allCases<KeyboardShortcutModifier>()) {
        keys.push_back(titleKey(modifier));
    }
    for (const auto modifier : allCases<StandaloneKeyboardModifier>()) {
        keys.push_back(titleKey(modifier));
    }
    for (const auto preset : allCases<KeyboardShortcutPreset>()) {
        keys.push_back(titleKey(preset));
    }
    for (const auto mode : allCases<KeyboardShortcutSelectionMode>()) {
        keys.push_back(titleKey(mode));
    }
    for (const auto& grid : standardKeyboardGrids()) {
        keys.emplace_back(grid.titleKey);
    }
    return keys;
}

TEST(KeyboardShortcutVocabulary, EveryTitleHasEnglishAndChineseText) {
    const auto keys = allTitleKeys();
    EXPECT_EQ(keys.size(), 5u + 9u + 14u + 2u + 4u);
    EXPECT_EQ(keys.front(), "shortcut.modifier.control");
    EXPECT_EQ(keys[5], "shortcut.standalone_modifier.left_command");
    EXPECT_EQ(keys[19], "shortcut.preset.select_all");
    EXPECT_EQ(keys[28], "shortcut.picker.mode.presets");
    const auto& bundle = foundation::StringTableBundle::builtIn();
    for (const auto* localization : {"en", "zh-Hans"}) {
        const auto* table = bundle.table(localization);
        ASSERT_NE(table, nullptr);
        for (const auto& key : keys) {
            const auto it = table->find(key);
            // Asserted because the next line reads through the iterator, which must not be end().
            ASSERT_NE(it, table->end()) << localization << " " << key;
            EXPECT_FALSE(it->second.empty()) << localization << " " << key;
        }
    }
}

TEST(KeyboardShortcutVocabulary, TitlesInTheChosenLanguage) {
    auto language = foundation::AppLanguage::simplifiedChinese;
    // The setting reads and writes the local variable through its two functions, so language has
    // to outlive the store.
    foundation::LocalizationStore localization(
        foundation::LanguageSetting{[&] { return language; },
                                    [&](foundation::AppLanguage l) { language = l; }},
        foundation::StringTableBundle::builtIn(), [] { return std::vector<std::string>{}; });
    EXPECT_EQ(localizedTitle(StandaloneKeyboardModifier::leftCommand, localization), "左 Super 键");
    // Within a combination command is titled Ctrl, while the lone command keys are titled Super.
    EXPECT_EQ(localizedTitle(KeyboardShortcutModifier::command, localization), "Ctrl");

    EXPECT_EQ(localizedTitle(StandaloneKeyboardModifier::function, localization), "听写键（F18）");

    localization.setLanguage(foundation::AppLanguage::english);
    EXPECT_EQ(localizedTitle(StandaloneKeyboardModifier::rightCommand, localization),
              "Right Super");
    // fn is the dictation key, named by the key it is.
    EXPECT_EQ(localizedTitle(StandaloneKeyboardModifier::function, localization),
              "Dictation key (F18)");
    // The optional last argument chooses the key named in the title: 189 gives F19, and without it
    // the title says F18.
    EXPECT_EQ(localizedTitle(StandaloneKeyboardModifier::function, localization, 189),
              "Dictation key (F19)");
}

}  // namespace
}  // namespace farvox::automation
