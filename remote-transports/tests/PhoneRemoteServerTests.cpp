// The server on scripted links in virtual time: listener runs, invitations, direct connections,
// one approved phone and stopping.

#include <gtest/gtest.h>

#include "app/foundation/AppSettings.h"
#include "app/foundation/UserDefaults.h"
#include "platform/core/ProgramPlugin.h"
#include "remote-transports/tests/PhoneServerTestSupport.h"

namespace farvox::transports {
namespace {

using phone::WireMessage;
using testing::LoopbackPhone;
using testing::PhoneIdentity;
using testing::PhoneServerFixture;
using Lines = std::vector<std::string>;

TEST(PhoneServer, StartsOneListenerAndOffersAnInvitation) {
    PhoneServerFixture f;
    f.interfaces.push_back({"wlan0", InterfaceAddress::Family::ipv6, true, true, false, "fe80::7"});
    f.start();
    f.server->start();
    f.scheduler.runUntilIdle();
    ASSERT_EQ(f.listeners.made().size(), 1u);
    EXPECT_EQ(f.listeners.current()->serviceName(), "Desk");
    EXPECT_EQ(f.logLines(),
              (Lines{"PHONE REMOTE listener_ready name=Desk",
                     "PHONE REMOTE invitation_ready hosts=2", "PHONE REMOTE service_published"}));
    ASSERT_EQ(f.owner.invitations.size(), 1u);
    const auto& invitation = *f.owner.invitations[0];
    EXPECT_EQ(invitation.hosts, (std::vector<std::string>{"192.168.1.20", "fe80::7%wlan0"}));
    EXPECT_EQ(invitation.port, 52000);
    EXPECT_EQ(invitation.expiresAt, f.scheduler.now() + std::chrono::seconds{600});
}

TEST(PhoneServer, WithoutAnAddressNoInvitationIsOffered) {
    PhoneServerFixture f;
    f.interfaces = {{"docker0", InterfaceAddress::Family::ipv4, true, true, false, "172.17.0.1"}};
    f.start();
    EXPECT_TRUE(f.logged("PHONE REMOTE invitation_unavailable reason=no_local_address"));
    EXPECT_EQ(f.owner.invitations,
              (std::vector<std::optional<PhoneRemoteInvitation>>{std::nullopt}));
    f.scheduler.advance(std::chrono::hours{1});
    EXPECT_EQ(f.owner.invitations.size(), 1u);
}

TEST(PhoneServer, ACreationFailureIsLoggedAndWaitsForTheNextStart) {
    PhoneServerFixture f;
    f.listeners.creationError = "Address family not supported";
    f.start();
    EXPECT_EQ(f.logLines(),
              Lines{"PHONE REMOTE listener_create_failed error=Address family not supported"});
    f.scheduler.advance(std::chrono::minutes{1});
    EXPECT_EQ(f.logLines().size(), 1u);
    f.listeners.creationError.reset();
    f.server->start();
    f.scheduler.runUntilIdle();
    EXPECT_EQ(f.listeners.made().size(), 1u);
}

// Without the crypto plugin the first hello logs why and tells the owner the installation is
// broken, once; every such connection is closed.
TEST(PhoneServer, AMissingCryptoPluginIsLoggedAndReportedOnce) {
    PhoneServerFixture f;
    f.makeKeyPair = []() -> core::X25519KeyPair {
        throw core::PluginError("no cryptography without farvox-crypto.so: file not found");
    };
    f.makeServer();
    f.start();
    const auto before = f.logLines();
    f.owner.events.clear();
    for (int attempt = 0; attempt < 3; ++attempt) {
        auto phone = f.connect();
        phone.hello();
        f.scheduler.runUntilIdle();
        EXPECT_TRUE(phone.link->isCancelled());
    }
    auto lines = f.logLines();
    lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(before.size()));
    EXPECT_EQ(lines, Lines{"PHONE REMOTE crypto_unavailable error=no cryptography without "
                           "farvox-crypto.so: file not found"});
    EXPECT_EQ(f.owner.events, Lines{"cryptoUnavailable"});
    EXPECT_TRUE(f.owner.requests.empty());
}

// A registration that never comes restarts the listener every 5.25 s with a new run identity.
TEST(PhoneServer, RestartCycleWithNewListenerIds) {
    PhoneServerFixture f;
    f.listeners.registerOnReady = false;
    f.start();
    std::vector<std::string> ids{f.owner.invitations.back()->listenerID};
    for (int cycle = 0; cycle < 3; ++cycle) {
        f.scheduler.advance(core::seconds(5.0) - std::chrono::milliseconds{1});
        EXPECT_EQ(f.listeners.made().size(), 1u + cycle);
        f.scheduler.advance(std::chrono::milliseconds{1});
        EXPECT_TRUE(f.listeners.made()[cycle]->isCancelled());
        EXPECT_FALSE(f.owner.invitations.back());
        f.scheduler.advance(core::seconds(0.25));
        ASSERT_EQ(f.listeners.made().size(), 2u + cycle);
        ids.push_back(f.owner.invitations.back()->listenerID);
    }
    EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()).size(), ids.size());
    const auto lines = f.logLines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(),
                         "PHONE REMOTE listener_restart reason=service_publish_timeout"),
              3);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "PHONE REMOTE service_publish_timeout"), 3);

    // Once registered, no more restarts.
    f.listeners.current()->reportRegistration(PhoneServiceRegistration::added);
    f.scheduler.advance(std::chrono::minutes{1});
    EXPECT_EQ(f.listeners.made().size(), 4u);
}

