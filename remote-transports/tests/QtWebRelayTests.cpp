// The relay client on Qt's WebSocket against a relay double on loopback
// (QWebSocketServer at ws://127.0.0.1:PORT/ws).

#include <gtest/gtest.h>

#include <QWebSocket>
#include <QWebSocketServer>
#include <mutex>

#include "platform/core/Json.h"
#include "platform/qt/MainQueueScheduler.h"
#include "platform/qt/QtSerialQueue.h"
#include "platform/testsupport/qt/QtTestSupport.h"
#include "remote-transports/QtWebSocketLink.h"
#include "remote-transports/WebRemoteRelayClient.h"
#include "remote-transports/tests/WebRelayTestSupport.h"

namespace farvox::transports {
namespace {

using State = WebRemoteSessionState;

// The relay's side: accepts sockets on /ws, notes what each sends and how it closed.
class RelayDouble {
  public:
    // The server lives on the test's thread, so its signals arrive only while that thread handles
    // events, as it does in `waitUntil`. Port 0 lets the system choose, and `url` reports the
    // choice.
    RelayDouble() : server_("relay", QWebSocketServer::NonSecureMode) {
        server_.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server_, &QWebSocketServer::newConnection, [this] {
            while (QWebSocket* socket = server_.nextPendingConnection()) {
                // Each peer is allocated on its own, so the pointers held by the handlers and the
                // references held by the test stay valid when the vector grows.
                auto& peer = peers_.emplace_back(std::make_unique<Peer>());
                peer->socket = socket;
                peer->path = socket->requestUrl().path().toStdString();
                Peer* p = peer.get();
                QObject::connect(
                    socket, &QWebSocket::textMessageReceived,
                    [p](const QString& text) { p->texts.push_back(text.toStdString()); });
                QObject::connect(socket, &QWebSocket::disconnected,
                                 [p] { p->closeCode = static_cast<int>(p->socket->closeCode()); });
            }
        });
    }

    struct Peer {
        QWebSocket* socket = nullptr;
        std::string path;
        std::vector<std::string> texts;
        // Empty while the socket is open, so having a value doubles as the sign that the
        // connection has ended.
        std::optional<int> closeCode;

        void sendText(const std::string& json) {
            socket->sendTextMessage(QString::fromStdString(testing::relayText(json)));
        }
        void sendBinary(const std::string& bytes) {
            socket->sendBinaryMessage(
                QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
        }
        // Parses every text received so far and throws if one is not JSON, so a malformed message
        // from the client fails the test.
        bool received(std::string_view type) const {
            return std::any_of(texts.begin(), texts.end(), [&](const std::string& text) {
                return core::parseJsonOrThrow(text)["type"] == type;
            });
        }
    };

    std::string url() const {
        return "ws://127.0.0.1:" + std::to_string(server_.serverPort()) + "/ws";
    }
    std::size_t peerCount() const { return peers_.size(); }
    Peer& peer(std::size_t index) { return *peers_.at(index); }

