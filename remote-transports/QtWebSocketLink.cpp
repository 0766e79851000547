/*
 * Opens outgoing WebSocket connections and passes their events to the client's handlers as queued
 * tasks. The connector creates a socket and calls begin, which wires the signals and dials at once
 * or waits for a network. Texts sent before the connection opens are held and flushed when it
 * does; arriving messages are queued and handed out one per receive. Closing gives up the Qt
 * socket and sets a flag that silences tasks still in the queue.
 */
#include "remote-transports/QtWebSocketLink.h"

#include <QHostAddress>
#include <QNetworkInformation>
#include <QUrl>
#include <QWebSocket>
#include <deque>
#include <memory>
#include <utility>
#include <vector>

namespace farvox::transports {

namespace {

// Only a definite Disconnected counts as down; with unknown reachability a dial is still tried. A
// true result also means that instance is not null.
bool networkIsDown() {
    if (QNetworkInformation::instance() == nullptr &&
        !QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability)) {
        return false;  // nothing can tell: dial and let the socket find out
    }
    const auto* information = QNetworkInformation::instance();
    return information != nullptr &&
           information->reachability() == QNetworkInformation::Reachability::Disconnected;
}

bool isLoopbackHost(const QUrl& url) {
    const QString host = url.host();
    return host == QStringLiteral("localhost") || QHostAddress(host).isLoopback();
}

class QtWebSocket final : public WebSocketLink, public std::enable_shared_from_this<QtWebSocket> {
  public:
    QtWebSocket(core::Scheduler& queue, WebSocketId id, QUrl url,
                WebSocketConnector::Handlers handlers)
        : queue_(queue),
          id_(id),
          url_(std::move(url)),
          handlers_(std::move(handlers)),
          socket_(std::make_unique<QWebSocket>()) {
        // The relay's largest message is an audio frame of about 4 KiB; nothing it sends may
        // make this side hold more than this.
        socket_->setMaxAllowedIncomingMessageSize(kMaximumMessageBytes);
        socket_->setMaxAllowedIncomingFrameSize(kMaximumMessageBytes);
    }

    static constexpr quint64 kMaximumMessageBytes = 1 << 20;

    ~QtWebSocket() override { close(kWebSocketNormalClosure); }

