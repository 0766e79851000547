/*
 * Ties the shell's platform interfaces to Qt widgets, D-Bus, POSIX signals and a local socket. The
 * tray, signal, session and instance classes store or capture a callback in install, start or
 * listen and later run it from the event loop, so they report nothing while no loop is running.
 * The update dialogs and the about alert instead block in a nested loop until the user answers.
 * State belongs to the individual objects, apart from the signal pipe, which the whole process
 * shares. InstanceChannel holds both ends of one conversation: ask() writes a request line, and
 * the handler set up by listen() answers it.
 */
#include "app/shell/QtPlatform.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDesktopServices>
#include <QDir>
#include <QLocalSocket>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QUrl>
#include <csignal>
#include <filesystem>

#include "app/shell/MainWindow.h"
#include "app/shell/StatusIcons.h"

namespace farvox::shell {

namespace {
QString q(const std::string& text) {
    return QString::fromStdString(text);
}
}  // namespace

// --- Application platform ---

void QtApplicationPlatform::terminate() {
    // Posted to the event loop, so terminate() returns first and its caller can finish before the
    // loop ends.
    QMetaObject::invokeMethod(
        qApp, [] { QCoreApplication::quit(); }, Qt::QueuedConnection);
}

void QtApplicationPlatform::openURL(const std::string& url) {
    QDesktopServices::openUrl(QUrl(q(url)));
}

void QtApplicationPlatform::revealFile(const std::filesystem::path& file) {
    const auto url = QUrl::fromLocalFile(q(file.string()));
    auto message = QDBusMessage::createMethodCall("org.freedesktop.FileManager1",
                                                  "/org/freedesktop/FileManager1",
                                                  "org.freedesktop.FileManager1", "ShowItems");
    message << QStringList{url.toString()} << QString();
    // Waits at most 2000 ms. A missing service and a timeout both come back as an ErrorMessage,
    // and then the containing folder is opened instead.
    const auto reply = QDBusConnection::sessionBus().call(message, QDBus::Block, 2000);
    if (reply.type() == QDBusMessage::ErrorMessage) {
        QDesktopServices::openUrl(QUrl::fromLocalFile(q(file.parent_path().string())));
    }
}

void QtApplicationPlatform::showAboutAlert(const std::string& title, const std::string& text,
                                           const std::string& button) {
    // exec() runs a nested event loop, so the box can live on the stack, while timers and other
    // events still reach the application in the meantime.
    QMessageBox box(QMessageBox::Information, q(title), q(title));
    box.setInformativeText(q(text));
    box.addButton(q(button), QMessageBox::AcceptRole);
    box.exec();
}

void QtApplicationPlatform::showWindowNotice(QWidget* window, const std::string& title,
                                             const std::string& text, const std::string& button) {
    // open() does not block, so the box must outlive this call: it is deleted when closed, or with
    // its parent `window` if that goes first.
    auto* box = new QMessageBox(QMessageBox::Information, q(title), q(title), QMessageBox::NoButton,
                                window);
    box->setInformativeText(q(text));
    box->addButton(q(button), QMessageBox::AcceptRole);
    box->setWindowModality(Qt::WindowModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

// --- Status item ---

namespace {
// Our own image first; the theme's and a drawn circle only if it cannot be made.
QIcon makeStatusIcon(const StatusIconState& state) {
    if (QIcon own = statusImage(state.active); !own.isNull()) {
        return own;
    }
    const QIcon themed =
        QIcon::fromTheme(state.active ? "audio-input-microphone" : "network-wireless");
    if (!themed.isNull()) {
        return themed;
    }
    // The circle spans 6 to 30 on both axes; half of the 3-wide pen falls outside it, so the
    // stroke reaches from 4.5 to 31.5 and stays inside the 36 pixels. Filled means active, a bare
    // ring means inactive.
    QPixmap pixmap(36, 36);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::white, 3));
    painter.setBrush(state.active ? QBrush(Qt::white) : QBrush(Qt::NoBrush));
    painter.drawEllipse(QRectF(6, 6, 24, 24));
    // Painting must end before the pixmap is copied into the icon, as a pixmap should not be
    // copied while a painter is active on it.
    painter.end();
    return QIcon(pixmap);
}
}  // namespace

void QtStatusItem::install(const std::string& toolTip, const StatusIconState& icon,
                           std::function<void(bool)> onActivate) {
    // The object is made even without a tray area, so the later setters and setMenu have something
    // to work on; only show() depends on the area being there.
    tray_ = std::make_unique<QSystemTrayIcon>();
    tray_->setToolTip(q(toolTip));
    tray_->setIcon(makeStatusIcon(icon));
    // The callback's argument tells a context request (true) from a click or double click (false).
    // Other reasons, such as a middle click, are dropped.
    connect(tray_.get(), &QSystemTrayIcon::activated, this,
            [onActivate](QSystemTrayIcon::ActivationReason reason) {
                if (reason == QSystemTrayIcon::Context) {
                    onActivate(true);
                } else if (reason == QSystemTrayIcon::Trigger ||
                           reason == QSystemTrayIcon::DoubleClick) {
                    onActivate(false);
                }
            });
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        tray_->show();
    }
}

