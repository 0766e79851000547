#pragma once

#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/core/Clock.h"
#include "platform/core/JsonFwd.h"
#include "platform/core/Uuid.h"

namespace farvox::foundation {

// A JSON document that does not have the expected shape: a required member is missing or
// null, a value has the wrong type or does not fit, or a text names no known value.
class DecodingError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

namespace json {

using core::Json;

// The object itself; throws DecodingError when the value is not an object.
const Json& requireObject(const Json& value, std::string_view what);
// The member; throws DecodingError when it is missing or null.
const Json& requireMember(const Json& object, std::string_view key);
// The member, or nullptr when it is missing or null.
const Json* optionalMember(const Json& object, std::string_view key);

std::string readString(const Json& value, std::string_view what);
bool readBool(const Json& value, std::string_view what);
// A whole number within [0, max]; an integral floating-point number counts, a fraction not.
std::uint64_t readUnsigned(const Json& value, std::string_view what,
                           std::uint64_t max = std::numeric_limits<std::uint64_t>::max());
std::int64_t readInteger(const Json& value, std::string_view what);
double readDouble(const Json& value, std::string_view what);
core::Uuid readUuid(const Json& value, std::string_view what);

// Dates are numbers of seconds since 2001-01-01 00:00:00 UTC.
Json dateToJson(core::WallTime time);
core::WallTime readDate(const Json& value, std::string_view what);
// Whether a NaN or infinite number sits anywhere in the value. JSON has no such number (the
// writer would put null in its place, which no reader takes back), so a document holding one
// cannot be encoded.
bool hasNonFiniteNumber(const Json& value);

// The text of a raw-value enumeration's JSON form; DecodingError "<typeName>: expected a string"
// for anything but a string.
const std::string& readRawValueText(const Json& value, std::string_view typeName);
// DecodingError "<typeName>: unknown value "<text>"".
[[noreturn]] void throwUnknownRawValue(std::string_view typeName, const std::string& text);

}  // namespace json
}  // namespace farvox::foundation
