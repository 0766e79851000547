#include <gtest/gtest.h>

#include <unistd.h>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusReply>
#include <QProcess>

#include "app/shell/LogindLifecycleSource.h"
#include "platform/testsupport/qt/PrivateBus.h"
#include "platform/testsupport/qt/QtTestSupport.h"

using namespace farvox::shell;

namespace {

const QString kManagerPath = "/org/freedesktop/login1";

// A logind stand-in (python3-dbusmock) with one session, on a bus of the test's own that is both
// its system and its session bus (as in the test session). On the shared bus, the programs of
// other tests would take its sleep and lock signals for their own.
class LogindLifecycleSourceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        farvox::testsupport::testApplication();
        if (!farvox::testsupport::PrivateBus::dbusmockAvailable()) {
            GTEST_SKIP() << "needs python3-dbusmock";
        }
        ASSERT_TRUE(private_.start()) << private_.error().toStdString();
        if (!private_.serveAsSessionAndSystemBus()) {
            GTEST_SKIP() << private_.error().toStdString();
        }
        ASSERT_TRUE(private_.startMock(mock, {"--template", "logind", "--system"},
                                       "org.freedesktop.login1"));
    }

    void TearDown() override { farvox::testsupport::PrivateBus::stop(mock); }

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

    farvox::testsupport::PrivateBus private_;
    QDBusConnection& bus = private_.bus();
    QProcess mock;
};

// Drives the real logind listener against the stand-in, all of logind's cases in one test.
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

}  // namespace
