// The real server on Qt's TCP stack, driven over loopback by a phone written with Node's own
// crypto (tests/phone_peer.mjs).

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <QHostAddress>
#include <QTcpServer>
#include <atomic>
#include <future>
#include <thread>

#include "platform/core/ChildProcess.h"
#include "platform/core/Crypto.h"
#include "platform/core/Json.h"
#include "platform/core/MemoryLogger.h"
#include "platform/qt/QtSerialQueue.h"
#include "platform/testsupport/qt/QtTestSupport.h"
#include "remote-transports/PhoneRemoteServer.h"
#include "remote-transports/PhoneSessionProtocol.h"
#include "remote-transports/QtPhoneLinks.h"
#include "remote-transports/tests/FakeRemoteOwner.h"

namespace farvox::transports {
namespace {

// The identity key of the signature example in RFC 6979 (P-256): scalar, and X ‖ Y.
constexpr const char* kIdentityScalar =
    "c9afa9d845ba75166b5c215767b1d6934e50c3db36e89b127b8a622b120f6721";
constexpr const char* kIdentityPoint =
    "60fed4ba255a9d31c961eb74c6356d68c049b8923b61fa6ce669622e60f29fb6"
    "7903fe1008b8bc99a41ae9e95628bc64f2f1b20c2d7e9f5177a3c294d4462299";

// Reads two digits at a time, so "c9af" becomes the bytes 0xc9 and 0xaf. A lone last digit is
// dropped, and a pair that does not start with a hex digit makes `std::stoi` throw.
std::string fromHex(std::string_view hex) {
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    }
    return bytes;
}

// Reports the service as published at once: this test is about the TCP side.
class PublishedAdvertiser final : public PhoneServiceAdvertiser {
  public:
    // The handler runs before `start` returns, so the listener must cope with being told about its
    // registration from inside its own call.
    void start(const std::string&, std::uint16_t, Handler handler) override {
        handler(PhoneServiceRegistration::added);
    }
    void cancel() override {}
};

// Binding to port 0 lets the system pick a free port, so the probe fails only when ::1 itself
// cannot be used. The probe socket closes on return.
bool hasIpv6Loopback() {
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHostIPv6, 0);
}