    // Separate from the constructor because weak_from_this yields nothing until a shared_ptr owns
    // the object, and the signal handlers would then do nothing.
    void begin() {
        const std::weak_ptr<QtWebSocket> weak = weak_from_this();
        QWebSocket* socket = socket_.get();
        QObject::connect(socket, &QWebSocket::connected, socket, [weak] {
            if (auto self = weak.lock()) {
                // Set before the flush, or send would put each text back into the outbox.
                self->opened_ = true;
                for (auto& [text, handler] : std::exchange(self->outbox_, {})) {
                    self->send(std::move(text), std::move(handler));
                }
                self->post([self = self.get()] {
                    if (self->handlers_.onOpen) {
                        self->handlers_.onOpen(self->id_);
                    }
                });
            }
        });
        QObject::connect(socket, &QWebSocket::disconnected, socket, [weak] {
            if (auto self = weak.lock()) {
                // Gone before it opened: it never connected.
                self->post([self = self.get(), wasOpen = self->opened_] {
                    if (wasOpen && self->handlers_.onClosed) {
                        self->handlers_.onClosed(self->id_);
                    } else if (!wasOpen && self->handlers_.onFailed) {
                        self->handlers_.onFailed(self->id_, "not connected");
                    }
                });
            }
        });
        // QWebSocket::error names both a getter and a signal; the overload picks the signal.
        QObject::connect(socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error),
                         socket, [weak](QAbstractSocket::SocketError) {
                             auto self = weak.lock();
                             if (!self) {
                                 return;
                             }
                             const std::string error = self->socket_->errorString().toStdString();
                             // A waiting receive gets its own failure besides onFailed. No message
                             // is queued while a request waits, so the null entry reaches that
                             // request at once.
                             if (self->opened_ && self->pending_) {
                                 self->incoming_.push_back(std::nullopt);
                                 self->serve();
                             }
                             self->post([self = self.get(), error] {
                                 if (self->handlers_.onFailed) {
                                     self->handlers_.onFailed(self->id_, error);
                                 }
                             });
                         });
        QObject::connect(
            socket, &QWebSocket::textMessageReceived, socket, [weak](const QString& text) {
                if (auto self = weak.lock()) {
                    self->incoming_.push_back(
                        WebSocketMessage{WebSocketMessage::Kind::text, text.toStdString()});
                    self->serve();
                }
            });
        QObject::connect(
            socket, &QWebSocket::binaryMessageReceived, socket, [weak](const QByteArray& bytes) {
                if (auto self = weak.lock()) {
                    self->incoming_.push_back(WebSocketMessage{
                        WebSocketMessage::Kind::binary,
                        std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()))});
                    self->serve();
                }
            });
        // The watch below uses instance without a null test; it is reached only when networkIsDown
        // returned true, which guarantees one.
        if (isLoopbackHost(url_) || !networkIsDown()) {
            dial();
            return;
        }
        // Wait for a network, as long as the client lets the socket live.
        networkWatch_ = QObject::connect(
            QNetworkInformation::instance(), &QNetworkInformation::reachabilityChanged, socket,
            [weak](QNetworkInformation::Reachability reachability) {
                auto self = weak.lock();
                if (self && reachability != QNetworkInformation::Reachability::Disconnected) {
                    // Without removing the watch, each later change of reachability would open the
                    // socket again.
                    QObject::disconnect(self->networkWatch_);
                    self->dial();
                }
            });
    }

    WebSocketId id() const override { return id_; }

    void receive(ReceiveHandler handler) override {
        pending_ = std::move(handler);
        serve();
    }

    // Before the connection opens, text and handler wait in the outbox; after close the text is
    // dropped and its handler is not called.
    void send(std::string text, SendHandler handler) override {
        if (closed_) {
            return;
        }
        if (!opened_) {
            outbox_.emplace_back(std::move(text), std::move(handler));
            return;
        }
        const QString message = QString::fromStdString(text);
        std::optional<std::string> error;
        // sendTextMessage returns a count of UTF-8 bytes, so the encoded length is compared: "é"
        // is one QString unit but two bytes.
        if (socket_->sendTextMessage(message) != message.toUtf8().size()) {
            error = socket_->errorString().toStdString();
            if (error->empty()) {
                error = "not sent";
            }
        }
        post([self = this, handler = std::move(handler), error] {
            if (handler) {
                handler(self->id_, error);
            }
        });
    }

    void close(int code) override {
        if (closed_) {
            return;
        }
        closed_ = true;
        QObject::disconnect(networkWatch_);
        // From here on socket_ is null; the closed_ tests in send, serve and post keep it from
        // being used.
        QWebSocket* socket = socket_.release();
        QObject::disconnect(socket, nullptr, nullptr, nullptr);
        if (socket->state() == QAbstractSocket::ConnectedState) {
            // The close frame goes out, the relay answers it, then the socket goes.
            QObject::connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
            socket->close(static_cast<QWebSocketProtocol::CloseCode>(code));
        } else {
            // Without an open connection there is no close handshake to wait for.
            socket->abort();
            socket->deleteLater();
        }
    }

  private:
    // onDialing is posted before the socket opens, so it is queued ahead of what this dial
    // reports.
    void dial() {
        post([self = this] {
            if (self->handlers_.onDialing) {
                self->handlers_.onDialing(self->id_);
            }
        });
        socket_->open(url_);
    }

    // The locked pointer keeps the raw self in the tasks valid. closed_ is tested when the task
    // runs, so a callback posted before close is not delivered after it.
    void post(std::function<void()> task) {
        queue_.post([weak = weak_from_this(), task = std::move(task)] {
            if (auto self = weak.lock(); self && !self->closed_) {
                task();
            }
        });
    }

    // Pairs one request with the oldest message, whichever of the two came last. The request is
    // taken out before its handler runs, so the handler may call receive again.
    void serve() {
        if (!pending_ || incoming_.empty() || closed_) {
            return;
        }
        auto handler = std::exchange(pending_, nullptr);
        auto message = std::move(incoming_.front());
        incoming_.pop_front();
        post([self = this, handler = std::move(handler), message = std::move(message)]() mutable {
            const std::string error = message ? std::string() : std::string("receive failed");
            handler(self->id_, std::move(message), error);
        });
    }

    core::Scheduler& queue_;
    WebSocketId id_;
    QUrl url_;
    WebSocketConnector::Handlers handlers_;
    std::unique_ptr<QWebSocket> socket_;
    QMetaObject::Connection networkWatch_;
    ReceiveHandler pending_;
    // A null entry stands for a failed receive; serve turns it into an empty message with the text
    // "receive failed".
    std::deque<std::optional<WebSocketMessage>> incoming_;
    std::vector<std::pair<std::string, SendHandler>> outbox_;
    bool opened_ = false;
    bool closed_ = false;
};

}  // namespace

std::shared_ptr<WebSocketLink> QtWebSocketConnector::open(const std::string& url,
                                                          Handlers handlers) {
    // Each call takes a new id, which the handlers get back, so a client can tell the events of
    // one link from another's.
    auto socket = std::make_shared<QtWebSocket>(
        queue_, nextId_++, QUrl(QString::fromStdString(url)), std::move(handlers));
    socket->begin();
    return socket;
}

}  // namespace farvox::transports
