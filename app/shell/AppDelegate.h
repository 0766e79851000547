#pragma once

#include <QObject>
#include <QPointer>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/foundation/LocalizationStore.h"
#include "app/foundation/UserDefaults.h"
#include "app/shell/MainWindow.h"
#include "app/shell/MenuModel.h"
#include "app/shell/Neighbours.h"
#include "app/shell/Platform.h"
#include "app/shell/UpdateController.h"
#include "app/shell/UpdateInformationStore.h"
#include "platform/core/Coalescer.h"
#include "platform/core/LivenessGuard.h"
#include "platform/core/Logger.h"
#include "platform/core/Scheduler.h"
#include "platform/core/Signal.h"
#include "platform/desktop/PermissionSource.h"

namespace farvox::shell {

// The owner of the running application's behaviour: the launch sequence, the subscriptions,
// the session observers, the termination signals, the main window, the status item and menus,
// and the orderly stop. Everything runs on the main thread.
class AppDelegate final : public QObject {
    Q_OBJECT
  public:
    // The defaults key that records that the application ran before (the updater's
    // bookkeeping; the launch migration reads it).
    static constexpr const char* kHasLaunchedBeforeKey = "updater.hasLaunchedBefore";
    static constexpr double kHIDRecoveryDelaySeconds = 2.0;
    // How long a closed settings window is kept: opening it again soon is instant, and a program
    // resting in the tray does not hold the window and its pages. The models and stores behind
    // the pages stay; a window built again opens at the section it showed.
    static constexpr double kSettingsWindowReleaseDelaySeconds = 60.0;

    struct Parts {
        CoreModel& model;
        UpdateInformationStore& updateInformation;
        UpdateController& updates;
        foundation::LocalizationStore& localization;
        ApplicationPlatform& platform;
        desktop::PermissionSource& permissions;
        StatusItemHost& statusItem;
        SystemLifecycleSource& lifecycle;
        TerminationSignalSource& terminationSignals;
        core::Scheduler& mainQueue;
        core::Logger& logger;
        foundation::UserDefaults& defaults;
        AIHUDFactory makeHUD;
        VersionInfo version;
        std::filesystem::path logFile;
        // Waits until the log's queued lines are written (bounded).
        std::function<void()> flushLog;
        // What the settings window is made of.
        const SettingsWindowParts& settingsWindow;
    };

    explicit AppDelegate(Parts parts, QObject* parent = nullptr);
    ~AppDelegate() override;

    // Launching finished / the application is about to end.
    void finishLaunching();
    void tearDown();
    // Another start of the application asked this one to come forward.
    void handleReopen();
    void applicationDidBecomeActive();
    void applicationDidHide();

    // Main window.
    void showMainWindow(SettingsSection section);
    void updateActivationPolicy();
    void setDockIconVisible(bool visible);
    void mainWindowWillClose(QObject* window);
    // Lets the closed window go (see kSettingsWindowReleaseDelaySeconds), unless it shows the
    // onboarding or one of its text fields holds what the user typed.
    void releaseSettingsWindow();
    MainWindow* mainWindow() const { return window_; }
    bool isSettingsWindowOpen() const { return isSettingsWindowOpen_; }

    // Status item and menus.
    void installStatusItem();
    void refreshStatusItem();
    void buildStatusMenu();
    void buildMainMenu();
    void localeDidChange();
    void handleStatusItemClick(bool contextClick);
    void performCommand(const MenuRow& row);
    const std::vector<MenuRow>& statusMenu() const { return statusMenu_; }
    const std::vector<MenuRow>& mainMenu() const { return mainMenu_; }
    StatusSnapshot statusSnapshot() const;

    // Launch window and update notice.
    void presentLaunchWindow(bool permissionRepair, bool updated);
    // After an update: logs the permissions and says whether one of them needs repair.
    bool checkPermissionRepair(const desktop::PermissionSnapshot& snapshot);
    void showUpdateCompletedAlert();
    void setAIHUDVisible(bool visible);

    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void installApplicationShortcutMonitor();
    void observeModelStatus();
    void observeLanguage();
    void observeButtonConfiguration();
    void startWorkspaceAudioLifecycleObservers();
    void pushRemoteButtonTitles();
    // Runs `work` on the main queue while this delegate lives.
    void postToMain(std::function<void()> work);

    Parts parts_;
    QPointer<MainWindow> window_;
    bool isSettingsWindowOpen_ = false;
    core::ScheduledTask windowRelease_;
    // The section the let-go window showed.
    std::optional<SettingsSection> releasedSection_;
    bool statusItemInstalled_ = false;
    bool shortcutMonitorInstalled_ = false;
    bool lifecycleObserversStarted_ = false;
    // Bursts of model and preference changes, each answered once on the main queue.
    core::Coalescer statusRefresh_;
    core::Coalescer titlesPush_;
    std::vector<MenuRow> statusMenu_;
    std::vector<MenuRow> mainMenu_;
    std::vector<core::Subscription> subscriptions_;
    core::Subscription firstPermissionReading_;
    std::unique_ptr<AIHUD> aiHUD_;
    core::LivenessGuard guard_;
};

}  // namespace farvox::shell
