/*
 * Simulates relay sockets in memory. Incoming messages and failed receives share one queue, so
 * they come out in the order they were raised, one for each receive call. Sent texts are recorded
 * at once and their results posted. The connector keeps each socket it makes, which lets a test
 * raise events on one that the client has let go.
 */
#include "remote-transports/ScriptedWebSocketLink.h"

#include <utility>

namespace farvox::transports {

void ScriptedWebSocket::post(core::Task task) {
    scheduler_.post([weak = weak_from_this(), task = std::move(task)] {
        if (auto self = weak.lock()) {
            task();
        }
    });
}

void ScriptedWebSocket::receive(ReceiveHandler handler) {
    pendingReceive_ = std::move(handler);
    // serve calls the handler directly, so it is posted to keep the handler from running inside
    // receive.
    post([this] { serve(); });
}

void ScriptedWebSocket::send(std::string text, SendHandler handler) {
    // Taking the error out of the member makes it fail one send only; the text of a failed send is
    // not recorded.
    std::optional<std::string> error = std::exchange(nextSendError_, std::nullopt);
    if (!error) {
        sent_.push_back(std::move(text));
    }
    post([this, handler = std::move(handler), error] {
        if (handler) {
            handler(id_, error);
        }
    });
}

void ScriptedWebSocket::dial() {
    dialed_ = true;
    post([this] {
        if (handlers_.onDialing) {
            handlers_.onDialing(id_);
        }
    });
}

void ScriptedWebSocket::open() {
    // dial sets the flag at once, so opening again posts no second onDialing.
    if (!dialed_) {
        dial();
    }
    post([this] {
        if (handlers_.onOpen) {
            handlers_.onOpen(id_);
        }
    });
}

void ScriptedWebSocket::closeByPeer() {
    post([this] {
        if (handlers_.onClosed) {
            handlers_.onClosed(id_);
        }
    });
}

void ScriptedWebSocket::failSocket(std::string error) {
    post([this, error = std::move(error)] {
        if (handlers_.onFailed) {
            handlers_.onFailed(id_, error);
        }
    });
}

void ScriptedWebSocket::deliverText(std::string text) {
    incoming_.push_back(WebSocketMessage{WebSocketMessage::Kind::text, std::move(text)});
    post([this] { serve(); });
}

void ScriptedWebSocket::deliverBinary(std::string bytes) {
    incoming_.push_back(WebSocketMessage{WebSocketMessage::Kind::binary, std::move(bytes)});
    post([this] { serve(); });
}

void ScriptedWebSocket::failReceive(std::string) {
    // An empty entry stands for a failed receive and waits its turn behind messages delivered
    // earlier.
    incoming_.push_back(std::nullopt);
    post([this] { serve(); });
}

void ScriptedWebSocket::serve() {
    // Both receive and the deliveries post a serve; whichever runs while the other half is missing
    // leaves everything in place.
    if (!pendingReceive_ || incoming_.empty()) {
        return;
    }
    // Cleared before the call, so the handler can ask for the next message from within without its
    // new request being lost.
    auto handler = std::exchange(pendingReceive_, nullptr);
    auto message = std::move(incoming_.front());
    incoming_.pop_front();
    std::string error = message ? std::string() : std::string("receive failed");
    handler(id_, std::move(message), error);
}

std::vector<std::string> ScriptedWebSocket::takeSent() {
    // After 3 texts were taken and 2 more sent, this returns those 2; calling again at once
    // returns none.
    std::vector<std::string> fresh(sent_.begin() + static_cast<std::ptrdiff_t>(taken_),
                                   sent_.end());
    taken_ = sent_.size();
    return fresh;
}

std::shared_ptr<WebSocketLink> ScriptedWebSocketConnector::open(const std::string& url,
                                                                Handlers handlers) {
    auto socket =
        std::make_shared<ScriptedWebSocket>(scheduler_, nextId_++, url, std::move(handlers));
    made_.push_back(socket);
    if (openAtOnce) {
        socket->open();
    }
    return socket;
}

}  // namespace farvox::transports
