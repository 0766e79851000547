/*
 * Tests the table that translates between stored key codes with modifier flags and Linux
 * input-event codes. Two directions are checked: combination gives the modifiers and key to post,
 * and storedKeyPress turns a pressed key and the keys held with it back into the stored form. Many
 * tests chain the two and expect to arrive where they began, first by key position alone, then
 * with keyboard layouts that move characters around. The last tests check that the table has no
 * duplicates and that the keys of the grids, the button actions and the lone modifiers survive the
 * round trip.
 */
#include "app/automation/KeyTable.h"

#include <gtest/gtest.h>

#include <set>

#include "app/automation/KeyboardShortcutVocabulary.h"
#include "app/automation/tests/ModifierFlagBits.h"
#include "platform/linux/XkbKeyboardLayout.h"

namespace farvox::automation {
namespace {

using farvox::testing::kCapsLock;
using farvox::testing::kCommand;
using farvox::testing::kControl;
using farvox::testing::kFunction;
using farvox::testing::kOption;
using farvox::testing::kShift;

// Linux input-event codes used below.
constexpr std::uint16_t kLeftCtrl = 29, kLeftShift = 42, kLeftAlt = 56, kLeftSuper = 125;

// An empty expected value means that the table does not know the key code. Showing the desktop is
// a different result: a combination that exists but has no key to press.
struct ComboRow {
    std::uint16_t keyCode;
    std::uint64_t flags;
    std::optional<DesktopCombination> expected;
};

// Command posts Ctrl, control Super and option Alt: 8 with kCommand gives 29 and 46. The order of
// held modifiers is part of the result, with Shift first and Ctrl last in these rows. Tab, code
// 48, turns command into Alt. Code 103 with fn alone shows the desktop, but with command added fn
// is dropped and 87 is posted with Ctrl. A lone modifier key drops its own flag, otherwise 55
// would post Ctrl together with Super.
TEST(KeyTable, PostsCombinationsWithTheDesktopsModifiers) {
    const std::vector<ComboRow> rows{
        {8, kCommand, DesktopCombination{{kLeftCtrl}, 46}},
        {6, kCommand | kShift, DesktopCombination{{kLeftShift, kLeftCtrl}, 44}},
        {12, kCommand | kControl, DesktopCombination{{kLeftSuper, kLeftCtrl}, 16}},
        {53, kCommand | kOption, DesktopCombination{{kLeftAlt, kLeftCtrl}, 1}},
        {48, kCommand, DesktopCombination{{kLeftAlt}, 15}},
        {48, kCommand | kShift, DesktopCombination{{kLeftShift, kLeftAlt}, 15}},
        {36, 0, DesktopCombination{{}, 28}},
        {123, kCommand, DesktopCombination{{kLeftCtrl}, 105}},
        {103, kFunction, DesktopCombination{.showsDesktop = true}},
        {103, 0, DesktopCombination{{}, 87}},
        {103, kCommand | kFunction, DesktopCombination{{kLeftCtrl}, 87}},
        {96, kShift | kFunction, DesktopCombination{{kLeftShift}, 63}},
        {0, kCommand | kCapsLock, DesktopCombination{{kLeftCtrl}, 30}},
        {110, 0, DesktopCombination{{}, 127}},
        {114, 0, DesktopCombination{{}, 110}},
        {71, 0, DesktopCombination{{}, 69}},
        // Lone modifier keys are the keys themselves.
        {55, kCommand, DesktopCombination{{}, kLeftSuper}},
        {54, kCommand, DesktopCombination{{}, 126}},
        {59, kControl, DesktopCombination{{}, kLeftCtrl}},
        {61, kOption, DesktopCombination{{}, 100}},
        {63, kFunction, DesktopCombination{{}, kDefaultDictationKey}},
        {55, kCommand | kShift, DesktopCombination{{kLeftShift}, kLeftSuper}},
        // Codes the table does not know.
        {52, 0, std::nullopt},
        {66, kCommand, std::nullopt},
        {93, 0, std::nullopt},
        {0xFFFF, 0, std::nullopt},
    };
    const KeyTable table;
    for (const auto& row : rows) {
        EXPECT_EQ(table.combination(row.keyCode, row.flags), row.expected)
            << "key " << row.keyCode << " flags " << std::hex << row.flags;
    }
}

// Code 63, fn, has no fixed key: it stands for whichever input-event code the table was
// constructed with. By default that is 188, which code 79 also uses, so translating 63 forwards
// and then backwards does not return to 63.
TEST(KeyTable, TheDictationKeyStandsForFn) {
    const KeyTable byDefault;
    EXPECT_EQ(byDefault.dictationKey(), 188);  // KEY_F18
    EXPECT_EQ(byDefault.evdevCode(63), 188);
    EXPECT_EQ(byDefault.keysym(63), 0xffcfu);  // F18
    // F18 is also a key of its own, which keeps its code when captured.
    EXPECT_EQ(byDefault.keyCodeForEvdev(188), 79);

    const KeyTable pause(119);  // KEY_PAUSE, a key the table does not know otherwise
    EXPECT_EQ(pause.evdevCode(63), 119);
    // A dictation key that the table does not list has an input-event code but no keysym, so
    // callers have to cope with one being present without the other.
    EXPECT_EQ(pause.keysym(63), std::nullopt);
    // No other entry uses 119, so here the way back does lead to 63, and the press is captured
    // with the fn flag.
    EXPECT_EQ(pause.keyCodeForEvdev(119), 63);
    const std::vector<std::uint16_t> nothingHeld;
    EXPECT_EQ(pause.storedKeyPress(119, nothingHeld), (StoredKeyPress{63, kFunction}));
    EXPECT_EQ(pause.combination(63, kFunction), (DesktopCombination{{}, 119}));
}

// Left and right modifiers count alike, so 29 and 97 both become kCommand. Alt is read as command
// with Tab and as option with other keys, mirroring what combination posts. Held keys that are no
// modifiers are ignored. A modifier key that is pressed itself carries its own flag, even if it is
// missing from the held list, and is not counted twice if it is there.
TEST(KeyTable, CapturesKeyPressesInTheStoredForm) {
    struct Row {
        std::uint16_t key;
        std::vector<std::uint16_t> held;
        std::optional<StoredKeyPress> expected;
    };
    const std::vector<Row> rows{
        {46, {kLeftCtrl}, StoredKeyPress{8, kCommand}},
        {46, {97}, StoredKeyPress{8, kCommand}},  // right Ctrl
        {15, {kLeftAlt}, StoredKeyPress{48, kCommand}},
        {15, {100, kLeftShift}, StoredKeyPress{48, kCommand | kShift}},
        {30, {kLeftSuper}, StoredKeyPress{0, kControl}},
        {30, {kLeftAlt}, StoredKeyPress{0, kOption}},
        {30, {1, kLeftCtrl}, StoredKeyPress{0, kCommand}},  // Esc held counts for nothing
        {kLeftSuper, {}, StoredKeyPress{55, kCommand}},
        {126, {}, StoredKeyPress{54, kCommand}},
        {kLeftShift, {kLeftShift}, StoredKeyPress{56, kShift}},
        {kLeftSuper, {kLeftShift}, StoredKeyPress{55, kCommand | kShift}},
        {240, {}, std::nullopt},
    };
    const KeyTable table;
    for (const auto& row : rows) {
        EXPECT_EQ(table.storedKeyPress(row.key, row.held), row.expected) << "key " << row.key;
    }
}

// The key a keymap names wins over the position it was typed at: a virtual keyboard's keymap
// numbers its keys as it likes, another layout moves the letters.
TEST(KeyTable, CapturesTheKeyTheKeymapNames) {
    struct Row {
        const char* name;
        std::uint16_t key;
        std::uint32_t keysym;
        std::vector<std::uint16_t> held;
        std::optional<StoredKeyPress> expected;
    };
    // The keysym decides if the table knows it, otherwise the position does, and if neither is
    // known there is no result. So 0x74 at position 1 is stored as 17, whatever key normally sits
    // there, while 0x6cb at position 37 falls back to that position and gives 40.
    const std::vector<Row> rows{
        {"t at the first keycode of a typing tool's keymap",
         1,
         0x74,
         {kLeftCtrl, kLeftAlt},
         StoredKeyPress{17, kCommand | kOption}},
        {"upper case", 1, 0x4b, {kLeftShift, kLeftCtrl}, StoredKeyPress{40, kCommand | kShift}},
        {"Control_L on the Caps Lock key", 58, 0xffe3, {}, StoredKeyPress{59, kControl}},
        {"a keysym the table does not know (Cyrillic ka) keeps the position",
         37,
         0x6cb,
         {kLeftCtrl},
         StoredKeyPress{40, kCommand}},
        {"no keysym keeps the position", 46, 0, {kLeftCtrl}, StoredKeyPress{8, kCommand}},
        {"neither known", 240, 0x6cb, {}, std::nullopt},
    };
    const KeyTable table;
    for (const auto& row : rows) {
        EXPECT_EQ(table.storedKeyPress(row.key, row.keysym, row.held), row.expected) << row.name;
    }
    // The dictation key the table does not know is fn however it is read.
    const KeyTable pause(119);
    EXPECT_EQ(pause.storedKeyPress(119, 0xff13, {}), (StoredKeyPress{63, kFunction}));  // Pause
}

// Input-event codes of the keys the layouts below move around.
constexpr std::uint16_t kKeyQ = 16, kKeyW = 17, kKeyY = 21, kKeyLeftBrace = 26, kKeyA = 30,
                        kKeyZ = 44, kKeyC = 46, kKeyM = 50, kKeySemicolon = 39, kKeyMinus = 12,
                        kKeySlash = 53, kKey1 = 2, kKey102nd = 86, kKeyBackslash = 43,
                        kKeyRightBrace = 27;

// What a user records on a layout is posted back on it: the stored code names the character
// (Ctrl+Z is 6 wherever Z is). A character the table does not know is recorded and posted at its
// position, unless the layout has that position's US character elsewhere: nothing would post it.
TEST(KeyTable, PostsBackWhatWasRecordedOnEachLayout) {
    struct Row {
        const char* layout;
        const char* variant;
        const char* name;
        std::uint16_t pressed;
        std::optional<StoredKeyPress> stored;
    };
    // In the de row for Ctrl+-, the key at 53 types a minus, which is stored as 27; posting 27
    // looks for the minus on the layout and finds 53 again. Ü is not in the table, so position 26
    // decides and 33 is stored. ß at position 12 would be stored as 27 too, but posting that would
    // press 53, a different key, so nothing is stored.
    const std::vector<Row> rows{
        {"us", "", "Ctrl+Z", kKeyZ, StoredKeyPress{6, kCommand}},
        {"us", "", "Ctrl+C", kKeyC, StoredKeyPress{8, kCommand}},
        {"de", "", "Ctrl+Z", kKeyY, StoredKeyPress{6, kCommand}},
        {"de", "", "Ctrl+Y", kKeyZ, StoredKeyPress{16, kCommand}},
        {"de", "", "Ctrl+C", kKeyC, StoredKeyPress{8, kCommand}},
        {"de", "", "Ctrl+- (where US has /)", kKeySlash, StoredKeyPress{27, kCommand}},
        {"de", "", "Ctrl+Ü (where US has [)", kKeyLeftBrace, StoredKeyPress{33, kCommand}},
        {"de", "", "Ctrl+ß (where US has -, which de has elsewhere)", kKeyMinus, std::nullopt},
        {"fr", "", "Ctrl+A", kKeyQ, StoredKeyPress{0, kCommand}},
        {"fr", "", "Ctrl+Z", kKeyW, StoredKeyPress{6, kCommand}},
        {"fr", "", "Ctrl+Q", kKeyA, StoredKeyPress{12, kCommand}},
        {"fr", "", "Ctrl+W", kKeyZ, StoredKeyPress{13, kCommand}},
        {"fr", "", "Ctrl+M", kKeySemicolon, StoredKeyPress{46, kCommand}},
        {"fr", "", "Ctrl+, (where US has M)", kKeyM, StoredKeyPress{43, kCommand}},
        {"fr", "", "Ctrl+& (where US has 1)", kKey1, StoredKeyPress{18, kCommand}},
        {"fr", "", "Ctrl+C", kKeyC, StoredKeyPress{8, kCommand}},
        {"us", "dvorak", "Ctrl+Z", kKeySlash, StoredKeyPress{6, kCommand}},
        {"us", "dvorak", "Ctrl+A", kKeyA, StoredKeyPress{0, kCommand}},
        {"us", "dvorak", "Ctrl+' (where US has Q)", kKeyQ, StoredKeyPress{39, kCommand}},
        {"de", "", "Ctrl+< (the ISO key left of Y)", kKey102nd, StoredKeyPress{10, kCommand}},
        {"us", "", "Ctrl+< (the ISO key left of Z)", kKey102nd, StoredKeyPress{10, kCommand}},
        {"de", "", "Ctrl+#", kKeyBackslash, StoredKeyPress{42, kCommand}},
        {"de", "", "Ctrl++", kKeyRightBrace, StoredKeyPress{30, kCommand}},
    };
    const KeyTable table;
    const std::vector<std::uint16_t> control{kLeftCtrl};
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.layout) + " " + row.variant + ": " + row.name);
        const auto layout = linux_desktop::keyboardLayoutOfNames(row.layout, row.variant);
        // Fatal because the layout is dereferenced next. It also ends the test, so the rows after
        // a missing layout are not run.
        ASSERT_NE(layout, nullptr);
        // Capturing and posting need the same layout: the first reads which character the key
        // types, the second searches for the key that types it.
        const auto stored = table.storedKeyPress(row.pressed, layout->unmodifiedKeysym(row.pressed),
                                                 control, layout.get());
        EXPECT_EQ(stored, row.stored);
        if (stored) {
            // The expected key is the physical one that was pressed, not merely one that types the
            // same character.
            EXPECT_EQ(table.combination(stored->keyCode, stored->modifierFlags, layout.get()),
                      (DesktopCombination{{kLeftCtrl}, row.pressed}));
        }
    }
}

