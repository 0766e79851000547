#pragma once

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/Scheduler.h"
#include "remote-transports/WebSocketLink.h"

namespace farvox::transports {

// An in-memory relay socket for tests, fuzzers and benchmarks: the test plays the relay,
// dialling, opening, delivering text and binary messages, closing, failing the socket, the
// next receive or the next send, and reads back what this side sent and the close code. Every
// handler is posted on the scheduler. Events a test raises on a socket the client has replaced
// are delivered all the same, tagged with that socket's identity.
class ScriptedWebSocket final : public WebSocketLink,
                                public std::enable_shared_from_this<ScriptedWebSocket> {
  public:
    ScriptedWebSocket(core::Scheduler& scheduler, WebSocketId id, std::string url,
                      WebSocketConnector::Handlers handlers)
        : scheduler_(scheduler), id_(id), url_(std::move(url)), handlers_(std::move(handlers)) {}

    // WebSocketLink
    WebSocketId id() const override { return id_; }
    void receive(ReceiveHandler handler) override;
    void send(std::string text, SendHandler handler) override;
    void close(int code) override { closeCode_ = code; }

    // The relay's end.
    void dial();
    void open();  // dials first when it has not
    void closeByPeer();
    void failSocket(std::string error = "connection lost");
    void deliverText(std::string text);
    void deliverBinary(std::string bytes);
    void failReceive(std::string error = "receive failed");
    void failNextSend(std::string error = "send failed") { nextSendError_ = std::move(error); }

    const std::string& url() const { return url_; }
    // Every text sent, in order, and those since the last takeSent().
    const std::vector<std::string>& sent() const { return sent_; }
    std::vector<std::string> takeSent();
    std::optional<int> closeCode() const { return closeCode_; }
    bool hasPendingReceive() const { return static_cast<bool>(pendingReceive_); }

  private:
    void serve();
    void post(core::Task task);

    core::Scheduler& scheduler_;
    WebSocketId id_;
    std::string url_;
    WebSocketConnector::Handlers handlers_;
    ReceiveHandler pendingReceive_;
    std::deque<std::optional<WebSocketMessage>> incoming_;
    std::optional<std::string> nextSendError_;
    std::vector<std::string> sent_;
    std::size_t taken_ = 0;
    std::optional<int> closeCode_;
    bool dialed_ = false;
};

class ScriptedWebSocketConnector final : public WebSocketConnector {
  public:
    explicit ScriptedWebSocketConnector(core::Scheduler& scheduler) : scheduler_(scheduler) {}
    std::shared_ptr<WebSocketLink> open(const std::string& url, Handlers handlers) override;

    // Script: open every new socket at once (dialling, then open).
    bool openAtOnce = false;

    const std::vector<std::shared_ptr<ScriptedWebSocket>>& made() const { return made_; }
    std::shared_ptr<ScriptedWebSocket> current() const {
        return made_.empty() ? nullptr : made_.back();
    }

  private:
    core::Scheduler& scheduler_;
    std::vector<std::shared_ptr<ScriptedWebSocket>> made_;
    WebSocketId nextId_ = 1;
};

}  // namespace farvox::transports
