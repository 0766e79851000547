/*
 * Checks how a web relay address is validated and how one is chosen. validatedRelayURL gives back
 * the accepted address without its surrounding blanks, or nullopt, and relay pairs the chosen
 * address with an availability that tells whose address was refused. Both tests walk a table in a
 * single loop, so a new rule needs only a new row, and the text streamed after the expectation
 * shows which row failed.
 */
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

TEST(WebRemoteConfiguration, TheEnvironmentWinsOverTheShippedAddressAndARefusalSaysWhose) {
    using A = foundation::WebRelayAvailability;
    using Env = std::map<std::string, std::string>;
    const std::string shipped = "wss://shipped.example/ws";
    // A variable that is absent and one that is present but blank are different inputs. With the
    // same shipped address, an empty map gives configured, while a value of two spaces gives
    // environmentRefused and no address.
    struct Case {
        Env environment;
        std::string shipped;
        WebRelaySetting expected;
    };
    const Case cases[] = {
        {{}, shipped, {shipped, A::configured}},
        {{{"REMOTE_WEB_RELAY_URL", "ws://127.0.0.1:5/ws"}},
         shipped,
         {"ws://127.0.0.1:5/ws", A::configured}},
        // An invalid or blank override is refused; the shipped address is not consulted.
        {{{"REMOTE_WEB_RELAY_URL", "  "}}, shipped, {std::nullopt, A::environmentRefused}},
        {{{"REMOTE_WEB_RELAY_URL", ""}}, shipped, {std::nullopt, A::environmentRefused}},
        {{{"REMOTE_WEB_RELAY_URL", "ws://relay.example/ws"}},
         shipped,
         {std::nullopt, A::environmentRefused}},
        {{{"REMOTE_WEB_RELAY_URL", "wss://x.example/other"}},
         "",
         {std::nullopt, A::environmentRefused}},
        // Nothing shipped, nothing set.
        {{}, "", {std::nullopt, A::notSet}},
        {{{"OTHER", "wss://x.example/ws"}}, "", {std::nullopt, A::notSet}},
        // The build's own address refused.
        {{}, "wss://shipped.example/ws/", {std::nullopt, A::shippedRefused}},
    };
    // The message tests for an empty map first, because reading begin()->second there would be
    // undefined behaviour. The dash stands for no environment at all.
    for (const auto& c : cases) {
        EXPECT_EQ(WebRemoteConfiguration::relay(c.environment, c.shipped), c.expected)
            << (c.environment.empty() ? std::string("-") : c.environment.begin()->second) << " / "
            << c.shipped;
    }
}

}  // namespace
}  // namespace farvox::transports