void QtStatusItem::setToolTip(const std::string& toolTip) {
    if (tray_) {
        tray_->setToolTip(q(toolTip));
    }
}

void QtStatusItem::setIcon(const StatusIconState& icon) {
    if (tray_) {
        tray_->setIcon(makeStatusIcon(icon));
    }
}

namespace {
// Whether `next` differs from `shown` only in the texts of rows that merely display a text.
bool onlyDisplayTextsDiffer(const std::vector<MenuRow>& shown, const std::vector<MenuRow>& next) {
    if (shown.size() != next.size()) {
        return false;
    }
    for (std::size_t i = 0; i < shown.size(); ++i) {
        // Copies, so that the title of a display row can be levelled before the whole rows are
        // compared. A new title on a row with a command therefore still counts as a difference and
        // leads to a rebuild, as does a changed kind or command.
        auto a = shown[i];
        auto b = next[i];
        if (a.kind == MenuRow::Kind::item && a.command == MenuCommand::none) {
            a.title = b.title;
        }
        if (!(a == b)) {
            return false;
        }
    }
    return true;
}
}  // namespace

void QtStatusItem::setMenu(const std::vector<MenuRow>& rows,
                           std::function<void(const MenuRow&)> onCommand) {
    // New status texts are written into the menu in place, so a menu the user has open stays
    // open and shows them.
    if (menu_ && onlyDisplayTextsDiffer(rows_, rows)) {
        // Action i is taken to show row i, which relies on fillMenu adding one top-level action
        // per row in the same order. A change to fillMenu that breaks this pairing would put texts
        // on the wrong entries.
        const auto actions = menu_->actions();
        for (std::size_t i = 0; i < rows.size() && i < static_cast<std::size_t>(actions.size());
             ++i) {
            if (rows[i].title != rows_[i].title) {
                actions[static_cast<qsizetype>(i)]->setText(q(rows[i].title));
            }
        }
        // Remembered so the next call compares against what the menu now shows. `onCommand` is
        // taken up only by a rebuild, not on this path.
        rows_ = rows;
        return;
    }
    rows_ = rows;
    auto menu = std::make_unique<QMenu>();
    fillMenu(menu.get(), rows, onCommand);
    if (tray_) {
        // The tray does not own its context menu. It is pointed at the new menu before the
        // assignment below destroys the old one, so it is not left with the old menu as its
        // target.
        tray_->setContextMenu(menu.get());
    }
    menu_ = std::move(menu);
}

void QtStatusItem::popUpMenu() {
    if (menu_ && tray_ && !tray_->isSystemTrayAvailable()) {
        return;
    }
    // With a tray, the context menu attached to the icon opens on its own.
}

// --- Termination signals ---

