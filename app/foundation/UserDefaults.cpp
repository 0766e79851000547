/*
 * Reads stored settings as the type the caller asks for, whatever type they were saved with. The
 * typed readers fetch the value through object(key) and pick a conversion by its stored type.
 * Bool, integer, double and string readers convert between types, while data, dates and string
 * arrays must match exactly. A missing key gives false, zero or an empty optional, depending on
 * the reader. MemoryUserDefaults supplies lookup and changes on its own values_ container.
 */
#include "app/foundation/UserDefaults.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace farvox::foundation {

namespace {

// The result is a view into the caller's characters, so it must not outlive them.
std::string_view trimmed(std::string_view text) {
    const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (!text.empty() && isSpace(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && isSpace(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

// The whole trimmed text must be one integer: " +12 " gives 12, while "1.5", "12a" and an empty
// text give nothing. A number beyond 64 bits is refused too, not capped.
std::optional<std::int64_t> parseInteger(std::string_view text) {
    text = trimmed(text);
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
    }
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size() || text.empty()) {
        return std::nullopt;
    }
    return value;
}

// from_chars ignores the locale, so the decimal separator is a point: "1.5" and "1e3" parse, "1,5"
// does not.
std::optional<double> parseDouble(std::string_view text) {
    text = trimmed(text);
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
    }
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size() || text.empty()) {
        return std::nullopt;
    }
    return value;
}

std::int64_t clampToInteger(double value) {
    // NaN comes first because it fails both range comparisons and would reach the cast, which is
    // undefined for it.
    if (std::isnan(value)) {
        return 0;
    }
    // This is 2 to the power of 63, one above the largest integer, which a double cannot hold
    // exactly; hence "at least" here. The lower bound is itself a valid integer, so that test is
    // strictly "less than". In between, the cast cuts towards zero: -2.7 gives -2.
    if (value >= 9223372036854775808.0) {
        return std::numeric_limits<std::int64_t>::max();
    }
    if (value < -9223372036854775808.0) {
        return std::numeric_limits<std::int64_t>::min();
    }
    return static_cast<std::int64_t>(value);
}

std::string formatDouble(double value) {
    char buffer[64];
    // Writes the shortest text that reads back as the same double, independent of the locale: 0.1
    // gives "0.1" and 2.0 gives "2".
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof(buffer), value);
    return error == std::errc{} ? std::string(buffer, end) : std::string();
}

// Joins several lambdas into one visitor for std::visit. A lambda taking the exact stored type
// wins over the generic one, so the generic lambda catches the types that have no handler of their
// own.
template <class... Ts>
struct Overloaded : Ts... {
    using Ts::operator()...;
};
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

}  // namespace

