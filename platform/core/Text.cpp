/*
 * Measures, cuts, normalizes, folds and compares UTF-8 text, and converts strings and offsets
 * between UTF-8 and UTF-16. decodeAt() is the common step: loops built on it advance by the length
 * it returns, which is at least one byte, so they also end on ill-formed input. The grapheme
 * walks, normalization and folding need well-formed text and get it through ValidText, and several
 * of them answer pure ASCII without ICU. An ICU failure is thrown as a runtime_error, except in
 * localizedStandardCompare(), which falls back to byte order.
 */
#include "platform/core/Text.h"

#include <unicode/brkiter.h>
#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <stdexcept>

namespace farvox::core {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// One decoded character: its code point (U+FFFD for an ill-formed subsequence) and the bytes it
// took.
struct Decoded {
    char32_t codePoint;
    std::size_t length;
    // Tells a U+FFFD that really stood in the text from one that replaces bad bytes.
    bool valid;
};

bool isTrail(unsigned char byte) {
    return (byte & 0xC0) == 0x80;
}

// Decodes the character at `i` (< text.size()). An ill-formed sequence yields U+FFFD for its
// maximal subpart: the lead byte and the trail bytes that could still have been part of a
// well-formed sequence.
Decoded decodeAt(std::string_view text, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    if (lead < 0x80) {
        return {lead, 1, true};
    }
    std::size_t need = 0;
    char32_t value = 0;
    // This range applies to the first trail byte alone; four lead bytes narrow it below, and later
    // trail bytes may take the full 0x80 to 0xBF.
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        need = 1;
        value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        need = 2;
        value = lead & 0x0F;
        if (lead == 0xE0) {
            low = 0xA0;  // no overlong forms
        } else if (lead == 0xED) {
            high = 0x9F;  // no surrogates
        }
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        need = 3;
        value = lead & 0x07;
        if (lead == 0xF0) {
            low = 0x90;  // no overlong forms
        } else if (lead == 0xF4) {
            high = 0x8F;  // nothing above U+10FFFF
        }
    } else {
        // Stray trail bytes, 0xC0 and 0xC1 (which could only start overlong forms) and 0xF5
        // upwards begin no character, so each is replaced on its own.
        return {kReplacement, 1, false};
    }
    std::size_t length = 1;
    for (std::size_t k = 0; k < need; ++k) {
        // The text ends in mid-character: E2 82 at the end gives one replacement of length 2.
        if (i + length >= text.size()) {
            return {kReplacement, length, false};
        }
        const unsigned char trail = byte(i + length);
        const bool fits = k == 0 ? (trail >= low && trail <= high) : isTrail(trail);
        // The byte that does not fit is not consumed, as it may start a character itself: E2 41
        // gives U+FFFD for E2, and the next call reads "A".
        if (!fits) {
            return {kReplacement, length, false};
        }
        // Each trail byte adds six bits: for E2 82 AC the value goes from 0x2 to 0x82 to 0x20AC.
        value = value << 6 | (trail & 0x3F);
        ++length;
    }
    return {value, length, true};
}