// With two layouts, the active one reads a pressed key and finds the key to post; where it has no
// Latin letters, keys are read and found in the Latin one, as toolkits match shortcuts.
TEST(KeyTable, PostsBackWhatWasRecordedInTheActiveOfTwoLayouts) {
    struct Row {
        const char* layouts;
        std::size_t active;
        const char* name;
        std::uint16_t pressed;
        std::optional<StoredKeyPress> stored;
    };
    // With fr,us the stored code 0 comes from key 30 while us is active and from key 16 while fr
    // is. With us,ru the Cyrillic letters are matched through us, so key 44 gives 6. The full stop
    // shows that ru still counts for characters the table knows: it is typed at 53 there, and 53
    // is what gets posted, although us has it on another key.
    const std::vector<Row> rows{
        {"fr,us", 1, "Ctrl+A", kKeyA, StoredKeyPress{0, kCommand}},
        {"fr,us", 1, "Ctrl+Q", kKeyQ, StoredKeyPress{12, kCommand}},
        {"fr,us", 0, "Ctrl+A", kKeyQ, StoredKeyPress{0, kCommand}},
        {"de,us", 1, "Ctrl+Z", kKeyZ, StoredKeyPress{6, kCommand}},
        {"us,de", 1, "Ctrl+Z", kKeyY, StoredKeyPress{6, kCommand}},
        {"us,de", 1, "Ctrl+Ü (where US has [)", kKeyLeftBrace, StoredKeyPress{33, kCommand}},
        {"us,ru", 1, "Ctrl+Я, matched as Ctrl+Z", kKeyZ, StoredKeyPress{6, kCommand}},
        {"us,ru", 1, "Ctrl+Ф, matched as Ctrl+A", kKeyA, StoredKeyPress{0, kCommand}},
        {"us,ru", 1, "Ctrl+. (where US has /)", kKeySlash, StoredKeyPress{47, kCommand}},
        {"us,ru", 0, "Ctrl+Z", kKeyZ, StoredKeyPress{6, kCommand}},
    };
    const KeyTable table;
    const std::vector<std::uint16_t> control{kLeftCtrl};
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.layouts) + " (layout " + std::to_string(row.active + 1) +
                     "): " + row.name);
        const auto keymap = linux_desktop::keyboardLayoutOfNames(row.layouts);
        ASSERT_NE(keymap, nullptr);
        // setActiveGroup changes the layout object, so it works on a copy. The index counts from
        // 0, while the trace message above counts from 1.
        desktop::KeyboardLayout layout = *keymap;
        layout.setActiveGroup(row.active);
        const auto stored = table.storedKeyPress(row.pressed, layout.unmodifiedKeysym(row.pressed),
                                                 control, &layout);
        EXPECT_EQ(stored, row.stored);
        if (stored) {
            EXPECT_EQ(table.combination(stored->keyCode, stored->modifierFlags, &layout),
                      (DesktopCombination{{kLeftCtrl}, row.pressed}));
        }
    }
}

