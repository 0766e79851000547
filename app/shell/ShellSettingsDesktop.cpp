/*
 * Carries out the settings pages' requests that need another program or the session bus. Finding
 * and starting programs goes through two functions given at construction; the shorter constructor
 * fills them in with Qt's own, so the choice of tool can be run without starting anything.
 * Switching on accessibility sends one message and returns; its answer comes back later through a
 * watcher owned by `pendingCalls_`.
 */
#include "app/shell/ShellSettingsDesktop.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QObject>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>

namespace farvox::shell {

// The order is the order of preference. With only `blueman-manager` installed, the first two
// lookups give an empty path and the third is started without arguments.
const std::vector<ShellSettingsDesktop::Tool>& ShellSettingsDesktop::bluetoothSettingsTools() {
    static const std::vector<Tool> tools{
        {"gnome-control-center", {"bluetooth"}},
        {"systemsettings", {"kcm_bluetooth"}},
        {"blueman-manager", {}},
    };
    return tools;
}

ShellSettingsDesktop::ShellSettingsDesktop(ApplicationPlatform& platform,
                                           std::function<void()> switchAnswered)
    : ShellSettingsDesktop(
          platform,
          [](const std::string& program) {
              // Qt gives an empty string for a program it cannot find, which is what
              // `openBluetoothSettings()` tests for.
              return QStandardPaths::findExecutable(QString::fromStdString(program)).toStdString();
          },
          [](const std::string& path, const std::vector<std::string>& arguments) {
              QStringList list;
              for (const auto& argument : arguments) {
                  list << QString::fromStdString(argument);
              }
              QProcess::startDetached(QString::fromStdString(path), list);
          },
          std::move(switchAnswered)) {}

ShellSettingsDesktop::ShellSettingsDesktop(ApplicationPlatform& platform, ProgramFinder findProgram,
                                           ProgramStarter start,
                                           std::function<void()> switchAnswered)
    : platform_(platform),
      findProgram_(std::move(findProgram)),
      start_(std::move(start)),
      switchAnswered_(std::move(switchAnswered)),
      pendingCalls_(std::make_unique<QObject>()) {}

// Defined here because the header only declares `QObject`, and deleting `pendingCalls_` needs the
// full type.
ShellSettingsDesktop::~ShellSettingsDesktop() = default;

// Starts one tool at most, and does nothing when none is installed.
void ShellSettingsDesktop::openBluetoothSettings() {
    for (const auto& tool : bluetoothSettingsTools()) {
        const auto path = findProgram_(tool.program);
        if (!path.empty()) {
            start_(path, tool.arguments);
            return;
        }
    }
}

void ShellSettingsDesktop::switchOnAccessibility() {
    auto message = QDBusMessage::createMethodCall("org.a11y.Bus", "/org/a11y/bus",
                                                  "org.freedesktop.DBus.Properties", "Set");
    // The property's value has to travel as a D-Bus variant, hence the inner wrapper; a plain
    // boolean would not match the signature of `Set`.
    message << QStringLiteral("org.a11y.Status") << QStringLiteral("IsEnabled")
            << QVariant::fromValue(QDBusVariant(true));
    // The answer is not waited for; once it is in, the permissions are read again and show what
    // came of it.
    auto* call = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(message),
                                             pendingCalls_.get());
    // With `pendingCalls_` as context the connection ends when it is destroyed, so the handler
    // cannot run on a desktop that is gone.
    QObject::connect(call, &QDBusPendingCallWatcher::finished, pendingCalls_.get(),
                     [this](QDBusPendingCallWatcher* answered) {
                         // The watcher is still sending its signal here, so it is deleted only
                         // once control is back in the event loop.
                         answered->deleteLater();
                         if (switchAnswered_) {
                             switchAnswered_();
                         }
                     });
}

}  // namespace farvox::shell