// Without an Avahi daemon the service cannot be announced, but the invitation carries the
// addresses: the listener and its invitation stay, the log and the owner hear it once, and the
// announcement that follows when the daemon comes changes neither.
TEST(PhoneServer, WithoutAvahiTheListenerAndItsInvitationStayUntilTheServiceIsPublished) {
    PhoneServerFixture f;
    f.listeners.registerOnReady = false;
    f.start();
    f.listeners.current()->reportRegistration(PhoneServiceRegistration::unavailable);
    f.scheduler.runUntilIdle();
    const auto invitation = *f.owner.invitations.back();
    for (int second = 0; second < 60; ++second) {
        f.scheduler.advance(std::chrono::seconds{1});
        // The library reports again each time the daemon's absence is confirmed.
        if (second % 20 == 0) {
            f.listeners.current()->reportRegistration(PhoneServiceRegistration::unavailable);
        }
    }
    EXPECT_EQ(f.listeners.made().size(), 1u);
    EXPECT_FALSE(f.listeners.current()->isCancelled());
    ASSERT_EQ(f.owner.invitations.size(), 1u);
    EXPECT_EQ(f.logLines(), (Lines{"PHONE REMOTE listener_ready name=Desk",
                                   "PHONE REMOTE invitation_ready hosts=1",
                                   "PHONE REMOTE service_unavailable reason=avahi_not_running"}));
    EXPECT_EQ(f.owner.events, (Lines{"invitation offered", "discoverable false"}));

    f.listeners.current()->reportRegistration(PhoneServiceRegistration::added);
    f.scheduler.advance(std::chrono::minutes{1});
    EXPECT_EQ(f.listeners.made().size(), 1u);
    ASSERT_EQ(f.owner.invitations.size(), 1u);
    EXPECT_EQ(*f.owner.invitations.back(), invitation);
    EXPECT_EQ(f.logLines().back(), "PHONE REMOTE service_published");
    EXPECT_EQ(f.owner.events.back(), "discoverable true");

    // Announcing impossible again later keeps the listener too, and says so again.
    f.listeners.current()->reportRegistration(PhoneServiceRegistration::unavailable);
    f.scheduler.advance(std::chrono::minutes{1});
    EXPECT_EQ(f.listeners.made().size(), 1u);
    EXPECT_EQ(f.owner.events.back(), "discoverable false");
    f.server->stop();
    f.scheduler.runUntilIdle();
    EXPECT_EQ(f.owner.events.back(), "discoverable true");
}

TEST(PhoneServer, ListenerFailureAndServiceRemovalRestart) {
    for (const bool failure : {true, false}) {
        PhoneServerFixture f;
        f.start();
        f.log.clear();
        if (failure) {
            f.listeners.current()->reportState(PhoneListenerState::failed, "boom");
        } else {
            f.listeners.current()->reportRegistration(PhoneServiceRegistration::removed);
        }
        f.scheduler.advance(core::seconds(0.25));
        const Lines expected = failure
                                   ? Lines{"PHONE REMOTE listener_failed error=boom",
                                           "PHONE REMOTE listener_restart reason=listener_failed"}
                                   : Lines{"PHONE REMOTE service_removed",
                                           "PHONE REMOTE listener_restart reason=service_removed"};
        const auto lines = f.logLines();
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(Lines(lines.begin(), lines.begin() + 2), expected);
        EXPECT_EQ(f.listeners.made().size(), 2u);
        // Events of the old listener do nothing any more.
        f.listeners.made()[0]->reportState(PhoneListenerState::failed, "late");
        f.scheduler.advance(std::chrono::seconds{1});
        EXPECT_EQ(f.listeners.made().size(), 2u);
    }
}