bool UserDefaults::boolForKey(std::string_view key) const {
    const auto value = object(key);
    if (!value) {
        return false;
    }
    // Numbers are true when non-zero, with NaN counted as false. Types without a handler, such as
    // dates, are false.
    return std::visit(Overloaded{
                          [](bool b) { return b; },
                          [](std::int64_t i) { return i != 0; },
                          [](std::uint64_t u) { return u != 0; },
                          [](double d) { return d != 0 && !std::isnan(d); },
                          [](const std::string& text) {
                              std::string lower;
                              // Lowercases ASCII letters only, so the outcome does not depend on
                              // the locale: " YES " is true.
                              for (char c : trimmed(text)) {
                                  lower +=
                                      static_cast<char>((c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c);
                              }
                              if (lower == "true" || lower == "yes") {
                                  return true;
                              }
                              // Other text has to be a non-zero integer, so "2" is true while "0",
                              // "0.5" and "on" are false.
                              const auto number = parseInteger(text);
                              return number && *number != 0;
                          },
                          [](const auto&) { return false; },
                      },
                      *value);
}

std::int64_t UserDefaults::integerForKey(std::string_view key) const {
    const auto value = object(key);
    if (!value) {
        return 0;
    }
    // A stored double 3.7 gives 3, but the text "3.7" gives 0, because text must be a whole
    // integer.
    return std::visit(
        Overloaded{
            [](bool b) -> std::int64_t { return b ? 1 : 0; },
            [](std::int64_t i) -> std::int64_t { return i; },
            [](std::uint64_t u) -> std::int64_t {
                // Capped, since a plain cast of a larger value would turn negative.
                return u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
                           ? std::numeric_limits<std::int64_t>::max()
                           : static_cast<std::int64_t>(u);
            },
            [](double d) -> std::int64_t { return clampToInteger(d); },
            [](const std::string& text) -> std::int64_t { return parseInteger(text).value_or(0); },
            [](const auto&) -> std::int64_t { return 0; },
        },
        *value);
}

double UserDefaults::doubleForKey(std::string_view key) const {
    const auto value = object(key);
    if (!value) {
        return 0;
    }
    // Integers beyond 2 to the power of 53 may be rounded, as a double cannot hold them all
    // exactly. Text that does not parse gives 0.
    return std::visit(Overloaded{
                          [](bool b) { return b ? 1.0 : 0.0; },
                          [](std::int64_t i) { return static_cast<double>(i); },
                          [](std::uint64_t u) { return static_cast<double>(u); },
                          [](double d) { return d; },
                          [](const std::string& text) { return parseDouble(text).value_or(0.0); },
                          [](const auto&) { return 0.0; },
                      },
                      *value);
}

std::optional<std::string> UserDefaults::stringForKey(std::string_view key) const {
    const auto value = object(key);
    if (!value) {
        return std::nullopt;
    }
    // Bools become "1" and "0", which boolForKey reads back correctly. Stored text is returned
    // untrimmed.
    return std::visit(
        Overloaded{
            [](bool b) -> std::optional<std::string> { return b ? "1" : "0"; },
            [](std::int64_t i) -> std::optional<std::string> { return std::to_string(i); },
            [](std::uint64_t u) -> std::optional<std::string> { return std::to_string(u); },
            [](double d) -> std::optional<std::string> { return formatDouble(d); },
            [](const std::string& text) -> std::optional<std::string> { return text; },
            [](const auto&) -> std::optional<std::string> { return std::nullopt; },
        },
        *value);
}

std::optional<std::string> UserDefaults::dataForKey(std::string_view key) const {
    const auto value = object(key);
    // The test of value guards the dereference when the key is missing. The pointer refers to the
    // local copy, so the bytes are copied out before returning.
    if (const auto* data = value ? std::get_if<DefaultsData>(&*value) : nullptr) {
        return data->bytes;
    }
    return std::nullopt;
}

std::optional<core::WallTime> UserDefaults::dateForKey(std::string_view key) const {
    const auto value = object(key);
    // No conversion is tried: a number or text under this key gives nothing.
    if (const auto* date = value ? std::get_if<core::WallTime>(&*value) : nullptr) {
        return *date;
    }
    return std::nullopt;
}

std::optional<std::vector<std::string>> UserDefaults::stringArrayForKey(
    std::string_view key) const {
    const auto value = object(key);
    // A single stored string is not wrapped into an array; it gives nothing.
    if (const auto* array = value ? std::get_if<std::vector<std::string>>(&*value) : nullptr) {
        return *array;
    }
    return std::nullopt;
}

std::optional<std::uint64_t> UserDefaults::numberForKey(std::string_view key) const {
    const auto value = object(key);
    if (!value) {
        return std::nullopt;
    }
    // Text is not parsed here, unlike in the other numeric readers, so an empty result means a
    // missing key or a value that is not numeric.
    return std::visit(Overloaded{
                          [](bool b) -> std::optional<std::uint64_t> { return b ? 1 : 0; },
                          [](std::int64_t i) -> std::optional<std::uint64_t> {
                              // Negative values become 0 instead of wrapping to huge unsigned
                              // ones.
                              return i < 0 ? 0 : static_cast<std::uint64_t>(i);
                          },
                          [](std::uint64_t u) -> std::optional<std::uint64_t> { return u; },
                          [](double d) -> std::optional<std::uint64_t> {
                              if (std::isnan(d) || d <= 0) {
                                  return 0;
                              }
                              // This is 2 to the power of 64, the first double too large for the
                              // result type; casting it would be undefined. Below it the fraction
                              // is dropped, so 2.9 gives 2.
                              if (d >= 18446744073709551616.0) {
                                  return std::numeric_limits<std::uint64_t>::max();
                              }
                              return static_cast<std::uint64_t>(d);
                          },
                          [](const auto&) -> std::optional<std::uint64_t> { return std::nullopt; },
                      },
                      *value);
}

std::optional<DefaultsValue> MemoryUserDefaults::object(std::string_view key) const {
    if (auto it = values_.find(key); it != values_.end()) {
        return it->second;
    }
    return std::nullopt;
}

void MemoryUserDefaults::setObject(std::string_view key, DefaultsValue value) {
    values_.insert_or_assign(std::string(key), std::move(value));
}

void MemoryUserDefaults::setObjects(DefaultsValues values) {
    // Merges into the existing values: keys in the argument are replaced or added, and the others
    // stay as they were.
    for (auto& [key, value] : values) {
        values_.insert_or_assign(std::move(key), std::move(value));
    }
}

void MemoryUserDefaults::removeObject(std::string_view key) {
    // Removing a key that is not stored does nothing.
    if (auto it = values_.find(key); it != values_.end()) {
        values_.erase(it);
    }
}

std::vector<std::string> MemoryUserDefaults::keys() const {
    // The names are copied, so a caller can remove entries while walking through the list.
    std::vector<std::string> result;
    for (const auto& [key, value] : values_) {
        result.push_back(key);
    }
    return result;
}

}  // namespace farvox::foundation
