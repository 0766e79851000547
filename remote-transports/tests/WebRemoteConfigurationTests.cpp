#include <gtest/gtest.h>

#include "remote-transports/WebRemoteConfiguration.h"

namespace farvox::transports {
namespace {

TEST(WebRemoteConfiguration, OneCasePerValidationStep) {
    struct Case {
        const char* text;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        // 1. trimmed; empty fails
        {"  wss://relay.example/ws\n", "wss://relay.example/ws"},
        {" \t\n", std::nullopt},
        // 2. must parse
        {"wss://relay example/ws", std::nullopt},
        {"ws", std::nullopt},
        // 3. path exactly /ws
        {"wss://relay.example/ws/", std::nullopt},
        {"wss://relay.example/ws/more", std::nullopt},
        {"wss://relay.example", std::nullopt},
        // 4. no query, no fragment
        {"wss://relay.example/ws?x=1", std::nullopt},
        {"wss://relay.example/ws#top", std::nullopt},
        // 5. a host
        {"wss:///ws", std::nullopt},
        // 6. wss anywhere, ws on loopback only, nothing else; any port
        {"wss://relay.example:8443/ws", "wss://relay.example:8443/ws"},
        {"ws://127.0.0.1:9000/ws", "ws://127.0.0.1:9000/ws"},
        {"ws://localhost/ws", "ws://localhost/ws"},
        {"ws://[::1]:9000/ws", "ws://[::1]:9000/ws"},
        {"ws://relay.example/ws", std::nullopt},
        {"ws://192.168.1.2/ws", std::nullopt},
        {"https://relay.example/ws", std::nullopt},
        {"WSS://relay.example/ws", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(WebRemoteConfiguration::validatedRelayURL(c.text), c.expected) << c.text;
    }
}

TEST(WebRemoteConfiguration, TheEnvironmentWinsOverTheShippedAddress) {
    const std::string shipped = "wss://shipped.example/ws";
    using Env = std::map<std::string, std::string>;
    EXPECT_EQ(WebRemoteConfiguration::relayURL(Env{}, shipped), shipped);
    EXPECT_EQ(WebRemoteConfiguration::relayURL(Env{{"REMOTE_WEB_RELAY_URL", "ws://127.0.0.1:5/ws"}},
                                               shipped),
              "ws://127.0.0.1:5/ws");
    // An invalid or blank override yields none; the shipped address is not consulted.
    EXPECT_FALSE(WebRemoteConfiguration::relayURL(Env{{"REMOTE_WEB_RELAY_URL", "  "}}, shipped));
    EXPECT_FALSE(WebRemoteConfiguration::relayURL(
        Env{{"REMOTE_WEB_RELAY_URL", "wss://x.example/other"}}, shipped));
    // Nothing shipped, nothing set.
    EXPECT_FALSE(WebRemoteConfiguration::relayURL(Env{}, ""));
    EXPECT_FALSE(WebRemoteConfiguration::relayURL(Env{}, "wss://shipped.example/ws/"));
}

}  // namespace
}  // namespace farvox::transports