// Stored shortcuts keep their meaning: on a US layout every code, with every modifier, posts the
// keys it posts without a layout.
TEST(KeyTable, AUsLayoutPostsEveryStoredKeyWhereItAlwaysWas) {
    const auto us = linux_desktop::keyboardLayoutOfNames("us");
    ASSERT_NE(us, nullptr);
    const KeyTable table;
    for (const auto& mapping : KeyTable::mappings()) {
        // The list includes fn alone, so code 103 also takes its way to showing the desktop with a
        // layout given. The zero is spelled as std::uint64_t because a braced list in a
        // range-based for needs one element type.
        for (const std::uint64_t flags :
             {std::uint64_t{0}, kCommand, kShift | kOption, kControl | kCommand, kFunction}) {
            // The call without a layout goes by position and serves as the reference.
            EXPECT_EQ(table.combination(mapping.keyCode, flags, us.get()),
                      table.combination(mapping.keyCode, flags))
                << mapping.keyCode << " " << std::hex << flags;
        }
    }
}

// Modifiers follow their symbols too (Control on the Caps Lock key), but function, editing and
// keypad keys and the dictation key stay where they are, whatever symbol the keymap puts there.
TEST(KeyTable, OnlyCharactersAndTheCombinationsModifiersMove) {
    // This keymap defines four keys and nothing else. C therefore has no key that types it, and
    // code 8 falls back to its usual position, 46.
    desktop::KeyboardLayout swapped;
    const std::uint32_t control[] = {0xffe3}, capsLock[] = {0xffe5}, f18[] = {0xffcf},
                        stray[] = {0xffc9};
    swapped.setKey(58, control);  // Caps Lock types Control_L
    swapped.setKey(kLeftCtrl, capsLock);
    swapped.setKey(188, stray);  // F18 types F12
    swapped.setKey(88, f18);     // and F12 (KEY_F12) F18
    const KeyTable table;
    // Ctrl is held at 58, since that is the key that produces Control_L in this keymap.
    EXPECT_EQ(table.combination(8, kCommand, &swapped), (DesktopCombination{{58}, kKeyC}));
    EXPECT_EQ(table.combination(63, kFunction, &swapped), (DesktopCombination{{}, 188}));
    // The F18 symbol now sits at 88, yet code 79 still posts 188, its own position.
    EXPECT_EQ(table.combination(79, 0, &swapped), (DesktopCombination{{}, 188}));
    EXPECT_EQ(table.combination(59, kControl, &swapped), (DesktopCombination{{}, kLeftCtrl}))
        << "a lone modifier key is that key";
}

