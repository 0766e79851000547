#pragma once

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/core/JsonFwd.h"

namespace farvox::core {

// A 128-bit UUID. Written as upper-case canonical text ("E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
// read from canonical text in either case.
struct Uuid {
    std::array<std::uint8_t, 16> bytes{};

    // A version-4 UUID from the cryptographic random source. Throws std::runtime_error when no
    // random bytes can be had.
    static Uuid random();

    // Exactly 36 characters: 8-4-4-4-12 hexadecimal digits (upper, lower or mixed case)
    // separated by "-". No braces, no "urn:uuid:", no surrounding spaces.
    static std::optional<Uuid> parse(std::string_view text);

    // Version-5 (SHA-1) name-based UUID of RFC 4122 for `name` (its bytes as given) in the
    // namespace `namespaceId`.
    static Uuid nameBased(const Uuid& namespaceId, std::string_view name);
    // As above, with the namespace given as UUID text; throws std::invalid_argument when the
    // text is not a UUID.
    static Uuid nameBased(std::string_view namespaceText, std::string_view name);

    // Upper-case canonical text.
    std::string toString() const;
    // Lower-case canonical text, for the few places that are written in lower case.
    std::string toLowerString() const;

    // 4 for random UUIDs, 5 for name-based ones.
    int version() const { return bytes[6] >> 4; }

    friend bool operator==(const Uuid&, const Uuid&) = default;
    friend auto operator<=>(const Uuid&, const Uuid&) = default;
};

// JSON form: the upper-case canonical text. Reading accepts either case and throws a
// Json::exception (type_error for a non-string, other_error for other text).
void to_json(Json& json, const Uuid& uuid);
void from_json(const Json& json, Uuid& uuid);

}  // namespace farvox::core

template <>
struct std::hash<farvox::core::Uuid> {
    std::size_t operator()(const farvox::core::Uuid& uuid) const noexcept;
};