TEST(PhoneServer, InvitationIsRenewedWhenItExpires) {
    PhoneServerFixture f;
    f.start();
    const auto first = *f.owner.invitations.back();
    f.scheduler.advance(std::chrono::seconds{599});
    EXPECT_EQ(f.owner.invitations.size(), 1u);
    f.scheduler.advance(std::chrono::seconds{1});
    ASSERT_EQ(f.owner.invitations.size(), 2u);
    EXPECT_NE(f.owner.invitations.back()->token, first.token);
    EXPECT_EQ(f.owner.invitations.back()->listenerID, first.listenerID);
}

WireMessage claim(const PhoneRemoteInvitation& invitation, bool withInvitation, bool withToken) {
    WireMessage hello{.type = "hello"};
    hello.listenerID = invitation.listenerID;
    if (withInvitation) {
        hello.invitationID = invitation.invitationID;
    }
    if (withToken) {
        hello.invitationToken = invitation.token;
    }
    return hello;
}

// Sends a hello with the claim's values and tells whether the server let it on.
bool tryHello(PhoneServerFixture& f, WireMessage claimed, const PhoneIdentity* identity = nullptr) {
    auto phone = f.connect();
    auto hello = phone.peer.hello("Phone", identity);
    hello.listenerID = claimed.listenerID;
    hello.invitationID = claimed.invitationID;
    hello.invitationToken = claimed.invitationToken;
    phone.send(hello);
    return phone.received() == Lines{"serverKey"};
}

TEST(PhoneServer, AnInvitationTokenWorksOnceAndIsReplacedAtOnce) {
    PhoneServerFixture f;
    f.start();
    const auto invitation = *f.owner.invitations.back();
    EXPECT_TRUE(tryHello(f, claim(invitation, true, true)));
    ASSERT_EQ(f.owner.invitations.size(), 2u);
    EXPECT_NE(f.owner.invitations.back()->invitationID, invitation.invitationID);
    EXPECT_FALSE(tryHello(f, claim(invitation, true, true)));
    EXPECT_TRUE(f.logged("PHONE REMOTE direct_invitation_rejected"));
    EXPECT_TRUE(tryHello(f, claim(*f.owner.invitations.back(), true, true)));
}

TEST(PhoneServer, DirectConnectionClaimsAreChecked) {
    PhoneIdentity identity;
    struct Case {
        std::string what;
        bool withInvitation;
        bool withToken;
        bool trusted;
        std::optional<std::string> listener;  // replaces the listener id when set
        core::Duration after;
        bool accepted;
    };
    const std::vector<Case> cases = {
        {"no claim", false, false, false, "", {}, true},
        {"valid token", true, true, false, std::nullopt, {}, true},
        {"token at 599 s", true, true, false, std::nullopt, std::chrono::seconds{599}, true},
        {"expired token", true, true, false, std::nullopt, std::chrono::seconds{600}, false},
        {"token of a wrong listener",
         true,
         true,
         false,
         "6b1c1f9e-0000-4000-8000-000000000000",
         {},
         false},
        {"invitation without token", true, false, false, std::nullopt, {}, false},
        {"bare listener, trusted", false, false, true, std::nullopt, {}, true},
        {"bare listener, untrusted", false, false, false, std::nullopt, {}, false},
        {"listener and token only, trusted", false, true, true, std::nullopt, {}, false},
    };
    for (const auto& c : cases) {
        PhoneServerFixture f;
        if (c.trusted) {
            f.owner.trustedFingerprints = {identity.fingerprint()};
        }
        f.start();
        // Keep the invitation on offer past its renewal to test the expiry rule itself.
        const auto invitation = *f.owner.invitations.back();
        f.scheduler.advanceTo(f.scheduler.monotonicNow() + c.after);
        auto hello = claim(invitation, c.withInvitation, c.withToken);
        if (c.listener) {
            hello.listenerID = c.listener->empty() ? std::nullopt : c.listener;
        }
        if (c.after >= std::chrono::seconds{600}) {
            // The renewal replaced the invitation; the old token must be refused either way.
            EXPECT_NE(f.owner.invitations.back()->token, invitation.token);
        }
        EXPECT_EQ(tryHello(f, hello, &identity), c.accepted) << c.what;
        EXPECT_EQ(f.logged("PHONE REMOTE direct_invitation_rejected"), !c.accepted) << c.what;
    }
}