// Expects a scalar value and does not check for one. U+20AC takes the three-byte branch and gives
// E2 82 AC.
void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | c >> 6));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | c >> 12));
        out.push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | c >> 18));
        out.push_back(static_cast<char>(0x80 | (c >> 12 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

// Surrogates are excluded because well-formed UTF-8 cannot carry them.
bool isScalarValue(char32_t c) {
    return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF);
}

// Characters above U+FFFF need a surrogate pair. A replaced bad sequence counts as one unit, which
// matches what toUtf16() writes for it.
std::size_t utf16Width(char32_t c) {
    return c > 0xFFFF ? 2 : 1;
}

bool isAscii(std::string_view text) {
    for (const char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            return false;
        }
    }
    return true;
}

// Appends the character decoded at `i`: its own bytes when well-formed, U+FFFD otherwise.
void appendDecoded(std::string& out, std::string_view text, std::size_t i, const Decoded& d) {
    if (d.valid) {
        out.append(text.substr(i, d.length));
    } else {
        appendUtf8(out, kReplacement);
    }
}

// A view of well-formed UTF-8: the input itself when it is valid, a repaired copy otherwise.
class ValidText {
  public:
    // For valid input view_ refers to the caller's bytes, which must then outlive this object.
    explicit ValidText(std::string_view text) {
        if (isValidUtf8(text)) {
            view_ = text;
        } else {
            repaired_ = repairUtf8(text);
            view_ = repaired_;
        }
    }
    // A copied view_ would still point into the repaired_ of the source object.
    ValidText(const ValidText&) = delete;
    ValidText& operator=(const ValidText&) = delete;

    std::string_view view() const { return view_; }
    // An empty repaired_ means that view_ is the input itself, since repairing ill-formed text
    // yields at least one U+FFFD. Views taken earlier must not be used after this call.
    std::string take() && { return repaired_.empty() ? std::string(view_) : std::move(repaired_); }

  private:
    std::string repaired_;
    std::string_view view_;
};

[[noreturn]] void icuFailure(const char* what, UErrorCode status) {
    throw std::runtime_error(std::string("ICU ") + what + ": " + u_errorName(status));
}

// There is one iterator per thread because walking a text changes its state; a visitor must
// therefore not start a second walk on the same thread. The root locale keeps the boundaries
// independent of the user's language.
icu::BreakIterator& characterBreaks() {
    thread_local const std::unique_ptr<icu::BreakIterator> iterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> created(
            icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status) || !created) {
            icuFailure("character break iterator", status);
        }
        return created;
    }();
    return *iterator;
}

// ICU owns the returned instance, so it must not be deleted; the same holds for the NFD one.
const icu::Normalizer2& nfcNormalizer() {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* normalizer = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status) || normalizer == nullptr) {
        icuFailure("NFC normalizer", status);
    }
    return *normalizer;
}

const icu::Normalizer2& nfdNormalizer() {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* normalizer = icu::Normalizer2::getNFDInstance(status);
    if (U_FAILURE(status) || normalizer == nullptr) {
        icuFailure("NFD normalizer", status);
    }
    return *normalizer;
}

// Runs `visit(boundary)` for each grapheme boundary after the start of the well-formed `text`,
// in byte offsets, until it returns false.
template <typename Visit>
void forEachGraphemeBoundary(std::string_view text, Visit visit) {
    UErrorCode status = U_ZERO_ERROR;
    // ICU reads the UTF-8 in place through this UText, which is why the boundaries come back as
    // byte offsets and not as UTF-16 units.
    icu::LocalUTextPointer utext(
        utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status));
    if (U_FAILURE(status)) {
        icuFailure("UTF-8 text", status);
    }
    icu::BreakIterator& breaks = characterBreaks();
    breaks.setText(utext.getAlias(), status);
    if (U_FAILURE(status)) {
        icuFailure("break iterator text", status);
    }
    // The iterator stands at the start, so the first next() gives the end of the first cluster and
    // the last boundary is the end of the text. Empty text gives none.
    for (int32_t boundary = breaks.next(); boundary != icu::BreakIterator::DONE;
         boundary = breaks.next()) {
        if (!visit(static_cast<std::size_t>(boundary))) {
            break;
        }
    }
}

// Avoids tolower(), whose result depends on the C locale.
std::string asciiLower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return out;
}

}  // namespace

bool isValidUtf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        if (static_cast<unsigned char>(text[i]) < 0x80) {
            ++i;
            continue;
        }
        const Decoded d = decodeAt(text, i);
        if (!d.valid) {
            return false;
        }
        i += d.length;
    }
    return true;
}

// The result can be longer than the input, as one bad byte becomes the three bytes of U+FFFD; the
// reserve is only a first estimate.
std::string repairUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const Decoded d = decodeAt(text, i);
        appendDecoded(out, text, i, d);
        i += d.length;
    }
    return out;
}

std::size_t graphemeCount(std::string_view text) {
    if (isAscii(text)) {
        // Every ASCII character is a cluster of its own, except that CR LF is one.
        std::size_t count = text.size();
        // For "a", CR, LF, "b" the count starts at 4 bytes and one pair brings it to 3.
        for (std::size_t i = 1; i < text.size(); ++i) {
            if (text[i - 1] == '\r' && text[i] == '\n') {
                --count;
            }
        }
        return count;
    }
    const ValidText valid(text);
    std::size_t count = 0;
    forEachGraphemeBoundary(valid.view(), [&](std::size_t) {
        // Each boundary after the start closes one cluster, so counting boundaries counts
        // clusters.
        ++count;
        return true;
    });
    return count;
}