namespace {
// At file scope because a signal handler receives no context pointer. Index 0 is the read end,
// index 1 the write end; -1 means the pipe has not been made yet.
int signalPipe[2] = {-1, -1};

// Runs as the signal handler, so it may use only async-signal-safe calls, and write() is one.
// errno is put back because the interrupted code may be about to read it.
void writeSignal(int signal) {
    const auto saved = errno;
    const char byte = static_cast<char>(signal);
    [[maybe_unused]] const auto written = ::write(signalPipe[1], &byte, 1);
    errno = saved;
}
}  // namespace

SelfPipeTerminationSignals::~SelfPipeTerminationSignals() {
    cancel();
}

void SelfPipeTerminationSignals::install(std::function<void()> onSignal) {
    onSignal_ = std::move(onSignal);
    // The pipe is made once and reused by a later install. Non-blocking matters at both ends: a
    // full pipe cannot stall the signal handler, and the draining loop below ends when the pipe is
    // empty. If the pipe cannot be made, the signals keep their present handling.
    if (signalPipe[0] < 0 && ::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        return;
    }
    notifier_ = std::make_unique<QSocketNotifier>(signalPipe[0], QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, [this] {
        char buffer[64];
        // Drains whatever has piled up, so SIGTERM and SIGINT arriving together (two bytes) can
        // lead to a single onSignal_ call.
        while (::read(signalPipe[0], buffer, sizeof buffer) > 0) {
        }
        if (onSignal_) {
            onSignal_();
        }
    });
    // The handler is installed last, when the pipe and its reader are ready. SA_RESTART lets
    // restartable system calls resume instead of failing with EINTR.
    struct sigaction action {};
    action.sa_handler = writeSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : {SIGTERM, SIGINT}) {
        ::sigaction(signal, &action, nullptr);
    }
}

void SelfPipeTerminationSignals::cancel() {
    // From here on the signals are ignored: the orderly stop is already running.
    if (notifier_) {
        // Done only when install() got as far as making the notifier; otherwise the signals are
        // left alone. The destructor comes through here too, so the signals stay ignored after the
        // object is gone.
        for (const int signal : {SIGTERM, SIGINT}) {
            ::signal(signal, SIG_IGN);
        }
        notifier_->setEnabled(false);
        notifier_.reset();
    }
    onSignal_ = nullptr;
}

// --- Session events ---

void LogindLifecycleSource::start(std::function<void(SystemAudioLifecycleEvent)> handler) {
    // Stored before any subscription. The SLOT() signatures below are matched as text at run time,
    // so renaming a slot or changing its parameters compiles but breaks the connection.
    handler_ = std::move(handler);
    auto system = QDBusConnection::systemBus();
    if (system.isConnected()) {
        system.connect("org.freedesktop.login1", "/org/freedesktop/login1",
                       "org.freedesktop.login1.Manager", "PrepareForSleep", this,
                       SLOT(prepareForSleep(bool)));
        QDBusInterface manager("org.freedesktop.login1", "/org/freedesktop/login1",
                               "org.freedesktop.login1.Manager", system);
        QDBusReply<QDBusObjectPath> session = manager.call(
            "GetSessionByPID", static_cast<quint32>(QCoreApplication::applicationPid()));
        // Kept in a member because stop() has to name the same path to undo the subscriptions.
        sessionPath_ = session.isValid() ? session.value().path()
                                         : QString("/org/freedesktop/login1/session/auto");
        system.connect("org.freedesktop.login1", sessionPath_, "org.freedesktop.login1.Session",
                       "Lock", this, SLOT(sessionLocked()));
        system.connect("org.freedesktop.login1", sessionPath_, "org.freedesktop.login1.Session",
                       "Unlock", this, SLOT(sessionUnlocked()));
        system.connect("org.freedesktop.login1", sessionPath_, "org.freedesktop.DBus.Properties",
                       "PropertiesChanged", this,
                       SLOT(sessionPropertiesChanged(QString, QVariantMap, QStringList)));
    }
    auto session = QDBusConnection::sessionBus();
    if (session.isConnected()) {
        // The empty service name accepts the signal from whichever program owns that path and
        // interface.
        session.connect(QString(), "/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver",
                        "ActiveChanged", this, SLOT(screenSaverActiveChanged(bool)));
    }
    // Means that start() has run, not that a bus was reached.
    connected_ = true;
}

