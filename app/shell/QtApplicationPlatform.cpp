/*
 * Carries out the shell's requests to the desktop and keeps the user informed when the desktop
 * cannot fulfil them. Opening a URL and the fallback of revealing a file both go through
 * openOrTell, which ends in a message box if no handler takes the address. Except for the about
 * alert, which runs its own event loop until it is closed, the methods here return without waiting
 * for the user.
 */
#include "app/shell/QtApplicationPlatform.h"

#include <unistd.h>
#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusReply>
#include <QDesktopServices>
#include <QMessageBox>
#include <QUrl>
#include <filesystem>

#include "app/ui/DialogOwner.h"

namespace farvox::shell {

namespace {
QString q(const std::string& text) {
    return QString::fromStdString(text);
}

// Opens `url` with the desktop's handler; where none opens it (no launcher, no handler), a message
// names the file or address, which can be selected and copied.
void openOrTell(const QUrl& url, const std::function<std::string(const std::string&)>& text) {
    if (QDesktopServices::openUrl(url)) {
        return;
    }
    const bool file = url.isLocalFile();
    // open() returns at once, so the box lives on the heap and WA_DeleteOnClose frees it when the
    // user closes it.
    auto* box = new QMessageBox(QMessageBox::Information, q(text("desktop.open_failed.title")),
                                q(text("desktop.open_failed.title")), QMessageBox::NoButton,
                                ui::dialogOwner());
    box->setObjectName("openFailedNotice");
    // A local file is shown as a plain path, other addresses as the URL.
    box->setInformativeText(
        q(text(file ? "desktop.open_failed.file" : "desktop.open_failed.address")) + "\n\n" +
        (file ? url.toLocalFile() : url.toString()));
    box->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    box->addButton(q(text("common.action.ok")), QMessageBox::AcceptRole);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}
}  // namespace

void QtApplicationPlatform::terminate() {
    // Queued, so the caller's stack unwinds before the event loop is told to quit.
    QMetaObject::invokeMethod(
        qApp, [] { QCoreApplication::quit(); }, Qt::QueuedConnection);
}

void QtApplicationPlatform::openURL(const std::string& url) {
    openOrTell(QUrl(q(url)), text_);
}

void QtApplicationPlatform::revealFile(const std::filesystem::path& file) {
    const auto url = QUrl::fromLocalFile(q(file.string()));
    auto message = QDBusMessage::createMethodCall("org.freedesktop.FileManager1",
                                                  "/org/freedesktop/FileManager1",
                                                  "org.freedesktop.FileManager1", "ShowItems");
    // ShowItems takes a list of URIs and a startup ID, which is left empty.
    message << QStringList{url.toString()} << QString();
    // Never waits for the file manager: its answer (or its absence) arrives in the event loop.
    const auto folder = QUrl::fromLocalFile(q(file.parent_path().string()));
    // After 2000 ms without a reply the call finishes as an error, which leads to the folder
    // fallback below.
    auto* answer =
        new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(message, 2000));
    // The lambda holds its own copies of the folder and the text function, so a late answer does
    // not depend on this object still existing. The watcher has no parent and must delete itself.
    QObject::connect(answer, &QDBusPendingCallWatcher::finished, answer,
                     [folder, text = text_](QDBusPendingCallWatcher* finished) {
                         finished->deleteLater();
                         if (finished->isError()) {
                             openOrTell(folder, text);
                         }
                     });
}

void QtApplicationPlatform::showAboutAlert(const std::string& title, const std::string& text,
                                           const std::string& button) {
    QMessageBox box(QMessageBox::Information, q(title), q(title));
    ui::makeTransientFor(box, ui::dialogOwner());
    box.setInformativeText(q(text));
    box.addButton(q(button), QMessageBox::AcceptRole);
    box.exec();
}

void QtApplicationPlatform::showWindowNotice(QWidget* window, const std::string& title,
                                             const std::string& text, const std::string& button) {
    // Window-modal: input is blocked for `window` and its parents while the rest of the
    // application stays usable.
    auto* box = new QMessageBox(QMessageBox::Information, q(title), q(title), QMessageBox::NoButton,
                                window);
    box->setInformativeText(q(text));
    box->addButton(q(button), QMessageBox::AcceptRole);
    box->setWindowModality(Qt::WindowModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

}  // namespace farvox::shell