std::string truncateGraphemes(std::string_view text, std::size_t maxGraphemes) {
    ValidText valid(text);
    const std::string_view view = valid.view();
    // A text has no more clusters than bytes.
    if (view.size() <= maxGraphemes) {
        return std::move(valid).take();
    }
    // Needs its own case: the visitor raises count before comparing, so it would never match 0 and
    // the whole text would come back.
    if (maxGraphemes == 0) {
        return {};
    }
    std::size_t count = 0;
    // Stays at the full size when there are more bytes than maxGraphemes but not more clusters, so
    // nothing is cut.
    std::size_t end = view.size();
    forEachGraphemeBoundary(view, [&](std::size_t boundary) {
        if (++count == maxGraphemes) {
            end = boundary;
            return false;
        }
        return true;
    });
    return std::string(view.substr(0, end));
}

std::string lastGraphemes(std::string_view text, std::size_t maxGraphemes) {
    const auto total = graphemeCount(text);
    if (total <= maxGraphemes) {
        return std::string(text);
    }
    return std::string(text.substr(truncateGraphemes(text, total - maxGraphemes).size()));
}

std::string nfc(std::string_view text) {
    ValidText valid(text);
    if (isAscii(valid.view())) {
        return std::move(valid).take();
    }
    const icu::Normalizer2& normalizer = nfcNormalizer();
    UErrorCode status = U_ZERO_ERROR;
    const icu::StringPiece source(valid.view().data(), static_cast<int32_t>(valid.view().size()));
    // Text that is already composed is returned without building a second string.
    if (normalizer.isNormalizedUTF8(source, status) && U_SUCCESS(status)) {
        return std::move(valid).take();
    }
    // A failed check is not treated as an error. The status must be cleared, because ICU functions
    // do nothing when handed a failure; the normalization then reports its own.
    status = U_ZERO_ERROR;
    std::string out;
    icu::StringByteSink<std::string> sink(&out);
    normalizer.normalizeUTF8(0, source, sink, nullptr, status);
    if (U_FAILURE(status)) {
        icuFailure("NFC normalization", status);
    }
    return out;
}

// Equal bytes are settled without normalizing. Otherwise "é" as one code point equals "e" followed
// by U+0301.
bool nfcEquals(std::string_view a, std::string_view b) {
    return a == b || nfc(a) == nfc(b);
}

std::string trimWhiteSpace(std::string_view text) {
    // The end of the text marks that nothing was found yet. The first character that is not white
    // space sets begin, and each such character moves end past itself: "  a b " finishes with 2
    // and 5, giving "a b".
    std::size_t begin = text.size();
    std::size_t end = 0;
    for (std::size_t i = 0; i < text.size();) {
        const Decoded d = decodeAt(text, i);
        // The Unicode property covers more than ASCII spaces, for example the no-break space
        // U+00A0, but not the zero-width space U+200B.
        if (!u_hasBinaryProperty(static_cast<UChar32>(d.codePoint), UCHAR_WHITE_SPACE)) {
            if (begin == text.size()) {
                begin = i;
            }
            end = i + d.length;
        }
        i += d.length;
    }
    // Empty text and text made of white space alone leave end at 0.
    if (begin >= end) {
        return {};
    }
    return repairUtf8(text.substr(begin, end - begin));
}

std::string lowercase(std::string_view text) {
    const ValidText valid(text);
    if (isAscii(valid.view())) {
        return asciiLower(valid.view());
    }
    std::string out;
    // The sink grows as needed, since lower-casing can change the byte length: "İ" takes two bytes
    // and its lower-case form three.
    icu::StringByteSink<std::string> sink(&out);
    UErrorCode status = U_ZERO_ERROR;
    icu::CaseMap::utf8ToLower(
        "", 0, icu::StringPiece(valid.view().data(), static_cast<int32_t>(valid.view().size())),
        sink, nullptr, status);
    if (U_FAILURE(status)) {
        icuFailure("lower-casing", status);
    }
    return out;
}

