/*
 * Pins the exact output of the code that turns an application's identifier or name into a
 * folder-safe key, and a moment in time into a local date key. An application key is a readable
 * part, cleaned and cut to length, then a dash and a hash of the source text. Whole strings are
 * compared, so a change to the cleaning, the cut or the hash shows up as a different key. Keys
 * built in the table and path tests also go through the validity check, which keeps builder and
 * checker in agreement.
 */
#include <gtest/gtest.h>

#include <string>

#include "app/history/ApplicationKey.h"
#include "app/history/LocalCalendar.h"

namespace farvox::history {
namespace {

// One row of the key table: the two inputs and the whole key they must give, hash included.
struct KeyCase {
    std::string bundleIdentifier;
    std::string applicationName;
    std::string expected;
};

TEST(ApplicationKey, AwkwardNamesGiveTheDocumentedKeys) {
    const std::string hundredX(100, 'x');
    const std::string eightyX(80, 'x');
    const std::string cafe = "Cafe\xCC\x81";  // "e" followed by a combining acute accent
    // The identifier wins over the name, and a blank one still counts: " " with "Notes" hashes the
    // space and gives "unknown", not a key for Notes. Characters that are not kept turn into "_"
    // and underscores at the ends are trimmed, so "My App!" passes through "My_App_" to "My_App",
    // and "!!!" leaves nothing and becomes "unknown". The hash is hex without leading zeros, which
    // is why two of the suffixes have 15 digits instead of 16.
    const KeyCase cases[] = {
        {"com.example.Notes", "Notes", "com.example.Notes-215aebdc854460bd"},
        {"com.example.Notes", "", "com.example.Notes-215aebdc854460bd"},
        {"", "My App!", "My_App-4fb56cf1f00c35b"},
        {"", "!!!", "unknown-bbe43c17ca866be2"},
        {"", "", "unknown-cbf29ce484222325"},
        {" ", "Notes", "unknown-af639d4c8601817f"},
        {"", "\xE7\xAC\x94\xE8\xAE\xB0", "\xE7\xAC\x94\xE8\xAE\xB0-39e4c18409190e9c"},
        {"a/b:c", "x", "a_b_c-9f1fd9bc435d1ea6"},
        {"_a_", "x", "a-b929341a0cbca1e6"},
        {hundredX, "x", eightyX + "-52c9e7cec411035"},
        {cafe, "x", cafe + "-fc7bd700b9f46a97"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("bundle=\"" + c.bundleIdentifier + "\" name=\"" + c.applicationName + "\"");
        const auto key = makeApplicationKey(c.bundleIdentifier, c.applicationName);
        EXPECT_EQ(key, c.expected);
        EXPECT_TRUE(isValidApplicationKey(key));
    }
}

TEST(ApplicationKey, PathCharactersAndDotsNeverEscapeTheFolder) {
    // Separators become "_" while dots stay, and only underscores are trimmed, so
    // "../../etc/passwd" starts its key as ".._.._etc_passwd".
    const char* sources[] = {"..", ".", "../../etc/passwd", "/", "a\\b", "a\nb", "\t", "..."};
    for (const char* source : sources) {
        SCOPED_TRACE(source);
        const auto key = makeApplicationKey(source, "");
        EXPECT_TRUE(isValidApplicationKey(key));
        EXPECT_EQ(key.find('/'), std::string::npos);
        EXPECT_EQ(key.find('\\'), std::string::npos);
        EXPECT_NE(key, ".");
        EXPECT_NE(key, "..");
    }
    // Dots are kept; the hash suffix makes even a bare ".." a plain folder name.
    EXPECT_EQ(makeApplicationKey("..", "").substr(0, 3), "..-");
}

TEST(ApplicationKey, LengthIsCountedInUserPerceivedCharacters) {
    // 100 family emoji (each one grapheme of several scalars) keep 80 of them.
    const std::string family =
        "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F"
        "\x91\xA7";
    // The source has 100 characters but 200 scalars and 300 bytes. The cut must fall after 80
    // whole characters, at byte 240; counting scalars would stop after 40 of them, and counting
    // bytes could split one in the middle.
    std::string source;
    for (int i = 0; i < 100; ++i) {
        source += "e\xCC\x81";  // letter + combining mark: one character
    }
    const auto key = makeApplicationKey("", source);
    std::string expected;
    for (int i = 0; i < 80; ++i) {
        expected += "e\xCC\x81";
    }
    EXPECT_EQ(key.substr(0, expected.size()), expected);
    EXPECT_EQ(key[expected.size()], '-');
    // Emoji are symbols, not letters: they all become "_" and trim away.
    EXPECT_EQ(makeApplicationKey("", family).substr(0, 8), "unknown-");
    // Ill-formed UTF-8 becomes "_", the hash is still of the raw bytes.
    EXPECT_EQ(
        makeApplicationKey("ab\xFF", ""), "ab-" + [] {
            // Sixteen hex digits and the terminator fit in 24 bytes. "%llx" does not pad, which
            // matches how the key writes its hash. The "_" made from the bad byte sits at the end,
            // so it is trimmed and only "ab" is left in front of the dash.
            char buffer[24];
            std::snprintf(buffer, sizeof buffer, "%llx",
                          static_cast<unsigned long long>(fnv1a64(kFnv1a64OffsetBasis, "ab\xFF")));
            return std::string(buffer);
        }());
}

TEST(ApplicationKey, Fnv1aMatchesKnownValues) {
    EXPECT_EQ(fnv1a64(kFnv1a64OffsetBasis, ""), 0xcbf29ce484222325ULL);
    EXPECT_EQ(fnv1a64(kFnv1a64OffsetBasis, "a"), 0xaf63dc4c8601ec8cULL);
    // Continuing from a start value equals hashing the concatenation.
    EXPECT_EQ(fnv1a64(fnv1a64(kFnv1a64OffsetBasis, "foo"), "bar"),
              fnv1a64(kFnv1a64OffsetBasis, "foobar"));
}

TEST(ApplicationKey, ValidityRule) {
    // Only the two dot names that mean a folder and its parent are refused; three dots or a
    // leading dot make an ordinary name. Letters and digits of any script count, as the
    // Arabic-Indic digit below shows, while a space, a slash or "!" makes the key invalid.
    EXPECT_FALSE(isValidApplicationKey(""));
    EXPECT_FALSE(isValidApplicationKey("."));
    EXPECT_FALSE(isValidApplicationKey(".."));
    EXPECT_FALSE(isValidApplicationKey("a b"));
    EXPECT_FALSE(isValidApplicationKey("a/b"));
    EXPECT_FALSE(isValidApplicationKey("a!"));
    EXPECT_TRUE(isValidApplicationKey("..."));
    EXPECT_TRUE(isValidApplicationKey(".hidden"));
    EXPECT_TRUE(isValidApplicationKey("\xD9\xA3-x_y.z"));  // Arabic-Indic digit three
    // A kept character comes back as its own UTF-8 bytes, and a refused one as a single "_", even
    // when it lies beyond the BMP.
    EXPECT_EQ(sanitizeKeyCharacter(U'\u00E9'), "\xC3\xA9");
    EXPECT_EQ(sanitizeKeyCharacter(U' '), "_");
    EXPECT_EQ(sanitizeKeyCharacter(U'\U0001F600'), "_");
}

TEST(LocalDateKey, ShapeOnly) {
    // The check asks for four, two and two digits with dashes between them and nothing after. It
    // does not consult a calendar, so month 13 and day 45 pass; code that needs a real date must
    // check that separately.
    EXPECT_TRUE(isValidLocalDateKey("2025-03-07"));
    EXPECT_TRUE(isValidLocalDateKey("2025-13-45"));
    EXPECT_FALSE(isValidLocalDateKey("2025-3-7"));
    EXPECT_FALSE(isValidLocalDateKey("2025-03-07 "));
    EXPECT_FALSE(isValidLocalDateKey("2025-03-07\n"));
    EXPECT_FALSE(isValidLocalDateKey("2025_03_07"));
    EXPECT_FALSE(isValidLocalDateKey("abcd-ef-gh"));
    EXPECT_FALSE(isValidLocalDateKey(""));
}

TEST(LocalDateKey, UsesTheCalendarsTimeZone) {
    // 2025-03-07 23:30 in Berlin (UTC+1) is 22:30 UTC; in Tokyo it is already the 8th.
    const core::WallTime lateEvening{std::chrono::seconds{1741386600}};
    EXPECT_EQ(makeLocalDateKey(lateEvening, LocalCalendar{"Europe/Berlin"}), "2025-03-07");
    EXPECT_EQ(makeLocalDateKey(lateEvening, LocalCalendar{"UTC"}), "2025-03-07");
    EXPECT_EQ(makeLocalDateKey(lateEvening, LocalCalendar{"Asia/Tokyo"}), "2025-03-08");
    // 23:30 local time in Los Angeles on 7 March is 07:30 UTC on the 8th.
    const core::WallTime laEvening{std::chrono::seconds{1741419000}};
    EXPECT_EQ(makeLocalDateKey(laEvening, LocalCalendar{"America/Los_Angeles"}), "2025-03-07");
    EXPECT_EQ(makeLocalDateKey(laEvening, LocalCalendar{"UTC"}), "2025-03-08");
    // The zone depends on the machine that runs the test, so only its presence can be checked.
    EXPECT_FALSE(LocalCalendar::current().timeZoneIdentifier.empty());
}

}  // namespace
}  // namespace farvox::history
