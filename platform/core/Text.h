#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// Unicode text helpers over ICU. Every std::string here holds UTF-8. Input that is not valid
// UTF-8 never makes these fail: each maximal ill-formed subsequence counts as one U+FFFD (the
// "best practice" of the Unicode standard), and every text these functions return is valid
// UTF-8. All functions are safe to call from any thread; the ICU objects behind them are cached
// per thread.

namespace farvox::core {

// True when `text` is well-formed UTF-8 (no overlong forms, no surrogates, nothing above
// U+10FFFF, no truncated sequences).
bool isValidUtf8(std::string_view text);

// `text` with every ill-formed subsequence replaced by U+FFFD; valid text comes back unchanged.
std::string repairUtf8(std::string_view text);

// Number of extended grapheme clusters ("characters" as a reader counts them): "🇨🇳" is 1,
// "e\u0301" is 1, "👩‍💻" is 1, "中文" is 2, "\r\n" is 1.
std::size_t graphemeCount(std::string_view text);

// The first `maxGraphemes` grapheme clusters of `text` (all of it when it has no more).
std::string truncateGraphemes(std::string_view text, std::size_t maxGraphemes);

// The last `maxGraphemes` grapheme clusters of `text` (all of it when it has no more).
std::string lastGraphemes(std::string_view text, std::size_t maxGraphemes);

// Canonical composition (NFC).
std::string nfc(std::string_view text);

// Whether the two texts are canonically equivalent ("é" precomposed and "e" + U+0301).
bool nfcEquals(std::string_view a, std::string_view b);

// `text` without the characters of the Unicode White_Space property at either end: spaces,
// tabs, line breaks (LF, CR, U+0085, U+2028, U+2029), U+00A0, U+3000 and the other spaces of
// category Zs. Zero-width characters such as U+200B and U+FEFF are not white space.
std::string trimWhiteSpace(std::string_view text);

// Lower case by the Unicode rules without locale ("ÀB" → "àb"; "ß" stays, unlike foldCase).
std::string lowercase(std::string_view text);

// Full Unicode case folding without locale ("ß" → "ss", "Σ" and "ς" → "σ").
std::string foldCase(std::string_view text);

// Folds letter case and removes diacritics: canonical decomposition, full case folding,
// removal of every nonspacing mark (category Mn), then NFC. "Éclair" and "eclair" fold to the
// same text, "Straße" to "strasse", "Ångström" to "angstrom".
std::string foldCaseAndDiacritics(std::string_view text);

// Whether `needle` occurs in `haystack` when letter case is ignored (both are case folded with
// foldCase(); diacritics still count). An empty needle is always contained.
bool containsFolded(std::string_view haystack, std::string_view needle);

// Length of `text` in UTF-16 code units.
std::size_t utf16Length(std::string_view text);

// Byte offset in `text` of the UTF-16 offset `utf16Offset`; nullopt when the offset falls
// inside a surrogate pair or beyond the end. The offset of the end is text.size().
std::optional<std::size_t> utf8OffsetForUtf16Offset(std::string_view text, std::size_t utf16Offset);

// UTF-16 offset of the byte offset `utf8Offset` in `text`. An offset inside a multi-byte
// sequence rounds down to the start of its character; one beyond the end gives the length.
std::size_t utf16OffsetForUtf8Offset(std::string_view text, std::size_t utf8Offset);

// The characters of `text` that lie wholly within the UTF-16 range [start, start + length).
// A boundary that falls inside a surrogate pair moves inward, so a pair is never split; a range
// beyond the end is clamped to it.
std::string utf16Substring(std::string_view text, std::size_t start, std::size_t length);

std::u16string toUtf16(std::string_view text);

// UTF-8 of `text`; an unpaired surrogate becomes U+FFFD.
std::string fromUtf16(std::u16string_view text);

// `text` with every control character (category Cc: U+0000–U+001F and U+007F–U+009F, tabs and
// line breaks included) replaced by `replacement`. A replacement that is not a Unicode scalar
// value is taken as U+FFFD.
std::string replaceControlCharacters(std::string_view text, char32_t replacement = U' ');

// Compares two texts the way a file manager orders names in the user's locale (ICU's default
// locale, the root collation under LANG=C): letter case is ignored, diacritics count, and runs of
// digits compare by their numeric value ("File 2" before "File 10"). Negative, zero or positive
// like strcmp.
int localizedStandardCompare(std::string_view a, std::string_view b);

}  // namespace farvox::core
