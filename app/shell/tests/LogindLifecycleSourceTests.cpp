#include <gtest/gtest.h>

#include <unistd.h>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusReply>
#include <QProcess>
#include <filesystem>

#include "app/shell/QtPlatform.h"
#include "platform/testsupport/qt/QtTestSupport.h"

using namespace farvox::shell;

// Drives the real logind listener against a logind stand-in on the private test bus.
TEST(LogindLifecycleSource, SleepWakeLockAndActivityBecomeLifecycleEvents) {
    farvox::testsupport::testApplication();
    if (qEnvironmentVariableIsEmpty("DBUS_SYSTEM_BUS_ADDRESS") ||
        !std::filesystem::exists("/usr/lib/python3/dist-packages/dbusmock")) {
        GTEST_SKIP() << "needs the private test bus and python3-dbusmock";
    }
    auto bus = QDBusConnection::systemBus();
    ASSERT_TRUE(bus.isConnected());
    if (bus.interface()->isServiceRegistered("org.freedesktop.login1").value()) {
        GTEST_SKIP() << "a logind already answers on this bus";
    }
    QProcess mock;
    mock.start("/usr/bin/python3", {"-m", "dbusmock", "--template", "logind", "--system"});
    ASSERT_TRUE(mock.waitForStarted());
    ASSERT_TRUE(farvox::testsupport::waitUntil(
        [&] { return bus.interface()->isServiceRegistered("org.freedesktop.login1").value(); }));

    QDBusInterface manager("org.freedesktop.login1", "/org/freedesktop/login1",
                           "org.freedesktop.DBus.Mock", bus);
    const QDBusMessage added =
        manager.call("AddSession", QString("auto"), QString("seat0"),
                     static_cast<quint32>(::getuid()), QString("farvox"), true);
    ASSERT_NE(added.type(), QDBusMessage::ErrorMessage) << added.errorMessage().toStdString();

    std::vector<SystemAudioLifecycleEvent> events;
    LogindLifecycleSource source;
    source.start([&](SystemAudioLifecycleEvent event) { events.push_back(event); });

    auto emit = [&](const QString& path, const QString& interface, const QString& name,
                    const QString& signature, const QVariantList& arguments) {
        QDBusInterface object("org.freedesktop.login1", path, "org.freedesktop.DBus.Mock", bus);
        const QDBusMessage reply = object.call("EmitSignal", interface, name, signature, arguments);
        ASSERT_NE(reply.type(), QDBusMessage::ErrorMessage) << reply.errorMessage().toStdString();
    };
    const QString session = "/org/freedesktop/login1/session/auto";
    emit("/org/freedesktop/login1", "org.freedesktop.login1.Manager", "PrepareForSleep", "b",
         {true});
    emit("/org/freedesktop/login1", "org.freedesktop.login1.Manager", "PrepareForSleep", "b",
         {false});
    emit(session, "org.freedesktop.login1.Session", "Lock", "", {});
    emit(session, "org.freedesktop.login1.Session", "Unlock", "", {});
    emit(
        session, "org.freedesktop.DBus.Properties", "PropertiesChanged", "sa{sv}as",
        {QString("org.freedesktop.login1.Session"), QVariantMap{{"Active", false}}, QStringList{}});
    const std::vector<SystemAudioLifecycleEvent> expected = {
        SystemAudioLifecycleEvent::systemWillSleep, SystemAudioLifecycleEvent::systemDidWake,
        SystemAudioLifecycleEvent::screenDidSleep, SystemAudioLifecycleEvent::screenDidWake,
        SystemAudioLifecycleEvent::sessionDidResignActive};
    EXPECT_TRUE(farvox::testsupport::waitUntil([&] { return events.size() >= expected.size(); }));
    EXPECT_EQ(events, expected);

    source.stop();
    emit("/org/freedesktop/login1", "org.freedesktop.login1.Manager", "PrepareForSleep", "b",
         {true});
    QCoreApplication::processEvents();
    EXPECT_EQ(events.size(), expected.size());

    mock.terminate();
    mock.waitForFinished();
}
