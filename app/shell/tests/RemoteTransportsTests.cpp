#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "app/shell/ObjectGraph.h"
#include "platform/core/MemoryLogger.h"
#include "platform/qt/MainQueueScheduler.h"
#include "platform/testsupport/qt/QtTestSupport.h"
#include "remote-transports/PhoneRemoteInvitation.h"
#include "remote-transports/WebRemoteRelayClient.h"

using namespace farvox;
using namespace farvox::shell;

namespace fs = std::filesystem;

namespace {

// Sets environment variables for the life of the object (none: unset).
struct ScopedEnvironment {
    std::map<std::string, std::optional<std::string>> previous;
    explicit ScopedEnvironment(const std::map<std::string, std::optional<std::string>>& values) {
        for (const auto& [name, value] : values) {
            const char* old = std::getenv(name.c_str());
            previous[name] = old ? std::optional<std::string>(old) : std::nullopt;
            set(name, value);
        }
    }
    ~ScopedEnvironment() {
        for (const auto& [name, value] : previous) {
            set(name, value);
        }
    }
    static void set(const std::string& name, const std::optional<std::string>& value) {
        if (value) {
            ::setenv(name.c_str(), value->c_str(), 1);
        } else {
            ::unsetenv(name.c_str());
        }
    }
};

// The running application's graph with its files in a private home.
struct ApplicationGraph {
    QTemporaryDir home;
    ScopedEnvironment folders{{
        {"XDG_CONFIG_HOME", (fs::path(home.path().toStdString()) / "config").string()},
        {"XDG_DATA_HOME", (fs::path(home.path().toStdString()) / "data").string()},
        {"XDG_STATE_HOME", (fs::path(home.path().toStdString()) / "state").string()},
    }};
    std::unique_ptr<ObjectGraph> graph;

    ApplicationGraph() {
        testsupport::testApplication();
        graph = ObjectGraph::makeApplication();
    }
    ~ApplicationGraph() {
        graph->model->stop();
        graph.reset();
    }
};

// Whether a connection to the port on 127.0.0.1 is refused.
bool refusesConnections(std::uint16_t port) {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    testsupport::waitUntil([&] {
        return socket.state() == QAbstractSocket::ConnectedState ||
               socket.state() == QAbstractSocket::UnconnectedState;
    });
    return socket.state() == QAbstractSocket::UnconnectedState &&
           socket.error() == QAbstractSocket::ConnectionRefusedError;
}

// A port on 127.0.0.1 where nothing listens.
std::uint16_t closedPort() {
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    const auto port = server.serverPort();
    server.close();
    return port;
}

// Without BlueZ, or without a system bus at all, the watch remote starts, finds the adapter off
// and waits for one; it stops and goes with its queue like any other time.
void expectWatchRemoteWaitsForAnAdapter() {
    testsupport::testApplication();
    core::MemoryLogger log;
    qtplatform::MainQueueScheduler mainQueue(core::SystemClock::shared());
    auto remotes = std::make_unique<RemoteTransports>(
        RemoteTransports::Environment{mainQueue, log, "Desk", "1.0"});
    remotes->watch->setCallbacks({});
    remotes->watch->start();
    const auto logged = [&log](const std::string& line) {
        const auto lines = log.messages();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    };
    EXPECT_TRUE(testsupport::waitUntil([&] { return logged("WATCH BLE state=4"); }));
    remotes->watch->stop();
    remotes.reset();
    EXPECT_TRUE(logged("WATCH BLE stopped"));
    const auto lines = log.messages();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 2),
              (std::vector<std::string>{"WATCH BLE starting", "WATCH BLE state=4"}));
}

}  // namespace

// Switching the nearby remotes on opens the phone listener (reachable on 127.0.0.1, offered in
// the invitation); switching them off closes it.
TEST(RemoteTransports, TheApplicationModelOpensAndClosesThePhoneListener) {
    if (transports::localNetworkAddresses(transports::readInterfaceAddresses()).empty()) {
        GTEST_SKIP() << "no private network address to offer in an invitation";
    }
    ApplicationGraph application;
    ASSERT_NE(application.graph->remoteTransports, nullptr);
    auto& model = *application.graph->model;
    model.start();

    model.enablePhoneRemote();
    EXPECT_TRUE(model.isPhoneRemoteConnectionEnabled().value());
    ASSERT_TRUE(
        testsupport::waitUntil([&] { return model.phoneRemoteInvitation().value().has_value(); }));
    const std::uint16_t port = model.phoneRemoteInvitation().value()->port;
    QTcpSocket phone;
    phone.connectToHost(QHostAddress::LocalHost, port);
    ASSERT_TRUE(
        testsupport::waitUntil([&] { return phone.state() == QAbstractSocket::ConnectedState; }));

    model.disablePhoneRemote();
    EXPECT_FALSE(model.isPhoneRemoteConnectionEnabled().value());
    ASSERT_TRUE(
        testsupport::waitUntil([&] { return !model.phoneRemoteInvitation().value().has_value(); }));
    EXPECT_TRUE(testsupport::waitUntil([&] { return refusesConnections(port); }));
}

// The web remote runs the real relay client, which reports that the relay cannot be reached; the
// watch remote starts beside the phone's without BlueZ (the test session's system bus has none).
// Taking the graph down afterwards hangs and crashes nothing.
TEST(RemoteTransports, TheApplicationModelRunsTheWebRemotesRelayClient) {
    ScopedEnvironment relay(
        {{"REMOTE_WEB_RELAY_URL", "ws://127.0.0.1:" + std::to_string(closedPort()) + "/ws"}});
    ApplicationGraph application;
    auto& model = *application.graph->model;
    model.start();
    model.enablePhoneRemote();

    model.enableWebRemote();
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return model.webRemoteState().is<transports::WebRemoteSessionState::Failed>(); }));
    EXPECT_EQ(model.webRemoteState().as<transports::WebRemoteSessionState::Failed>()->message,
              transports::web_failure::cannotConnect);
    model.disablePhoneRemote();
}

TEST(RemoteTransports, WithoutBluezTheWatchRemoteWaitsForAnAdapter) {
    expectWatchRemoteWaitsForAnAdapter();
}

TEST(RemoteTransports, WithoutASystemBusTheWatchRemoteWaitsForAnAdapter) {
    // Before anything in this process opens the system bus.
    ScopedEnvironment noBus(
        {{"DBUS_SYSTEM_BUS_ADDRESS", std::string("unix:path=/nonexistent/farvox-bus")}});
    ASSERT_FALSE(QDBusConnection::systemBus().isConnected());
    expectWatchRemoteWaitsForAnAdapter();
}

// Settings screenshots run a model with no remotes: nothing listens, nothing reaches the bus.
TEST(RemoteTransports, TheScreenshotGraphHasNone) {
    testsupport::testApplication();
    const auto graph = ObjectGraph::makeScreenshotRenderer({});
    EXPECT_EQ(graph->remoteTransports, nullptr);
    graph->model->enablePhoneRemote();
    EXPECT_FALSE(graph->model->isPhoneRemoteConnectionEnabled().value());
}
