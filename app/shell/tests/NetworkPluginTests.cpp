// The program's fetcher, listeners and sockets over the network plugin: the real plugin is
// opened at the first call and serves it; without the plugin every call fails the way its
// interface reports failures.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QHostAddress>
#include <QTcpServer>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/shell/NetworkPlugin.h"
#include "platform/core/ManualScheduler.h"
#include "platform/qt/testing/LoopbackHttpServer.h"
#include "platform/testsupport/ScratchFolder.h"
#include "platform/testsupport/qt/QtTestSupport.h"

using namespace farvox;
using namespace farvox::shell;
using ::testing::HasSubstr;

namespace {

// Linux lists the file behind each mapped library in /proc/self/maps, so this shows whether the
// plugin is loaded without asking the code under test. The match is by file name, whatever the
// folder. If the list cannot be read the text is empty and the answer is false.
bool pluginIsMapped() {
    std::stringstream maps;
    maps << std::ifstream("/proc/self/maps").rdbuf();
    return maps.str().find(kNetworkPluginFile) != std::string::npos;
}

// The completion captures this object's address, so an Answer must stay where it is until the call
// has finished or been cancelled. The done flag is separate because a failed call leaves the
// response empty too.
struct Answer {
    bool done = false;
    std::optional<qtplatform::HttpResponse> response;
    std::exception_ptr error;
    qtplatform::HttpCompletion completion() {
        return [this](std::optional<qtplatform::HttpResponse> r, std::exception_ptr e) {
            done = true;
            response = std::move(r);
            error = e;
        };
    }
};

// An exception_ptr can be read only by throwing it again, and it must not be null. Another type of
// exception gives a fixed text without the plugin's path, so the caller's search for that path
// fails.
std::string transferErrorText(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const qtplatform::NetworkTransferError& failure) {
        return failure.what();
    } catch (...) {
        return "not a NetworkTransferError";
    }
}

}  // namespace

TEST(NetworkPlugin, EachMakerOpensThePluginAtItsFirstCallAndHandsItEveryCall) {
    testsupport::testApplication();
    core::ManualScheduler queue;
    const std::filesystem::path plugin = FARVOX_NETWORK_PLUGIN;
    auto http = makeHttpFetcher(plugin, queue);
    auto listeners = makePhoneListenerFactory(plugin, queue);
    auto sockets = makeWebSocketConnector(plugin, queue);
    // Making the three objects must not load anything. This holds only in a process that has not
    // mapped the plugin before.
    EXPECT_FALSE(pluginIsMapped());

    qtplatform::testing::LoopbackHttpServer server;
    server.set("/feed", {200, "served", false});
    // The same path is fetched twice: the first call has to open the plugin, the second goes
    // through the one already open.
    for (const auto& path : {"/feed", "/feed"}) {
        Answer answer;
        auto handle = http->get({.url = server.baseURL() + path}, answer.completion());
        EXPECT_TRUE(pluginIsMapped());
        // Each poll also runs the queue, because a completion waiting there is not delivered until
        // someone runs it.
        ASSERT_TRUE(testsupport::waitUntil([&] {
            queue.runUntilIdle();
            return answer.done;
        }));
        ASSERT_TRUE(answer.response.has_value());
        EXPECT_EQ(answer.response->statusCode, 200);
        EXPECT_EQ(answer.response->body, "served");
    }

    const auto created = listeners->makeListener("Desk");
    ASSERT_NE(created.listener, nullptr) << created.error;
    EXPECT_TRUE(created.listener->port().has_value());
    created.listener->cancel();

    // Listening on port 0 lets the system pick a free port. Closing the server again leaves a port
    // where nobody listens, so the connection attempt is refused quickly and locally.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
    const auto port = closed.serverPort();
    closed.close();
    std::optional<transports::WebSocketId> failed;
    const auto socket = sockets->open(
        "ws://127.0.0.1:" + std::to_string(port) + "/ws",
        {.onFailed = [&](transports::WebSocketId id, const std::string&) { failed = id; }});
    ASSERT_TRUE(testsupport::waitUntil([&] {
        queue.runUntilIdle();
        return failed.has_value();
    }));
    EXPECT_EQ(*failed, socket->id());
}

