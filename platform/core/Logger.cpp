/*
 * Builds log-line fields from arbitrary text: errorLogFields passes prefix and domain through
 * sanitizeLogField, so the only spaces and "=" in its result are the ones it writes itself.
 */
#include "platform/core/Logger.h"

#include <unicode/utf8.h>

#include <cstdint>

namespace farvox::core {

namespace {

bool isFieldCharacter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_';
}

}  // namespace

std::string sanitizeLogField(std::string_view text) {
    std::string result;
    result.reserve(text.size());
    // One "_" per Unicode scalar: skip the continuation bytes of a multi-byte sequence.
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x80) {
            result += isFieldCharacter(text[i]) ? text[i] : '_';
            continue;
        }
        UChar32 scalar = 0;
        std::int32_t offset = static_cast<std::int32_t>(i);
        U8_NEXT(reinterpret_cast<const std::uint8_t*>(text.data()), offset,
                static_cast<std::int32_t>(text.size()), scalar);
        // U8_NEXT leaves offset on the byte after the sequence, and the loop's own ++i adds one,
        // hence the -1: for a two-byte character at index 0, offset becomes 2, i becomes 1 and the
        // next round starts at 2. Ill-formed bytes move offset forward too, so the loop still
        // ends.
        i = static_cast<std::size_t>(offset) - 1;
        result += '_';
    }
    if (result.empty()) {
        result = "unknown";
    }
    return result;
}

std::string errorLogFields(std::string_view domain, long long code, std::string_view prefix) {
    const auto cleanPrefix = sanitizeLogField(prefix);
    std::string result = cleanPrefix;
    result += "_domain=";
    result += sanitizeLogField(domain);
    result += ' ';
    result += cleanPrefix;
    result += "_code=";
    result += std::to_string(code);
    return result;
}

}  // namespace farvox::core
