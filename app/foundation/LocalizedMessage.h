#pragma once

#include <string>
#include <vector>

#include "platform/core/JsonFwd.h"

namespace farvox::foundation {

// A localisation key with its arguments; status texts travel as these and are turned into text
// only by the views (LocalizationStore::render).
struct LocalizedMessage {
    std::string key;
    std::vector<std::string> arguments;
    friend bool operator==(const LocalizedMessage&, const LocalizedMessage&) = default;
};

// {"arguments":[...],"key":"..."}; a missing "arguments" reads as none.
void to_json(core::Json& json, const LocalizedMessage& message);
void from_json(const core::Json& json, LocalizedMessage& message);

}  // namespace farvox::foundation
