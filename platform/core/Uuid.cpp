/*
 * Creates, parses and prints UUIDs held as 16 raw bytes in text order. The random and name-based
 * makers both fill the bytes first and then stamp version and variant over them. Parsing reports
 * bad text as an empty result, which the namespace overload and the JSON reader turn into
 * exceptions.
 */
#include "platform/core/Uuid.h"

#include "platform/core/Crypto.h"
#include "platform/core/CryptoFunctions.h"
#include "platform/core/Json.h"

#include <cstring>
#include <stdexcept>

namespace farvox::core {

namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

bool isHyphenPosition(std::size_t i) {
    return i == 8 || i == 13 || i == 18 || i == 23;
}

std::string format(const Uuid& uuid, const char* digits) {
    std::string text;
    text.reserve(36);
    for (std::size_t i = 0; i < uuid.bytes.size(); ++i) {
        // Byte indexes, not text positions: 4 bytes make 8 digits, so the first hyphen lands at
        // position 8, and the one before byte 6 at 12 digits plus one hyphen, 13.
        if (i == 4 || i == 6 || i == 8 || i == 10) {
            text.push_back('-');
        }
        text.push_back(digits[uuid.bytes[i] >> 4]);
        text.push_back(digits[uuid.bytes[i] & 0x0f]);
    }
    return text;
}

// Overwrites the high four bits of byte 6 and the top two of byte 8, keeping the rest: with
// version 4, 0xAB becomes 0x4B in byte 6, and 0xFF becomes 0xBF in byte 8. It must run after the
// bytes are filled.
void setVersionAndVariant(Uuid& uuid, std::uint8_t version) {
    uuid.bytes[6] = static_cast<std::uint8_t>((uuid.bytes[6] & 0x0f) | (version << 4));
    uuid.bytes[8] = static_cast<std::uint8_t>((uuid.bytes[8] & 0x3f) | 0x80);
}

}  // namespace

Uuid Uuid::random() {
    Uuid uuid;
    const std::string random = randomBytes(uuid.bytes.size());
    std::memcpy(uuid.bytes.data(), random.data(), uuid.bytes.size());
    setVersionAndVariant(uuid, 4);
    return uuid;
}

std::optional<Uuid> Uuid::parse(std::string_view text) {
    // The fixed length keeps text[i + 1] in bounds below and, with four hyphens, leaves 32 digits
    // for exactly 16 bytes.
    if (text.size() != 36) {
        return std::nullopt;
    }
    Uuid uuid;
    std::size_t byte = 0;
    for (std::size_t i = 0; i < text.size();) {
        if (isHyphenPosition(i)) {
            if (text[i] != '-') {
                return std::nullopt;
            }
            ++i;
            continue;
        }
        const int high = hexValue(text[i]);
        const int low = hexValue(text[i + 1]);
        if (high < 0 || low < 0 || isHyphenPosition(i + 1)) {
            return std::nullopt;
        }
        uuid.bytes[byte++] = static_cast<std::uint8_t>(high << 4 | low);
        i += 2;
    }
    return uuid;
}

Uuid Uuid::nameBased(const Uuid& namespaceId, std::string_view name) {
    // The hash covers the namespace's 16 raw bytes, not its text, followed directly by the name.
    std::string data(reinterpret_cast<const char*>(namespaceId.bytes.data()),
                     namespaceId.bytes.size());
    data.append(name);
    const auto digest = digestFunctions().sha1(data);
    Uuid uuid;
    // A SHA-1 digest has 20 bytes; the last four are dropped.
    std::memcpy(uuid.bytes.data(), digest.data(), uuid.bytes.size());
    setVersionAndVariant(uuid, 5);
    return uuid;
}

Uuid Uuid::nameBased(std::string_view namespaceText, std::string_view name) {
    const auto namespaceId = parse(namespaceText);
    if (!namespaceId) {
        throw std::invalid_argument("namespace is not a UUID: " + std::string(namespaceText));
    }
    return nameBased(*namespaceId, name);
}

std::string Uuid::toString() const {
    return format(*this, "0123456789ABCDEF");
}

std::string Uuid::toLowerString() const {
    return format(*this, "0123456789abcdef");
}

void to_json(Json& json, const Uuid& uuid) {
    json = uuid.toString();
}

void from_json(const Json& json, Uuid& uuid) {
    const auto parsed = Uuid::parse(json.get_ref<const std::string&>());
    if (!parsed) {
        throw Json::other_error::create(501, "not a UUID: " + json.get<std::string>(), &json);
    }
    // Assigned only after a successful parse, so a throw leaves `uuid` as it was.
    uuid = *parsed;
}

}  // namespace farvox::core

std::size_t std::hash<farvox::core::Uuid>::operator()(
    const farvox::core::Uuid& uuid) const noexcept {
    std::uint64_t high = 0;
    std::uint64_t low = 0;
    std::memcpy(&high, uuid.bytes.data(), 8);
    std::memcpy(&low, uuid.bytes.data() + 8, 8);
    // Multiplying one half keeps two equal halves from simply cancelling out in the XOR. The
    // halves are read in the machine's byte order, so the value can differ between platforms.
    return static_cast<std::size_t>(high ^ (low * 0x9E3779B97F4A7C15ull));
}
