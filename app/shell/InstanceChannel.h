#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "platform/core/PrivateFiles.h"

class QSocketNotifier;

namespace farvox::shell {

// The channel through which a second start finds the running instance: a local (AF_UNIX) socket
// in $XDG_RUNTIME_DIR (else the temporary folder) named after the user, which only the user may
// connect to. A request is one line, "activate" or "activate-launched", answered "1" when the
// instance came forward and "0" when not; then the instance closes the connection. The listener
// waits on its sockets in the main loop.
class InstanceChannel final : public QObject {
    Q_OBJECT
  public:
    enum class Request {
        activate,          // bring the instance forward, however far it has launched
        activateLaunched,  // only when it has finished launching
    };

    InstanceChannel();
    ~InstanceChannel() override;

    static QString socketPath();
    // Asks a running instance; nullopt when none answers, else whether it came forward. Blocks
    // for at most the time-out while connecting, and again while waiting for the answer.
    static std::optional<bool> ask(Request request, int timeoutMilliseconds = 2000);

    // Listens; false when another instance listens already.
    bool listen(std::function<void()> onActivate);
    void setFinishedLaunching() { finishedLaunching_ = true; }

  private:
    // An accepted connection: what it has sent so far, until the end of its line.
    struct Connection {
        core::UniqueFd socket;
        QSocketNotifier* notifier = nullptr;
        std::string received;
    };
    void acceptPending();
    void readFrom(int socket);
    void close(int socket);

    core::UniqueFd listener_;
    std::string path_;
    QSocketNotifier* listenerNotifier_ = nullptr;
    std::map<int, Connection> connections_;
    std::function<void()> onActivate_;
    bool finishedLaunching_ = false;
};

}  // namespace farvox::shell
