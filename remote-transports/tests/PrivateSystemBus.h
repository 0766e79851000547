#pragma once

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <filesystem>

#include "platform/testsupport/qt/QtTestSupport.h"

namespace farvox::transports::testing {

// A D-Bus daemon of the test's own that serves as the system bus of this process (each test runs
// in its own process) and of the python3-dbusmock stand-ins it starts.
class PrivateSystemBus {
  public:
    static bool available() {
        return std::filesystem::exists("/usr/lib/python3/dist-packages/dbusmock");
    }

    // False when the daemon could not be started.
    bool start() {
        testsupport::testApplication();
        daemon_.start("dbus-daemon", {"--session", "--nofork", "--print-address"});
        if (!daemon_.waitForStarted(10000) ||
            !testsupport::waitUntil([&] { return daemon_.canReadLine(); })) {
            return false;
        }
        address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", address_.toUtf8());
        bus_ = QDBusConnection::connectToBus(address_, "farvox-private-system-bus");
        return bus_.isConnected();
    }

    // Starts `python3 -m dbusmock --system ARGUMENTS…` and waits until `service` answers.
    bool startMock(QProcess& mock, const QStringList& arguments, const QString& service) {
        auto environment = QProcessEnvironment::systemEnvironment();
        environment.insert("DBUS_SYSTEM_BUS_ADDRESS", address_);
        mock.setProcessEnvironment(environment);
        mock.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        mock.start("/usr/bin/python3", QStringList{"-m", "dbusmock", "--system"} + arguments);
        return mock.waitForStarted() && testsupport::waitUntil([&] {
                   return bus_.interface()->isServiceRegistered(service).value();
               });
    }

    static void stop(QProcess& process) {
        if (process.state() != QProcess::NotRunning) {
            process.terminate();
            process.waitForFinished();
        }
    }

    ~PrivateSystemBus() { stop(daemon_); }

    QDBusConnection& bus() { return bus_; }

  private:
    QProcess daemon_;
    QString address_;
    QDBusConnection bus_{QString()};
};

}  // namespace farvox::transports::testing