void LogindLifecycleSource::stop() {
    if (!connected_) {
        return;
    }
    connected_ = false;
    // Cleared before the subscriptions are undone, so that emitEvent drops any event still
    // delivered afterwards.
    handler_ = nullptr;
    auto system = QDBusConnection::systemBus();
    system.disconnect("org.freedesktop.login1", "/org/freedesktop/login1",
                      "org.freedesktop.login1.Manager", "PrepareForSleep", this,
                      SLOT(prepareForSleep(bool)));
    system.disconnect("org.freedesktop.login1", sessionPath_, "org.freedesktop.login1.Session",
                      "Lock", this, SLOT(sessionLocked()));
    system.disconnect("org.freedesktop.login1", sessionPath_, "org.freedesktop.login1.Session",
                      "Unlock", this, SLOT(sessionUnlocked()));
    system.disconnect("org.freedesktop.login1", sessionPath_, "org.freedesktop.DBus.Properties",
                      "PropertiesChanged", this,
                      SLOT(sessionPropertiesChanged(QString, QVariantMap, QStringList)));
    QDBusConnection::sessionBus().disconnect(QString(), "/org/freedesktop/ScreenSaver",
                                             "org.freedesktop.ScreenSaver", "ActiveChanged", this,
                                             SLOT(screenSaverActiveChanged(bool)));
}

void LogindLifecycleSource::emitEvent(SystemAudioLifecycleEvent event) {
    if (handler_) {
        handler_(event);
    }
}

void LogindLifecycleSource::prepareForSleep(bool sleeping) {
    emitEvent(sleeping ? SystemAudioLifecycleEvent::systemWillSleep
                       : SystemAudioLifecycleEvent::systemDidWake);
}

// A locked session is reported as a sleeping screen, the same event the screen saver gives. When a
// desktop sends both, the handler gets screenDidSleep twice and must cope with repeats.
void LogindLifecycleSource::sessionLocked() {
    emitEvent(SystemAudioLifecycleEvent::screenDidSleep);
}

void LogindLifecycleSource::sessionUnlocked() {
    emitEvent(SystemAudioLifecycleEvent::screenDidWake);
}

void LogindLifecycleSource::sessionPropertiesChanged(const QString& interface,
                                                     const QVariantMap& changed,
                                                     const QStringList&) {
    // The signal covers all properties of the object, so changes without "Active" are skipped. A
    // change carrying Active = false, as when the user switches to another session, becomes
    // sessionDidResignActive.
    if (interface != "org.freedesktop.login1.Session" || !changed.contains("Active")) {
        return;
    }
    emitEvent(changed.value("Active").toBool() ? SystemAudioLifecycleEvent::sessionDidBecomeActive
                                               : SystemAudioLifecycleEvent::sessionDidResignActive);
}

void LogindLifecycleSource::screenSaverActiveChanged(bool active) {
    emitEvent(active ? SystemAudioLifecycleEvent::screenDidSleep
                     : SystemAudioLifecycleEvent::screenDidWake);
}

// --- Update dialogs ---

bool QtUpdateDialogs::offerUpdate(const UpdateItem& item, const std::string& installedVersion) {
    // The same text serves as window title and as main message; the version goes into the
    // localized pattern.
    QMessageBox box(QMessageBox::Information,
                    q(localization_.format("update.available.title", {item.displayVersion})),
                    q(localization_.format("update.available.title", {item.displayVersion})));
    box.setInformativeText(q(localization_.format("update.available.message", {installedVersion})));
    auto* open = box.addButton(q(localization_.string("update.available.open_release_page")),
                               QMessageBox::AcceptRole);
    box.addButton(q(localization_.string("common.action.cancel")), QMessageBox::RejectRole);
    box.exec();
    // Comparing with the stored button makes every other way out, Cancel or closing the box, count
    // as a refusal.
    return box.clickedButton() == open;
}

