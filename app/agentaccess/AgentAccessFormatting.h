#pragma once

#include <optional>
#include <string>

#include "platform/core/Clock.h"

namespace farvox::agentaccess {

// The date and time of `date` in the medium date style and the short time style of the string
// tables' locale ("en", "zh-Hans"), in the time zone with that identifier (the system's when
// none is given or none has it).
std::string creationDateText(core::WallTime date, const std::string& locale,
                             const std::optional<std::string>& timeZone = std::nullopt);

}  // namespace farvox::agentaccess
