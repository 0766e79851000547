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
}  // namespace

void QtApplicationPlatform::terminate() {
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
    // Never waits for the file manager: its answer (or its absence) arrives in the event loop.
    const auto folder = QUrl::fromLocalFile(q(file.parent_path().string()));
    auto* answer =
        new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(message, 2000));
    QObject::connect(answer, &QDBusPendingCallWatcher::finished, answer,
                     [folder](QDBusPendingCallWatcher* finished) {
                         finished->deleteLater();
                         if (finished->isError()) {
                             QDesktopServices::openUrl(folder);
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
    auto* box = new QMessageBox(QMessageBox::Information, q(title), q(title), QMessageBox::NoButton,
                                window);
    box->setInformativeText(q(text));
    box->addButton(q(button), QMessageBox::AcceptRole);
    box->setWindowModality(Qt::WindowModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

}  // namespace farvox::shell
