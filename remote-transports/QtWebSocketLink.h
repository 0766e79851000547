#pragma once

#include "platform/core/Scheduler.h"
#include "remote-transports/WebSocketLink.h"

namespace farvox::transports {

// The real relay sockets: Qt's QWebSocket (TLS through Qt Network), with no cookies or caches.
// Without a network (QNetworkInformation reports none) a socket waits for one before it dials;
// a loopback address dials at once. Must be used on a queue whose thread runs a Qt event loop
// (QtSerialQueue "Farvox.webRemote"); the sockets live there.
class QtWebSocketConnector final : public WebSocketConnector {
  public:
    explicit QtWebSocketConnector(core::Scheduler& queue) : queue_(queue) {}
    std::shared_ptr<WebSocketLink> open(const std::string& url, Handlers handlers) override;

  private:
    core::Scheduler& queue_;
    WebSocketId nextId_ = 1;
};

}  // namespace farvox::transports
