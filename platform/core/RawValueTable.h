#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/core/JsonFwd.h"

namespace farvox::core {

// Enumerations whose stored and exchanged form is a fixed text ("raw value"). For each such
// type, RawValueTable<E> holds a constexpr array `entries` of {case, raw value} pairs in
// declaration order; the helpers below give the raw value, the case of a text and all cases.
// A module specialises the table beside its enumeration:
//
//   template <>
//   struct farvox::core::RawValueTable<farvox::macro::KeyboardModifier> {
//       using KeyboardModifier = macro::KeyboardModifier;
//       static constexpr std::array<std::pair<KeyboardModifier, std::string_view>, 5> entries{{
//           {KeyboardModifier::command, "command"}, ...
//       }};
//   };
template <typename E>
struct RawValueTable;

// The raw value of the case; empty for a value that is not one of the cases.
template <typename E>
constexpr std::string_view rawValue(E value) {
    for (const auto& [candidate, text] : RawValueTable<E>::entries) {
        if (candidate == value) {
            return text;
        }
    }
    return {};
}

// The case whose raw value equals the text exactly (case-sensitive, no trimming); none for any
// other text.
template <typename E>
constexpr std::optional<E> fromRawValue(std::string_view text) {
    for (const auto& [candidate, candidateText] : RawValueTable<E>::entries) {
        if (candidateText == text) {
            return candidate;
        }
    }
    return std::nullopt;
}

// Every case in declaration order.
template <typename E>
constexpr auto allCases() {
    constexpr auto& entries = RawValueTable<E>::entries;
    std::array<E, entries.size()> cases{};
    for (std::size_t i = 0; i < entries.size(); ++i) {
        cases[i] = entries[i].first;
    }
    return cases;
}

// The position of the case in declaration order; the number of cases for any other value.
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

// JSON form: the raw value as a string. Reading it back, with the error its module reports for
// an unknown text, belongs to the module.
// Makes `json` the string `text`. Defined beside the JSON forms, so that this header needs only
// the declaration of Json.
void assignJsonString(Json& json, std::string_view text);

template <typename E>
void rawValueToJson(Json& json, E value) {
    assignJsonString(json, rawValue(value));
}

}  // namespace farvox::core
