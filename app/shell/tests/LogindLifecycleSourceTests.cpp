#include <gtest/gtest.h>

#include <unistd.h>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusReply>
#include <QProcess>
#include <filesystem>

#include "app/shell/LogindLifecycleSource.h"
#include "platform/testsupport/qt/QtTestSupport.h"

using namespace farvox::shell;

namespace {

const QString kManagerPath = "/org/freedesktop/login1";

// A logind stand-in (python3-dbusmock) on the private test bus, with one session.
class LogindLifecycleSourceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        farvox::testsupport::testApplication();
        if (qEnvironmentVariableIsEmpty("DBUS_SYSTEM_BUS_ADDRESS") ||
            !std::filesystem::exists("/usr/lib/python3/dist-packages/dbusmock")) {
            GTEST_SKIP() << "needs the private test bus and python3-dbusmock";
        }
        ASSERT_TRUE(bus.isConnected());
        if (bus.interface()->isServiceRegistered("org.freedesktop.login1").value()) {
            GTEST_SKIP() << "a logind already answers on this bus";
        }
        mock.start("/usr/bin/python3", {"-m", "dbusmock", "--template", "logind", "--system"});
        ASSERT_TRUE(mock.waitForStarted());
        ASSERT_TRUE(farvox::testsupport::waitUntil([&] {
            return bus.interface()->isServiceRegistered("org.freedesktop.login1").value();
        }));
    }

    void TearDown() override {
        if (mock.state() != QProcess::NotRunning) {
            mock.terminate();
            mock.waitForFinished();
        }
    }

    void mockCall(const QString& path, const QString& method, const QVariantList& arguments) {
        QDBusInterface object("org.freedesktop.login1", path, "org.freedesktop.DBus.Mock", bus);
        const QDBusMessage reply = object.callWithArgumentList(QDBus::Block, method, arguments);
        ASSERT_NE(reply.type(), QDBusMessage::ErrorMessage) << reply.errorMessage().toStdString();
    }

    void addSession(const QString& id) {
        mockCall(kManagerPath, "AddSession",
                 {id, QString("seat0"), static_cast<quint32>(::getuid()), QString("farvox"), true});
    }

    // Makes logind name `id` as the session of every process.
    void answerSessionByPID(const QString& id) {
        mockCall(
            kManagerPath, "AddMethod",
            {QString("org.freedesktop.login1.Manager"), QString("GetSessionByPID"), QString("u"),
             QString("o"), QString("ret = '/org/freedesktop/login1/session/%1'").arg(id)});
    }

    void emit(const QString& path, const QString& interface, const QString& name,
              const QString& signature, const QVariantList& arguments) {
        mockCall(path, "EmitSignal", {interface, name, signature, arguments});
    }

    QDBusConnection bus = QDBusConnection::systemBus();
    QProcess mock;
};

}  // namespace

// Drives the real logind listener against the stand-in. The stand-ins of a service share the one
// test bus, so all of logind's cases run in this one test.
TEST_F(LogindLifecycleSourceTest, SleepWakeLockAndActivityBecomeLifecycleEvents) {
    // 1. The stand-in cannot yet say which session a process belongs to: the listener falls back
    // to the "auto" session.
    addSession("auto");
    std::vector<farvox::voice::SystemAudioLifecycleEvent> events;
    LogindLifecycleSource source;
    source.start([&](farvox::voice::SystemAudioLifecycleEvent event) { events.push_back(event); });
    // start() returned before logind answered: the question waits in the event loop.
    EXPECT_TRUE(source.sessionPath().isEmpty());
    ASSERT_TRUE(farvox::testsupport::waitUntil([&] { return !source.sessionPath().isEmpty(); }));
    const QString automatic = "/org/freedesktop/login1/session/auto";
    EXPECT_EQ(source.sessionPath(), automatic);

    emit(kManagerPath, "org.freedesktop.login1.Manager", "PrepareForSleep", "b", {true});
    emit(kManagerPath, "org.freedesktop.login1.Manager", "PrepareForSleep", "b", {false});
    emit(automatic, "org.freedesktop.login1.Session", "Lock", "", {});
    emit(automatic, "org.freedesktop.login1.Session", "Unlock", "", {});
    emit(
        automatic, "org.freedesktop.DBus.Properties", "PropertiesChanged", "sa{sv}as",
        {QString("org.freedesktop.login1.Session"), QVariantMap{{"Active", false}}, QStringList{}});
    const std::vector<farvox::voice::SystemAudioLifecycleEvent> expected = {
        farvox::voice::SystemAudioLifecycleEvent::systemWillSleep,
        farvox::voice::SystemAudioLifecycleEvent::systemDidWake,
        farvox::voice::SystemAudioLifecycleEvent::screenDidSleep,
        farvox::voice::SystemAudioLifecycleEvent::screenDidWake,
        farvox::voice::SystemAudioLifecycleEvent::sessionDidResignActive};
    EXPECT_TRUE(farvox::testsupport::waitUntil([&] { return events.size() >= expected.size(); }));
    EXPECT_EQ(events, expected);

    source.stop();
    emit(kManagerPath, "org.freedesktop.login1.Manager", "PrepareForSleep", "b", {true});
    QCoreApplication::processEvents();
    EXPECT_EQ(events.size(), expected.size());

    // 2. Logind names the session: that one is watched. An answer arriving after stop() is
    // dropped, so a restarted listener watches the session once.
    addSession("farvox");
    answerSessionByPID("farvox");
    const QString named = "/org/freedesktop/login1/session/farvox";
    std::vector<farvox::voice::SystemAudioLifecycleEvent> stopped;
    std::vector<farvox::voice::SystemAudioLifecycleEvent> restarted;
    source.start([&](farvox::voice::SystemAudioLifecycleEvent event) { stopped.push_back(event); });
    source.stop();
    source.start(
        [&](farvox::voice::SystemAudioLifecycleEvent event) { restarted.push_back(event); });
    ASSERT_TRUE(farvox::testsupport::waitUntil([&] { return !source.sessionPath().isEmpty(); }));
    EXPECT_EQ(source.sessionPath(), named);

    emit(automatic, "org.freedesktop.login1.Session", "Lock", "", {});
    emit(named, "org.freedesktop.login1.Session", "Lock", "", {});
    emit(named, "org.freedesktop.DBus.Properties", "PropertiesChanged", "sa{sv}as",
         {QString("org.freedesktop.login1.Session"), QVariantMap{{"Active", true}}, QStringList{}});
    // The last signal marks the end: once it has arrived, everything emitted before it has too.
    emit(kManagerPath, "org.freedesktop.login1.Manager", "PrepareForSleep", "b", {false});
    ASSERT_TRUE(farvox::testsupport::waitUntil([&] {
        return !restarted.empty() &&
               restarted.back() == farvox::voice::SystemAudioLifecycleEvent::systemDidWake;
    }));
    EXPECT_EQ(restarted, (std::vector<farvox::voice::SystemAudioLifecycleEvent>{
                             farvox::voice::SystemAudioLifecycleEvent::screenDidSleep,
                             farvox::voice::SystemAudioLifecycleEvent::sessionDidBecomeActive,
                             farvox::voice::SystemAudioLifecycleEvent::systemDidWake}));
    EXPECT_TRUE(stopped.empty());
    source.stop();
}
