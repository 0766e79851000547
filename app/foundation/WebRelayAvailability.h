#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace farvox::foundation {

// Whether the web remote has a relay address to dial and, without one, why. A refused
// REMOTE_WEB_RELAY_URL is not replaced by the build's own address.
enum class WebRelayAvailability : std::uint8_t {
    configured,
    notSet,
    environmentRefused,
    shippedRefused,
};

// The text that says why there is no relay and where to set one; none with a relay.
std::optional<std::string_view> noRelayTextKey(WebRelayAvailability relay);

}  // namespace farvox::foundation
