#pragma once

#include <string>
#include <string_view>

#include "app/foundation/JsonDecoding.h"
#include "platform/core/JsonFwd.h"
#include "platform/core/RawValueTable.h"

namespace farvox::foundation {

// The raw-value helpers of platform/core, also under this module's name (foundation::rawValue)
// for the callers of its enumerations.
using core::allCases;
using core::caseIndex;
using core::fromRawValue;
using core::rawValue;

// Reads the JSON form of a raw-value enumeration (the raw value as a string). Anything else
// throws DecodingError.
template <typename E>
E rawValueFromJson(const core::Json& json, std::string_view typeName) {
    const std::string& text = json::readRawValueText(json, typeName);
    if (auto value = core::fromRawValue<E>(text)) {
        return *value;
    }
    json::throwUnknownRawValue(typeName, text);
}

}  // namespace farvox::foundation

// Declares to_json/from_json for a raw-value enumeration (inside its namespace).
#define FARVOX_RAW_VALUE_JSON(Type)                                        \
    inline void to_json(::farvox::core::Json& json, Type value) {          \
        ::farvox::core::rawValueToJson(json, value);                       \
    }                                                                      \
    inline void from_json(const ::farvox::core::Json& json, Type& value) { \
        value = ::farvox::foundation::rawValueFromJson<Type>(json, #Type); \
    }
