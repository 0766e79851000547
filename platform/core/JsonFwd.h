#pragma once

#include <nlohmann/json_fwd.hpp>

namespace farvox::core {

// The JSON document type, declared only. Headers that name Json in declarations (to_json and
// from_json of their value types, decoders) include this; the code that builds, reads or dumps
// documents includes platform/core/Json.h, which holds the forms and the parser. The full
// nlohmann header is one of the heaviest the compiler reads, so it stays out of headers that do
// not need it.
using Json = nlohmann::json;

}  // namespace farvox::core
