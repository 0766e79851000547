#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace farvox::core {

// Base64 of RFC 4648 section 4 ("+", "/"), padded with "=" to a multiple of four characters.
std::string base64Encode(std::string_view data);

// Strict reading of base64Encode's form: the length is a multiple of four, "=" appears only as
// the one or two final padding characters, every other character is of the alphabet (no white
// space, no line breaks), and the unused bits of the last character are zero. nullopt otherwise.
std::optional<std::string> base64Decode(std::string_view text);

// Base64url of RFC 4648 section 5 ("-", "_") without padding.
std::string base64UrlEncode(std::string_view data);

// Strict reading of base64UrlEncode's form: only "A-Z a-z 0-9 - _" (no "=" at all), a length
// that is not 1 more than a multiple of four, and zero unused bits in the last character.
std::optional<std::string> base64UrlDecode(std::string_view text);

}  // namespace farvox::core
