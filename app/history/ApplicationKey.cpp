/*
 * Turns a bundle identifier or application name into a key usable as a folder name, and checks the
 * shape of such keys and of date keys. Text is decoded into scalars first, and building and
 * checking share one character rule, so they agree on what is allowed. Replacing and cutting lose
 * information; the hash of the untouched source tells apart names that would otherwise look alike.
 */
#include "app/history/ApplicationKey.h"

#include "platform/core/Text.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdio>
#include <vector>

namespace farvox::history {
namespace {

// Limits the readable part only; the suffix adds up to 17 characters, "-" and 16 digits.
constexpr std::size_t kMaxKeyCharacters = 80;

// Decodes UTF-8 into scalars; an ill-formed sequence becomes U+FFFD.
std::vector<char32_t> scalarsOf(std::string_view text) {
    std::vector<char32_t> scalars;
    scalars.reserve(text.size());
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    int32_t offset = 0;
    while (offset < length) {
        UChar32 c = 0;
        // Moves offset past the bytes it reads and makes c negative for an ill-formed sequence.
        U8_NEXT(bytes, offset, length, c);
        scalars.push_back(c < 0 ? U'\uFFFD' : static_cast<char32_t>(c));
    }
    return scalars;
}

void appendUtf8(std::string& out, char32_t scalar) {
    uint8_t buffer[U8_MAX_LENGTH];
    int32_t length = 0;
    UBool error = false;
    U8_APPEND(buffer, length, U8_MAX_LENGTH, static_cast<UChar32>(scalar), error);
    if (!error) {
        out.append(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(length));
    }
}

}  // namespace

std::uint64_t fnv1a64(std::uint64_t start, std::string_view text) {
    std::uint64_t hash = start;
    for (const char byte : text) {
        // Without the cast, a signed char of 0x80 or above would be sign-extended and flip the
        // hash's upper bits.
        hash ^= static_cast<std::uint8_t>(byte);
        hash *= 0x100000001b3ULL;
    }
    return hash;
}

bool isAllowedKeyCharacter(char32_t scalar) {
    if (scalar == U'-' || scalar == U'.' || scalar == U'_') {
        return true;
    }
    if (scalar > 0x10FFFF) {
        return false;
    }
    // U+FFFD is a symbol, in none of these groups, so ill-formed input becomes "_" in a key and
    // fails validation.
    const auto mask = U_GET_GC_MASK(static_cast<UChar32>(scalar));
    return (mask & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0;
}

std::string sanitizeKeyCharacter(char32_t scalar) {
    if (!isAllowedKeyCharacter(scalar)) {
        return "_";
    }
    std::string out;
    appendUtf8(out, scalar);
    return out;
}

std::string makeApplicationKey(std::string_view bundleIdentifier,
                               std::string_view applicationName) {
    const std::string_view source = bundleIdentifier.empty() ? applicationName : bundleIdentifier;
    std::string sanitized;
    sanitized.reserve(source.size());
    for (const char32_t scalar : scalarsOf(source)) {
        sanitized += sanitizeKeyCharacter(scalar);
    }
    // Source "__a b_" gives "a_b"; one made only of "_" leaves nothing and becomes "unknown".
    const auto first = sanitized.find_first_not_of('_');
    std::string trimmed;
    if (first != std::string::npos) {
        const auto last = sanitized.find_last_not_of('_');
        trimmed = sanitized.substr(first, last - first + 1);
    }
    std::string key = core::truncateGraphemes(trimmed, kMaxKeyCharacters);
    if (key.empty()) {
        key = "unknown";
    }
    char hash[24];
    // Unpadded, so the suffix length varies; the longest takes 18 bytes with the terminator.
    std::snprintf(hash, sizeof hash, "-%llx",
                  static_cast<unsigned long long>(fnv1a64(kFnv1a64OffsetBasis, source)));
    return key + hash;
}

bool isValidApplicationKey(std::string_view key) {
    // Dots are allowed characters, but these two names mean directories.
    if (key.empty() || key == "." || key == "..") {
        return false;
    }
    for (const char32_t scalar : scalarsOf(key)) {
        if (!isAllowedKeyCharacter(scalar)) {
            return false;
        }
    }
    return true;
}

bool isValidLocalDateKey(std::string_view key) {
    // Any Unicode decimal digit counts as a digit, as "\\d" does in ICU regular expressions.
    const auto scalars = scalarsOf(key);
    // Counts scalars, not bytes, as digits outside ASCII take several bytes.
    if (scalars.size() != 10) {
        return false;
    }
    for (std::size_t i = 0; i < scalars.size(); ++i) {
        if (i == 4 || i == 7) {
            if (scalars[i] != U'-') {
                return false;
            }
        } else if (scalars[i] > 0x10FFFF ||
                   u_charType(static_cast<UChar32>(scalars[i])) != U_DECIMAL_DIGIT_NUMBER) {
            return false;
        }
    }
    return true;
}

}  // namespace farvox::history
