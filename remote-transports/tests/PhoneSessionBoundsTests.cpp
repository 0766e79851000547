// What an unpaired or unapproved peer can make this computer hold and do: a handshake's worth of
// bytes and lines, nothing remembered of what it seals, and a few seconds to get to the approval.

#include <gtest/gtest.h>

#include "platform/core/Crypto.h"
#include "remote-transports/PhoneSession.h"
#include "remote-transports/tests/PhoneServerTestSupport.h"

namespace farvox::transports {
namespace {

using phone::WireMessage;
using testing::PhoneIdentity;
using testing::PhoneServerFixture;
using testing::PhoneTestPeer;

// One session on a scripted link, without a server, so its own accessors can be read.
struct DirectSession {
    // Members are built in the order declared: the link needs the scheduler, and the session needs
    // the link, the scheduler and the log. Moving the session above any of them would hand it an
    // object not yet constructed.
    core::ManualScheduler scheduler;
    core::MemoryLogger log;
    std::shared_ptr<ScriptedPhoneLink> link = std::make_shared<ScriptedPhoneLink>(scheduler);
    std::shared_ptr<PhoneSession> session =
        std::make_shared<PhoneSession>(link, scheduler, "Desk", "1.4.0", log, ButtonTitles{});
    PhoneTestPeer peer;
    int approvalRequests = 0;
    std::vector<std::string> commands;