void QtUpdateDialogs::tellUpToDate(const std::string& installedVersion) {
    QMessageBox box(QMessageBox::Information, q(localization_.string("update.none.title")),
                    q(localization_.string("update.none.title")));
    box.setInformativeText(q(localization_.format("update.none.message", {installedVersion})));
    box.addButton(q(localization_.string("common.action.ok")), QMessageBox::AcceptRole);
    box.exec();
}

void QtUpdateDialogs::tellCheckFailed() {
    QMessageBox box(QMessageBox::Warning, q(localization_.string("update.failed.title")),
                    q(localization_.string("update.failed.title")));
    box.setInformativeText(q(localization_.string("update.failed.message")));
    box.addButton(q(localization_.string("common.action.ok")), QMessageBox::AcceptRole);
    box.exec();
}

void QtUpdateDialogs::openReleasePage(const std::string& url) {
    QDesktopServices::openUrl(QUrl(q(url)));
}

// --- Instance channel ---

QString InstanceChannel::socketPath() {
    // With XDG_RUNTIME_DIR=/run/user/1000 and user ID 1000 this gives
    // /run/user/1000/Farvox-1000.instance. The ID in the name keeps users apart when the folder is
    // the shared temporary one. Both ends must compute the same path, so a change here separates
    // old and new instances.
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    const QString folder = runtime.isEmpty() ? QDir::tempPath() : QString::fromLocal8Bit(runtime);
    return folder + "/Farvox-" + QString::number(::getuid()) + ".instance";
}

namespace {
// Whether the process listening at the other end runs as this user. Without a runtime folder
// the socket lies in the shared temporary folder, where another user could listen in its place
// and answer that an instance runs.
bool peerIsThisUser(const QLocalSocket& socket) {
    // The kernel supplies these credentials, so the other end cannot simply claim a user ID.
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
    // The peer is checked before anything is sent; a listener of another user is treated like no
    // instance at all.
    if (!socket.waitForConnected(timeoutMilliseconds) || !peerIsThisUser(socket)) {
        return std::nullopt;
    }
    socket.write(request == Request::activate ? "activate\n" : "activate-launched\n");
    socket.flush();
    QByteArray answer;
    // The answer may arrive in pieces, so reading goes on until the newline. The timeout applies
    // to each wait, not to the whole exchange, and a connection closed before the newline also
    // gives nullopt.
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
    // Has to be set before listen(), which creates the socket with these access rights.
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    const QString path = socketPath();
    if (!server_.listen(path)) {
        // A socket file nobody answers on is left from an instance that ended abruptly.
        QLocalSocket probe;
        probe.connectToServer(path);
        // A successful connection proves that somebody listens, so the file must stay and this
        // start gives way. Otherwise the file is removed and listening is tried once more.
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
            // The handlers have the socket itself as context, so they go away with it once the
            // peer has disconnected.
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, socket, [this, socket] {
                if (!socket->canReadLine()) {
                    // An incomplete line is waited for, up to 64 bytes; the longer of the two
                    // requests, "activate-launched" with its newline, needs 18. Beyond that the
                    // connection is dropped, so a peer that never sends a newline cannot make the
                    // buffer grow.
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
                    // Until setFinishedLaunching() is called this request gets "0", whereas a
                    // plain "activate" gets "1" at any stage. An unknown line also gets "0".
                    activate = finishedLaunching_;
                }
                socket->write(activate ? "1\n" : "0\n");
                socket->flush();
                socket->disconnectFromServer();
                if (activate && onActivate_) {
                    // Queued after the answer is written, so the asking process does not wait for
                    // the windows to come forward. With `this` as context the call is dropped if
                    // the channel is destroyed first.
                    QMetaObject::invokeMethod(
                        this, [this] { onActivate_(); }, Qt::QueuedConnection);
                }
            });
        }
    });
    return true;
}

}  // namespace farvox::shell