TEST(KeyTable, FindsKeysByKeysym) {
    const KeyTable table;
    // 0 is a real key code here, the one for a, so an unknown keysym has to give an empty
    // optional, and callers must not test the code itself for zero. Both cases of a letter lead to
    // the same key, because Shift belongs to the flags.
    EXPECT_EQ(table.keyCodeForKeysym(0x61), 0);               // a
    EXPECT_EQ(table.keyCodeForKeysym(0x41), 0);               // A
    EXPECT_EQ(table.keyCodeForKeysym(0xffcf), 79);            // F18
    EXPECT_EQ(table.keyCodeForKeysym(0xffeb), 55);            // Super_L
    EXPECT_EQ(table.keyCodeForKeysym(0xff67), 110);           // Menu
    EXPECT_EQ(table.keyCodeForKeysym(0xff61), 108);           // Print
    EXPECT_EQ(table.keyCodeForKeysym(0xfe03), std::nullopt);  // ISO_Level3_Shift
    // The Capture Area preset: Shift and the Print key (KEY_SYSRQ).
    EXPECT_EQ(table.combination(108, kShift), (DesktopCombination{{kLeftShift}, 99}));
}

// These results are input-event codes, and their numbers overlap with the stored key codes: 114
// lowers the volume here, while the stored code 114 posts input-event code 110.
TEST(KeyTable, MediaKeys) {
    EXPECT_EQ(KeyTable::mediaKeyEvdevCode(MediaKey::soundUp), 115);
    EXPECT_EQ(KeyTable::mediaKeyEvdevCode(MediaKey::soundDown), 114);
    EXPECT_EQ(KeyTable::mediaKeyEvdevCode(MediaKey::mute), 113);
    EXPECT_EQ(KeyTable::mediaKeyEvdevCode(MediaKey::play), 164);
    EXPECT_EQ(KeyTable::mediaKeyEvdevCode(MediaKey::next), 163);
    EXPECT_EQ(KeyTable::mediaKeyEvdevCode(MediaKey::previous), 165);
}