// Meant for comparing, not for display: "ß" becomes "ss" here, while lowercase() keeps it.
std::string foldCase(std::string_view text) {
    const ValidText valid(text);
    if (isAscii(valid.view())) {
        return asciiLower(valid.view());
    }
    std::string out;
    icu::StringByteSink<std::string> sink(&out);
    UErrorCode status = U_ZERO_ERROR;
    icu::CaseMap::utf8Fold(
        U_FOLD_CASE_DEFAULT,
        icu::StringPiece(valid.view().data(), static_cast<int32_t>(valid.view().size())), sink,
        nullptr, status);
    if (U_FAILURE(status)) {
        icuFailure("case folding", status);
    }
    return out;
}

// Decomposes, folds, decomposes again, drops the marks and recomposes: "É" becomes "E" with
// U+0301, then "e" with U+0301, then "e".
std::string foldCaseAndDiacritics(std::string_view text) {
    const ValidText valid(text);
    if (isAscii(valid.view())) {
        return asciiLower(valid.view());
    }
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2& nfd = nfdNormalizer();
    icu::UnicodeString decomposed =
        nfd.normalize(icu::UnicodeString::fromUTF8(icu::StringPiece(
                          valid.view().data(), static_cast<int32_t>(valid.view().size()))),
                      status);
    decomposed.foldCase(U_FOLD_CASE_DEFAULT);
    // Folding can produce characters that decompose further ("İ" → "i̇").
    decomposed = nfd.normalize(decomposed, status);
    // One check covers both normalizations, because a failure of the first stays in status through
    // the second.
    if (U_FAILURE(status)) {
        icuFailure("decomposition", status);
    }
    icu::UnicodeString stripped;
    for (int32_t i = 0; i < decomposed.length();) {
        const UChar32 c = decomposed.char32At(i);
        // Letters without a decomposition keep their shape, so "ø" does not become "o".
        if (u_charType(c) != U_NON_SPACING_MARK) {
            stripped.append(c);
        }
        // A character above U+FFFF was read whole from two units, so both are skipped.
        i += U16_LENGTH(c);
    }
    // Puts back together what decomposition split and the loop kept, such as Hangul syllables.
    const icu::UnicodeString composed = nfcNormalizer().normalize(stripped, status);
    if (U_FAILURE(status)) {
        icuFailure("composition", status);
    }
    std::string out;
    composed.toUTF8String(out);
    return out;
}

// Ignores case but not accents, so "É" finds "é" and not a plain "e". Neither side is normalized,
// so both must use the same normalization form to match.
bool containsFolded(std::string_view haystack, std::string_view needle) {
    if (needle.empty()) {
        return true;
    }
    return foldCase(haystack).find(foldCase(needle)) != std::string::npos;
}

// "a€😀" has 8 bytes and gives 1 + 1 + 2 = 4 units.
std::size_t utf16Length(std::string_view text) {
    std::size_t length = 0;
    for (std::size_t i = 0; i < text.size();) {
        const Decoded d = decodeAt(text, i);
        length += utf16Width(d.codePoint);
        i += d.length;
    }
    return length;
}

// In "a😀b", offset 1 gives byte 1, offset 3 gives byte 5 and offset 4, the end, gives byte 6.
// Offset 2 makes units jump from 1 to 3 and gives none.
std::optional<std::size_t> utf8OffsetForUtf16Offset(std::string_view text,
                                                    std::size_t utf16Offset) {
    std::size_t units = 0;
    std::size_t i = 0;
    while (units < utf16Offset && i < text.size()) {
        const Decoded d = decodeAt(text, i);
        units += utf16Width(d.codePoint);
        i += d.length;
    }
    if (units != utf16Offset) {
        return std::nullopt;  // inside a surrogate pair, or beyond the end
    }
    return i;
}

std::size_t utf16OffsetForUtf8Offset(std::string_view text, std::size_t utf8Offset) {
    std::size_t units = 0;
    for (std::size_t i = 0; i < text.size();) {
        const Decoded d = decodeAt(text, i);
        // An offset inside a character counts only what lies before that character: in "a😀b", byte
        // 3 gives 1 and byte 5 gives 3. An offset beyond the end gives the full length.
        if (i + d.length > utf8Offset) {
            break;
        }
        units += utf16Width(d.codePoint);
        i += d.length;
    }
    return units;
}

