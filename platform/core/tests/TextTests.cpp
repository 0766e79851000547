/*
 * Checks the text functions over UTF-8 strings: validation and repair, counting and cutting by
 * grapheme cluster, normalization, trimming, case folding and conversion to and from UTF-16. Most
 * tests walk a table of inputs with expected results, and some then check a property over the
 * shared awkwardTexts samples. Ill-formed bytes run through nearly all the tables, and the
 * expected text is then built from kFffd, because the functions return repaired text instead of
 * failing. ICU's own conversion is the reference for where those replacements fall.
 */
#include <gtest/gtest.h>

#include <unicode/unistr.h>

#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/Text.h"

using namespace farvox::core;

namespace {

// U+FFFD, the replacement character, written as its three UTF-8 bytes.
const std::string kFffd = "\xEF\xBF\xBD";

// Texts that mix the awkward cases; used where a property must hold for every input.
std::vector<std::string> awkwardTexts() {
    // The sample with a NUL needs its explicit length, since a string built from a plain literal
    // would stop after the "a". The last sample puts U+10FFFF, the highest code point, right
    // before the bytes for one value above it, so a valid character must survive next to four
    // replacements.
    return {"",
            "abc",
            "a\r\nb",
            "中文输入",
            "🇨🇳🇺🇸",
            "e\u0301\u0302x",
            "👩‍💻 👨‍👩‍👧‍👦 👍🏽",
            "한국어 \u1100\u1161\u11A8",
            "\xff\xfe",
            "a\xe4\xb8",
            "\xed\xa0\x80z",
            "\xc0\xaf",
            "\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64",
            std::string("a\0b", 3),
            "\xf4\x8f\xbf\xbf\xf4\x90\x80\x80"};
}

}  // namespace

// Ties isValidUtf8 and repairUtf8 together: text that is valid must come back from repair
// unchanged, and the repair of invalid text must itself be valid.
TEST(Text, ValidUtf8) {
    // The three-byte rows sit on the edges of the surrogate gap: U+D7FF is the last code point
    // before it and U+E000 the first after it. U+FFFF is a noncharacter but still well formed, and
    // so is a NUL inside the text.
    const std::string valid[] = {"",
                                 "abc",
                                 "é",
                                 "中",
                                 "😀",
                                 "\xf4\x8f\xbf\xbf",  // U+10FFFF
                                 "\xef\xbf\xbf",      // U+FFFF
                                 "\xed\x9f\xbf",      // U+D7FF
                                 "\xee\x80\x80",      // U+E000
                                 std::string("a\0b", 3)};
    for (const auto& text : valid) {
        EXPECT_TRUE(isValidUtf8(text)) << text;
        EXPECT_EQ(repairUtf8(text), text);
    }
    // An overlong form spends more bytes than the value needs: 0xC0 0xAF carries the bits 00000
    // and 101111, which is 0x2F, the one-byte "/". The last row has a lead byte followed by "("
    // where a continuation byte belongs.
    const std::string invalid[] = {"\x80",
                                   "\xbf",
                                   "\xc0\xaf",          // overlong "/"
                                   "\xc1\xbf",          // overlong
                                   "\xe0\x80\xaf",      // overlong
                                   "\xf0\x80\x80\xaf",  // overlong
                                   "\xed\xa0\x80",      // surrogate U+D800
                                   "\xed\xbf\xbf",      // surrogate U+DFFF
                                   "\xf4\x90\x80\x80",  // above U+10FFFF
                                   "\xf5\x80\x80\x80",
                                   "\xf8\x88\x80\x80\x80",
                                   "\xe4\xb8",  // truncated
                                   "a\xe4",
                                   "\xff",
                                   "\xc3\x28"};
    for (const auto& text : invalid) {
        EXPECT_FALSE(isValidUtf8(text)) << text;
        // Only validity is checked here; how many replacements appear is the subject of the next
        // test.
        EXPECT_TRUE(isValidUtf8(repairUtf8(text)));
    }
}

