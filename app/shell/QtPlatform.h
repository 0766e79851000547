#pragma once

#include <QLocalServer>
#include <QMenu>
#include <QObject>
#include <QSocketNotifier>
#include <QSystemTrayIcon>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/foundation/LocalizationStore.h"
#include "app/shell/Platform.h"
#include "app/shell/Updater.h"

namespace farvox::shell {

// The desktop through Qt: quit through the event loop, URLs through the desktop's handler, files
// revealed through the file manager's D-Bus interface (else their folder is opened), message
// boxes for alerts. Linux has no per-application Dock icon: the activation policy is kept and
// has no further effect.
class QtApplicationPlatform final : public ApplicationPlatform {
  public:
    void terminate() override;
    void setActivationPolicy(bool regular) override { regular_ = regular; }
    bool activationPolicyIsRegular() const { return regular_; }
    void openURL(const std::string& url) override;
    void revealFile(const std::filesystem::path& file) override;
    void showAboutAlert(const std::string& title, const std::string& text,
                        const std::string& button) override;
    void showWindowNotice(QWidget* window, const std::string& title, const std::string& text,
                          const std::string& button) override;
    // Bluetooth: BlueZ answers on the system bus; input: a hidraw or evdev node is readable;
    // accessibility: the session's accessibility bus reports itself enabled.

  private:
    bool regular_ = true;
};

// The tray icon. Without a tray (isSystemTrayAvailable false) nothing is shown.
class QtStatusItem final : public QObject, public StatusItemHost {
    Q_OBJECT
  public:
    void install(const std::string& toolTip, const StatusIconState& icon,
                 std::function<void(bool)> onActivate) override;
    void setToolTip(const std::string& toolTip) override;
    void setIcon(const StatusIconState& icon) override;
    void setMenu(const std::vector<MenuRow>& rows,
                 std::function<void(const MenuRow&)> onCommand) override;
    void popUpMenu() override;
    QMenu* menu() const { return menu_.get(); }

  private:
    std::unique_ptr<QSystemTrayIcon> tray_;
    std::unique_ptr<QMenu> menu_;
    std::vector<MenuRow> rows_;
};

// SIGTERM and SIGINT through a self-pipe read on the main thread.
class SelfPipeTerminationSignals final : public QObject, public TerminationSignalSource {
    Q_OBJECT
  public:
    ~SelfPipeTerminationSignals() override;
    void install(std::function<void()> onSignal) override;
    void cancel() override;

  private:
    std::unique_ptr<QSocketNotifier> notifier_;
    std::function<void()> onSignal_;
};

// Sleep and wake from logind (PrepareForSleep), session activity and locking from this
// session's logind object, screen saver changes from the session bus.
class LogindLifecycleSource final : public QObject, public SystemLifecycleSource {
    Q_OBJECT
  public:
    void start(std::function<void(SystemAudioLifecycleEvent)> handler) override;
    void stop() override;

  private Q_SLOTS:
    void prepareForSleep(bool sleeping);
    void sessionLocked();
    void sessionUnlocked();
    void sessionPropertiesChanged(const QString& interface, const QVariantMap& changed,
                                  const QStringList& invalidated);
    void screenSaverActiveChanged(bool active);

  private:
    void emitEvent(SystemAudioLifecycleEvent event);
    std::function<void(SystemAudioLifecycleEvent)> handler_;
    QString sessionPath_;
    bool connected_ = false;
};

class QtUpdateDialogs final : public UpdateDialogs {
  public:
    explicit QtUpdateDialogs(const foundation::LocalizationStore& localization)
        : localization_(localization) {}
    bool offerUpdate(const UpdateItem& item, const std::string& installedVersion) override;
    void tellUpToDate(const std::string& installedVersion) override;
    void tellCheckFailed() override;
    void openReleasePage(const std::string& url) override;

  private:
    const foundation::LocalizationStore& localization_;
};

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