    DirectSession() {
        // Both callbacks capture this, so a DirectSession has to stay where it was built; the
        // tests create it as a local and pass it on by reference only.
        session->callbacks.onApprovalRequested = [this](const auto&, const auto&, const auto&) {
            ++approvalRequests;
        };
        session->callbacks.onCommand = [this](RemoteButton button, Done done) {
            commands.emplace_back(core::rawValue(button));
            done(true);
        };
        // The handler is stored in the link and holds the session weakly, so the link does not
        // keep the session alive and a state change that comes after the session is gone does
        // nothing.
        link->setStateHandler([weak = std::weak_ptr<PhoneSession>(session)](PhoneLinkState state) {
            if (auto self = weak.lock()) {
                self->handleConnectionState(state);
            }
        });
        // The link starts only once callbacks and handler are in place, so the session sees the
        // link's state changes from the first one.
        link->start();
        scheduler.runUntilIdle();
    }
    void deliver(const std::string& bytes) {
        link->deliver(bytes);
        scheduler.runUntilIdle();
    }
    // Sends the hello and reads the key from the "serverKey" line.
    void hello(const PhoneIdentity* identity = nullptr) {
        // Only the first line sent back is read, because the key has to be taken before a sealed
        // line can be made with sealedCommand. A failed ASSERT here leaves just this helper, not
        // the calling test.
        deliver(PhoneTestPeer::line(peer.hello("Phone", identity)));
        const std::string sent = link->takeSent();
        const auto serverKey = phone::decodeWireMessage(sent.substr(0, sent.find('\n')));
        ASSERT_TRUE(serverKey && peer.takeServerKey(*serverKey));
    }
    // Each call seals anew, so two calls with the same button give two different lines that are
    // both served after approval. To replay a command, keep the returned string and deliver it
    // twice.
    std::string sealedCommand(const std::string& button) const {
        WireMessage command{.type = "command"};
        command.command = button;
        return PhoneTestPeer::line(peer.seal(command));
    }
};

TEST(PhoneSessionBounds, AnUnapprovedPeerGetsAHandshakesWorthOfBytesAndLines) {
    std::string randomLines;
    // Each round adds 201 bytes, so the loop ends after 5217 rounds with 1,048,617 bytes. The
    // random bytes may themselves contain a newline, so some lines are shorter than 200 bytes.
    while (randomLines.size() < 1'048'576) {
        randomLines += core::randomBytes(200) + "\n";
    }
    struct Case {
        std::string what;
        bool helloFirst;
        // The pieces are made from the running session, since sealed commands need the key that
        // exists only after its hello.
        std::function<std::vector<std::string>(DirectSession&)> pieces;
    };
    const std::vector<Case> cases = {
        {"a megabyte of random lines in receive-sized chunks", false,
         [&](DirectSession&) {
             std::vector<std::string> chunks;
             // The last substr is cut at the end of the string, so no chunk is larger than the
             // receive limit and no byte is lost.
             for (std::size_t at = 0; at < randomLines.size(); at += phone::kReceiveChunkLimit) {
                 chunks.push_back(randomLines.substr(at, phone::kReceiveChunkLimit));
             }
             return chunks;
         }},
        {"a line that never ends, a kilobyte at a time", false,
         [](DirectSession&) { return std::vector<std::string>(64, std::string(1024, 'x')); }},
        {"short lines that are no messages", false,
         [](DirectSession&) { return std::vector<std::string>(64, "{}\n"); }},
        {"sealed commands while the user is asked", true,
         [](DirectSession& s) {
             std::vector<std::string> lines;
             for (int i = 0; i < 64; ++i) {
                 lines.push_back(s.sealedCommand("ok"));
             }
             return lines;
         }},
    };
    for (const auto& c : cases) {
        DirectSession s;
        if (c.helloFirst) {
            s.hello();
            ASSERT_EQ(s.approvalRequests, 1) << c.what;
        }
        std::size_t most = 0;
        for (const auto& piece : c.pieces(s)) {
            s.deliver(piece);
            // The buffer is measured after every piece, so the test bounds the highest level
            // reached and not just what is left once the link has been cancelled.
            most = std::max(most, s.session->bufferedBytes());
        }
        EXPECT_TRUE(s.link->isCancelled()) << c.what;
        EXPECT_LE(most, phone::kUnapprovedByteLimit) << c.what;
        EXPECT_LE(s.session->linesHandled(), phone::kUnapprovedLineLimit) << c.what;
        // This matters most for the sealed commands: they open correctly and carry different
        // nonces, yet none may be stored before the user has agreed.
        EXPECT_EQ(s.session->rememberedNonces(), 0u) << c.what;
        EXPECT_TRUE(s.commands.empty()) << c.what;
    }
}

TEST(PhoneSessionBounds, NothingAnUnapprovedPhoneSealsIsKeptAndApprovalStillWorks) {
    PhoneIdentity identity;
    // Without an identity the hello itself raises the approval request; with one, the request
    // waits for the first "pairingReady". Both ways must end with exactly one request.
    for (const bool withIdentity : {false, true}) {
        DirectSession s;
        s.hello(withIdentity ? &identity : nullptr);
        // Sealed once and delivered twice, so both copies carry the same nonce. As no nonce is
        // remembered before approval, the replay guard cannot be what holds the requests at one.
        const auto pairingReady =
            PhoneTestPeer::line(s.peer.seal(WireMessage{.type = "pairingReady"}));
        // Before the request is made (identity) or while the user is asked: commands are
        // neither served nor remembered; "pairingReady" asks once, however often it comes.
        s.deliver(s.sealedCommand("up") + s.sealedCommand("down"));
        s.deliver(pairingReady + pairingReady);
        s.deliver(s.sealedCommand("left") + s.sealedCommand("right"));
        EXPECT_EQ(s.approvalRequests, 1) << withIdentity;
        EXPECT_EQ(s.session->rememberedNonces(), 0u) << withIdentity;
        EXPECT_TRUE(s.commands.empty()) << withIdentity;
        EXPECT_FALSE(s.link->isCancelled()) << withIdentity;

        // There is no server or owner here, so the answer goes straight to the session.
        s.session->resolveApproval(true);
        s.scheduler.runUntilIdle();
        const auto command = s.sealedCommand("ok");
        // From here on nonces count: the same line twice gives one command. The result also shows
        // that the four commands sent earlier were dropped and not queued until the approval.
        s.deliver(command + command);
        EXPECT_EQ(s.commands, std::vector<std::string>{"ok"}) << withIdentity;
        // Past the approval the bounds of a handshake no longer apply: a long voice session
        // sends far more than that.
        for (int i = 0; i < 2 * static_cast<int>(phone::kUnapprovedLineLimit); ++i) {
            s.deliver(s.sealedCommand("home"));
        }
        EXPECT_FALSE(s.link->isCancelled()) << withIdentity;
        // One "ok" from the replayed pair plus one "home" for each line of the loop.
        EXPECT_EQ(s.commands.size(), 1 + 2 * phone::kUnapprovedLineLimit) << withIdentity;
    }
}

TEST(PhoneSessionBounds, TheHandshakeHasAFewSecondsThenOnlyTheUsersAnswerCounts) {
    PhoneIdentity identity;
    // Together with the check at the full timeout this pins the deadline to the millisecond: still
    // open one millisecond earlier, closed when it is reached.
    const auto justBefore = PhoneSession::handshakeTimeout - std::chrono::milliseconds{1};
    struct Case {
        std::string what;
        std::function<void(PhoneServerFixture&, testing::LoopbackPhone&)> act;
        bool closedAtTheDeadline;
    };
    const std::vector<Case> cases = {
        {"silent", [](auto&, auto&) {}, true},
        {"a byte a second",
         [](PhoneServerFixture& f, testing::LoopbackPhone& phone) {
             // Bytes that trickle in must not push the deadline back. The nine seconds have to end
             // before handshakeTimeout, as the link is still expected to be open just short of it.
             for (int i = 0; i < 9; ++i) {
                 phone.link->deliver("{");
                 f.scheduler.advance(std::chrono::seconds{1});
             }
         },
         true},
        {"an identity that never sends pairingReady",
         [&](PhoneServerFixture&, testing::LoopbackPhone& phone) {
             phone.hello("Phone", &identity);
         },
         true},
        {"a hello whose approval is being asked",
         [](PhoneServerFixture&, testing::LoopbackPhone& phone) { phone.hello(); }, false},
    };
    for (const auto& c : cases) {
        PhoneServerFixture f;
        f.start();
        auto phone = f.connect();
        // The limit counts from the connection, not from the last byte or the hello, so the time
        // is noted before the peer acts.
        const auto connectedAt = f.scheduler.monotonicNow();
        c.act(f, phone);
        f.scheduler.advanceTo(connectedAt + justBefore);
        EXPECT_FALSE(phone.link->isCancelled()) << c.what;
        f.scheduler.advanceTo(connectedAt + PhoneSession::handshakeTimeout);
        EXPECT_EQ(phone.link->isCancelled(), c.closedAtTheDeadline) << c.what;
        // The user may take as long as they like; the request goes away only with the peer.
        f.scheduler.advance(std::chrono::hours{1});
        EXPECT_EQ(phone.link->isCancelled(), c.closedAtTheDeadline) << c.what;
        // A request still being asked is not withdrawn by the passing hour, and the peers closed
        // at the deadline had never raised one.
        EXPECT_TRUE(f.owner.cancelled.empty()) << c.what;
    }

    // An approved phone may stay idle: the protocol has no keep-alive to ask it for.
    PhoneServerFixture f;
    f.start();
    auto phone = f.approvedPhone();
    f.scheduler.advance(std::chrono::hours{24});
    EXPECT_FALSE(phone.link->isCancelled());
    EXPECT_EQ(std::count(f.owner.events.begin(), f.owner.events.end(), "connected false"), 0);
}

}  // namespace
}  // namespace farvox::transports
