#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "app/foundation/WebRelayAvailability.h"

namespace farvox::transports {

// The relay address the web remote dials, or why it has none.
struct WebRelaySetting {
    // The validated address; present exactly when `availability` is configured.
    std::optional<std::string> url;
    foundation::WebRelayAvailability availability = foundation::WebRelayAvailability::notSet;
    friend bool operator==(const WebRelaySetting&, const WebRelaySetting&) = default;
};

// Where the web remote's relay is: the environment's REMOTE_WEB_RELAY_URL, else the address the
// build ships (the CMake cache value FARVOX_WEB_RELAY_URL, empty for none).
struct WebRemoteConfiguration {
    static constexpr std::string_view environmentKey = "REMOTE_WEB_RELAY_URL";

    // The address compiled in; empty when the build ships none.
    static std::string_view shippedRelayURL();

    // The environment's value when it holds the key, whatever its validation gives (an invalid
    // or empty value is refused, the shipped address is then not consulted); else the shipped
    // address, validated; not set when neither is there.
    static WebRelaySetting relay(const std::map<std::string, std::string>& environment,
                                 std::string_view shipped = shippedRelayURL());

    // The address, trimmed of white space and line breaks, when it is one this side connects
    // to: it parses as a URL, its path is exactly "/ws", it has neither query nor fragment, its
    // host is not empty, and its scheme is "wss", or "ws" for the loopback hosts "127.0.0.1",
    // "localhost" and "::1" only. Any port.
    static std::optional<std::string> validatedRelayURL(std::string_view text);
};

// The process environment as a map.
std::map<std::string, std::string> processEnvironmentMap();

}  // namespace farvox::transports