TEST(PhoneServer, AnotherRunsListenerIdIsRejectedAfterARestart) {
    PhoneIdentity identity;
    PhoneServerFixture f;
    f.owner.trustedFingerprints = {identity.fingerprint()};
    f.start();
    const auto old = *f.owner.invitations.back();
    f.listeners.current()->reportState(PhoneListenerState::failed, "gone");
    f.scheduler.advance(core::seconds(0.25));
    EXPECT_FALSE(tryHello(f, claim(old, false, false), &identity));
    EXPECT_FALSE(tryHello(f, claim(old, true, true), &identity));
    EXPECT_TRUE(tryHello(f, claim(*f.owner.invitations.back(), false, false), &identity));
}

TEST(PhoneServer, OneApprovedPhoneAtATime) {
    PhoneServerFixture f;
    f.start();
    auto a = f.approvedPhone("A");
    auto b = f.connect();
    b.hello("B");
    b.received();
    f.scheduler.advance(PhoneRemoteServer::approvalRequestInterval);  // B's turn to be asked
    EXPECT_FALSE(a.link->isCancelled());
    f.owner.events.clear();
    f.owner.decisions.back()(true);
    f.scheduler.runUntilIdle();
    EXPECT_TRUE(a.link->isCancelled());
    EXPECT_FALSE(b.link->isCancelled());
    EXPECT_EQ(f.owner.events, Lines{"buttonEventsReset"});  // no connection change
}

// A new connection closes a phone that waits for approval; the cancellation names that phone's
// request, so an alert open for another request stays open.
TEST(PhoneServer, ANewConnectionCancelsOnlyTheWaitingPhonesOwnRequest) {
    PhoneServerFixture f;
    f.start();
    auto b = f.connect();
    b.hello("B");
    const auto requestOfB = f.owner.requests.back().id;
    auto c = f.connect();
    EXPECT_TRUE(b.link->isCancelled());
    EXPECT_EQ(f.owner.cancelled, std::vector<ApprovalRequestId>{requestOfB});
    c.hello("C");
    f.scheduler.advance(PhoneRemoteServer::approvalRequestInterval);  // C's turn to be asked
    EXPECT_NE(f.owner.requests.back().id, requestOfB);
    // B's late decision does nothing to C.
    f.owner.decisions[0](true);
    f.scheduler.runUntilIdle();
    EXPECT_EQ(c.received(), Lines{"serverKey"});
    f.owner.decisions[1](true);
    EXPECT_EQ(c.received(), Lines{"ready"});
}

// Any host may ask to be let in: the owner is asked at most once an interval, only the newest
// waiting phone when its turn comes, never one that went meanwhile. Trusted identities never wait.
TEST(PhoneServer, ApprovalRequestsReachTheOwnerAtMostOnceAnInterval) {
    PhoneServerFixture f;
    f.start();
    PhoneIdentity identity;
    const auto flood = [&](int count) {
        for (int i = 0; i < count; ++i) {
            auto peer = f.connect();
            peer.hello("Flood " + std::to_string(i), &identity);
            peer.received();
            peer.sendInner("pairingReady");
            peer.link->endStream();
            f.scheduler.runUntilIdle();
            f.scheduler.advance(std::chrono::milliseconds(7));
        }
    };
    flood(1);
    ASSERT_EQ(f.owner.requests.size(), 1u);
    // Gone before anyone answered: its request is void.
    EXPECT_EQ(f.owner.cancelled, std::vector<ApprovalRequestId>{f.owner.requests[0].id});

    // 140 a second for two seconds: two more requests, not 280.
    flood(280);
    EXPECT_LE(f.owner.requests.size(), 3u);
    EXPECT_GE(f.owner.requests.size(), 2u);
    EXPECT_EQ(f.owner.cancelled.size(), f.owner.requests.size());

    // Right after the flood a phone asks: within the interval, the owner hears of it, and it is
    // let in.
    f.scheduler.advance(std::chrono::milliseconds(1));
    const auto asked = f.owner.requests.size();
    auto phone = f.connect();
    phone.hello("Anna's iPhone");
    EXPECT_EQ(phone.received(), Lines{"serverKey"});
    f.scheduler.advance(PhoneRemoteServer::approvalRequestInterval);
    ASSERT_EQ(f.owner.requests.size(), asked + 1);
    EXPECT_EQ(f.owner.requests.back().deviceName, "Anna's iPhone");
    f.owner.decisions.back()(true);
    EXPECT_EQ(phone.received(), Lines{"ready"});

    // A trusted phone is not held back by the interval.
    f.owner.trustedFingerprints.push_back(identity.fingerprint());
    auto trusted = f.connect();
    trusted.hello("Trusted", &identity);
    trusted.received();
    trusted.sendInner("pairingReady");
    EXPECT_EQ(trusted.received(), Lines{"ready"});
    EXPECT_EQ(f.owner.requests.size(), asked + 1);
}

