/*
 * Reads typed values out of parsed JSON, testing the kind of each value before taking it, so that
 * a wrong shape surfaces as a DecodingError instead of the JSON library's own exception. A caller
 * fetches a member with requireMember or optionalMember and hands it to the read function for its
 * type. The name passed along only serves the message, as in "kind: missing". Nothing is kept
 * between calls, and returned references and pointers lead into the caller's document, so they
 * must not outlive it.
 */
#include "app/foundation/JsonDecoding.h"

#include <cmath>

#include "platform/core/Iso8601.h"
#include "platform/core/Json.h"

namespace farvox::foundation::json {

namespace {
// Being noreturn, it can end a function that returns a value, as in readInteger, without a return
// after it.
[[noreturn]] void fail(std::string_view what, std::string_view problem) {
    throw DecodingError(std::string(what) + ": " + std::string(problem));
}
}  // namespace

const Json& requireObject(const Json& value, std::string_view what) {
    if (!value.is_object()) {
        fail(what, "expected an object");
    }
    return value;
}

const Json& requireMember(const Json& object, std::string_view key) {
    // The message names the member being looked for, not its container: asking a list for "kind"
    // gives "kind: expected an object".
    requireObject(object, key);
    auto it = object.find(key);
    if (it == object.end()) {
        fail(key, "missing");
    }
    if (it->is_null()) {
        fail(key, "null");
    }
    return *it;
}

// Only the member may be absent; a container that is not an object still throws.
const Json* optionalMember(const Json& object, std::string_view key) {
    requireObject(object, key);
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) {
        return nullptr;
    }
    return &*it;
}

std::string readString(const Json& value, std::string_view what) {
    if (!value.is_string()) {
        fail(what, "expected a string");
    }
    return value.get<std::string>();
}

bool readBool(const Json& value, std::string_view what) {
    if (!value.is_boolean()) {
        fail(what, "expected true or false");
    }
    return value.get<bool>();
}

// A number arrives in one of three stored forms, and each is brought to the same unsigned value
// before the one check against max. So 5 and 5.0 both give 5, while 5.5 and -1 throw.
std::uint64_t readUnsigned(const Json& value, std::string_view what, std::uint64_t max) {
    std::uint64_t result = 0;
    // Tested first because the library's is_number_integer is also true for unsigned values, and
    // reading a large one as signed would make it negative.
    if (value.is_number_unsigned()) {
        result = value.get<std::uint64_t>();
    } else if (value.is_number_integer()) {
        // The parser stores non-negative integers as unsigned, but a value built in code from a
        // signed integer can come here with 5 as well as -5.
        const auto signedValue = value.get<std::int64_t>();
        if (signedValue < 0) {
            fail(what, "negative number");
        }
        result = static_cast<std::uint64_t>(signedValue);
    } else if (value.is_number_float()) {
        const double number = value.get<double>();
        // 2^64 itself is out of range; every double below it converts exactly.
        if (!std::isfinite(number) || number != std::trunc(number) || number < 0 ||
            number >= 18446744073709551616.0) {
            fail(what, "not a whole number in range");
        }
        result = static_cast<std::uint64_t>(number);
    } else {
        fail(what, "expected a number");
    }
    if (result > max) {
        fail(what, "number out of range");
    }
    return result;
}

std::int64_t readInteger(const Json& value, std::string_view what) {
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        // Without this test 9223372036854775808, which is 2^63, would turn into a negative number
        // in the cast below.
        if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            fail(what, "number out of range");
        }
        return static_cast<std::int64_t>(number);
    }
    if (value.is_number_integer()) {
        return value.get<std::int64_t>();
    }
    if (value.is_number_float()) {
        const double number = value.get<double>();
        // The bounds are not symmetrical: -2^63 is a valid result, but 2^63 is one too many. The
        // largest signed value has no exact double and would round up to 2^63, so the upper test
        // is written with that number and >=.
        if (!std::isfinite(number) || number != std::trunc(number) ||
            number < -9223372036854775808.0 || number >= 9223372036854775808.0) {
            fail(what, "not a whole number in range");
        }
        return static_cast<std::int64_t>(number);
    }
    fail(what, "expected a number");
}

// Integers are accepted too; beyond 2^53 they may be rounded to the nearest double.
double readDouble(const Json& value, std::string_view what) {
    if (!value.is_number()) {
        fail(what, "expected a number");
    }
    return value.get<double>();
}

core::Uuid readUuid(const Json& value, std::string_view what) {
    if (!value.is_string()) {
        fail(what, "expected an identifier text");
    }
    auto uuid = core::Uuid::parse(value.get_ref<const std::string&>());
    if (!uuid) {
        fail(what, "not an identifier");
    }
    return *uuid;
}

Json dateToJson(core::WallTime time) {
    return core::secondsSinceReferenceDate(time);
}

core::WallTime readDate(const Json& value, std::string_view what) {
    const double seconds = readDouble(value, what);
    // The checked conversion refuses seconds that WallTime cannot hold, so a huge number in a
    // document becomes a DecodingError.
    auto time = core::fromSecondsSinceReferenceDateChecked(seconds);
    if (!time) {
        fail(what, "date out of range");
    }
    return *time;
}

bool hasNonFiniteNumber(const Json& value) {
    if (value.is_number_float()) {
        return !std::isfinite(value.get<double>());
    }
    // Iterating over an object visits its member values, so lists and objects share this loop. The
    // recursion goes as deep as the document is nested and stops at the first hit.
    if (value.is_structured()) {
        for (const auto& element : value) {
            if (hasNonFiniteNumber(element)) {
                return true;
            }
        }
    }
    return false;
}

const std::string& readRawValueText(const Json& value, std::string_view typeName) {
    if (!value.is_string()) {
        throw DecodingError(std::string(typeName) + ": expected a string");
    }
    // Refers to the text inside value, so value must outlive the result.
    return value.get_ref<const std::string&>();
}

void throwUnknownRawValue(std::string_view typeName, const std::string& text) {
    throw DecodingError(std::string(typeName) + ": unknown value \"" + text + "\"");
}

}  // namespace farvox::foundation::json
