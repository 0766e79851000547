#pragma once

#include <QLocalServer>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

namespace farvox::shell {

// The channel through which a second start finds the running instance: a local socket in
// $XDG_RUNTIME_DIR (else the temporary folder) named after the user.
class InstanceChannel final : public QObject {
    Q_OBJECT
  public:
    enum class Request {
        activate,          // bring the instance forward, however far it has launched
        activateLaunched,  // only when it has finished launching
    };

    static QString socketPath();
    // Asks a running instance; nullopt when none answers, else whether it came forward.
    static std::optional<bool> ask(Request request, int timeoutMilliseconds = 2000);

    // Listens; false when another instance listens already.
    bool listen(std::function<void()> onActivate);
    void setFinishedLaunching() { finishedLaunching_ = true; }

  private:
    QLocalServer server_;
    std::function<void()> onActivate_;
    bool finishedLaunching_ = false;
};

}  // namespace farvox::shell
