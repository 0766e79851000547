#pragma once

// What the macro page model's sources share.

#include <string>

#include "ParlivoMacroFarvox/MacroPageEngine.h"
#include "platform/core/Uuid.h"

namespace farvox::macrofarvox::detail {

inline std::string lowerUuid() {
    return core::Uuid::random().toLowerString();
}

inline std::string currentSchema() {
    return std::string(macro::MacroSchema::currentVersion);
}

}  // namespace farvox::macrofarvox::detail
