#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "app/foundation/JsonDecoding.h"
#include "platform/core/Json.h"

namespace farvox::foundation {

// Enumerations whose stored and exchanged form is a fixed text ("raw value"). For each such
// type, RawValueTable<E> holds a constexpr array `entries` of {case, raw value} pairs in
// declaration order; the helpers below give the raw value, the case of a text and all cases.
template <typename E>
struct RawValueTable;

template <typename E>
constexpr std::string_view rawValue(E value) {
    for (const auto& [candidate, text] : RawValueTable<E>::entries) {
        if (candidate == value) {
            return text;
        }
    }
    return {};
}

// The case whose raw value equals the text exactly (case-sensitive); none for any other text.
template <typename E>
constexpr std::optional<E> fromRawValue(std::string_view text) {
    for (const auto& [candidate, candidateText] : RawValueTable<E>::entries) {
        if (candidateText == text) {
            return candidate;
        }
    }
    return std::nullopt;
}

template <typename E>
constexpr auto allCases() {
    constexpr auto& entries = RawValueTable<E>::entries;
    std::array<E, entries.size()> cases{};
    for (std::size_t i = 0; i < entries.size(); ++i) {
        cases[i] = entries[i].first;
    }
    return cases;
}

template <typename E>
constexpr std::size_t caseIndex(E value) {
    const auto& entries = RawValueTable<E>::entries;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].first == value) {
            return i;
        }
    }
    return entries.size();
}

// JSON form: the raw value as a string. Reading anything else throws DecodingError.
template <typename E>
void rawValueToJson(core::Json& json, E value) {
    json = std::string(rawValue(value));
}

template <typename E>
E rawValueFromJson(const core::Json& json, std::string_view typeName) {
    if (!json.is_string()) {
        throw DecodingError(std::string(typeName) + ": expected a string");
    }
    const auto& text = json.get_ref<const std::string&>();
    if (auto value = fromRawValue<E>(text)) {
        return *value;
    }
    throw DecodingError(std::string(typeName) + ": unknown value \"" + text + "\"");
}

}  // namespace farvox::foundation

// Declares to_json/from_json for a raw-value enumeration (inside its namespace).
#define FARVOX_RAW_VALUE_JSON(Type)                                        \
    inline void to_json(::farvox::core::Json& json, Type value) {          \
        ::farvox::foundation::rawValueToJson(json, value);                 \
    }                                                                      \
    inline void from_json(const ::farvox::core::Json& json, Type& value) { \
        value = ::farvox::foundation::rawValueFromJson<Type>(json, #Type); \
    }