TEST(QtPhoneServer, ANodePhoneDrivesTheRealServerOverLoopback) {
    testsupport::testApplication();
    qtplatform::QtSerialQueue queue("Farvox.phoneRemote");
    core::MemoryLogger log;
    testing::FakeRemoteOwner owner;
    owner.autoApprove = true;
    // A refused button is still recorded as an event. That is why "command ok" is in the expected
    // list although the phone gets an error for it.
    owner.refusedButtons = {RemoteButton::ok};
    // One answer for each of the phone's three voice starts, in this order. The first two come
    // back as the "busy" and "unavailable" errors checked below.
    owner.voiceAnswers = {RemoteVoiceStartResult::busy, RemoteVoiceStartResult::unavailable,
                          RemoteVoiceStartResult::started};
    // The fingerprint is taken over the 64 raw bytes, not over their hex text, so the point is
    // decoded first.
    owner.trustedFingerprints = {core::sha256Hex(fromHex(kIdentityPoint))};

    QtPhoneListenerFactory listeners(queue, [] { return std::make_unique<PublishedAdvertiser>(); });
    auto server = std::make_unique<PhoneRemoteServer>(PhoneRemoteServer::Environment{
        .queue = queue,
        .logger = log,
        .listeners = listeners,
        .interfaces =
            [] {
                return std::vector<InterfaceAddress>{
                    {"eth0", InterfaceAddress::Family::ipv4, true, true, false, "192.168.1.20"}};
            },
        .macName = "Desk",
        .appVersion = "1.4.0",
    });
    std::promise<std::uint16_t> port;
    bool portGiven = false;
    auto callbacks = owner.callbacks();
    auto recordInvitation = callbacks.onInvitationChange;
    // Wraps the owner's own callback instead of replacing it, because "invitation offered" must
    // still reach `owner.events`. The flag lets only the first invitation fulfil the promise: a
    // second `set_value` would throw.
    callbacks.onInvitationChange = [&](const std::optional<PhoneRemoteInvitation>& invitation) {
        recordInvitation(invitation);
        if (invitation && !portGiven) {
            portGiven = true;
            port.set_value(invitation->port);
        }
    };
    // The callbacks go in before `start`, so the first invitation, which carries the port, cannot
    // be missed.
    server->setCallbacks(std::move(callbacks));
    server->start();
    auto portFuture = port.get_future();
    ASSERT_EQ(portFuture.wait_for(std::chrono::seconds{10}), std::future_status::ready);

    core::ProcessRequest request;
    request.executable = "/usr/bin/node";
    request.arguments = {std::string(FARVOX_SOURCE_DIR) + "/remote-transports/tests/phone_peer.mjs",
                         "127.0.0.1", std::to_string(portFuture.get()), kIdentityScalar};
    // The same flag decides whether the phone gets a fifth argument and which results are
    // expected, so a machine without IPv6 runs the rest of the test unchanged.
    const bool withIpv6 = hasIpv6Loopback();
    if (withIpv6) {
        request.arguments.push_back("::1");
    }
    request.timeout = core::seconds(60);
    // Blocks this thread until the phone has run its whole script, up to 60 seconds. The server
    // meanwhile works on its queue, and what the phone saw comes back as one JSON object.
    const auto run = core::runProcess(request);
    ASSERT_TRUE(run.succeeded()) << run.standardError;
    const auto seen = core::parseJson(run.standardOutput);
    ASSERT_TRUE(seen) << run.standardOutput;

    // The server is stopped and then destroyed on the queue it works on. The checks below read
    // `owner` only after both calls have returned.
    queue.sync([&] { server->stop(); });
    queue.sync([&] { server.reset(); });

    // The owner was asked with the trimmed name and the code the phone computed.
    ASSERT_GE(owner.requests.size(), 1u);
    EXPECT_EQ(owner.requests[0].deviceName, "Node Phone");
    EXPECT_EQ(owner.requests[0].pairingCode, (*seen)["code"]);
    EXPECT_FALSE(owner.requests[0].identityFingerprint);
    EXPECT_EQ((*seen)["ready"], core::parseJson(R"({"type":"ready","deviceName":"Desk",
        "buttonTitles":{},"appVersion":"1.4.0","capabilities":["buttonEventsV1"]})"));
    EXPECT_EQ((*seen)["refused"]["detail"], "Mac 需要辅助功能权限，或该按键当前不可用。");
    EXPECT_EQ((*seen)["busy"]["detail"], "voice_busy");
    EXPECT_EQ((*seen)["unavailable"]["detail"], "voice_output_unavailable");
    EXPECT_EQ((*seen)["afterStart"]["detail"], "Mac 需要辅助功能权限，或该按键当前不可用。");

    // Commands and edges in order; the replayed audio line acted once.
    const std::vector<std::string> firstPhone(
        owner.events.begin(),
        std::find(owner.events.begin(), owner.events.end(), "command home") + 1);
    // The slice ends at the first "command home", which leaves out what later connections add.
    // "audio 3" appears once and stands for the three samples 1, -2 and 300.
    const std::vector<std::string> expected = {
        "invitation offered",
        "approvalRequested Node Phone " + (*seen)["code"].get<std::string>() + " -",
        "connected true",
        "command volume_up",
        "buttonEvent left press",
        "buttonEvent left release",
        "command ok",
        "voiceStart",
        "voiceStart",
        "voiceStart",
        "audio 3",
        "command ok",
        "voiceStop",
        "command home"};
    EXPECT_EQ(firstPhone, expected);
    EXPECT_EQ(owner.audio, (std::vector<AudioSamples>{{1, -2, 300}}));

    // The trusted identity waited for "pairingReady", then was let in without a prompt.
    EXPECT_TRUE((*seen)["beforePairingReady"].is_null());
    EXPECT_EQ((*seen)["trustedReady"]["type"], "ready");
    const auto lines = log.messages();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "PHONE REMOTE trusted_identity_approved"), 1);
    // Whole messages are compared, so "trusted_identity_approved" is not counted here. The
    // prompted phones are: the first one and, with IPv6, the one named "Six", which makes 2.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "PHONE REMOTE approved"), withIpv6 ? 2 : 1);

    // Half an identity, or a proof over the wrong bytes: closed, nothing sent.
    EXPECT_TRUE((*seen)["halfIdentity"].is_null());
    // The null above shows that nothing was received. This second flag tells a closed connection
    // from one that merely stayed silent.
    EXPECT_EQ((*seen)["halfIdentityClosed"], true);
    EXPECT_TRUE((*seen)["badIdentity"].is_null());
    EXPECT_EQ((*seen)["badIdentityClosed"], true);
    if (withIpv6) {
        // The IPv6 phone is the last to ask for approval, so its request is at the back of the
        // list.
        EXPECT_EQ(owner.requests.back().deviceName, "Six");
        EXPECT_EQ(owner.requests.back().pairingCode, (*seen)["ipv6Code"]);
        EXPECT_EQ((*seen)["ipv6Ready"]["type"], "ready");
    }
}

