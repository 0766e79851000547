#include "app/shell/InstanceChannel.h"

#include <sys/socket.h>
#include <unistd.h>
#include <QDir>
#include <QLocalSocket>

namespace farvox::shell {

QString InstanceChannel::socketPath() {
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    const QString folder = runtime.isEmpty() ? QDir::tempPath() : QString::fromLocal8Bit(runtime);
    return folder + "/Farvox-" + QString::number(::getuid()) + ".instance";
}

namespace {
// Whether the process listening at the other end runs as this user. Without a runtime folder
// the socket lies in the shared temporary folder, where another user could listen in its place
// and answer that an instance runs.
bool peerIsThisUser(const QLocalSocket& socket) {
    ucred credentials{};
    socklen_t length = sizeof credentials;
    return ::getsockopt(static_cast<int>(socket.socketDescriptor()), SOL_SOCKET, SO_PEERCRED,
                        &credentials, &length) == 0 &&
           credentials.uid == ::getuid();
}
}  // namespace

std::optional<bool> InstanceChannel::ask(Request request, int timeoutMilliseconds) {
    QLocalSocket socket;
    socket.connectToServer(socketPath());
    if (!socket.waitForConnected(timeoutMilliseconds) || !peerIsThisUser(socket)) {
        return std::nullopt;
    }
    socket.write(request == Request::activate ? "activate\n" : "activate-launched\n");
    socket.flush();
    QByteArray answer;
    while (!answer.contains('\n')) {
        if (!socket.waitForReadyRead(timeoutMilliseconds)) {
            return std::nullopt;
        }
        answer += socket.readAll();
    }
    return answer.startsWith("1");
}

bool InstanceChannel::listen(std::function<void()> onActivate) {
    onActivate_ = std::move(onActivate);
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    const QString path = socketPath();
    if (!server_.listen(path)) {
        // A socket file nobody answers on is left from an instance that ended abruptly.
        QLocalSocket probe;
        probe.connectToServer(path);
        if (probe.waitForConnected(500)) {
            return false;
        }
        QLocalServer::removeServer(path);
        if (!server_.listen(path)) {
            return false;
        }
    }
    connect(&server_, &QLocalServer::newConnection, this, [this] {
        while (auto* socket = server_.nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, socket, [this, socket] {
                if (!socket->canReadLine()) {
                    if (socket->bytesAvailable() > 64) {
                        socket->disconnectFromServer();
                    }
                    return;
                }
                const QByteArray line = socket->readLine(64).trimmed();
                bool activate = false;
                if (line == "activate") {
                    activate = true;
                } else if (line == "activate-launched") {
                    activate = finishedLaunching_;
                }
                socket->write(activate ? "1\n" : "0\n");
                socket->flush();
                socket->disconnectFromServer();
                if (activate && onActivate_) {
                    QMetaObject::invokeMethod(
                        this, [this] { onActivate_(); }, Qt::QueuedConnection);
                }
            });
        }
    });
    return true;
}

}  // namespace farvox::shell