// A maximal subpart is the longest run of bytes that could still begin a well-formed sequence. The
// three bytes F0 9F 98 are such a run and give one replacement, while ED A0 80 gives three,
// because ED may not be followed by A0 and each byte then stands alone.
TEST(Text, RepairReplacesEachMaximalSubpartOnce) {
    struct Case {
        std::string input;
        std::string expected;
    };
    // In the first row F1 80 80, E1 80 and C2 are three cut-off sequences before "b", the lone 80
    // gives one replacement before "c", and 80 and BF give two before "d". The literal "\xe4\xb8"
    // is closed before the "a" because a hex escape would otherwise take the letter as another
    // digit.
    const Case cases[] = {
        // The example table of the Unicode standard (U+FFFD substitution of maximal subparts).
        {"\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64",
         "a" + kFffd + kFffd + kFffd + "b" + kFffd + "c" + kFffd + kFffd + "d"},
        {"\xed\xa0\x80", kFffd + kFffd + kFffd},
        {"\xc0\xaf", kFffd + kFffd},
        {"\xf4\x90\x80\x80", kFffd + kFffd + kFffd + kFffd},
        {"\xe4\xb8"
         "a",
         kFffd + "a"},
        {"\xf0\x9f\x98", kFffd},
        {"ok\xff", "ok" + kFffd},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(repairUtf8(c.input), c.expected);
    }
    // The same substitution as ICU's own conversion, so UTF-16 offsets agree with ICU strings.
    for (const auto& text : awkwardTexts()) {
        // The buffer is copied with its length because it need not end in a NUL, and one sample
        // has a NUL inside.
        const auto icu = icu::UnicodeString::fromUTF8(text);
        EXPECT_EQ(toUtf16(text),
                  std::u16string(icu.getBuffer(), static_cast<std::size_t>(icu.length())));
    }
}

// Counts what a reader sees as one character, so a base letter with its marks, a joined emoji or a
// composed Hangul syllable is one.
TEST(Text, GraphemeCount) {
    struct Case {
        std::string text;
        std::size_t count;
    };
    // CR LF is a single cluster but LF CR is two. Regional indicators pair up from the start of
    // their run, so three of them make one flag and a leftover, count 2. A zero width joiner
    // between plain letters sticks to the "a" and does not pull in the "b". In "e\xcc" the cut-off
    // byte becomes a replacement character, not a mark on the "e".
    const Case cases[] = {
        {"", 0},
        {"abc", 3},
        {"\r\n", 1},
        {"a\r\nb", 3},
        {"\n\r", 2},
        {"\r\r\n", 2},
        {"\r\n\r\n", 2},
        {"\t\x01\x7f ", 4},
        {"\r\n\u00e9", 2},
        {"中文", 2},
        {"🇨🇳", 1},
        {"🇨🇳🇺🇸", 2},
        {"🇨🇳🇺", 2},
        {"e\u0301", 1},
        {"e\u0301\u0302", 1},
        {"\u0301", 1},
        {"👩‍💻", 1},
        {"👨‍👩‍👧‍👦", 1},
        {"👍🏽", 1},
        {"한국어", 3},
        {"\u1100\u1161\u11A8", 1},
        {"🏳️‍🌈", 1},
        {"a\u200db", 2},
        {"\xff\xfe", 2},
        {"a\xe4\xb8", 2},
        {"e\xcc", 2},
        {"\xed\xa0\x80", 3},
        {std::string("a\0b", 3), 3},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(graphemeCount(c.text), c.count) << c.text;
    }
}

// The limit counts clusters, not bytes or code points, and a limit beyond the text returns all of
// it.
TEST(Text, TruncateGraphemes) {
    struct Case {
        std::string text;
        std::size_t max;
        std::string expected;
    };
    // With a limit of 2, "a\r\nb" keeps three bytes because CR LF is one cluster. An ill-formed
    // byte uses up one place as its replacement, so 0xFF before "abc" leaves the replacement and
    // "a".
    const Case cases[] = {
        {"", 3, ""},
        {"abc", 0, ""},
        {"abc", 2, "ab"},
        {"abc", 5, "abc"},
        {"a\r\nb", 2, "a\r\n"},
        {"中文", 1, "中"},
        {"👩‍💻abc", 1, "👩‍💻"},
        {"e\u0301x", 1, "e\u0301"},
        {"🇨🇳🇺🇸", 1, "🇨🇳"},
        {"🇨🇳🇺🇸", 2, "🇨🇳🇺🇸"},
        {"\xff"
         "abc",
         2, kFffd + "a"},
        {"ab\xff", 5, "ab" + kFffd},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(truncateGraphemes(c.text, c.max), c.expected) << c.text << " " << c.max;
    }
    for (const auto& text : awkwardTexts()) {
        const std::size_t count = graphemeCount(text);
        // Runs from zero to one past the full count, so the empty cut, the exact cut and the
        // oversized limit are all covered. Counting the result again shows that no cut splits or
        // merges a cluster.
        for (std::size_t n = 0; n <= count + 1; ++n) {
            EXPECT_EQ(graphemeCount(truncateGraphemes(text, n)), std::min(n, count));
        }
    }
}

