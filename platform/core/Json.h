#pragma once

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace farvox::core {

// The one JSON document type of the system. Its objects are std::map, so keys are always kept
// sorted by byte order and every dump writes them sorted at every level.
//
// Numbers as nlohmann reads and writes them:
// - "7" reads as an integer, "7.0" and "7e0" read as a double; both compare equal (7 == 7.0).
// - A double is written in its shortest round-trip form, and an integer-valued double keeps a
//   ".0" ("978307200.0", "-0.0", "1e+20"), so it reads back as the same double.
// - A NaN or infinite double is written as null.
// - An integer beyond the 64-bit range reads as a double; a number beyond the double range
//   ("1e400") is refused, one below it ("1e-400") reads as 0.0.
using Json = nlohmann::json;

// Deepest nesting of arrays and objects that parseJson() accepts. Dumping and comparing
// documents recurse once per level, so a hostile input of a million "[" must be refused at
// the door rather than overflow the stack later.
inline constexpr std::size_t kMaxJsonDepth = 1024;

class JsonParseError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// {"a":1,"b":[true,null]} — no white space, keys sorted, "/" not escaped, non-ASCII as UTF-8.
// Invalid UTF-8 inside strings is written as U+FFFD; never throws for that.
std::string toCompactJson(const Json& value);

// Two-space indentation, one member or element per line, keys sorted at every level, "/" not
// escaped, non-ASCII as UTF-8, no trailing newline. Empty containers are written "{}" and "[]".
// Invalid UTF-8 inside strings is written as U+FFFD.
std::string toPrettyJson(const Json& value);

// One JSON text (RFC 8259) with optional surrounding white space; anything after it, comments,
// invalid UTF-8, a NUL byte anywhere or nesting deeper than kMaxJsonDepth give nullopt.
// Never throws.
std::optional<Json> parseJson(std::string_view text);

// As parseJson(), but throws JsonParseError with a description of the fault.
Json parseJsonOrThrow(std::string_view text);

}  // namespace farvox::core
