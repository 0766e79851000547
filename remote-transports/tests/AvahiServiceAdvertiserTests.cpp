// The Avahi announcement against a stand-in of avahi-daemon (python3-dbusmock) on a private bus
// that serves as the system bus; the test drives the entry group's state.

#include "remote-transports/AvahiServiceAdvertiser.h"

#include <gtest/gtest.h>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusReply>
#include <QDBusVariant>
#include <QProcess>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <vector>

#include "platform/testsupport/qt/PrivateBus.h"
#include "platform/testsupport/qt/QtTestSupport.h"

namespace farvox::transports {
namespace {

class AvahiServiceAdvertiserTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // A skip here also leaves the test body out, but TearDown still runs, then with a process
        // that was never started.
        if (std::getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr ||
            !testsupport::PrivateBus::dbusmockAvailable()) {
            GTEST_SKIP() << "needs the test session and python3-dbusmock";
        }
        ASSERT_TRUE(system.start()) << system.error().toStdString();
        if (!system.serveAsSystemBus()) {
            GTEST_SKIP() << system.error().toStdString();
        }
        ASSERT_TRUE(
            system.startMock(mock,
                             {"--system", "--template",
                              FARVOX_SOURCE_DIR "/remote-transports/tests/avahi_daemon_mock.py"},
                             "org.freedesktop.Avahi"));
    }

    void TearDown() override { testsupport::PrivateBus::stop(mock); }

    // An error reply gives an empty list, so a group that does not exist yet reads like one
    // without services and can simply be polled.
    QStringList services(const QString& group) {
        QDBusInterface properties("org.freedesktop.Avahi", group, "org.freedesktop.DBus.Properties",
                                  bus);
        const QDBusReply<QDBusVariant> reply =
            properties.call("Get", "org.freedesktop.Avahi.EntryGroup", "Services");
        return reply.isValid() ? reply.value().variant().toStringList() : QStringList{};
    }

    // The assertion leaves only this helper; after a failure the calling test goes on.
    void setGroupState(const QString& group, int state) {
        QDBusInterface mockObject("org.freedesktop.Avahi", group, "org.freedesktop.DBus.Mock", bus);
        const QDBusMessage reply = mockObject.call("SetState", state);
        ASSERT_NE(reply.type(), QDBusMessage::ErrorMessage) << reply.errorMessage().toStdString();
    }

    // Returns a copy, so the caller can compare it without holding the lock.
    std::vector<PhoneServiceRegistration> seen() {
        std::lock_guard lock(mutex);
        return changes;
    }

    PhoneServiceAdvertiser::Handler recorder() {
        return [this](PhoneServiceRegistration change) {
            std::lock_guard lock(mutex);
            changes.push_back(change);
        };
    }

    testsupport::PrivateBus system;
    // Bound while the fixture is built, before SetUp starts the bus, so system has to be declared
    // above it.
    QDBusConnection& bus = system.bus();
    QProcess mock;
    std::mutex mutex;
    std::vector<PhoneServiceRegistration> changes;
};

TEST_F(AvahiServiceAdvertiserTest, AnnouncesTheServiceAndFollowsItsEntryGroup) {
    using R = PhoneServiceRegistration;
    auto advertiser = makeAvahiServiceAdvertiser();
    advertiser->start("Desk", 4321, recorder());
    const QString group = "/Client1/EntryGroup1";
    ASSERT_TRUE(testsupport::waitUntil([&] { return !services(group).isEmpty(); }));
    EXPECT_EQ(services(group), QStringList{"Desk|_farvox._tcp||4321"});
    // Filling the group is not yet a report; the handler hears of it only once the group is
    // established.
    EXPECT_TRUE(seen().empty());

    setGroupState(group, 2);  // established
    ASSERT_TRUE(testsupport::waitUntil([&] { return seen().size() == 1; }));
    EXPECT_EQ(seen(), std::vector<R>{R::added});

    setGroupState(group, 3);  // collision
    ASSERT_TRUE(testsupport::waitUntil([&] { return seen().size() == 2; }));
    EXPECT_EQ(seen().back(), R::removed);

    // The daemon goes away: the client library gives up on it, so a new listener's
    // announcement starts over (and waits for the daemon).
    mock.terminate();
    // The daemon's end is reported as a second removal, although the collision already gave one:
    // added, removed, removed.
    mock.waitForFinished();
    ASSERT_TRUE(testsupport::waitUntil([&] { return seen().size() == 3; }));
    EXPECT_EQ(seen().back(), R::removed);
    advertiser->cancel();
}

// No daemon when the announcement starts: it says so, watches for the daemon's bus name and
// announces as soon as the daemon is there.
TEST_F(AvahiServiceAdvertiserTest, WithoutADaemonItReportsUnavailableAndAnnouncesWhenOneAppears) {
    using R = PhoneServiceRegistration;
    // The wait makes sure the bus has dropped the daemon's name; otherwise the advertiser could
    // still find an owner and not report unavailable.
    testsupport::PrivateBus::stop(mock);
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return !bus.interface()->isServiceRegistered("org.freedesktop.Avahi").value(); }));
    auto advertiser = makeAvahiServiceAdvertiser();
    advertiser->start("Desk", 4321, recorder());
    ASSERT_TRUE(testsupport::waitUntil([&] { return !seen().empty(); }));
    EXPECT_EQ(seen(), std::vector<R>{R::unavailable});

    ASSERT_TRUE(
        system.startMock(mock,
                         {"--system", "--template",
                          FARVOX_SOURCE_DIR "/remote-transports/tests/avahi_daemon_mock.py"},
                         "org.freedesktop.Avahi"));
    const QString group = "/Client1/EntryGroup1";
    ASSERT_TRUE(testsupport::waitUntil([&] { return !services(group).isEmpty(); }));
    EXPECT_EQ(services(group), QStringList{"Desk|_farvox._tcp||4321"});
    setGroupState(group, 2);  // established
    ASSERT_TRUE(testsupport::waitUntil([&] { return seen().size() == 2; }));
    EXPECT_EQ(seen().back(), R::added);
    advertiser->cancel();
}

// Silence cannot be waited for, so a second announcement serves as the marker: once its report is
// in, the first recorder must still be empty.
TEST_F(AvahiServiceAdvertiserTest, NothingIsReportedAfterCancel) {
    auto advertiser = makeAvahiServiceAdvertiser();
    advertiser->start("Desk", 4321, recorder());
    const QString group = "/Client1/EntryGroup1";
    ASSERT_TRUE(testsupport::waitUntil([&] { return !services(group).isEmpty(); }));
    advertiser->cancel();
    setGroupState(group, 2);
    // A later announcement's report proves the earlier one had its chance to arrive.
    auto second = makeAvahiServiceAdvertiser();
    // A list and a mutex of its own keep the second report out of seen().
    std::vector<PhoneServiceRegistration> secondChanges;
    std::mutex secondMutex;
    second->start("Desk", 4322, [&](PhoneServiceRegistration change) {
        std::lock_guard lock(secondMutex);
        secondChanges.push_back(change);
    });
    const QString secondGroup = "/Client1/EntryGroup2";
    ASSERT_TRUE(testsupport::waitUntil([&] { return !services(secondGroup).isEmpty(); }));
    setGroupState(secondGroup, 2);
    ASSERT_TRUE(testsupport::waitUntil([&] {
        std::lock_guard lock(secondMutex);
        return !secondChanges.empty();
    }));
    EXPECT_TRUE(seen().empty());
    // The handler refers to locals that are destroyed before second is, so the announcement has to
    // be cancelled while they still exist.
    second->cancel();
}

}  // namespace
}  // namespace farvox::transports
