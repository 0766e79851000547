/*
 * Runs the application from launch to quit, joining the model, the updater, the status item, the
 * menus and the one settings window. finishLaunching() sets things up in a fixed order and
 * tearDown() stops them again. In between, changes of model status, language and button settings
 * arrive through subscriptions and refresh the tray, the menus and the window by way of the main
 * queue. showMainWindow() builds the window on demand, and some time after closing it is released,
 * so code here must expect window_ to be null. Menu choices from tray and window end in
 * performCommand().
 */
#include "app/shell/AppDelegate.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QWidget>

#include "app/foundation/AppLinks.h"
#include "app/shell/WindowFrameAutosave.h"

namespace farvox::shell {

namespace {
// QLineEdit, QTextEdit and QPlainTextEdit have slots of the same names but no common base that
// declares them, so the switch is a template over the editor type. Commands from outside the Edit
// menu fall to the default and do nothing.
template <typename Editor>
void edit(Editor& editor, MenuCommand command) {
    switch (command) {
        case MenuCommand::undo:
            editor.undo();
            break;
        case MenuCommand::redo:
            editor.redo();
            break;
        case MenuCommand::cut:
            editor.cut();
            break;
        case MenuCommand::copy:
            editor.copy();
            break;
        case MenuCommand::paste:
            editor.paste();
            break;
        case MenuCommand::selectAll:
            editor.selectAll();
            break;
        default:
            break;
    }
}

// The Edit menu's commands go to the text field that has the focus; other widgets have none of
// them, except that a spin box selects all of its text.
void sendEditCommand(QWidget* focus, MenuCommand command) {
    if (auto* line = qobject_cast<QLineEdit*>(focus)) {
        edit(*line, command);
    } else if (auto* text = qobject_cast<QTextEdit*>(focus)) {
        edit(*text, command);
    } else if (auto* plain = qobject_cast<QPlainTextEdit*>(focus)) {
        edit(*plain, command);
    } else if (auto* spin = qobject_cast<QAbstractSpinBox*>(focus);
               spin != nullptr && command == MenuCommand::selectAll) {
        spin->selectAll();
    }
}
}  // namespace

// The two deferred tasks take the queue from parts_, as the parameter has been moved from by then.
// Members are initialised in the order of their declaration, so parts_ must stay declared before
// them.
AppDelegate::AppDelegate(Parts parts, QObject* parent)
    : QObject(parent),
      parts_(std::move(parts)),
      statusRefresh_(parts_.mainQueue, [this] { refreshStatusItem(); }),
      titlesPush_(parts_.mainQueue, [this] { pushRemoteButtonTitles(); }) {}

AppDelegate::~AppDelegate() {
    // Revoked first, so that work already posted or handed out through guard_ no longer reaches
    // this object while the rest goes away.
    guard_.revoke();
    if (shortcutMonitorInstalled_ && qApp != nullptr) {
        qApp->removeEventFilter(this);
    }
    if (window_) {
        delete window_.data();
    }
}

// Runs the work later on the main queue, and not at all if this object has been destroyed by then,
// as the destructor revokes the guard. Callers must not count on the effect being there when this
// returns.
void AppDelegate::postToMain(std::function<void()> work) {
    parts_.mainQueue.post(guard_.wrap(std::move(work)));
}

void AppDelegate::finishLaunching() {
    auto& settings = parts_.model.settings();
    // 1-3: build number, earlier launch, launch migration.
    const std::string build = parts_.version.build.value_or("");
    // Read before the key is set below: the migration needs to know whether there was an earlier
    // launch. Its result, `updated`, then steers the recovery, the repair check and the notice
    // further down.
    const bool launchedBefore = parts_.defaults.boolForKey(kHasLaunchedBeforeKey);
    const bool updated = settings.performLaunchMigration(build, launchedBefore);
    if (!launchedBefore) {
        parts_.defaults.setBool(kHasLaunchedBeforeKey, true);
    }
    // 4: the updater.
    parts_.updates.arm();
    // 5: SIGTERM and SIGINT end through the orderly quit.
    parts_.terminationSignals.install([this] { parts_.platform.terminate(); });
    // 6: menus, key monitor, status item.
    buildMainMenu();
    installApplicationShortcutMonitor();
    installStatusItem();
    // 7: subscriptions; 8: session observers.
    observeModelStatus();
    observeLanguage();
    observeButtonConfiguration();
    startWorkspaceAudioLifecycleObservers();
    // 9: model start.
    const auto completed = settings.onboardingCompletedVersion();
    if (RootView::shouldStartModel(completed, settings.onboardingStep())) {
        parts_.model.start();
    }
    // 10: HID recovery after an update.
    if (completed > 0 && settings.customMappingEnabled() && updated) {
        parts_.model.scheduleHIDRecoveryAfterUpdate(kHIDRecoveryDelaySeconds);
    }
    // 11: permission repair after an update.
    bool permissionRepair = false;
    // With a reading at hand the result picks the section of the launch window. Without one
    // permissionRepair stays false, the window opens on the connection page, and the subscription
    // below moves it to the permissions if the reading calls for that.
    if (completed > 0 && updated) {
        if (const auto snapshot = parts_.permissions.latest()) {
            permissionRepair = checkPermissionRepair(*snapshot);
        } else {
            // The first reading is still on its way: decide when it comes.
            firstPermissionReading_ = parts_.permissions.changed.connect(
                [this](const desktop::PermissionSnapshot& snapshot) {
                    firstPermissionReading_.reset();
                    if (!checkPermissionRepair(snapshot)) {
                        return;
                    }
                    showMainWindow(SettingsSection::permissions);
                    // showMainWindow() uses its section only when it builds the window. The launch
                    // window may already be open on another page, so the section is selected here
                    // too, provided there are settings pages to select from.
                    if (auto* pages = window_ ? window_->rootView()->settingsView() : nullptr) {
                        pages->select(SettingsSection::permissions);
                    }
                });
        }
    }
    // 12: status rows.
    refreshStatusItem();
    // 13: the first window.
    if (settings.onboardingCompletedVersion() > 0 && !updated &&
        !settings.openMainWindowAtLaunch()) {
        // A start without a window takes all three: onboarding completed, no update, and the
        // setting off. An update, for example, brings the window up even with the setting off.
        return;
    }
    postToMain(
        [this, permissionRepair, updated] { presentLaunchWindow(permissionRepair, updated); });
}

void AppDelegate::observeModelStatus() {
    subscriptions_.push_back(
        parts_.model.statusChanged.connect([this] { statusRefresh_.request(); }));
    // The status menu speaks of the remote the user chose.
    subscriptions_.push_back(parts_.model.settings().onboardingControlMethodChanges().connect(
        [this](const auto&) { statusRefresh_.request(); }));
    auto& feature = parts_.model.privateFeature();
    const bool initial = feature.hudShouldBeVisible();
    // Shared because the lambda is copied: one copy goes to the signal, the other is called below
    // with the initial value, and both have to compare against the same memory. It starts out
    // empty, which equals neither true nor false, so the first value passes in either case.
    auto last = std::make_shared<std::optional<bool>>();
    auto deliver = [this, last](bool visible) {
        if (*last == visible) {
            return;
        }
        *last = visible;
        postToMain([this, visible] { setAIHUDVisible(visible); });
    };
    subscriptions_.push_back(feature.hudShouldBeVisibleChanged.connect(deliver));
    deliver(initial);
}

void AppDelegate::observeLanguage() {
    subscriptions_.push_back(parts_.localization.localeChanged.connect(
        [this](const std::string&) { postToMain([this] { localeDidChange(); }); }));
    // The launch takes the same path as a change of language, so window, menus and features get
    // their first locale without a second routine.
    postToMain([this] { localeDidChange(); });
}

void AppDelegate::observeButtonConfiguration() {
    // Each source asks for the same push, which reads all of the settings afresh, so a change to
    // one of them resends the whole set. The locale is among the sources because the titles are
    // made with the localization store. The call at the end sends the first set.
    auto queue = [this] { titlesPush_.request(); };
    auto& settings = parts_.model.settings();
    subscriptions_.push_back(
        settings.buttonBindingsChanges().connect([queue](const auto&) { queue(); }));
    subscriptions_.push_back(
        settings.buttonShortcutsChanges().connect([queue](const auto&) { queue(); }));
    subscriptions_.push_back(
        settings.buttonApplicationProfileIDsChanges().connect([queue](const auto&) { queue(); }));
    subscriptions_.push_back(
        settings.customApplicationProfilesChanges().connect([queue](const auto&) { queue(); }));
    subscriptions_.push_back(
        parts_.localization.localeChanged.connect([queue](const std::string&) { queue(); }));
    queue();
}

void AppDelegate::pushRemoteButtonTitles() {
    auto& settings = parts_.model.settings();
    parts_.model.updateRemoteButtonTitles(settings.buttonBindings(), settings.buttonShortcuts(),
                                          settings.buttonApplicationProfileIDs(),
                                          settings.customApplicationProfiles(),
                                          parts_.localization);
}

void AppDelegate::startWorkspaceAudioLifecycleObservers() {
    parts_.lifecycle.start(guard_.wrap([this](voice::SystemAudioLifecycleEvent event) {
        postToMain([this, event] { parts_.model.handleSystemAudioLifecycleEvent(event); });
    }));
    lifecycleObserversStarted_ = true;
    std::string line = "SYSTEM AUDIO observers_started events=";
    for (std::size_t i = 0; i < voice::kAllSystemAudioLifecycleEvents.size(); ++i) {
        line += (i == 0 ? "" : ",");
        line += rawValue(voice::kAllSystemAudioLifecycleEvents[i]);
    }
    parts_.logger.log(line);
}

// The HUD is made the first time it has to show and is then kept, shown or hidden. Hiding one that
// was never made does nothing, and without a makeHUD function none appears.
void AppDelegate::setAIHUDVisible(bool visible) {
    if (visible) {
        if (!aiHUD_ && parts_.makeHUD) {
            aiHUD_ = parts_.makeHUD(parts_.model.privateFeature());
        }
        if (aiHUD_) {
            aiHUD_->setVisible(true);
        }
    } else if (aiHUD_) {
        aiHUD_->setVisible(false);
    }
}

// The flushes come last, so that they take in what stopping the model and the rest still writes,
// the final log line included. The flags are cleared after use, so a second call or the destructor
// does not take the filter or the observers out again.
void AppDelegate::tearDown() {
    if (aiHUD_) {
        aiHUD_->hideImmediately();
    }
    parts_.model.stop();
    parts_.updates.tearDown();
    parts_.terminationSignals.cancel();
    if (shortcutMonitorInstalled_ && qApp != nullptr) {
        qApp->removeEventFilter(this);
        shortcutMonitorInstalled_ = false;
    }
    if (lifecycleObserversStarted_) {
        parts_.lifecycle.stop();
        lifecycleObserversStarted_ = false;
    }
    parts_.logger.log("SYSTEM AUDIO observers_stopped");
    parts_.defaults.flush();
    if (parts_.flushLog) {
        parts_.flushLog();
    }
}

void AppDelegate::handleReopen() {
    showMainWindow(SettingsSection::connection);
}

void AppDelegate::applicationDidBecomeActive() {
    parts_.model.handlePermissionChange();
}

void AppDelegate::applicationDidHide() {
    // The editors count as left when the application goes out of sight. mainWindowWillClose()
    // clears the same two flags, so another flag of this kind belongs in both places.
    parts_.model.macroFeature().setEditorActive(false);
    parts_.model.macroFeature().setButtonProfileBindingEditorActive(false);
}

// --- Main window ---

void AppDelegate::showMainWindow(SettingsSection section) {
    windowRelease_.cancel();
    if (!window_) {
        // The section that was open when the window was released wins over the one asked for, and
        // is used once: released on statistics, the window comes back on statistics although
        // handleReopen() asks for connection. For a window that still exists the section is not
        // used at all.
        section = releasedSection_.value_or(section);
        releasedSection_.reset();
        SettingsViewActions actions{
            guard_.wrap(
                [this] { parts_.updates.runUpdateCheck(UpdateCheckPurpose::userInitiated); }),
            guard_.wrap([this] { parts_.updates.runUpdateCheck(UpdateCheckPurpose::information); }),
            guard_.wrap([this](bool visible) { setDockIconVisible(visible); })};
        auto* root = new RootView(parts_.model, parts_.localization, parts_.settingsWindow,
                                  std::move(actions), section, parts_.mainQueue);
        window_ = new MainWindow(root);
        // Belongs to the window: back at the frame of the last run, if it is still on a screen.
        new WindowFrameAutosave(*window_, MainWindow::kFrameAutosaveName, parts_.defaults,
                                parts_.mainQueue);
        window_->setWindowTitle(QString::fromStdString(parts_.localization.string("app.name")));
        // Takes mainMenu_ as it is now, so buildMainMenu() must have run before the first window
        // is made; later rebuilds hand the new menu over themselves.
        window_->setMenus(mainMenu_, [this](const MenuRow& row) { performCommand(row); });
        connect(window_, &MainWindow::windowWillClose, this,
                [this] { mainWindowWillClose(window_.data()); });
    }
    isSettingsWindowOpen_ = true;
    updateActivationPolicy();
    // A window coming on screen fits the screen it opens on; one already there stays as placed.
    if (!window_->isVisible()) {
        window_->fitToScreen();
    }
    window_->present();
}

void AppDelegate::updateActivationPolicy() {
    // An open window turns the policy on even when the Dock icon is switched off; after the close
    // the setting alone decides.
    parts_.platform.setActivationPolicy(isSettingsWindowOpen_ ||
                                        parts_.model.settings().showDockIcon());
}

void AppDelegate::setDockIconVisible(bool visible) {
    parts_.model.settings().setShowDockIcon(visible);
    updateActivationPolicy();
}

void AppDelegate::mainWindowWillClose(QObject* window) {
    if (window == nullptr || window != window_.data()) {
        return;
    }
    parts_.model.macroFeature().setEditorActive(false);
    parts_.model.macroFeature().setButtonProfileBindingEditorActive(false);
    isSettingsWindowOpen_ = false;
    updateActivationPolicy();
    // The window is not deleted at once: within the delay a reopen finds it as it was. The task is
    // held in windowRelease_, so showMainWindow() can cancel it.
    windowRelease_ = core::ScheduledTask(
        parts_.mainQueue,
        parts_.mainQueue.postAfter(core::seconds(kSettingsWindowReleaseDelaySeconds),
                                   guard_.wrap([this] { releaseSettingsWindow(); })));
}

void AppDelegate::releaseSettingsWindow() {
    windowRelease_ = {};
    if (!window_ || isSettingsWindowOpen_ || window_->isVisible()) {
        return;
    }
    auto* root = window_->rootView();
    auto* pages = root->settingsView();
    // Deleting would lose what a section alone cannot bring back: an onboarding under way or text
    // already typed. Such a window is kept, and the release is tried again only after the next
    // close.
    if (root->showsOnboarding() || pages == nullptr || window_->holdsTypedText()) {
        return;
    }
    // Remembered for the next showMainWindow(), which builds a new window once window_ reads as
    // null.
    releasedSection_ = pages->selectedSection();
    delete window_.data();
}

bool AppDelegate::checkPermissionRepair(const desktop::PermissionSnapshot& snapshot) {
    using desktop::PermissionState;
    // Bluetooth and input monitoring are the voice remote's: a phone or web user has nothing to
    // repair but a refusal.
    const bool voiceRemote =
        foundation::needsRemoteInputAccess(parts_.model.settings().onboardingControlMethod());
    const bool bluetooth = desktop::isBluetoothAllowed(snapshot.bluetooth, voiceRemote);
    // For a phone or web user a missing input grant passes; with a voice remote anything but
    // granted, a question not yet answered included, calls for repair. Accessibility must be
    // granted in either case.
    const bool input = snapshot.inputMonitoring == PermissionState::granted || !voiceRemote;
    const bool accessibility = snapshot.accessibility == PermissionState::granted;
    if (bluetooth && input && accessibility) {
        return false;
    }
    auto text = [](bool value) { return value ? "true" : "false"; };
    parts_.logger.log(std::string("UPDATE PERMISSION_REPAIR bluetooth=") + text(bluetooth) +
                      " input=" + text(input) + " accessibility=" + text(accessibility));
    return true;
}

void AppDelegate::presentLaunchWindow(bool permissionRepair, bool updated) {
    showMainWindow(permissionRepair ? SettingsSection::permissions : SettingsSection::connection);
    if (updated) {
        // Comes after showMainWindow(), as the notice is attached to the window and is left out
        // when there is none.
        showUpdateCompletedAlert();
    }
}

void AppDelegate::showUpdateCompletedAlert() {
    if (!window_) {
        return;
    }
    const auto version = shortVersionText(parts_.version, parts_.localization);
    window_->present();
    parts_.platform.showWindowNotice(
        window_, parts_.localization.format("update.completed.title", {version}),
        parts_.localization.format("update.completed.message", {version}),
        parts_.localization.string("common.action.ok"));
}

// --- Status item and menus ---

StatusSnapshot AppDelegate::statusSnapshot() const {
    auto& model = parts_.model;
    return {model.connectionStatus(),
            model.audioStatus(),
            model.hidStatus(),
            model.isStreaming(),
            model.settings().onboardingControlMethod(),
            model.isPhoneRemoteSwitchedOn(),
            model.isPhoneConnected(),
            webRemoteStateOf(model.webRemoteState())};
}

void AppDelegate::installStatusItem() {
    parts_.statusItem.install(parts_.localization.string("app.name"),
                              statusIcon(false, parts_.localization),
                              [this](bool contextClick) { handleStatusItemClick(contextClick); });
    // Set before the menu is built, since refreshStatusItem() passes menu and icon on only when it
    // is true.
    statusItemInstalled_ = true;
    buildStatusMenu();
}

void AppDelegate::buildStatusMenu() {
    statusMenu_ = shell::buildStatusMenu(statusSnapshot(), parts_.version, parts_.localization);
    refreshStatusItem();
}

void AppDelegate::refreshStatusItem() {
    // One snapshot feeds both the menu and the icon, so the two cannot disagree about streaming.
    const auto snapshot = statusSnapshot();
    // The tray takes a menu of the same shape in place, so an open menu stays open.
    statusMenu_ = shell::buildStatusMenu(snapshot, parts_.version, parts_.localization);
    if (statusItemInstalled_) {
        parts_.statusItem.setMenu(statusMenu_, [this](const MenuRow& row) { performCommand(row); });
        parts_.statusItem.setIcon(statusIcon(snapshot.isStreaming, parts_.localization));
    }
}

void AppDelegate::handleStatusItemClick(bool contextClick) {
    if (contextClick) {
        if (!statusItemInstalled_ || statusMenu_.empty()) {
            return;
        }
        // Rebuilt just before it opens, so the menu shows the present state even if a requested
        // refresh has not run yet.
        refreshStatusItem();
        parts_.statusItem.popUpMenu();
        return;
    }
    showMainWindow(SettingsSection::connection);
}

void AppDelegate::buildMainMenu() {
    mainMenu_ = shell::buildMainMenu(parts_.localization);
    if (window_) {
        window_->setMenus(mainMenu_, [this](const MenuRow& row) { performCommand(row); });
    }
}

void AppDelegate::localeDidChange() {
    const auto appName = parts_.localization.string("app.name");
    if (statusItemInstalled_) {
        parts_.statusItem.setToolTip(appName);
    }
    if (window_) {
        window_->setWindowTitle(QString::fromStdString(appName));
        window_->rootView()->retranslate();
    }
    parts_.model.privateFeature().updateLocaleIdentifier(parts_.localization.locale());
    parts_.model.macroFeature().updateLocaleIdentifier(parts_.localization.locale());
    buildMainMenu();
    buildStatusMenu();
    if (const auto& pending = parts_.updateInformation.pendingUpdate()) {
        // Release notes are loaded for one locale, so those of a pending update are asked for
        // again in the new one.
        parts_.updateInformation.loadReleaseNotes(*pending, parts_.localization.locale());
    }
}

void AppDelegate::performCommand(const MenuRow& row) {
    switch (row.command) {
        case MenuCommand::none:
            break;
        case MenuCommand::reconnect:
            parts_.model.startMissingBluetoothBridges();
            break;
        case MenuCommand::connectPhone:
            // As the connection page's button does.
            if (parts_.model.settings().onboardingControlMethod() ==
                foundation::OnboardingControlMethod::webRemote) {
                // A web remote that is already running is left as it is; only a stopped one is
                // enabled.
                if (settings::isWebRemoteStopped(webRemoteStateOf(parts_.model.webRemoteState()))) {
                    parts_.model.enableWebRemote();
                }
            } else {
                parts_.model.enablePhoneRemote();
            }
            showMainWindow(SettingsSection::connection);
            break;
        case MenuCommand::showSettings:
            showMainWindow(SettingsSection::connection);
            break;
        case MenuCommand::showLog:
            parts_.platform.revealFile(parts_.logFile);
            break;
        case MenuCommand::selectLanguage:
            if (const auto language =
                    core::fromRawValue<foundation::AppLanguage>(row.representedObject)) {
                parts_.localization.setLanguage(*language);
            }
            break;
        case MenuCommand::showAbout:
            parts_.platform.showAboutAlert(
                parts_.localization.string("app.name"),
                parts_.localization.format("about.alert.description_with_version",
                                           {shortVersionText(parts_.version, parts_.localization)}),
                parts_.localization.string("common.action.ok"));
            break;
        case MenuCommand::checkForUpdates:
            parts_.updates.runUpdateCheck(UpdateCheckPurpose::userInitiated);
            break;
        case MenuCommand::openGitHub:
            parts_.platform.openURL(std::string(foundation::AppLinks::projectPageURL));
            break;
        case MenuCommand::openWebsite:
            parts_.platform.openURL(std::string(parts_.localization.websiteURL()));
            break;
        case MenuCommand::quit:
            parts_.platform.terminate();
            break;
        case MenuCommand::closeKeyWindow:
            if (auto* window = QApplication::activeWindow()) {
                window->close();
            }
            break;
        case MenuCommand::undo:
        case MenuCommand::redo:
        case MenuCommand::cut:
        case MenuCommand::copy:
        case MenuCommand::paste:
        case MenuCommand::selectAll:
            sendEditCommand(QApplication::focusWidget(), row.command);
            break;
    }
}

// --- Key monitor ---

void AppDelegate::installApplicationShortcutMonitor() {
    // The filter sits on the application object, so it sees events before the widgets do. The flag
    // keeps it from being installed twice and tells tearDown() and the destructor whether to
    // remove it.
    if (qApp != nullptr && !shortcutMonitorInstalled_) {
        qApp->installEventFilter(this);
        shortcutMonitorInstalled_ = true;
    }
}

bool AppDelegate::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress || !watched->isWidgetType()) {
        return QObject::eventFilter(watched, event);
    }
    auto* key = static_cast<QKeyEvent*>(event);
    const auto modifiers = key->modifiers();
    const KeyModifiers flags{
        modifiers.testFlag(Qt::ShiftModifier), modifiers.testFlag(Qt::ControlModifier),
        modifiers.testFlag(Qt::AltModifier), modifiers.testFlag(Qt::MetaModifier)};
    std::string text;
    // The letter comes from the key code and not from the event's text, which Shift and Control
    // alter: Qt::Key_C lies two above Qt::Key_A and gives 'c'. Other keys leave the text empty.
    if (key->key() >= Qt::Key_A && key->key() <= Qt::Key_Z) {
        text = std::string(1, static_cast<char>('a' + (key->key() - Qt::Key_A)));
    }
    switch (applicationShortcut(flags, text)) {
        case ShortcutDecision::pass:
            return QObject::eventFilter(watched, event);
        case ShortcutDecision::quit:
            parts_.platform.terminate();
            // True stops the event here, so the focused widget does not get the key as well.
            return true;
        case ShortcutDecision::closeKeyWindow:
            if (auto* window = QApplication::activeWindow()) {
                window->close();
            }
            return true;
    }
    return false;
}

}  // namespace farvox::shell
