/*
 * Turns the relay's state into the key of the text that explains a missing relay.
 */
#include "app/foundation/WebRelayAvailability.h"

namespace farvox::foundation {

std::optional<std::string_view> noRelayTextKey(WebRelayAvailability relay) {
    switch (relay) {
        case WebRelayAvailability::configured:
            return std::nullopt;
        case WebRelayAvailability::notSet:
            return "connection.web.no_relay";
        case WebRelayAvailability::environmentRefused:
            return "connection.web.relay_refused";
        case WebRelayAvailability::shippedRefused:
            return "connection.web.shipped_relay_refused";
    }
    // Only a value outside the four enumerators gets here, and it counts as nothing to explain.
    return std::nullopt;
}

}  // namespace farvox::foundation
