#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace farvox::history {

// The offset basis of 64-bit FNV-1a.
inline constexpr std::uint64_t kFnv1a64OffsetBasis = 0xcbf29ce484222325ULL;

// FNV-1a 64 of the bytes of `text`, continued from `start` (pass kFnv1a64OffsetBasis).
std::uint64_t fnv1a64(std::uint64_t start, std::string_view text);

// True for scalars that may appear in an application key: Unicode letters, marks and numbers
// (any script), "-", "." and "_".
bool isAllowedKeyCharacter(char32_t scalar);

// The scalar as UTF-8 when it is allowed in a key, else "_".
std::string sanitizeKeyCharacter(char32_t scalar);

// The folder-safe key of an application: the bundle identifier when it is not empty, else the
// name, with every disallowed scalar replaced by "_", "_" trimmed from both ends, cut to 80
// user-perceived characters ("unknown" when nothing is left), then "-" and the lower-case
// hexadecimal FNV-1a 64 of the untouched source text.
std::string makeApplicationKey(std::string_view bundleIdentifier, std::string_view applicationName);

// Not empty, not "." or "..", and only allowed scalars.
bool isValidApplicationKey(std::string_view key);

// Four digits, "-", two digits, "-", two digits, digits of any script (shape only:
// 2025-13-45 passes).
bool isValidLocalDateKey(std::string_view key);

}  // namespace farvox::history
