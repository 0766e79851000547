#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace farvox::foundation {

// Whether the web remote has a relay address to dial and, without one, why: nothing is set (the
// build ships no address and REMOTE_WEB_RELAY_URL is not set), REMOTE_WEB_RELAY_URL is set to an
// address that is refused (the build's own address is then not used), or the address the build
// ships is refused. The pages tell "not set" from "refused" and say which addresses are accepted.
enum class WebRelayAvailability : std::uint8_t {
    configured,
    notSet,
    environmentRefused,
    shippedRefused,
};

// The text that says why there is no relay and where to set one; none with a relay.
std::optional<std::string_view> noRelayTextKey(WebRelayAvailability relay);

}  // namespace farvox::foundation