// keyCodeForEvdev and keyCodeForKeysym search the table in reverse, so a value listed twice would
// leave one of its key codes unreachable. insert reports a duplicate by returning false as its
// second value.
TEST(KeyTable, NoKeyIsListedTwice) {
    std::set<std::uint16_t> codes, evdevCodes;
    std::set<std::uint32_t> keysyms;
    for (const auto& mapping : KeyTable::mappings()) {
        EXPECT_TRUE(codes.insert(mapping.keyCode).second) << mapping.keyCode;
        EXPECT_TRUE(evdevCodes.insert(mapping.evdevCode).second) << mapping.keyCode;
        EXPECT_TRUE(keysyms.insert(mapping.keysym).second) << mapping.keyCode;
        // An X keycode is the input-event code plus 8 and must lie between 8 and 255, so 247 is
        // the largest input-event code an entry may have.
        EXPECT_GE(mapping.evdevCode + 8, 8) << "an X keycode";
        EXPECT_LE(mapping.evdevCode + 8, 255) << "an X keycode";
    }
}

// The fixed key actions of the buttons: key code and flags.
const std::vector<std::pair<std::uint16_t, std::uint64_t>>& actionKeys() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const std::vector<std::pair<std::uint16_t, std::uint64_t>> keys{
        {53, 0},       {36, 0},        {36, kCommand},  {36, kShift},
        {8, kCommand}, {9, kCommand},  {13, kCommand},  {12, kCommand},
        {7, kCommand}, {0, kCommand},  {6, kCommand},   {6, kCommand | kShift},
        {3, kCommand}, {1, kCommand},  {51, kCommand},  {126, 0},
        {125, 0},      {123, 0},       {124, 0},        {51, 0},
        {110, 0},      {48, kCommand}, {123, kCommand}, {124, kCommand},
    };
    return keys;
}