std::string utf16Substring(std::string_view text, std::size_t start, std::size_t length) {
    // The sum is capped where it would overflow, so a huge length means everything from start
    // onwards.
    const std::size_t end = length > std::numeric_limits<std::size_t>::max() - start
                                ? std::numeric_limits<std::size_t>::max()
                                : start + length;
    std::string out;
    std::size_t units = 0;
    for (std::size_t i = 0; i < text.size() && units < end;) {
        const Decoded d = decodeAt(text, i);
        const std::size_t width = utf16Width(d.codePoint);
        // A character whose pair is cut by either edge is left out whole: for "a😀b", start 2 and
        // length 2 give just "b".
        if (units >= start && units + width <= end) {
            appendDecoded(out, text, i, d);
        }
        units += width;
        i += d.length;
    }
    return out;
}

std::u16string toUtf16(std::string_view text) {
    std::u16string out;
    // Enough for the whole result, as a character never takes more UTF-16 units than UTF-8 bytes.
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const Decoded d = decodeAt(text, i);
        if (d.codePoint > 0xFFFF) {
            // For U+1F600, v is 0xF600, whose upper ten bits give D83D and lower ten bits DE00.
            const char32_t v = d.codePoint - 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (v >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (v & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(d.codePoint));
        }
        i += d.length;
    }
    return out;
}

std::string fromUtf16(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i];
        // Only a high surrogate directly followed by a low one forms a pair: D83D DE00 gives
        // 0x10000 + 0xF400 + 0x200 = 0x1F600.
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            appendUtf8(out, 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) +
                                (static_cast<char32_t>(text[i + 1]) - 0xDC00));
            // The low half is used up too; without this step it would be read again as a lone
            // surrogate.
            ++i;
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
            // A surrogate without its partner becomes one U+FFFD, and the unit after it is still
            // read on its own.
            appendUtf8(out, kReplacement);
        } else {
            appendUtf8(out, unit);
        }
    }
    return out;
}

std::string replaceControlCharacters(std::string_view text, char32_t replacement) {
    std::string replacementText;
    // Encoded once before the loop. A surrogate or a value above U+10FFFF gives way to U+FFFD,
    // which keeps the output well-formed.
    appendUtf8(replacementText, isScalarValue(replacement) ? replacement : kReplacement);
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const Decoded d = decodeAt(text, i);
        // This category includes tab and line feed, so they are replaced as well; format
        // characters such as U+200D stay.
        if (u_charType(static_cast<UChar32>(d.codePoint)) == U_CONTROL_CHAR) {
            out.append(replacementText);
        } else {
            appendDecoded(out, text, i, d);
        }
        i += d.length;
    }
    return out;
}

int localizedStandardCompare(std::string_view a, std::string_view b) {
    // Built on a thread's first call. The default locale is read at that moment, so a later change
    // does not reach a thread that already has its collator.
    thread_local const std::unique_ptr<icu::Collator> collator = [] {
        UErrorCode status = U_ZERO_ERROR;
        // Without a language setting (LANG=C) ICU's default is en_US_POSIX, whose collation
        // orders by code point; the root collation is the neutral choice there.
        icu::Locale locale = icu::Locale::getDefault();
        if (std::string_view(locale.getVariant()) == "POSIX") {
            locale = icu::Locale::getRoot();
        }
        std::unique_ptr<icu::Collator> created(icu::Collator::createInstance(locale, status));
        if (U_FAILURE(status) || !created) {
            // The null result is kept as well, so this thread then uses the byte comparison below
            // without trying again.
            created.reset();
            return created;
        }
        // Secondary strength ignores case but respects accents, so 0 does not mean identical
        // bytes. Numeric collation puts "file2" before "file10".
        created->setStrength(icu::Collator::SECONDARY);
        created->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
        return created;
    }();
    if (collator) {
        UErrorCode status = U_ZERO_ERROR;
        const UCollationResult result = collator->compareUTF8(
            icu::StringPiece(a.data(), static_cast<int32_t>(a.size())),
            icu::StringPiece(b.data(), static_cast<int32_t>(b.size())), status);
        if (U_SUCCESS(status)) {
            return result == UCOL_LESS ? -1 : (result == UCOL_GREATER ? 1 : 0);
        }
    }
    // Reached without a collator or when the comparison failed. The byte order of well-formed
    // UTF-8 is the order of its code points.
    const int bytes = a.compare(b);
    return bytes < 0 ? -1 : (bytes > 0 ? 1 : 0);
}

}  // namespace farvox::core
