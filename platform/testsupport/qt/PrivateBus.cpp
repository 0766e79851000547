/*
 * Runs a dbus-daemon as a child process and directs this process and further children to it. A
 * successful start() has to come first: it fills address_, which the serve methods and
 * environment() pass on, and bus_, which startService uses to watch for a name. The failures of
 * start() and the serve methods leave a text in error_, while startService only returns false.
 */
#include "platform/testsupport/qt/PrivateBus.h"

#include <sys/prctl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QRandomGenerator>
#include <csignal>
#include <filesystem>

#include "platform/testsupport/qt/QtTestSupport.h"

namespace farvox::testsupport {

namespace {

// Must be called before the process starts, because the modifier runs in the child ahead of exec.
// Linux ties this signal to the thread that created the child, so the child also gets it when that
// thread ends.
void dieWithTheTest(QProcess& process) {
    process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
}

// The bus's own identity: two connections reach the same daemon when they tell the same.
QString busId(const QDBusConnection& connection) {
    const auto reply = connection.call(QDBusMessage::createMethodCall(
        "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetId"));
    return reply.type() == QDBusMessage::ReplyMessage ? reply.arguments().value(0).toString()
                                                      : QString();
}

}  // namespace

PrivateBus::~PrivateBus() {
    // The name is set only once the daemon has printed its address, so an object that never got
    // that far has nothing to disconnect.
    if (!connectionName_.isEmpty()) {
        QDBusConnection::disconnectFromBus(connectionName_);
    }
    stop(daemon_);
}

bool PrivateBus::dbusmockAvailable() {
    return std::filesystem::exists("/usr/lib/python3/dist-packages/dbusmock");
}

bool PrivateBus::start() {
    if (QCoreApplication::instance() == nullptr) {
        testApplication();
    }
    // Used both as the abstract socket's name and as Qt's connection name; the random part keeps
    // several buses in one process apart.
    const QString name = QString("farvox-test-bus-%1-%2")
                             .arg(::getpid())
                             .arg(QRandomGenerator::global()->generate64(), 0, 16);
    daemon_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    dieWithTheTest(daemon_);
    // Without --nofork the daemon would detach and stop() would signal the wrong process. It
    // prints its address on standard output, which stays readable here because only the error
    // channel is forwarded.
    daemon_.start("dbus-daemon", {"--session", "--nofork", "--print-address=1",
                                  "--address=unix:abstract=" + name});
    if (!daemon_.waitForStarted(10000) || !waitUntil([&] { return daemon_.canReadLine(); })) {
        error_ = "dbus-daemon did not start";
        return false;
    }
    address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
    connectionName_ = name;
    bus_ = QDBusConnection::connectToBus(address_, connectionName_);
    if (!bus_.isConnected()) {
        error_ = "no connection to the private bus: " + bus_.lastError().message();
        return false;
    }
    return true;
}

bool PrivateBus::serveAs(const char* variable, const QDBusConnection& connection) {
    // Qt keeps the first connection it made, so a changed variable has no effect on an older one;
    // differing ids reveal that case.
    if (busId(connection) != busId(bus_)) {
        error_ = QString(
                     "this process's %1 was connected before the private bus started; run "
                     "the test in a process of its own, as ctest does")
                     .arg(variable);
        return false;
    }
    return true;
}

bool PrivateBus::serveAsSessionBus() {
    // Set before sessionBus() is evaluated, since Qt reads the variable when it first connects.
    qputenv("DBUS_SESSION_BUS_ADDRESS", address_.toUtf8());
    return serveAs("session bus", QDBusConnection::sessionBus());
}

bool PrivateBus::serveAsSystemBus() {
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", address_.toUtf8());
    return serveAs("system bus", QDBusConnection::systemBus());
}

bool PrivateBus::serveAsSessionAndSystemBus() {
    qputenv("DBUS_SESSION_BUS_ADDRESS", address_.toUtf8());
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", address_.toUtf8());
    return serveAs("session bus", QDBusConnection::sessionBus()) &&
           serveAs("system bus", QDBusConnection::systemBus());
}

QProcessEnvironment PrivateBus::environment() const {
    auto environment = QProcessEnvironment::systemEnvironment();
    environment.insert("DBUS_SESSION_BUS_ADDRESS", address_);
    environment.insert("DBUS_SYSTEM_BUS_ADDRESS", address_);
    return environment;
}

bool PrivateBus::startService(QProcess& process, const QString& program,
                              const QStringList& arguments, const QString& service) {
    process.setProcessEnvironment(environment());
    // Only the default mode is replaced, so a caller's own choice stays; the environment is
    // overwritten regardless.
    if (process.processChannelMode() == QProcess::SeparateChannels) {
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    }
    dieWithTheTest(process);
    process.start(program, arguments);
    // The Running test keeps a name owned by some other process from counting after this child has
    // exited. A child that exits early yields false once waitUntil reaches its limit.
    return process.waitForStarted() && waitUntil([&] {
               return process.state() == QProcess::Running &&
                      bus_.interface()->isServiceRegistered(service).value();
           });
}

bool PrivateBus::startMock(QProcess& mock, const QStringList& arguments, const QString& service) {
    return startService(mock, "/usr/bin/python3", QStringList{"-m", "dbusmock"} + arguments,
                        service);
}

// Does nothing for a process that never started or has already ended. Otherwise it sends SIGTERM,
// allows 10 seconds, then kills.
void PrivateBus::stop(QProcess& process) {
    if (process.state() != QProcess::NotRunning) {
        process.terminate();
        if (!process.waitForFinished(10000)) {
            process.kill();
            process.waitForFinished();
        }
    }
}

}  // namespace farvox::testsupport
