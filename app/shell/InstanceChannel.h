#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "platform/core/Logger.h"
#include "platform/core/PrivateFiles.h"
#include "platform/core/Scheduler.h"

class QSocketNotifier;

namespace farvox::shell {

// The channel through which a second start finds the running instance: a local (AF_UNIX) socket
// in $XDG_RUNTIME_DIR named after the user (without one, "instance" in the user's own folder
// "Farvox-<uid>" of the temporary folder, 0700, which must be a real folder of the user's that
// nobody else may enter: another user may have made that name first), which only the user may
// connect to. A request is
// one line, "activate" or "activate-launched", answered "1" when the instance came forward and
// "0" when not; then the instance closes the connection. A connection whose line does not come
// within kLineTimeout is closed, and at most kConnectionLimit are served at once. The listener
// waits on its sockets in the main loop; when it cannot listen, the log says why.
class InstanceChannel final : public QObject {
    Q_OBJECT
  public:
    enum class Request {
        activate,          // bring the instance forward, however far it has launched
        activateLaunched,  // only when it has finished launching
    };

    // How long a connection may take to send its line before it is closed unanswered.
    static constexpr core::Duration kLineTimeout = std::chrono::seconds(3);
    // How many connections are served at once; one beyond them is closed as soon as it is taken.
    static constexpr std::size_t kConnectionLimit = 16;

    // The line time-outs run on `scheduler`; failures to listen go to `logger`.
    InstanceChannel(core::Scheduler& scheduler, core::Logger& logger);
    ~InstanceChannel() override;

    static QString socketPath();
    // Asks a running instance; nullopt when none answers, else whether it came forward. Blocks
    // for at most the time-out while connecting, and again while waiting for the answer.
    static std::optional<bool> ask(Request request, int timeoutMilliseconds = 2000);

    // Listens; false when another instance listens already, or when the socket cannot be made
    // (logged: "INSTANCE CHANNEL listen_failed step=<step> error_domain=... error_code=...").
    bool listen(std::function<void()> onActivate);
    void setFinishedLaunching() { finishedLaunching_ = true; }
    // Why listen() refused the socket's folder, for the user (standard error); empty when it did
    // not.
    const std::string& refusal() const { return refusal_; }

  private:
    // An accepted connection: what it has sent so far, until the end of its line, and the
    // time-out that closes it when the line does not come.
    struct Connection {
        core::UniqueFd socket;
        QSocketNotifier* notifier = nullptr;
        std::string received;
        core::ScheduledTask deadline;
    };
    void acceptPending();
    void readFrom(int socket);
    void close(int socket);

    core::Scheduler& scheduler_;
    core::Logger& logger_;
    core::UniqueFd listener_;
    // The socket's folder, held open while it listens, and its name there.
    core::UniqueFd folder_;
    std::string name_;
    std::string refusal_;
    QSocketNotifier* listenerNotifier_ = nullptr;
    std::map<int, Connection> connections_;
    std::function<void()> onActivate_;
    bool finishedLaunching_ = false;
};

}  // namespace farvox::shell
