/*
 * Applies Unicode text rules to UTF-8 input through ICU, handing counting and trimming to the core
 * helpers. Lower-casing and pattern matching convert to ICU's UTF-16 strings first, while the
 * cluster and control-character scans work on the UTF-8 bytes directly. The only state that
 * outlives a call is the table of compiled patterns in matchesWhole, which has its own mutex.
 */
#include "macro-platform/MacroText.h"

#include "platform/core/Text.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/regex.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>

namespace farvox::macro::text {

namespace {

icu::UnicodeString toUnicode(std::string_view utf8) {
    return icu::UnicodeString::fromUTF8(
        icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
}

std::string toUtf8(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

}  // namespace

std::size_t graphemeCount(std::string_view utf8) {
    return core::graphemeCount(utf8);
}

std::string lastGraphemes(std::string_view utf8, std::size_t count) {
    // Repair comes first, so the boundaries found below are offsets into the same bytes that are
    // cut and returned.
    const std::string valid = core::repairUtf8(utf8);
    // A text has no more clusters than bytes.
    if (valid.size() <= count) {
        return valid;
    }
    UErrorCode status = U_ZERO_ERROR;
    UText* text =
        utext_openUTF8(nullptr, valid.data(), static_cast<int64_t>(valid.size()), &status);
    std::unique_ptr<icu::BreakIterator> clusters(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !clusters) {
        utext_close(text);
        return valid;
    }
    clusters->setText(text, status);
    // Offsets into UTF-8 text are byte offsets.
    std::int32_t start = clusters->last();
    // last() gives the end of the text and each step goes back one cluster. For "a" followed by
    // "e" with a combining accent (4 bytes) and a count of 1, start goes from 4 to 1, so the
    // accent stays with its letter.
    for (std::size_t taken = 0; taken < count && start > 0; ++taken) {
        start = clusters->previous();
    }
    // The iterator reads through the UText, so it is released before the UText is closed.
    clusters.reset();
    utext_close(text);
    return valid.substr(static_cast<std::size_t>(std::max(start, 0)));
}

// The White_Space property is exactly the categories Z* with U+0009 to U+000D and U+0085.
std::string trimmed(std::string_view utf8) {
    return core::trimWhiteSpace(utf8);
}

bool hasControlCharacters(std::string_view utf8) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(utf8.data());
    const auto length = static_cast<int32_t>(utf8.size());
    int32_t i = 0;
    while (i < length) {
        UChar32 c;
        U8_NEXT(bytes, i, length, c);
        // U8_NEXT has already moved past the ill-formed sequence; such bytes do not count as
        // control characters.
        if (c < 0) {
            continue;
        }
        const auto type = u_charType(c);
        // Cf includes the zero-width joiner, so an emoji built with joiners makes this true.
        if (type == U_CONTROL_CHAR || type == U_FORMAT_CHAR) {
            return true;
        }
    }
    return false;
}

std::string lowercased(std::string_view utf8) {
    icu::UnicodeString text = toUnicode(utf8);
    text.toLower(icu::Locale::getRoot());
    return toUtf8(text);
}

bool matchesWhole(std::string_view pattern, std::string_view utf8) {
    static std::mutex mutex;
    static std::map<std::string, std::unique_ptr<icu::RegexPattern>, std::less<>> compiled;
    const icu::RegexPattern* regex = nullptr;
    {
        std::lock_guard lock(mutex);
        auto found = compiled.find(pattern);
        if (found == compiled.end()) {
            UErrorCode status = U_ZERO_ERROR;
            UParseError parseError;
            std::unique_ptr<icu::RegexPattern> made(
                icu::RegexPattern::compile(toUnicode(pattern), 0, parseError, status));
            // A pattern that fails to compile is not stored: it matches nothing and is compiled
            // again on the next call.
            if (U_FAILURE(status) || !made) {
                return false;
            }
            found = compiled.emplace(std::string(pattern), std::move(made)).first;
        }
        // The pointer stays good once the lock is released, because entries are not erased and
        // growth of the map does not move the pattern an entry owns.
        regex = found->second.get();
    }
    UErrorCode status = U_ZERO_ERROR;
    // The matcher refers to this string instead of copying it, so the string must be a named
    // object that outlives the matcher.
    const icu::UnicodeString input = toUnicode(utf8);
    std::unique_ptr<icu::RegexMatcher> matcher(regex->matcher(input, status));
    if (U_FAILURE(status) || !matcher) {
        return false;
    }
    // matches() has to consume the whole input; a search ending in "$" would also accept a final
    // line break.
    const bool result = matcher->matches(status);
    return U_SUCCESS(status) && result;
}

}  // namespace farvox::macro::text
