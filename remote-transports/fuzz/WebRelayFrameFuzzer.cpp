// Feeds arbitrary text frames from the relay to the web remote's client, on a scripted socket in
// virtual time, after a session was created and the page approved, and checks what they
// promise: no crash, readable frames that write and read back the same, every message the
// client sends is a readable version-1 message, and each voice session ends at most once.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/core/ManualScheduler.h"
#include "remote-transports/ScriptedWebSocketLink.h"
#include "remote-transports/WebRemoteRelayClient.h"

using namespace farvox;
using namespace farvox::transports;

namespace {

void check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);

    // Each line on its own.
    std::size_t start = 0;
    std::vector<std::string> frames;
    // Up to 64 lines, so each run stays short.
    while (start <= size && frames.size() < 64) {
        const auto end = std::min(input.find('\n', start), size);
        frames.emplace_back(input.substr(start, end - start));
        start = end + 1;
    }
    for (const auto& frame : frames) {
        if (const auto message = decodeWebRemoteWireMessage(frame)) {
            check(decodeWebRemoteWireMessage(encodeWebRemoteWireMessage(*message)) == message);
        }
    }

    // The lines through the client.
    core::ManualScheduler clock;
    ScriptedWebSocketConnector sockets(clock);
    int voiceStarts = 0;
    int voiceStops = 0;
    {
        WebRemoteRelayClient client({.queue = clock, .mainQueue = clock, .sockets = sockets});
        RemoteTransportCallbacks callbacks;
        callbacks.onApprovalRequested = [](const ApprovalRequest&, Decision decide) {
            decide(true);
        };
        callbacks.onCommand = [](RemoteButton, Done done) { done(false); };
        callbacks.onButtonEvent = [](RemoteButton, RemoteButtonPhase, Done done) { done(true); };
        callbacks.onVoiceStart = [&](std::function<void(bool)> reply) {
            ++voiceStarts;
            reply(true);
        };
        callbacks.onVoiceStop = [&] { ++voiceStops; };
        client.setCallbacks(std::move(callbacks));
        client.start({.relayURL = "ws://127.0.0.1:1/ws"});
        clock.runUntilIdle();
        auto socket = sockets.current();
        socket->open();
        socket->deliverText(
            R"({"type":"sessionCreated","protocolVersion":1,"joinURL":"https://r/j","pairingCode":"1"})");
        socket->deliverText(
            R"({"type":"sessionPendingApproval","protocolVersion":1,"deviceName":"p"})");
        clock.runUntilIdle();
        for (const auto& frame : frames) {
            socket->deliverText(frame);
            clock.advance(std::chrono::milliseconds{20});
        }
        client.stop();
        clock.advance(std::chrono::milliseconds{100});
        for (const auto& sent : socket->sent()) {
            const auto message = decodeWebRemoteWireMessage(sent);
            check(message && message->protocolVersion == 1);
        }
        check(voiceStops <= voiceStarts);
    }
    return 0;
}