// Flattens the standard grids into one list, row by row. Duplicates are kept, so its size is the
// number of keys in the grids.
std::vector<std::uint16_t> gridKeyCodes() {
    std::vector<std::uint16_t> codes;
    for (const auto& grid : standardKeyboardGrids()) {
        for (const auto& row : grid.rows) {
            for (const auto& key : row) {
                codes.push_back(key.keyCode);
            }
        }
    }
    return codes;
}

// Posting a combination and capturing what was posted gives the combination back.
std::optional<StoredKeyPress> roundTrip(const KeyTable& table, std::uint16_t keyCode,
                                        std::uint64_t flags) {
    const auto combination = table.combination(keyCode, flags);
    // Showing the desktop presses no key that could be captured. An unknown code gives the same
    // empty result, so a caller cannot tell the two apart.
    if (!combination || combination->showsDesktop) {
        return std::nullopt;
    }
    // The modifiers that were posted are passed on as the keys held during the press.
    return table.storedKeyPress(combination->key, combination->modifiers);
}

TEST(KeyTable, EveryGridAndActionKeyRoundTrips) {
    const KeyTable table;
    auto codes = gridKeyCodes();
    // Guards against grids that come back empty or incomplete, which would let the loops below
    // pass while checking little. Adding or removing a grid key means changing this number.
    ASSERT_EQ(codes.size(), 101u);
    for (const auto& [code, flags] : actionKeys()) {
        codes.push_back(code);
    }
    for (const auto code : codes) {
        const auto evdev = table.evdevCode(code);
        const auto keysym = table.keysym(code);
        // Fatal because both optionals are dereferenced next.
        ASSERT_TRUE(evdev && keysym) << code;
        // Code 63 could not pass here with the default table, since its key 188 is read back as
        // 79.
        EXPECT_EQ(table.keyCodeForEvdev(*evdev), code);
        EXPECT_EQ(table.keyCodeForKeysym(*keysym), code);
    }

    const std::vector<std::uint64_t> flagSets{0,
                                              kCommand,
                                              kShift,
                                              kControl,
                                              kOption,
                                              kCommand | kShift,
                                              kCommand | kOption,
                                              kCommand | kControl,
                                              kControl | kOption | kShift | kCommand};
    for (const auto code : gridKeyCodes()) {
        // Code 103 without modifiers is the exception in the second check below: fn makes it show
        // the desktop, and kCapsLock does not prevent that because it is ignored. With kCommand,
        // 103 comes back like the other keys.
        for (const auto flags : flagSets) {
            // With Tab, option and command are both Alt (command-Tab switches applications).
            const std::uint64_t expected =
                code == 48 && (flags & kOption) ? (flags & ~kOption) | kCommand : flags;
            // For Tab with the last set, the option flag goes and control, shift and command
            // remain, since one Alt key stands for both flags and is read back as command.
            EXPECT_EQ(roundTrip(table, code, flags), (StoredKeyPress{code, expected}))
                << "key " << code << " flags " << std::hex << flags;
            // fn is dropped from combinations.
            EXPECT_EQ(roundTrip(table, code, flags | kFunction | kCapsLock),
                      code == 103 && flags == 0 ? std::nullopt
                                                : std::optional(StoredKeyPress{code, expected}))
                << "key " << code << " flags " << std::hex << (flags | kFunction);
        }
    }
    // No exception for Tab is needed here, because its entry carries kCommand, the flag that comes
    // back.
    for (const auto& [code, flags] : actionKeys()) {
        EXPECT_EQ(roundTrip(table, code, flags), (StoredKeyPress{code, flags})) << code;
    }
}

TEST(KeyTable, LoneModifierKeysRoundTrip) {
    // The dictation key is set to 119, which no other entry uses, so that fn can be captured as 63
    // again.
    const KeyTable table(119);
    // Runs over the enumerators themselves, so a modifier added later is tested without a change
    // here.
    for (const auto modifier : core::allCases<StandaloneKeyboardModifier>()) {
        const auto stored = shortcut(modifier);
        EXPECT_EQ(roundTrip(table, stored.keyCode, stored.modifierFlagsRawValue),
                  (StoredKeyPress{stored.keyCode, stored.modifierFlagsRawValue}))
            << stored.keyLabel;
    }
    // With the dictation key on F18, fn alone is captured as F18.
    EXPECT_EQ(roundTrip(KeyTable(), 63, kFunction), (StoredKeyPress{79, 0}));
}

}  // namespace
}  // namespace farvox::automation
