#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <map>
#include <memory>
#include <string>
#include <vector>

// Test helper (header only, link platform_qt_testing): answers HTTP requests on the loopback
// interface, so code that fetches over HTTP runs in tests without a network. Needs a running
// Qt event loop on the thread that creates it.

namespace farvox::qtplatform::testing {

// A tiny HTTP/1.1 server on 127.0.0.1 (random port) that answers each path with a scripted
// response, or never answers ("stall").
class LoopbackHttpServer {
  public:
    struct Response {
        int status = 200;
        std::string body;
        bool stall = false;
    };

    LoopbackHttpServer() {
        server_.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server_, &QTcpServer::newConnection, [this] {
            while (auto* socket = server_.nextPendingConnection()) {
                auto buffer = std::make_shared<QByteArray>();
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
                    buffer->append(socket->readAll());
                    const auto end = buffer->indexOf("\r\n\r\n");
                    if (end < 0) {
                        return;
                    }
                    const QByteArray head = buffer->left(end);
                    const auto length = contentLength(head);
                    if (buffer->size() < end + 4 + length) {
                        return;
                    }
                    const QByteArray body = buffer->mid(end + 4, length);
                    buffer->clear();
                    answer(socket, head, body);
                });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, [this, socket] {
                    if (!socket->property("answered").toBool()) {
                        ++unansweredClosures_;
                    }
                    socket->deleteLater();
                });
            }
        });
    }

    std::string baseURL() const {
        return "http://127.0.0.1:" + std::to_string(server_.serverPort());
    }
    void set(const std::string& path, Response response) { responses_[path] = std::move(response); }
    // Request heads received so far ("GET /path HTTP/1.1\r\nHeader: value..."), in order.
    const std::vector<std::string>& requests() const { return requests_; }
    // The bodies of those requests (after Content-Length), in the same order.
    const std::vector<std::string>& requestBodies() const { return bodies_; }
    // Connections the client closed before they were answered (a stalled one called off).
    int unansweredClosures() const { return unansweredClosures_; }

  private:
    static qsizetype contentLength(const QByteArray& head) {
        for (const auto& line : head.split('\n')) {
            const auto colon = line.indexOf(':');
            if (colon > 0 && line.left(colon).trimmed().toLower() == "content-length") {
                return line.mid(colon + 1).trimmed().toLongLong();
            }
        }
        return 0;
    }

    void answer(QTcpSocket* socket, const QByteArray& head, const QByteArray& body) {
        requests_.push_back(head.toStdString());
        bodies_.push_back(body.toStdString());
        const auto firstLine = head.left(head.indexOf("\r\n")).split(' ');
        const std::string target = firstLine.size() > 1 ? firstLine[1].toStdString() : "";
        const auto found = responses_.find(target);
        Response response = found != responses_.end() ? found->second : Response{404, "", false};
        if (response.stall) {
            return;
        }
        socket->setProperty("answered", true);
        QByteArray out = "HTTP/1.1 " + QByteArray::number(response.status) + " X\r\n";
        out += "Content-Length: " + QByteArray::number(qsizetype(response.body.size())) + "\r\n";
        out += "Connection: close\r\n\r\n";
        out += QByteArray::fromStdString(response.body);
        socket->write(out);
        socket->flush();
        socket->disconnectFromHost();
    }

    QTcpServer server_;
    std::map<std::string, Response> responses_;
    std::vector<std::string> requests_;
    std::vector<std::string> bodies_;
    int unansweredClosures_ = 0;
};

}  // namespace farvox::qtplatform::testing