// However fast a peer sends, the link holds no more read ahead than one receive takes: the rest
// waits in the kernel and TCP holds the peer back. The stream still arrives whole.
TEST(QtPhoneServer, TheLinkReadsAheadNoMoreThanOneReceiveTakes) {
    testsupport::testApplication();
    qtplatform::QtSerialQueue queue("Farvox.phoneRemote");
    // No advertiser is given: the peer connects straight to the port number.
    QtPhoneListenerFactory listeners(queue, nullptr);
    std::shared_ptr<PhoneListener> listener;
    std::shared_ptr<PhoneDeviceLink> link;
    // Set on the queue and polled from the test's thread, hence atomic. It is set after `link` is
    // stored, so a reader that sees true can rely on the link being there.
    std::atomic<bool> accepted = false;
    std::uint16_t port = 0;
    queue.sync([&] {
        listener = listeners.makeListener("Desk").listener;
        listener->setHandlers({.onConnection = [&](std::shared_ptr<PhoneDeviceLink> connection) {
            link = std::move(connection);
            // The link is started but nobody calls `receive` yet. Whatever it reads during the
            // pause below is read ahead, and that is the amount under test.
            link->start();
            accepted = true;
        }});
        listener->start();
        port = listener->port().value_or(0);
    });
    ASSERT_NE(port, 0);

    // 32 MiB, or 33,554,432 bytes, which is exactly 512 blocks of 65,536.
    constexpr std::size_t total = std::size_t{32} << 20;
    std::atomic<std::size_t> sent = 0;
    std::thread peer([&] {
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        // A send that stays blocked for 20 seconds fails and ends the loop, so `peer.join()`
        // returns even if the link is never drained.
        timeval limit{20, 0};
        setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
            const std::string block(65'536, 'x');
            while (sent < total) {
                // With `MSG_NOSIGNAL` a connection closed by the other end gives an error here
                // instead of a SIGPIPE that would kill the test process.
                const auto n = send(fd, block.data(), block.size(), MSG_NOSIGNAL);
                if (n <= 0) {
                    break;
                }
                sent += static_cast<std::size_t>(n);
            }
        }
        // Closing tells the link that the stream is over, which is what lets the drain finish with
        // `complete`.
        close(fd);
    });
    EXPECT_TRUE(testsupport::waitUntil([&] { return accepted.load(); }));
    // Give the peer time to send all it can; held back, it cannot send everything.
    testsupport::waitUntil([&] { return sent == total; }, std::chrono::seconds{1});

    std::promise<void> drained;
    std::size_t firstRead = 0;
    std::size_t largestRead = 0;
    std::size_t received = 0;
    // Each receive asks for the next one only after its own data has been counted, so one is
    // outstanding at a time. It asks for 64 MiB, twice the whole stream, so any smaller limit on a
    // delivery comes from the link and not from the request.
    std::function<void()> next = [&] {
        link->receive(std::size_t{64} << 20,
                      [&](std::string content, bool complete, std::optional<std::string> error) {
                          // `received` is still 0 only for the first delivery, which shows what
                          // the link had gathered while nobody was reading.
                          if (received == 0) {
                              firstRead = content.size();
                          }
                          received += content.size();
                          largestRead = std::max(largestRead, content.size());
                          if (complete || error) {
                              drained.set_value();
                          } else {
                              next();
                          }
                      });
    };
    // Without a connection `link` is null, so the drain is skipped and the size checks at the end
    // fail instead.
    if (accepted) {
        queue.post(next);
        EXPECT_EQ(drained.get_future().wait_for(std::chrono::seconds{30}),
                  std::future_status::ready);
    }
    // The thread uses this function's locals and must be joined before they go: destroying a
    // joinable `std::thread` ends the process.
    peer.join();
    queue.sync([&] {
        link.reset();
        listener->cancel();
        listener.reset();
    });
    EXPECT_GT(firstRead, 0u);
    EXPECT_LE(firstRead, phone::kReceiveChunkLimit);
    EXPECT_LE(largestRead, phone::kReceiveChunkLimit);
    // The limit must not cost data: every byte the peer managed to send has to come out, and the
    // peer must have got all 32 MiB away.
    EXPECT_EQ(received, total);
    EXPECT_EQ(sent, total);
}

}  // namespace
}  // namespace farvox::transports
