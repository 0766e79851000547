#pragma once

#include <cstdint>

#include "app/foundation/RawValueJson.h"

namespace farvox::foundation {

// Where a press or a voice session came from. Watch sessions are counted as nearbyPhone.
enum class UsageEventSource : std::uint8_t { bluetoothRemote, nearbyPhone, webRemote, unknown };

}  // namespace farvox::foundation

template <>
struct farvox::core::RawValueTable<farvox::foundation::UsageEventSource> {
    using UsageEventSource = foundation::UsageEventSource;
    static constexpr std::array<std::pair<UsageEventSource, std::string_view>, 4> entries{{
        {UsageEventSource::bluetoothRemote, "bluetooth_remote"},
        {UsageEventSource::nearbyPhone, "nearby_phone"},
        {UsageEventSource::webRemote, "web_remote"},
        {UsageEventSource::unknown, "unknown"},
    }};
};

namespace farvox::foundation {

FARVOX_RAW_VALUE_JSON(UsageEventSource)

}  // namespace farvox::foundation
