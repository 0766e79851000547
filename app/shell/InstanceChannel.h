#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "app/foundation/LocalizationStore.h"
#include "app/foundation/LocalizedMessage.h"
#include "platform/core/Logger.h"
#include "platform/core/PrivateFiles.h"
#include "platform/core/Scheduler.h"

class QSocketNotifier;

namespace farvox::shell {

// The channel through which a second start finds the running instance: a local (AF_UNIX) socket
// in $XDG_RUNTIME_DIR, which only the user may connect to. Without a runtime folder it is
// "instance" in "Farvox-<uid>" of the temporary folder, which must be a real 0700 folder of the
// user's (another user may have made that name first). A request is one line, "activate" or
// "activate-launched", answered "1" when the instance came forward and "0" when not.
class InstanceChannel final : public QObject {
    Q_OBJECT
  public:
    enum class Request {
        activate,          // bring the instance forward, however far it has launched
        activateLaunched,  // only when it has finished launching
    };

    // A connection that has not sent its line by then is closed unanswered.
    static constexpr core::Duration kLineTimeout = std::chrono::seconds(3);
    // Served at once; one beyond them is closed as soon as it is taken.
    static constexpr std::size_t kConnectionLimit = 16;

    InstanceChannel(core::Scheduler& scheduler, core::Logger& logger);
    ~InstanceChannel() override;

    static QString socketPath();
    // Asks a running instance; nullopt when none answers, else whether it came forward. Blocks
    // for at most the time-out while connecting, and again while waiting for the answer.
    static std::optional<bool> ask(Request request, int timeoutMilliseconds = 2000);

    // False when another instance listens already, or when the socket cannot be made (logged).
    bool listen(std::function<void()> onActivate);
    void setFinishedLaunching() { finishedLaunching_ = true; }
    // Why listen() refused the socket's folder, for the user; empty when it did not.
    const std::string& refusal() const { return refusal_; }
    // The same in the user's language: "instance.refused.message" with the folder and the cause.
    const std::optional<foundation::LocalizedMessage>& refusalMessage() const {
        return refusalMessage_;
    }

  private:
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
    // Held open while it listens.
    core::UniqueFd folder_;
    std::string name_;
    std::string refusal_;
    std::optional<foundation::LocalizedMessage> refusalMessage_;
    QSocketNotifier* listenerNotifier_ = nullptr;
    std::map<int, Connection> connections_;
    std::function<void()> onActivate_;
    bool finishedLaunching_ = false;
};

// A user who starts Farvox from the menu never reads its standard error: where a desktop session
// shows windows, the refusal of the socket's folder shows in a message box too. Returns the box,
// or none where nothing was refused or no session shows it.
QWidget* showInstanceRefusal(const InstanceChannel& channel,
                             const foundation::LocalizationStore& localization,
                             bool desktopSession);

}  // namespace farvox::shell