  private:
    QWebSocketServer server_;
    std::vector<std::unique_ptr<Peer>> peers_;
};

TEST(QtWebRelay, ARelayDoubleOnLoopbackDrivesTheRealClient) {
    testsupport::testApplication();
    RelayDouble relay;
    qtplatform::MainQueueScheduler mainQueue;
    qtplatform::QtSerialQueue queue("Farvox.webRemote");
    QtWebSocketConnector sockets(queue);
    auto client = std::make_unique<WebRemoteRelayClient>(WebRemoteRelayClient::Environment{
        .queue = queue, .mainQueue = mainQueue, .sockets = sockets});
    testing::WebRelayOwner web;
    web.owner.autoApprove = true;
    web.autoWebVoiceStart = true;
    web.attach(*client);
    // The owner's record is written on the client's queue: read it there.
    const auto events = [&] {
        // `sync` makes the copy while nothing else runs on the queue. The caller can then look
        // through it without racing the client.
        std::vector<std::string> copy;
        queue.sync([&] { copy = web.owner.events; });
        return copy;
    };
    const auto count = [&](const std::string& event) {
        const auto all = events();
        return std::count(all.begin(), all.end(), event);
    };

    client->start({.relayURL = relay.url(), .macName = "Desk", .buttonTitles = {}});
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return relay.peerCount() == 1 && !relay.peer(0).texts.empty(); }));
    auto& peer = relay.peer(0);
    EXPECT_EQ(peer.path, "/ws");
    // Compared as exact text, so the keys must stay in alphabetical order and a new field in the
    // message has to be added here too.
    EXPECT_EQ(peer.texts[0], R"({"buttonTitles":{},"capabilities":["buttonEventsV1"],)"
                             R"("macName":"Desk","protocolVersion":1,"type":"sessionCreate"})");

    peer.sendText(
        R"({"type":"sessionCreated","protocolVersion":1,"joinURL":"https://relay.example/j/1","pairingCode":"3141"})");
    // Served only after the approval.
    peer.sendText(R"({"type":"command","protocolVersion":1,"command":"ok"})");
    peer.sendText(R"({"type":"sessionPendingApproval","protocolVersion":1,"deviceName":"Phone"})");
    ASSERT_TRUE(testsupport::waitUntil([&] { return peer.received("sessionApprove"); }));
    peer.sendText(R"({"type":"sessionReady","protocolVersion":1,"deviceName":"Phone"})");
    peer.sendText(R"({"type":"heartbeat","protocolVersion":1})");
    peer.sendText(R"({"type":"command","protocolVersion":1,"command":"up"})");
    peer.sendText(R"({"type":"voiceStart","protocolVersion":1})");
    // Waiting for "voiceReady" makes sure the first voice session is running before the second
    // "voiceStart" is sent below, since that one is meant to be refused.
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return peer.received("voiceReady") && peer.received("heartbeat"); }));
    // The four refusals.
    queue.sync([&] { web.owner.refusedButtons = {RemoteButton::home}; });
    peer.sendText(R"({"type":"command","protocolVersion":1,"command":"volumeUp"})");
    peer.sendText(
        R"({"type":"buttonEvent","protocolVersion":1,"command":"ok","buttonPhase":"hold"})");
    peer.sendText(R"({"type":"command","protocolVersion":1,"command":"home"})");
    peer.sendText(R"({"type":"voiceStart","protocolVersion":1})");
    const auto errorCodes = [&] {
        std::vector<std::string> codes;
        for (const auto& text : peer.texts) {
            const auto json = core::parseJsonOrThrow(text);
            if (json["type"] == "error") {
                // Runs for each error on every poll. The session does go on after all four: the
                // audio sent next is still accepted.
                EXPECT_EQ(json["recoverable"], true);
                codes.push_back(json["code"].get<std::string>());
            }
        }
        return codes;
    };
    ASSERT_TRUE(testsupport::waitUntil([&] { return errorCodes().size() == 4; }));
    // In sending order: "volumeUp" is not a known command, "hold" is not a known phase, "home" is
    // refused by the owner, and the second "voiceStart" arrives while voice is already on.
    EXPECT_EQ(errorCodes(), (std::vector<std::string>{"invalid_command", "invalid_button_event",
                                                      "command_unavailable", "voice_unavailable"}));
    for (std::uint32_t s = 0; s < 12; ++s) {
        peer.sendBinary(testing::audioFrameBytes(s, static_cast<std::int16_t>(s + 1)));
    }
    peer.sendText(R"({"type":"voiceStop","protocolVersion":1})");
    // Messages arrive in the order sent, so once the stop is recorded all 12 audio frames before
    // it have been handled and can be counted exactly.
    ASSERT_TRUE(testsupport::waitUntil([&] { return count("voiceStop") == 1; }));
    EXPECT_EQ(count("audio 320"), 12);
    // Joins two messages: the code 3141 came with "sessionCreated", the name with
    // "sessionPendingApproval".
    EXPECT_EQ(events().front(), "approvalRequested Phone 3141 -");
    EXPECT_EQ(count("command up"), 1);
    // The "ok" sent before the approval was dropped, not kept for later, and the "ok" with the bad
    // phase did not turn into a command either.
    EXPECT_EQ(count("command ok"), 0);

    // Stop: sessionClose, a normal close, disabled.
    client->stop();
    // Waiting for the close is enough to check "sessionClose" as well: a WebSocket delivers no
    // message after its close.
    ASSERT_TRUE(testsupport::waitUntil([&] { return peer.closeCode.has_value(); }));
    EXPECT_TRUE(peer.received("sessionClose"));
    EXPECT_EQ(peer.closeCode, 1000);
    // The relay seeing the close and the client reporting its state are separate events, so the
    // state needs its own wait.
    ASSERT_TRUE(
        testsupport::waitUntil([&] { return web.states.back() == State(State::Disabled{}); }));
    // The whole history is compared, which also shows that the four errors caused no change of
    // state.
    EXPECT_EQ(web.stateNames(),
              (std::vector<std::string>{"connecting", "waitingForPhone", "awaitingApproval",
                                        "connected", "disabled"}));

    // Refusal: sessionDeny, going away, the refusal's text.
    queue.sync([&] { web.owner.autoApprove = false; });
    // The same client is started again after its stop. It opens a new socket, which the double
    // keeps as peer 1 beside the closed peer 0.
    client->start({.relayURL = relay.url()});
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return relay.peerCount() == 2 && !relay.peer(1).texts.empty(); }));
    auto& second = relay.peer(1);
    second.sendText(
        R"({"type":"sessionCreated","protocolVersion":1,"joinURL":"https://relay.example/j/2","pairingCode":"2718"})");
    second.sendText(
        R"({"type":"sessionPendingApproval","protocolVersion":1,"deviceName":"Other"})");
    ASSERT_TRUE(testsupport::waitUntil([&] { return second.closeCode.has_value(); }));
    EXPECT_TRUE(second.received("sessionDeny"));
    EXPECT_EQ(second.closeCode, 1001);
    ASSERT_TRUE(testsupport::waitUntil([&] { return web.states.back().is<State::Failed>(); }));
    EXPECT_EQ(web.states.back(), State(State::Failed{"已拒绝本次网页连接"}));

    // A relay that is not there: the socket fails.
    const std::string nowhere = [&] {
        // The probe takes a free port only to learn its number and releases it when the lambda
        // returns, so the client then finds nothing listening there.
        QWebSocketServer probe("probe", QWebSocketServer::NonSecureMode);
        probe.listen(QHostAddress::LocalHost, 0);
        return "ws://127.0.0.1:" + std::to_string(probe.serverPort()) + "/ws";
    }();
    client->start({.relayURL = nowhere});
    ASSERT_TRUE(testsupport::waitUntil([&] {
        // Compares the text as well as the kind of state. The refusal above already left a
        // `Failed` at the back, so checking only the kind would pass at once.
        return web.states.back() == State(State::Failed{"无法连接网页版服务，请检查网络后重试"});
    }));

    // The client is destroyed on its own queue, and before the connector, the queue and `web`,
    // which it was given to use.
    queue.sync([&] { client.reset(); });
}

}  // namespace
}  // namespace farvox::transports
