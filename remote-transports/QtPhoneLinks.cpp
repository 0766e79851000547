/*
 * Accepts phone connections over TCP and turns Qt's socket signals into link and listener
 * callbacks. The factory binds a port first and hands the listener out only if that worked; start
 * then reports readiness and begins the announcement. Each accepted socket becomes a link that
 * answers one receive with one chunk, an end or an error. Handlers run as tasks on the shared
 * queue that hold weak references, so a task outliving its object does nothing.
 */
#include "remote-transports/QtPhoneLinks.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <optional>

#include "remote-transports/PhoneSessionProtocol.h"

namespace farvox::transports {

namespace {

// Owns the socket, while the signal handlers hold only weak pointers back; strong ones would form
// a cycle and keep the link alive. A shared_ptr must own the link before start, since
// weak_from_this is empty until then.
class QtPhoneLink final : public PhoneDeviceLink, public std::enable_shared_from_this<QtPhoneLink> {
  public:
    QtPhoneLink(core::Scheduler& queue, QTcpSocket* socket) : queue_(queue), socket_(socket) {
        // Qt reads ahead of the session only as much as one receive takes; beyond that the bytes
        // wait in the kernel and TCP holds the peer back, however fast it sends.
        socket_->setReadBufferSize(static_cast<qint64>(phone::kReceiveChunkLimit));
    }
    ~QtPhoneLink() override {
        QObject::disconnect(socket_.get(), nullptr, nullptr, nullptr);
        socket_->disconnectFromHost();
        // With nothing left to write the socket may already be unconnected. Its disconnected
        // signal is then past and could not trigger deleteLater, so the unique_ptr deletes it.
        if (socket_->state() != QAbstractSocket::UnconnectedState) {
            // Bytes still being written ("denied" before the close) go out first.
            QTcpSocket* socket = socket_.release();
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    }

    void setStateHandler(StateHandler handler) override { stateHandler_ = std::move(handler); }

    void start() override {
        const std::weak_ptr<QtPhoneLink> weak = weak_from_this();
        QObject::connect(socket_.get(), &QTcpSocket::readyRead, [weak] {
            if (auto self = weak.lock()) {
                self->serve();
            }
        });
        QObject::connect(socket_.get(), &QTcpSocket::disconnected, [weak] {
            if (auto self = weak.lock()) {
                self->ended_ = true;
                self->serve();
            }
        });
        QObject::connect(socket_.get(), &QTcpSocket::errorOccurred,
                         [weak](QAbstractSocket::SocketError error) {
                             auto self = weak.lock();
                             if (!self) {
                                 return;
                             }
                             // The peer closing its side is an ordinary end: the reader gets
                             // complete, not an error text.
                             if (error == QAbstractSocket::RemoteHostClosedError) {
                                 self->ended_ = true;
                             } else {
                                 self->error_ = self->socket_->errorString().toStdString();
                             }
                             self->serve();
                         });
        post([this] {
            // Tested when the task runs, so a link cancelled right after start reports only its
            // cancellation.
            if (!cancelled_ && stateHandler_) {
                stateHandler_(socket_->state() == QAbstractSocket::ConnectedState
                                  ? PhoneLinkState::ready
                                  : PhoneLinkState::failed);
            }
        });
    }

    // Holds one request; a new one replaces a request still waiting. serve is posted because bytes
    // may already be buffered, and readyRead does not repeat for them.
    void receive(std::size_t maximumBytes, ReceiveHandler handler) override {
        pending_ = std::move(handler);
        maximum_ = maximumBytes;
        post([this] { serve(); });
    }

    // A null error means the socket took all the bytes for writing, not that the phone has
    // received them.
    void send(std::string bytes, SendHandler handler) override {
        std::optional<std::string> error;
        if (cancelled_) {
            error = "cancelled";
        } else if (socket_->write(bytes.data(), static_cast<qint64>(bytes.size())) !=
                   static_cast<qint64>(bytes.size())) {
            error = socket_->errorString().toStdString();
        }
        post([handler = std::move(handler), error] {
            if (handler) {
                handler(error);
            }
        });
    }

    void cancel() override {
        if (cancelled_) {
            return;
        }
        cancelled_ = true;
        QObject::disconnect(socket_.get(), nullptr, nullptr, nullptr);
        socket_->flush();
        socket_->disconnectFromHost();
        post([this] {
            if (stateHandler_) {
                stateHandler_(PhoneLinkState::cancelled);
            }
        });
    }

  private:
    // The locked pointer keeps the link alive while the task runs, which keeps the raw this in the
    // tasks valid. cancelled_ is not tested here, since the cancelled state itself is reported
    // this way.
    void post(std::function<void()> task) {
        queue_.post([weak = weak_from_this(), task = std::move(task)] {
            if (auto self = weak.lock()) {
                task();
            }
        });
    }

    void serve() {
        if (!pending_ || cancelled_) {
            return;
        }
        std::string content;
        if (socket_->bytesAvailable() > 0) {
            const QByteArray bytes = socket_->read(static_cast<qint64>(maximum_));
            content.assign(bytes.constData(), static_cast<std::size_t>(bytes.size()));
        } else if (!ended_ && !error_) {
            return;
        }
        // Buffered bytes go before an end or error. If the phone sends 100 bytes and closes, one
        // receive gets them with complete false, and the next gets empty content with complete
        // true.
        const bool complete = content.empty() && ended_;
        const auto error = content.empty() ? error_ : std::nullopt;
        auto handler = std::move(pending_);
        // A moved-from std::function has an unspecified value; without this, the next serve could
        // take the request as still waiting.
        pending_ = nullptr;
        post([handler = std::move(handler), content = std::move(content), complete, error] {
            handler(content, complete, error);
        });
    }

    core::Scheduler& queue_;
    std::unique_ptr<QTcpSocket> socket_;
    StateHandler stateHandler_;
    ReceiveHandler pending_;
    std::size_t maximum_ = 0;
    bool ended_ = false;
    bool cancelled_ = false;
    std::optional<std::string> error_;
};

class QtPhoneListener final : public PhoneListener,
                              public std::enable_shared_from_this<QtPhoneListener> {
  public:
    QtPhoneListener(core::Scheduler& queue, std::string serviceName,
                    std::unique_ptr<PhoneServiceAdvertiser> advertiser)
        : queue_(queue),
          serviceName_(std::move(serviceName)),
          advertiser_(std::move(advertiser)),
          server_(std::make_unique<QTcpServer>()) {}
    ~QtPhoneListener() override { cancel(); }

    // Any free port; QHostAddress::Any takes IPv4 and IPv6 connections alike.
    bool listen(std::string& error) {
        if (!server_->listen(QHostAddress::Any, 0)) {
            error = server_->errorString().toStdString();
            return false;
        }
        return true;
    }

    void setHandlers(Handlers handlers) override { handlers_ = std::move(handlers); }

    void start() override {
        const std::weak_ptr<QtPhoneListener> weak = weak_from_this();
        QObject::connect(server_.get(), &QTcpServer::newConnection, [weak] {
            if (auto self = weak.lock()) {
                self->acceptPending();
            }
        });
        post([this] {
            if (handlers_.onState) {
                handlers_.onState(PhoneListenerState::ready, {});
            }
        });
        // The announcement needs the bound port, so listen must have succeeded before start.
        if (advertiser_) {
            advertiser_->start(
                serviceName_, server_->serverPort(),
                [weak, &queue = queue_](PhoneServiceRegistration change) {
                    // The advertiser may call from another thread, so cancelled_ and the handlers
                    // are touched only inside the queued task.
                    queue.post([weak, change] {
                        auto self = weak.lock();
                        if (self && !self->cancelled_ && self->handlers_.onRegistration) {
                            self->handlers_.onRegistration(change);
                        }
                    });
                });
        }
    }

    std::optional<std::uint16_t> port() const override {
        if (!server_ || !server_->isListening()) {
            return std::nullopt;
        }
        return server_->serverPort();
    }

    void cancel() override {
        if (cancelled_) {
            return;
        }
        cancelled_ = true;
        if (advertiser_) {
            advertiser_->cancel();
        }
        QObject::disconnect(server_.get(), nullptr, nullptr, nullptr);
        server_->close();
    }

  private:
    // Unlike the link's post, this drops tasks once cancelled, so no state or connection is
    // reported after cancel.
    void post(std::function<void()> task) {
        queue_.post([weak = weak_from_this(), task = std::move(task)] {
            if (auto self = weak.lock(); self && !self->cancelled_) {
                task();
            }
        });
    }

    void acceptPending() {
        // One newConnection signal can stand for several waiting sockets.
        while (QTcpSocket* socket = server_->nextPendingConnection()) {
            // The server is the socket's parent and would delete it along with itself; the link is
            // now the sole owner.
            socket->setParent(nullptr);
            auto link = std::make_shared<QtPhoneLink>(queue_, socket);
            // If the listener is cancelled before this task runs, the task holds the last
            // reference to the link, whose destructor then closes the connection.
            post([this, link] {
                if (handlers_.onConnection) {
                    handlers_.onConnection(link);
                }
            });
        }
    }

    core::Scheduler& queue_;
    std::string serviceName_;
    std::unique_ptr<PhoneServiceAdvertiser> advertiser_;
    std::unique_ptr<QTcpServer> server_;
    Handlers handlers_;
    bool cancelled_ = false;
};

}  // namespace

QtPhoneListenerFactory::QtPhoneListenerFactory(core::Scheduler& queue,
                                               AdvertiserFactory advertisers)
    : queue_(queue), advertisers_(std::move(advertisers)) {}

PhoneListenerFactory::Created QtPhoneListenerFactory::makeListener(const std::string& serviceName) {
    auto listener = std::make_shared<QtPhoneListener>(queue_, serviceName,
                                                      advertisers_ ? advertisers_() : nullptr);
    std::string error;
    // Binding here lets a failure reach the caller as a null listener with Qt's error text, before
    // anything is announced.
    if (!listener->listen(error)) {
        return {nullptr, error};
    }
    return {listener, {}};
}

}  // namespace farvox::transports
