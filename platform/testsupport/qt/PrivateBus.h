#pragma once

#include <QDBusConnection>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

// A D-Bus daemon of one test's own. The tests of a run share one session (one bus that is both
// the session and the system bus), so a test whose stand-in owns a well-known name (a file
// manager, logind, BlueZ, the accessibility bus, a portal) runs it here instead: tests running
// side by side never meet each other's stand-ins, and programs of other tests never talk to them.
namespace farvox::testsupport {

class PrivateBus {
  public:
    PrivateBus() = default;
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;
    // Ends the daemon and so every connection to it.
    ~PrivateBus();

    // Whether python3-dbusmock, which startMock runs, is installed.
    static bool dbusmockAvailable();

    // Starts the daemon. It listens on an abstract socket, so it leaves no file behind, and it
    // dies with the test process, also when that crashes. False, with error(), when it did not.
    bool start();
    const QString& error() const { return error_; }

    // The address children connect to, and this process's own connection to the bus.
    const QString& address() const { return address_; }
    QDBusConnection& bus() { return bus_; }

    // Makes this bus the session or the system bus of this process, for the code under test
    // that reaches it through QDBusConnection::sessionBus() or systemBus(). Qt connects each of
    // them once per process: false, with error(), when it was already connected elsewhere.
    bool serveAsSessionBus();
    bool serveAsSystemBus();
    // Both at once, as in the test session, where the one bus is both.
    bool serveAsSessionAndSystemBus();

    // The environment of the test with both buses pointing here, for the stand-ins it starts.
    QProcessEnvironment environment() const;

    // Starts `program ARGUMENTS…` with environment() (dying with the test process) and waits
    // until `service` answers on this bus; false when it did not.
    bool startService(QProcess& process, const QString& program, const QStringList& arguments,
                      const QString& service);
    // Starts `python3 -m dbusmock ARGUMENTS…` (add "--system" for a system service; both buses
    // are this one) and waits until `service` answers.
    bool startMock(QProcess& mock, const QStringList& arguments, const QString& service);

    // Asks a child to end and reaps it.
    static void stop(QProcess& process);

  private:
    bool serveAs(const char* variable, const QDBusConnection& connection);

    QProcess daemon_;
    QString address_;
    QString error_;
    QDBusConnection bus_{QString()};
    QString connectionName_;
};

}  // namespace farvox::testsupport
