/*
 * Converts bytes to and from Base64 in the standard and URL alphabets. Both encoders share one
 * loop and differ in alphabet and padding; both decoders end in one strict routine driven by a
 * reverse table built at compile time. The padded decoder strips its "=" first, so the shared
 * routine treats any "=" as a foreign character.
 */
#include "platform/core/Base64.h"

#include <array>
#include <cstdint>

namespace farvox::core {

namespace {

constexpr char kStandard[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kUrl[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

using DecodeTable = std::array<std::int8_t, 256>;

constexpr DecodeTable makeTable(const char* alphabet) {
    DecodeTable table{};
    for (auto& entry : table) {
        // Zero is the value of "A", so characters outside the alphabet need a negative mark.
        entry = -1;
    }
    for (int i = 0; i < 64; ++i) {
        table[static_cast<unsigned char>(alphabet[i])] = static_cast<std::int8_t>(i);
    }
    return table;
}

constexpr DecodeTable kStandardTable = makeTable(kStandard);
constexpr DecodeTable kUrlTable = makeTable(kUrl);

std::string encode(std::string_view data, const char* alphabet, bool pad) {
    std::string out;
    // Rounds up to whole groups: 4 bytes give (4 + 2) / 3 * 4 = 8 characters. Unpadded output may
    // be shorter.
    out.reserve((data.size() + 2) / 3 * 4);
    std::size_t i = 0;
    auto byte = [&](std::size_t k) {
        // Going through unsigned char keeps bytes from 0x80 up from sign-extending over their
        // neighbours in the group.
        return static_cast<std::uint32_t>(static_cast<unsigned char>(data[k]));
    };
    for (; i + 3 <= data.size(); i += 3) {
        const std::uint32_t n = byte(i) << 16 | byte(i + 1) << 8 | byte(i + 2);
        out.push_back(alphabet[n >> 18 & 63]);
        out.push_back(alphabet[n >> 12 & 63]);
        out.push_back(alphabet[n >> 6 & 63]);
        out.push_back(alphabet[n & 63]);
    }
    const std::size_t rest = data.size() - i;
    if (rest == 1) {
        // The missing bytes count as zero: "A" (0x41) gives 0x410000, whose top two sextets are 16
        // and 16, so "QQ==" when padded.
        const std::uint32_t n = byte(i) << 16;
        out.push_back(alphabet[n >> 18 & 63]);
        out.push_back(alphabet[n >> 12 & 63]);
        if (pad) {
            out.append("==");
        }
    } else if (rest == 2) {
        const std::uint32_t n = byte(i) << 16 | byte(i + 1) << 8;
        out.push_back(alphabet[n >> 18 & 63]);
        out.push_back(alphabet[n >> 12 & 63]);
        out.push_back(alphabet[n >> 6 & 63]);
        if (pad) {
            out.push_back('=');
        }
    }
    return out;
}

// Decodes characters of `table` only (no padding); `text.size() % 4` must not be 1.
std::optional<std::string> decodeUnpadded(std::string_view text, const DecodeTable& table) {
    // A lone last character carries 6 bits, too few for a byte.
    if (text.size() % 4 == 1) {
        return std::nullopt;
    }
    std::string out;
    out.reserve(text.size() / 4 * 3 + 2);
    std::uint32_t accumulator = 0;
    int bits = 0;
    for (const char c : text) {
        const std::int8_t value = table[static_cast<unsigned char>(c)];
        if (value < 0) {
            return std::nullopt;
        }
        // At most 6 bits wait here before 6 more join, so the 24-bit mask drops only bits already
        // written out.
        accumulator = (accumulator << 6 | static_cast<std::uint32_t>(value)) & 0xffffff;
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<char>(accumulator >> bits & 0xff));
        }
    }
    // The bits left over (2 or 4) must be zero, so that every byte text has one encoding.
    if ((accumulator & ((1u << bits) - 1)) != 0) {
        return std::nullopt;
    }
    return out;
}

}  // namespace

std::string base64Encode(std::string_view data) {
    return encode(data, kStandard, true);
}

std::optional<std::string> base64Decode(std::string_view text) {
    // Checked before the padding is stripped; otherwise "QQ" without its "==" would pass.
    if (text.size() % 4 != 0) {
        return std::nullopt;
    }
    std::size_t padding = 0;
    while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=') {
        ++padding;
    }
    // A third "=" (or one anywhere else) is not of the alphabet and is refused below.
    return decodeUnpadded(text.substr(0, text.size() - padding), kStandardTable);
}

std::string base64UrlEncode(std::string_view data) {
    return encode(data, kUrl, false);
}

std::optional<std::string> base64UrlDecode(std::string_view text) {
    return decodeUnpadded(text, kUrlTable);
}

}  // namespace farvox::core
