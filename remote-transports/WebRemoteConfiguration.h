#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace farvox::transports {

// Where the web remote's relay is: the environment's REMOTE_WEB_RELAY_URL, else the address the
// build ships (the CMake cache value FARVOX_WEB_RELAY_URL, empty for none).
struct WebRemoteConfiguration {
    static constexpr std::string_view environmentKey = "REMOTE_WEB_RELAY_URL";

    // The address compiled in; empty when the build ships none.
    static std::string_view shippedRelayURL();

    // The environment's value when it holds the key, whatever its validation gives (an invalid
    // or empty value yields none, the shipped address is then not consulted); else the shipped
    // address, validated; none when neither gives one.
    static std::optional<std::string> relayURL(
        const std::map<std::string, std::string>& environment,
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
