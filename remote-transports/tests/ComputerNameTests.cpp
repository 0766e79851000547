/*
 * Checks that computerName() returns the trimmed PrettyHostname of hostname1 and falls back to
 * gethostname() when that is blank or nobody serves the name. SetUp starts a private bus and makes
 * it the system bus first, because startHostnamed then puts the mock on it. Calling computerName()
 * comes last, once the property exists.
 */
#include "remote-transports/ComputerName.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QProcess>

#include <cstdlib>

#include "platform/testsupport/qt/PrivateBus.h"
#include "platform/testsupport/qt/QtTestSupport.h"

namespace farvox::transports {
namespace {

std::string hostName() {
    char name[256] = {};
    // One byte less than the zeroed buffer is offered, so a cut-off name still ends in a null.
    gethostname(name, sizeof name - 1);
    return name;
}

class ComputerNameTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (std::getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr ||
            !testsupport::PrivateBus::dbusmockAvailable()) {
            GTEST_SKIP() << "needs the test session and python3-dbusmock";
        }
        ASSERT_TRUE(system.start()) << system.error().toStdString();
        if (!system.serveAsSystemBus()) {
            GTEST_SKIP() << system.error().toStdString();
        }
    }
    // Runs after a skipped SetUp too, so stop also gets a process that was never started.
    void TearDown() override { testsupport::PrivateBus::stop(mock); }

    // A hostnamed stand-in whose PrettyHostname is `pretty`.
    void startHostnamed(const QString& pretty) {
        ASSERT_TRUE(system.startMock(mock,
                                     {"--system", "org.freedesktop.hostname1",
                                      "/org/freedesktop/hostname1", "org.freedesktop.hostname1"},
                                     "org.freedesktop.hostname1"));
        QDBusInterface control("org.freedesktop.hostname1", "/org/freedesktop/hostname1",
                               "org.freedesktop.DBus.Mock", system.bus());
        // AddProperty takes a D-Bus variant, hence the QDBusVariant wrapper around the string.
        const auto reply =
            control.call("AddProperty", "org.freedesktop.hostname1", "PrettyHostname",
                         QVariant::fromValue(QDBusVariant(pretty)));
        ASSERT_NE(reply.type(), QDBusMessage::ErrorMessage) << reply.errorMessage().toStdString();
    }

    // Declared before mock, so it is destroyed after it.
    testsupport::PrivateBus system;
    QProcess mock;
};

TEST_F(ComputerNameTest, ThePrettyNameTrimmed) {
    startHostnamed("  Anna’s Desk \n");
    EXPECT_EQ(computerName(), "Anna’s Desk");
}

TEST_F(ComputerNameTest, TheHostNameWhenThePrettyNameIsEmpty) {
    // Not empty as sent: only trimming the two spaces makes it so.
    startHostnamed("  ");
    EXPECT_EQ(computerName(), hostName());
}

TEST_F(ComputerNameTest, TheHostNameWithoutHostnamed) {
    EXPECT_EQ(computerName(), hostName());
}

}  // namespace
}  // namespace farvox::transports
