#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

// The WebSocket under the web remote, as its relay client needs it: open one socket to an
// address, receive one message at a time, send text with a completion, close with a code.
// Every event names the socket it comes from, so the client can drop the events of a socket it
// has replaced. Every handler is called on the scheduler the client gave the backend, never
// inside the call that caused it. The real backend is Qt's QWebSocket (QtWebSocketLink.h); the
// scripted one (ScriptedWebSocketLink.h) is driven by tests.

namespace farvox::transports {

using WebSocketId = std::uint64_t;

struct WebSocketMessage {
    enum class Kind : std::uint8_t { text, binary };
    Kind kind = Kind::text;
    std::string data;
    friend bool operator==(const WebSocketMessage&, const WebSocketMessage&) = default;
};

// Close codes this side uses.
inline constexpr int kWebSocketNormalClosure = 1000;
inline constexpr int kWebSocketGoingAway = 1001;

class WebSocketLink {
  public:
    virtual ~WebSocketLink() = default;

    using ReceiveHandler =
        std::function<void(WebSocketId, std::optional<WebSocketMessage>, std::string error)>;
    using SendHandler = std::function<void(WebSocketId, std::optional<std::string> error)>;

    virtual WebSocketId id() const = 0;
    // Asks for the next message; one receive is outstanding at a time. The handler gets the
    // message, or none with an error text when receiving failed.
    virtual void receive(ReceiveHandler handler) = 0;
    // Sends one text message; the handler learns whether it was handed to the network.
    virtual void send(std::string text, SendHandler handler) = 0;
    // Closes with the code and no reason; no event of this socket is delivered afterwards.
    virtual void close(int code) = 0;
};

class WebSocketConnector {
  public:
    virtual ~WebSocketConnector() = default;

    struct Handlers {
        // The socket starts dialling: the network is there (a socket waits for one first).
        std::function<void(WebSocketId)> onDialing;
        std::function<void(WebSocketId)> onOpen;
        // The other side closed the socket.
        std::function<void(WebSocketId)> onClosed;
        // The socket failed: no connection, connection lost.
        std::function<void(WebSocketId, std::string error)> onFailed;
    };
    // A new socket to the address, with a new identity; it opens on its own.
    virtual std::shared_ptr<WebSocketLink> open(const std::string& url, Handlers handlers) = 0;
};

}  // namespace farvox::transports