TEST(PhoneServer, StopDuringVoiceCallsBackInOrder) {
    PhoneServerFixture f;
    f.start();
    auto phone = f.approvedPhone();
    phone.sendInner("voiceStart");
    f.owner.events.clear();
    f.server->stop();
    f.scheduler.runUntilIdle();
    EXPECT_EQ(f.owner.events,
              (Lines{"invitation none", "connected false", "voiceStop", "buttonEventsReset"}));
    EXPECT_TRUE(phone.link->isCancelled());
    EXPECT_TRUE(f.listeners.current()->isCancelled());
    // Stop then start at once: running again with a new listener run.
    f.server->start();
    f.scheduler.runUntilIdle();
    EXPECT_EQ(f.listeners.made().size(), 2u);
    EXPECT_NE(f.owner.invitations.back()->listenerID, f.owner.invitations.front()->listenerID);
}

TEST(PhoneServer, StopVoidsAWaitingRequestByItsIdentity) {
    PhoneServerFixture f;
    f.start();
    auto phone = f.connect();
    phone.hello();
    f.server->stop();
    f.scheduler.runUntilIdle();
    EXPECT_EQ(f.owner.cancelled, std::vector<ApprovalRequestId>{f.owner.requests[0].id});
}

TEST(PhoneServer, TitlesReachNewAndApprovedPhonesSealed) {
    PhoneServerFixture f;
    f.start();
    auto phone = f.approvedPhone();
    EXPECT_EQ(phone.lastInner->buttonTitles, ButtonTitles{});
    f.server->updateButtonTitles({{"ok", "Enter"}, {"tv", "Desktop"}});
    EXPECT_EQ(phone.received(), Lines{"buttonTitles"});
    EXPECT_EQ(phone.lastInner->buttonTitles, (ButtonTitles{{"ok", "Enter"}, {"tv", "Desktop"}}));
    auto waiting = f.connect();
    EXPECT_EQ(waiting.received(), Lines{});
}

TEST(PhoneServer, WithoutOwnerHandlersRequestsGetTheNegativeAnswers) {
    PhoneServerFixture f;
    f.server->start();
    f.scheduler.runUntilIdle();
    auto phone = f.connect();
    phone.hello();
    EXPECT_EQ(phone.received(), (Lines{"serverKey", "denied"}));
    EXPECT_TRUE(phone.link->isCancelled());
}

}  // namespace
}  // namespace farvox::transports

namespace farvox::transports {
namespace {

// The owner's answers as the core model gives them from the settings: approving a request that
// carries an identity stores its fingerprint, and the next connection of that phone is let in
// by trust, with only the listener run in its hello.
TEST(PhoneServer, AnApprovedIdentityIsTrustedFromTheSettingsNextTime) {
    PhoneServerFixture f;
    foundation::MemoryUserDefaults defaults;
    foundation::AppSettings settings(defaults, f.scheduler);
    auto callbacks = f.owner.callbacks();
    callbacks.isIdentityTrusted = [&](const std::string& fingerprint) {
        return settings.trustedPhoneIdentityFingerprints().contains(fingerprint);
    };
    int asked = 0;
    callbacks.onApprovalRequested = [&](const ApprovalRequest& request, Decision decide) {
        ++asked;
        if (request.identityFingerprint) {
            settings.trustPhoneIdentityFingerprint(*request.identityFingerprint);
        }
        decide(true);
    };
    f.server->setCallbacks(std::move(callbacks));
    f.server->start();
    f.scheduler.runUntilIdle();

    PhoneIdentity identity;
    auto first = f.connect();
    first.hello("Phone", &identity);
    EXPECT_EQ(first.received(), Lines{"serverKey"});
    first.sendInner("pairingReady");
    EXPECT_EQ(first.received(), Lines{"ready"});
    EXPECT_EQ(settings.trustedPhoneIdentityFingerprints(),
              std::set<std::string>{identity.fingerprint()});
    EXPECT_TRUE(defaults.object("security.trustedPhoneIdentityFingerprints").has_value());

    auto second = f.connect();
    auto hello = second.peer.hello("Phone", &identity);
    hello.listenerID = f.owner.invitations.back()->listenerID;
    second.send(hello);
    EXPECT_EQ(second.received(), Lines{"serverKey"});
    second.sendInner("pairingReady");
    EXPECT_EQ(second.received(), Lines{"ready"});
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(f.logged("PHONE REMOTE trusted_identity_approved"));
}

}  // namespace
}  // namespace farvox::transports
