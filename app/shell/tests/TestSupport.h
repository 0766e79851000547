/*
 * Serves scripted HTTP replies on the loopback interface, so that client code can be tested over
 * real sockets. Each connection collects bytes in its own buffer until the blank line that ends a
 * request head; the head is then recorded and answered from the table of paths. Everything runs on
 * Qt signals, so a reply needs a running event loop, and a response has to be set before the
 * request that should get it arrives.
 */
#pragma once

#include <QTcpServer>
#include <QTcpSocket>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace farvox::shell::testing {

// A tiny HTTP/1.1 server on 127.0.0.1 (random port) that answers each path with a scripted
// response, or never answers ("stall").
class LoopbackHttpServer {
  public:
    struct Response {
        int status = 200;
        std::string body;
        // When set, the status and the body are ignored and the client gets no bytes at all.
        bool stall = false;
    };

    LoopbackHttpServer() {
        // Port 0 lets the system pick a free port, which baseURL reads back from the server.
        server_.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server_, &QTcpServer::newConnection, [this] {
            while (auto* socket = server_.nextPendingConnection()) {
                // Shared with the readyRead handler, which outlives this loop pass; a local buffer
                // would be gone by then.
                auto buffer = std::make_shared<QByteArray>();
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
                    buffer->append(socket->readAll());
                    // A head may arrive in pieces. After "GET /a HT" there is no blank line yet,
                    // so the bytes stay in the buffer until the next readyRead.
                    const auto end = buffer->indexOf("\r\n\r\n");
                    if (end < 0) {
                        return;
                    }
                    const QByteArray head = buffer->left(end);
                    // Also drops whatever followed the head, so a request body is not kept.
                    buffer->clear();
                    answer(socket, head);
                });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }

    std::string baseURL() const {
        return "http://127.0.0.1:" + std::to_string(server_.serverPort());
    }
    void set(const std::string& path, Response response) { responses_[path] = std::move(response); }
    // Request heads received so far ("GET /path HTTP/1.1\r\nHeader: value..."), in order.
    const std::vector<std::string>& requests() const { return requests_; }

  private:
    void answer(QTcpSocket* socket, const QByteArray& head) {
        // Recorded before the lookup, so stalled and unknown requests are listed too.
        requests_.push_back(head.toStdString());
        const auto firstLine = head.left(head.indexOf("\r\n")).split(' ');
        // The second word of the request line, compared whole: a query string is part of the key,
        // so "/a?x=1" does not match "/a".
        const std::string target = firstLine.size() > 1 ? firstLine[1].toStdString() : "";
        const auto found = responses_.find(target);
        // A path without a script gets an empty 404.
        Response response = found != responses_.end() ? found->second : Response{404, "", false};
        // Returns with the socket still open, so the client waits until it gives up by itself.
        if (response.stall) {
            return;
        }
        QByteArray out = "HTTP/1.1 " + QByteArray::number(response.status) + " X\r\n";
        // Counted in bytes, as HTTP requires, so bodies with non-ASCII text keep the right length.
        out += "Content-Length: " + QByteArray::number(qsizetype(response.body.size())) + "\r\n";
        out += "Connection: close\r\n\r\n";
        out += QByteArray::fromStdString(response.body);
        socket->write(out);
        socket->flush();
        // Closes only after the pending bytes are written, so the reply is not cut short.
        socket->disconnectFromHost();
    }

    QTcpServer server_;
    std::map<std::string, Response> responses_;
    std::vector<std::string> requests_;
};

}  // namespace farvox::shell::testing