TEST(Text, LastGraphemesKeepsWholeClustersFromTheEnd) {
    struct Case {
        std::string text;
        std::size_t max;
        std::string expected;
    };
    const Case cases[] = {
        {"", 3, ""},
        {"abc", 0, ""},
        {"abc", 2, "bc"},
        {"abc", 5, "abc"},
        {"a\r\nb", 2, "\r\nb"},
        {"中文", 1, "文"},
        {"abc👩‍💻", 1, "👩‍💻"},
        {"xe\u0301", 1, "e\u0301"},
        {"🇨🇳🇺🇸", 1, "🇺🇸"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(lastGraphemes(c.text, c.max), c.expected) << c.text << " " << c.max;
    }
}

// NFC composes canonical equivalents into one form, so strings that look the same compare equal
// byte by byte afterwards.
TEST(Text, Nfc) {
    struct Case {
        std::string text;
        std::string expected;
    };
    const Case cases[] = {
        {"", ""},
        {"abc", "abc"},
        {"e\u0301", "\u00e9"},
        {"\u00e9", "\u00e9"},
        {"\u212b", "\u00c5"},  // ANGSTROM SIGN
        {"\u1100\u1161", "\uac00"},
        {"a\u0323\u0307", "\u1ea1\u0307"},
        {"中文", "中文"},
        {"e\u0301\xff", "\u00e9" + kFffd},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(nfc(c.text), c.expected) << c.text;
    }
    EXPECT_TRUE(nfcEquals("\u00e9", "e\u0301"));
    // The two marks are typed in opposite orders. They attach at different places, so canonical
    // ordering sorts them the same way and the texts are equal.
    EXPECT_TRUE(nfcEquals("a\u0307\u0323", "a\u0323\u0307"));
    EXPECT_TRUE(nfcEquals("", ""));
    EXPECT_FALSE(nfcEquals("\u00e9", "e"));
    // The ligature is only compatibility equivalent to "fi", and NFC leaves such characters alone.
    EXPECT_FALSE(nfcEquals("ﬁ", "fi"));
}

// Trims by the Unicode White_Space property, at both ends only; spaces inside the text stay. A NUL
// is not white space and survives between two trimmed spaces.
TEST(Text, TrimWhiteSpace) {
    struct Case {
        std::string text;
        std::string expected;
    };
    const Case cases[] = {
        {"", ""},
        {"   ", ""},
        {"abc", "abc"},
        {"  a b  ", "a b"},
        {"\t\n\r\v\f x \u0085\u2028\u2029", "x"},
        {"\u3000中文\u3000", "中文"},
        {"\u00a0x\u00a0", "x"},
        {"\u2003\u202f\u205f\u1680x\u2009", "x"},
        {"\u200bx\u200b", "\u200bx\u200b"},  // zero width space is not White_Space
        {"\ufeffx", "\ufeffx"},
        {" a\u3000b ", "a\u3000b"},
        {" \xff ", kFffd},
        {std::string(" \0 ", 3), std::string("\0", 1)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(trimWhiteSpace(c.text), c.expected) << c.text;
    }
}

TEST(Text, FoldCase) {
    struct Case {
        std::string text;
        std::string expected;
    };
    const Case cases[] = {
        {"", ""},
        {"ABC xyz 123", "abc xyz 123"},
        {"Straße", "strasse"},
        {"ΣΑΣ ς", "σασ σ"},
        {"Éclair", "éclair"},
        {"ﬁ", "fi"},
        {"İ", "i\u0307"},
        {"中文", "中文"},
        {"A\xff", "a" + kFffd},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(foldCase(c.text), c.expected) << c.text;
    }
}

// Unlike folding, lowercasing keeps "ß" and looks at context: the sigma that ends a word becomes
// "ς" while the first one becomes "σ".
TEST(Text, Lowercase) {
    struct Case {
        std::string text;
        std::string expected;
    };
    const Case cases[] = {
        {"", ""},
        {"Search FIELD", "search field"},
        {"Straße", "straße"},
        {"ΣΑΣ", "σας"},
        {"ÉCLAIR", "éclair"},
        {"密码 API Key", "密码 api key"},
        {"A\xff", "a" + kFffd},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(lowercase(c.text), c.expected) << c.text;
    }
}

// Goes further than foldCase by also dropping nonspacing marks, whether they arrive separately or
// inside a precomposed letter. Letters with no canonical decomposition, such as "Ø", only change
// case.
TEST(Text, FoldCaseAndDiacritics) {
    struct Case {
        std::string text;
        std::string expected;
    };
    const Case cases[] = {
        {"", ""},
        {"Éclair", "eclair"},
        {"e\u0301clair", "eclair"},
        {"ECLAIR", "eclair"},
        {"Straße", "strasse"},
        {"Ångström", "angstrom"},
        {"\u212bngstr\u00f6m", "angstrom"},
        {"Crème Brûlée", "creme brulee"},
        {"İstanbul", "istanbul"},
        {"ΣΊΣΥΦΟΣ", "σισυφοσ"},
        {"Øre", "øre"},  // a letter of its own, not o with a mark
        {"が", "か"},    // the voiced sound mark is a nonspacing mark
        {"कि", "कि"},    // a spacing mark stays
        {"中文", "中文"},
        {"ﬁ", "fi"},
        {"É\xff", "e" + kFffd},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(foldCaseAndDiacritics(c.text), c.expected) << c.text;
    }
    EXPECT_EQ(foldCaseAndDiacritics("Éclair"), foldCaseAndDiacritics("eclair"));
    EXPECT_EQ(foldCaseAndDiacritics("My Agent"), foldCaseAndDiacritics("my agént"));
}

// Both sides are folded before the search, which is why "ß" is found in "STRASSE" and "SS" in
// "Straße". Accents are kept, so the plain upsilon in the haystack does not match the accented one
// in "σύφος". An empty needle is found in every haystack tried, even an empty one.
TEST(Text, ContainsFolded) {
    struct Case {
        std::string haystack;
        std::string needle;
        bool expected;
    };
    const Case cases[] = {
        {"Hello World", "WORLD", true},
        {"Hello World", "worlds", false},
        {"Straße", "SS", true},
        {"STRASSE", "ß", true},
        {"Éclair", "écl", true},
        {"Éclair", "ecl", false},  // diacritics still count
        {"", "", true},
        {"abc", "", true},
        {"", "a", false},
        {"中文输入", "文输", true},
        {"ΣΊΣΥΦΟΣ", "σύφος", false},
        {"ΣΊΣΥΦΟΣ", "ΊΣΥΦΟς", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(containsFolded(c.haystack, c.needle), c.expected)
            << c.haystack << " / " << c.needle;
    }
}

// Maps offsets both ways between the UTF-8 bytes and the UTF-16 code units of the same text.
TEST(Text, Utf16Offsets) {
    const std::string text = "a😀b中";  // bytes: a(0) 😀(1-4) b(5) 中(6-8); units: a 😀😀 b 中
    EXPECT_EQ(utf16Length(text), 5u);
    struct Case {
        std::size_t utf16;
        std::optional<std::size_t> utf8;
    };
    // Unit 2 lies between the two halves of the emoji's surrogate pair and has no byte offset.
    // Unit 5 is the end of the text and maps to byte 9, while anything beyond the end has no
    // answer.
    const Case cases[] = {{0, 0}, {1, 1}, {2, std::nullopt}, {3, 5},
                          {4, 6}, {5, 9}, {6, std::nullopt}, {1000, std::nullopt}};
    for (const auto& c : cases) {
        EXPECT_EQ(utf8OffsetForUtf16Offset(text, c.utf16), c.utf8) << c.utf16;
    }
    // This direction always has an answer: an offset inside a character moves back to its start,
    // so bytes 1 to 4 give 1, and an offset past the end stops at the length, 5.
    const std::size_t back[] = {0, 1, 1, 1, 1, 3, 4, 4, 4, 5, 5};  // for byte offsets 0...10
    for (std::size_t byte = 0; byte < std::size(back); ++byte) {
        EXPECT_EQ(utf16OffsetForUtf8Offset(text, byte), back[byte]) << byte;
    }
    EXPECT_EQ(utf8OffsetForUtf16Offset("", 0), 0u);
    EXPECT_EQ(utf16Length(""), 0u);
    EXPECT_EQ(utf16Length("中文"), 2u);
    // Each ill-formed subsequence is one unit, as in toUtf16.
    EXPECT_EQ(utf16Length("a\xff\xe4\xb8z"), 4u);
    // The result is an offset into the given bytes, not into the repaired text: "a" is byte 0,
    // 0xFF byte 1, the cut-off sequence bytes 2 and 3, so "z" starts at 4.
    EXPECT_EQ(utf8OffsetForUtf16Offset("a\xff\xe4\xb8z", 3), 4u);
    for (const auto& sample : awkwardTexts()) {
        const auto units = toUtf16(sample);
        EXPECT_EQ(utf16Length(sample), units.size());
        for (std::size_t u = 0; u <= units.size(); ++u) {
            const auto byte = utf8OffsetForUtf16Offset(sample, u);
            // True only when u points at a low surrogate right after a high one, the one place
            // where no byte offset exists. The end of the text, u equal to the size, is excluded
            // before units[u] is read.
            const bool insidePair = u > 0 && u < units.size() && units[u] >= 0xDC00 &&
                                    units[u] <= 0xDFFF && units[u - 1] >= 0xD800 &&
                                    units[u - 1] <= 0xDBFF;
            EXPECT_EQ(byte.has_value(), !insidePair);
            if (byte) {
                EXPECT_EQ(utf16OffsetForUtf8Offset(sample, *byte), u);
            }
        }
    }
}

TEST(Text, Utf16SubstringNeverSplitsAPair) {
    const std::string text = "a😀b";
    // Adding this length to a nonzero start would wrap around, so the row that uses it checks that
    // the range still reaches the end of the text.
    constexpr auto all = std::numeric_limits<std::size_t>::max();
    struct Case {
        std::size_t start;
        std::size_t length;
        std::string expected;
    };
    // A range of start 2 and length 1 covers just the second half of the emoji: the start moves on
    // to 3, which is also the end, and nothing is left. A start past the end gives an empty
    // string.
    const Case cases[] = {
        {0, 1, "a"},  {0, 2, "a"},                   // the end inside the pair moves back
        {0, 3, "a😀"}, {1, 2, "😀"},     {2, 2, "b"},  // the start inside the pair moves on
        {2, 1, ""},   {0, 100, "a😀b"}, {1, all, "😀b"}, {10, 5, ""}, {4, 0, ""}, {3, 1, "b"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(utf16Substring(text, c.start, c.length), c.expected)
            << c.start << "+" << c.length;
    }
    EXPECT_EQ(utf16Substring("\xff"
                             "abc",
                             0, 2),
              kFffd + "a");
    EXPECT_EQ(utf16Substring("中文输入", 1, 2), "文输");
}

// A round trip through UTF-16 must give the same text as repairUtf8, and unpaired surrogates
// coming from the UTF-16 side must each turn into one replacement character.
TEST(Text, Utf16Conversion) {
    for (const auto& text : awkwardTexts()) {
        EXPECT_EQ(fromUtf16(toUtf16(text)), repairUtf8(text));
    }
    // U+1F600 minus 0x10000 is 0xF600; its upper ten bits, 0x3D, give 0xD83D and its lower ten,
    // 0x200, give 0xDE00.
    EXPECT_EQ(toUtf16("a😀中"), u"a\xD83D\xDE00\x4E2D");
    EXPECT_EQ(fromUtf16(u"a\xD83D\xDE00\x4E2D"), "a😀中");
    EXPECT_EQ(fromUtf16(u"\xD800"
                        u"a"),
              kFffd + "a");                                // lone high surrogate
    EXPECT_EQ(fromUtf16(u"a\xDC00"), "a" + kFffd);         // lone low surrogate
    EXPECT_EQ(fromUtf16(u"\xDC00\xD800"), kFffd + kFffd);  // reversed pair
    EXPECT_EQ(fromUtf16(u"\xD83D"), kFffd);                // pair cut short
    EXPECT_EQ(fromUtf16(std::u16string(u"\0x", 2)), std::string("\0x", 2));
    EXPECT_EQ(fromUtf16(u"\xFFFF\x0080"), "\xef\xbf\xbf\xc2\x80");
}

// Each control character becomes exactly one replacement, a space unless the caller names another.
// This covers the C0 range, DEL and the C1 range, but not separators or format characters.
TEST(Text, ReplaceControlCharacters) {
    struct Case {
        std::string text;
        std::string expected;
    };
    const Case cases[] = {
        {"", ""},
        {"a\tb\nc\rd", "a b c d"},
        {std::string("\0\x1f\x7f", 3), "   "},
        {"x\u0085y\u009fz", "x y z"},
        {"line\u2028sep", "line\u2028sep"},  // a separator, not a control character
        {"zw\u200bj", "zw\u200bj"},          // format character
        {"é中😀", "é中😀"},
        {"bad\xff", "bad" + kFffd},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(replaceControlCharacters(c.text), c.expected) << c.text;
    }
    EXPECT_EQ(replaceControlCharacters("a\nb", U'?'), "a?b");
    EXPECT_EQ(replaceControlCharacters("a\nb", U'\u2424'), "a\u2424b");
    // A surrogate or a value above U+10FFFF cannot be encoded, so U+FFFD is put in its place and
    // the result stays valid UTF-8.
    EXPECT_EQ(replaceControlCharacters("a\nb", 0xD800), "a" + kFffd + "b");
    EXPECT_EQ(replaceControlCharacters("a\nb", 0x110000), "a" + kFffd + "b");
}

// Computes the counts on one thread first, then has eight threads repeat the work and compare, so
// state shared between threads would show up as wrong counts.
TEST(Text, CachedIcuObjectsWorkOnManyThreads) {
    const std::vector<std::string> texts = awkwardTexts();
    std::vector<std::size_t> expected;
    for (const auto& text : texts) {
        expected.push_back(graphemeCount(text));
    }
    std::vector<std::thread> threads;
    std::vector<int> failures(8, 0);
    for (int t = 0; t < 8; ++t) {
        // The index t is captured by value because the loop goes on changing it. Each thread
        // writes only its own slot of failures, so no lock is needed, and the slots are read after
        // the joins.
        threads.emplace_back([&, t] {
            for (int round = 0; round < 200; ++round) {
                for (std::size_t i = 0; i < texts.size(); ++i) {
                    if (graphemeCount(texts[i]) != expected[i] ||
                        graphemeCount(truncateGraphemes(texts[i], 1)) !=
                            std::min<std::size_t>(1, expected[i])) {
                        ++failures[t];
                    }
                }
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    for (const int count : failures) {
        EXPECT_EQ(count, 0);
    }
}

// Only the sign of the result matters. In "App 2" and "App 10" the digit runs compare as 2 and 10,
// where a character comparison would put "10" first.
TEST(LocalizedStandardCompare, IgnoresCaseAndComparesDigitRunsByValue) {
    EXPECT_LT(localizedStandardCompare("App 2", "App 10"), 0);
    EXPECT_GT(localizedStandardCompare("App 10", "App 2"), 0);
    EXPECT_LT(localizedStandardCompare("Alpha", "beta"), 0);
    // Compared as bytes, "B" would come before "a"; ignoring case restores the alphabetical order.
    EXPECT_LT(localizedStandardCompare("alpha", "Beta"), 0);
    EXPECT_EQ(localizedStandardCompare("notes", "NOTES"), 0);
    // Accents still make a difference, but the composed and decomposed spellings of the same
    // accent, as in the next line, do not.
    EXPECT_NE(localizedStandardCompare("resume", "r\u00e9sum\u00e9"), 0);
    EXPECT_EQ(localizedStandardCompare("caf\u00e9", "cafe\u0301"), 0);
    EXPECT_EQ(localizedStandardCompare("", ""), 0);
}
