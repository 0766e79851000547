// The notification backend against python3-dbusmock's notification server on a bus of the test's
// own.
#include "platform/linux/DbusUserNotifications.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>

#include "platform/core/MemoryLogger.h"
#include "platform/linux/tests/X11TestDesktop.h"
#include "platform/testsupport/qt/PrivateBus.h"

namespace farvox::linux_desktop {
namespace {

using testing::stopChild;
using testing::waitUntil;

// Posts notifications over D-Bus and checks what reaches a notification server, or what is logged
// when none can be reached. The fixture starts a bus before each test; a test that wants a server
// calls startServer() before it posts. The mock server records its calls in a file in a temporary
// folder, and notifyCalls() reads that file anew each time, so a test can poll it while it keeps
// Qt's event loop turning.
class DbusUserNotificationsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!std::filesystem::exists("/usr/lib/python3/dist-packages/dbusmock")) {
            GTEST_SKIP() << "needs python3-dbusmock";
        }
        testing::ensureQtApplication();
        ASSERT_TRUE(bus_.start()) << bus_.error().toStdString();
        address_ = bus_.address();
    }
    // Also runs after a skip and in tests that start no server, so stopChild() then gets a process
    // that was never started.
    void TearDown() override { stopChild(server_); }

    void startServer() {
        server_.setProcessChannelMode(QProcess::ForwardedChannels);
        EXPECT_TRUE(bus_.startMock(server_, {"--template", "notification_daemon", "-l", callLog()},
                                   "org.freedesktop.Notifications"));
    }

    QString callLog() const { return folder_.filePath("calls.log"); }

    // The server's Notify calls as dbusmock logs them, without the time stamp.
    std::vector<std::string> notifyCalls() const {
        QFile file(callLog());
        std::vector<std::string> calls;
        // No log file yet counts as no calls, which lets a test poll from the moment it has
        // posted.
        if (!file.open(QIODevice::ReadOnly)) {
            return calls;
        }
        for (const auto& line : QString::fromUtf8(file.readAll()).split('\n')) {
            // Drops the first space-separated field: a line "12.5 Notify "Farvox" 0" becomes
            // "Notify "Farvox" 0".
            const auto call = line.section(' ', 1);
            if (call.startsWith("Notify ")) {
                calls.push_back(call.toStdString());
            }
        }
        return calls;
    }

    testsupport::PrivateBus bus_;
    QProcess server_;
    QString address_;
    QTemporaryDir folder_;
    core::MemoryLogger logger_;
};

TEST_F(DbusUserNotificationsTest, APostReachesTheServerWithTitleAndBody) {
    startServer();
    auto notifications = makeDbusUserNotifications(logger_, "Farvox", address_.toStdString());
    notifications->post("Farvox needs a permission", "Switch on the accessibility bus.");
    ASSERT_TRUE(waitUntil([&] {
        QCoreApplication::processEvents();
        return !notifyCalls().empty();
    }));
    // Title and body sit between an empty icon and an empty action list. Comparing the whole list
    // also proves that one post makes one call.
    EXPECT_EQ(notifyCalls(),
              std::vector<std::string>{R"(Notify "Farvox" 0 "" "Farvox needs a permission" )"
                                       R"("Switch on the accessibility bus." [] {} -1)"});
    EXPECT_TRUE(logger_.messages().empty());
}

TEST_F(DbusUserNotificationsTest, WithoutAServerThePostIsOnlyLogged) {
    auto notifications = makeDbusUserNotifications(logger_, "Farvox", address_.toStdString());
    notifications->post("title", "body");
    EXPECT_TRUE(waitUntil([&] {
        QCoreApplication::processEvents();
        return !logger_.messages().empty();
    }));
    // The bus is up but nobody owns the notification name, so the error is the bus's own reply and
    // has to be waited for.
    EXPECT_EQ(logger_.messages(),
              std::vector<std::string>{"NOTIFICATION failed "
                                       "error=org.freedesktop.DBus.Error.ServiceUnknown"});
}

TEST_F(DbusUserNotificationsTest, WithoutABusThePostIsOnlyLogged) {
    auto notifications = makeDbusUserNotifications(logger_, "Farvox", "unix:path=/nonexistent/bus");
    notifications->post("title", "body");
    // No waiting here: without a connection the failure must be logged by the time post() returns.
    EXPECT_EQ(logger_.messages(),
              std::vector<std::string>{"NOTIFICATION failed error=no_session_bus"});
}

}  // namespace
}  // namespace farvox::linux_desktop