TEST(NetworkPlugin, WithoutThePluginEveryCallFailsAsItsInterfaceReportsAndTheNextTriesAgain) {
    testsupport::ScratchFolder folder;
    // The scratch folder is empty, so this path names no file until the plugin is copied there at
    // the end.
    const auto plugin = folder.path() / kNetworkPluginFile;
    core::ManualScheduler queue;
    auto http = makeHttpFetcher(plugin, queue);
    auto listeners = makePhoneListenerFactory(plugin, queue);
    auto sockets = makeWebSocketConnector(plugin, queue);

    // The second round repeats the calls on the same objects, to show that a first failure leaves
    // them working and reporting as before.
    for (int attempt = 0; attempt < 2; ++attempt) {
        SCOPED_TRACE(attempt);
        Answer got;
        Answer posted;
        Answer calledOff;
        auto getting = http->get({.url = "https://example.invalid/"}, got.completion());
        auto posting = http->post({.url = "https://example.invalid/"}, "body", posted.completion());
        // Cancelled before the queue runs, this call must never complete, not even with the
        // missing plugin's error.
        http->get({.url = "https://example.invalid/"}, calledOff.completion())->cancel();
        // The failure may not be reported from inside the call itself; it has to wait for the
        // queue, as a real answer would.
        EXPECT_FALSE(got.done);
        EXPECT_FALSE(posted.done);

        // A listener is reported at once through the returned value, so its error can be checked
        // before the queue runs.
        const auto created = listeners->makeListener("Desk");
        EXPECT_EQ(created.listener, nullptr);
        EXPECT_THAT(created.error, HasSubstr(plugin.string()));

        std::vector<std::pair<transports::WebSocketId, std::string>> failures;
        // Both sockets share these handlers, so the id is what tells which of them failed.
        const transports::WebSocketConnector::Handlers handlers{
            .onFailed = [&](transports::WebSocketId id, const std::string& error) {
                failures.emplace_back(id, error);
            }};
        const auto socket = sockets->open("wss://relay.invalid/ws", handlers);
        const auto closedSocket = sockets->open("wss://relay.invalid/ws", handlers);
        // Closing before the queue runs silences the failure, which is why just one is expected
        // below although two sockets were opened. The ids must differ even without a plugin.
        closedSocket->close(transports::kWebSocketGoingAway);
        EXPECT_NE(socket->id(), closedSocket->id());
        EXPECT_TRUE(failures.empty());

        queue.runUntilIdle();
        for (const Answer* answer : {&got, &posted}) {
            ASSERT_TRUE(answer->done);
            EXPECT_FALSE(answer->response.has_value());
            EXPECT_THAT(transferErrorText(answer->error), HasSubstr(plugin.string()));
        }
        EXPECT_FALSE(calledOff.done);
        ASSERT_EQ(failures.size(), 1u);
        EXPECT_EQ(failures[0].first, socket->id());
        EXPECT_THAT(failures[0].second, HasSubstr(plugin.string()));
        // Cancelled and closed calls may not leave anything behind in the queue.
        EXPECT_EQ(queue.pendingCount(), 0u);
    }
    EXPECT_FALSE(pluginIsMapped());

    // The failures above needed no Qt application, but the real plugin does, so it is made just
    // before the plugin can load.
    testsupport::testApplication();
    // With the file now in place, the same factory that failed twice must succeed, which proves
    // that it looks for the plugin again at the next call.
    std::filesystem::copy_file(FARVOX_NETWORK_PLUGIN, plugin);
    const auto created = listeners->makeListener("Desk");
    ASSERT_NE(created.listener, nullptr) << created.error;
    created.listener->cancel();
}
