// One phone's session through the server on a scripted link, played by the test peer.

#include <gtest/gtest.h>

#include "platform/core/Base64.h"
#include "remote-transports/tests/PhoneServerTestSupport.h"

namespace farvox::transports {
namespace {

using phone::WireMessage;
using testing::LoopbackPhone;
using testing::PhoneIdentity;
using testing::PhoneServerFixture;
using Lines = std::vector<std::string>;

// What LoopbackPhone reports for the one failure text used for buttons: "error:" followed by the
// detail. The text says that the Mac needs the accessibility permission or that the button is not
// available at present.
const std::string kFailure = "error:Mac 需要辅助功能权限，或该按键当前不可用。";

TEST(PhoneSession, PairingWithoutIdentityAsksWithTheNameAndTheCodeThePeerComputes) {
    PhoneServerFixture f;
    // Titles set before the server starts have to turn up in the "ready" message of a phone that
    // connects later.
    f.server->updateButtonTitles({{"ok", "Enter"}});
    f.start();
    auto phone = f.connect();
    phone.hello("  Anna's Phone \n");
    // Without an identity the hello alone raises the request. The phone gets just the key and no
    // word of its approval yet.
    EXPECT_EQ(phone.received(), Lines{"serverKey"});
    ASSERT_EQ(f.owner.requests.size(), 1u);
    EXPECT_EQ(f.owner.requests[0].deviceName, "Anna's Phone");
    // Both sides work out the code for themselves, so the user can compare the two screens.
    EXPECT_EQ(f.owner.requests[0].pairingCode, phone.peer.code());
    EXPECT_FALSE(f.owner.requests[0].identityFingerprint);

    // No explicit run of the scheduler is needed here, because received() drains it before it
    // reads.
    f.owner.decisions[0](true);
    EXPECT_EQ(phone.received(), Lines{"ready"});
    WireMessage ready{.type = "ready"};
    ready.deviceName = "Desk";
    ready.buttonTitles = ButtonTitles{{"ok", "Enter"}};
    ready.appVersion = "1.4.0";
    ready.capabilities = std::vector<std::string>{"buttonEventsV1"};
    // The whole message is compared, so a key too many in "ready" fails the test just as a missing
    // one does.
    EXPECT_EQ(phone.lastInner, ready);
    EXPECT_TRUE(f.logged("PHONE REMOTE approved"));
    EXPECT_EQ(f.owner.events.back(), "connected true");

    // A later pairingReady and a second hello change nothing.
    phone.sendInner("pairingReady");
    // This hello goes out unsealed on a link that is already approved. A second "serverKey" or
    // request would mean that the session had started its handshake over.
    phone.hello("Other");
    EXPECT_EQ(phone.received(), Lines{});
    EXPECT_EQ(f.owner.requests.size(), 1u);
}

TEST(PhoneSession, CommandsAndEdgesReachTheOwnerAndFailuresComeBackSealed) {
    PhoneServerFixture f;
    f.start();
    auto phone = f.approvedPhone();
    // Drops the events of the approval, so that each row sees only its own.
    f.owner.events.clear();

    struct Case {
        std::string type;
        std::optional<std::string> command;
        std::optional<std::string> phase;
        bool handled;
        std::vector<std::string> ownerEvents;
        Lines toPhone;
    };
    // Button names must match exactly: "volumeUp" and "OK" are refused by the session, and the
    // owner hears nothing of them although it would have agreed. A missing name or an unknown
    // phase fails in the same way. An unknown message type is passed over without an error.
    const std::vector<Case> cases = {
        {"command", "volume_up", {}, true, {"command volume_up"}, {}},
        {"command", "ok", {}, false, {"command ok"}, {kFailure}},
        {"command", "volumeUp", {}, true, {}, {kFailure}},
        {"command", {}, {}, true, {}, {kFailure}},
        {"buttonEvent", "left", "press", true, {"buttonEvent left press"}, {}},
        {"buttonEvent", "left", "release", false, {"buttonEvent left release"}, {kFailure}},
        {"buttonEvent", "left", "down", true, {}, {kFailure}},
        {"buttonEvent", "left", {}, true, {}, {kFailure}},
        {"buttonEvent", "OK", "press", true, {}, {kFailure}},
        {"somethingElse", "ok", {}, true, {}, {}},
    };
    for (const auto& c : cases) {
        f.owner.events.clear();
        // The flag is the fake owner's answer to Done. It matters only in rows where an owner
        // event is expected; elsewhere the failure comes from the session.
        f.owner.autoDone = c.handled;
        WireMessage inner{.type = c.type};
        inner.command = c.command;
        inner.buttonPhase = c.phase;
        phone.sendSecure(inner);
        EXPECT_EQ(f.owner.events, c.ownerEvents) << c.type << " " << c.command.value_or("-");
        EXPECT_EQ(phone.received(), c.toPhone) << c.type << " " << c.command.value_or("-");
    }
}

TEST(PhoneSession, DoneAnsweredFromAnotherThreadHopsOntoTheQueue) {
    PhoneServerFixture f;
    f.start();
    auto phone = f.approvedPhone();
    // With no automatic answer set, the owner keeps Done in pendingDone for the test to call.
    f.owner.autoDone.reset();
    WireMessage command{.type = "command"};
    command.command = "home";
    phone.sendSecure(command);
    ASSERT_EQ(f.owner.pendingDone.size(), 1u);
    // The thread is joined first, so its answer is already waiting when received() runs the queue
    // on the test's own thread, and the failure is sent from there.
    std::thread([&] { f.owner.pendingDone[0](false); }).join();
    EXPECT_EQ(phone.received(), Lines{kFailure});
}

// A start that succeeds stays silent; the phone hears only of a refusal, with a different detail
// for busy and unavailable.
TEST(PhoneSession, VoiceStartIsAnsweredOnlyWhenRefused) {
    using R = RemoteVoiceStartResult;
    for (const auto& [answer, toPhone] :
         std::vector<std::pair<R, Lines>>{{R::started, {}},
                                          {R::busy, {"error:voice_busy"}},
                                          {R::unavailable, {"error:voice_output_unavailable"}}}) {
        PhoneServerFixture f;
        f.owner.autoVoiceStart = answer;
        f.start();
        auto phone = f.approvedPhone();
        phone.sendInner("voiceStart");
        EXPECT_EQ(phone.received(), toPhone);
    }
    // Without any voice handler the owner cannot answer: unavailable.
    PhoneServerFixture f;
    // The owner is set up before start(), since that is where its callbacks are handed to the
    // server.
    f.owner.useVoiceStartResult = false;
    f.start();
    auto phone = f.approvedPhone();
    phone.sendInner("voiceStart");
    EXPECT_EQ(phone.received(), Lines{"error:voice_output_unavailable"});
}

// Wraps raw PCM bytes in an "audio" message. The length is not checked, so a test can send an odd
// number of bytes on purpose.
WireMessage audio(std::string_view bytes) {
    WireMessage message{.type = "audio"};
    message.samples = core::base64Encode(bytes);
    return message;
}

// Compares whole messages, so the frame and sample counts in an expected line have to match to the
// digit.
bool logged(const PhoneServerFixture& f, const std::string& line) {
    const auto all = f.log.messages();
    return std::find(all.begin(), all.end(), line) != all.end();
}

TEST(PhoneSession, AudioArrivesAsSentOnlyWhileVoiceRuns) {
    PhoneServerFixture f;
    // Leaves each voice start unanswered until the test calls the matching entry of voiceReplies,
    // which opens the window between request and answer.
    f.owner.autoVoiceStart.reset();
    f.start();
    auto phone = f.approvedPhone();
    phone.sendSecure(audio(std::string("\x01\x00", 2)));  // before voiceStart: ignored
    phone.sendInner("voiceStart");
    // A second start while the first is pending is refused as busy and does not disturb it: the
    // first reply is still the one that takes effect below.
    phone.sendInner("voiceStart");
    EXPECT_EQ(phone.received(), Lines{"error:voice_busy"});
    // The phone speaks at once: what comes while the start is pending is kept for it.
    phone.sendSecure(audio(std::string("\x02\x00", 2)));
    phone.sendSecure(audio(std::string("\x03\x00\x04\x00", 4)));
    EXPECT_TRUE(f.owner.audio.empty());

    f.owner.voiceReplies[0](RemoteVoiceStartResult::started);
    f.scheduler.runUntilIdle();
    // The kept frames are handed over in order and with their own borders, not joined into one.
    // Sample 1, sent before the first "voiceStart", is missing, so nothing is kept until a start
    // has been asked for.
    EXPECT_EQ(f.owner.audio, (std::vector<AudioSamples>{{2}, {3, 4}}));
    EXPECT_TRUE(logged(f,
                       "PHONE REMOTE audio_before_start played frames=2 samples=3 "
                       "dropped_samples=0"));
    phone.sendSecure(audio(std::string("\x01\x00\xff\x7f\x00\x80", 6)));
    // Three bytes are one and a half samples, so the whole frame is dropped and not cut down to
    // one sample.
    phone.sendSecure(audio(std::string("\x01\x00\x02", 3)));  // odd length: ignored
    phone.sendSecure(audio(""));
    WireMessage bad{.type = "audio"};
    bad.samples = "AQ";  // not padded base64
    phone.sendSecure(bad);
    // The frame without samples does reach the owner, as the empty entry at the end. The
    // odd-length frame and the one with bad base64 leave no entry.
    EXPECT_EQ(f.owner.audio, (std::vector<AudioSamples>{{2}, {3, 4}, {1, 32767, -32768}, {}}));

    phone.sendInner("voiceStop");
    phone.sendSecure(audio(std::string("\x01\x00", 2)));
    // Still the four frames from before: audio sent after "voiceStop" is ignored, though the link
    // stays approved.
    EXPECT_EQ(f.owner.audio.size(), 4u);
    EXPECT_EQ(std::count(f.owner.events.begin(), f.owner.events.end(), "voiceStop"), 1);
}

// The voice kept while a start waits never reaches the owner when the start does not take
// effect, and a phone cannot make the session keep more than five seconds of it.
TEST(PhoneSession, VoiceKeptWhileTheStartWaitsIsBoundedAndGoesWhenTheStartFails) {
    using R = RemoteVoiceStartResult;
    // 16,000 samples of two bytes each, so 32,000 bytes for a second of voice.
    const std::string frame(2 * 16'000, '\x01');  // one second
    for (const auto& [answer, line] : std::vector<std::pair<R, std::string>>{
             {R::busy,
              "PHONE REMOTE audio_before_start discarded reason=busy frames=1 "
              "samples=16000"},
             {R::unavailable,
              "PHONE REMOTE audio_before_start discarded reason=unavailable "
              "frames=1 samples=16000"},
             {R::started,
              "PHONE REMOTE audio_before_start played frames=5 samples=80000 "
              "dropped_samples=16000"}}) {
        PhoneServerFixture f;
        f.owner.autoVoiceStart.reset();
        f.start();
        auto phone = f.approvedPhone();
        phone.sendInner("voiceStart");
        // Six seconds are sent when the start will succeed: five are kept, 80,000 samples, and
        // 16,000 samples are counted as dropped. For the two refusals one second is enough to show
        // that it is thrown away.
        for (int second = 0; second < (answer == R::started ? 6 : 1); ++second) {
            phone.sendSecure(audio(frame));
        }
        f.owner.voiceReplies[0](answer);
        f.scheduler.runUntilIdle();
        EXPECT_TRUE(logged(f, line)) << line;
        // The kept voice comes as one frame for each second, hence five entries, and after a
        // refusal none at all.
        EXPECT_EQ(f.owner.audio.size(), answer == R::started ? 5u : 0u);
    }
}

// The phone stopping, or the connection ending, while the start waits drops what was kept, and
// the log says which of them did.
TEST(PhoneSession, VoiceKeptWhileTheStartWaitsGoesWithTheStopOrTheConnection) {
    const std::string frame(2 * 16'000, '\x01');  // one second
    for (const auto& [end, line] :
         std::vector<std::pair<std::function<void(LoopbackPhone&)>, std::string>>{
             {[](LoopbackPhone& phone) { phone.sendInner("voiceStop"); },
              "PHONE REMOTE audio_before_start discarded reason=voice_stop frames=1 "
              "samples=16000"},
             {[](LoopbackPhone& phone) {
                  phone.link->endStream();
                  // Runs the queue, so that the end of the stream is handled before the log is
                  // read.
                  phone.received();
              },
              "PHONE REMOTE audio_before_start discarded reason=closed frames=1 "
              "samples=16000"}}) {
        PhoneServerFixture f;
        f.owner.autoVoiceStart.reset();
        f.start();
        auto phone = f.approvedPhone();
        phone.sendInner("voiceStart");
        phone.sendSecure(audio(frame));
        // The start is never answered in this test, so only the stop or the closed link can be
        // what discards the frame.
        end(phone);
        f.scheduler.runUntilIdle();
        EXPECT_TRUE(logged(f, line)) << line;
        EXPECT_TRUE(f.owner.audio.empty());
    }
}

TEST(PhoneSession, StopWhileTheStartIsPendingDropsTheLateAnswer) {
    PhoneServerFixture f;
    f.owner.autoVoiceStart.reset();
    f.start();
    auto phone = f.approvedPhone();
    phone.sendInner("voiceStart");
    phone.sendInner("voiceStop");
    // The owner is told of the stop although it has not answered the start, so it can give up one
    // that is still under way.
    EXPECT_EQ(f.owner.events.back(), "voiceStop");
    // This answer belongs to a start the phone has already taken back. If it still switched voice
    // on, the frame sent next would reach the owner.
    f.owner.voiceReplies[0](RemoteVoiceStartResult::started);
    f.scheduler.runUntilIdle();
    phone.sendSecure(audio(std::string("\x01\x00", 2)));
    EXPECT_TRUE(f.owner.audio.empty());
    EXPECT_EQ(phone.received(), Lines{});
}

TEST(PhoneSession, AReplayedLineActsOnce) {
    PhoneServerFixture f;
    f.start();
    auto phone = f.approvedPhone();
    WireMessage command{.type = "command"};
    command.command = "power";
    // Sealed once, so every send of it carries the same nonce; sealing again would make a new line
    // that is served in its own right.
    const auto sealed = phone.peer.seal(command);
    phone.send(sealed);
    phone.send(sealed);
    phone.send(sealed);
    EXPECT_EQ(std::count(f.owner.events.begin(), f.owner.events.end(), "command power"), 1);
    // A box this computer sent, reflected back, is refused as well.
    f.owner.autoDone = false;
    phone.send(sealed);
    // The owner now declines, so a command that gets through answers with a failure. The repeated
    // line and this fresh one together give a single failure, which shows that only the fresh one
    // was served.
    phone.send(phone.peer.seal(command));
    EXPECT_EQ(phone.received(), Lines{kFailure});
}

// A phone with an identity gets the key but raises no request until its sealed "pairingReady"
// arrives, which also proves that it holds the session key.
TEST(PhoneSession, AnIdentityWaitsForPairingReadyAndATrustedOneIsLetIn) {
    PhoneIdentity identity;
    for (const bool trusted : {false, true}) {
        PhoneServerFixture f;
        if (trusted) {
            f.owner.trustedFingerprints = {identity.fingerprint()};
        }
        f.start();
        auto phone = f.connect();
        phone.hello("Phone", &identity);
        EXPECT_EQ(phone.received(), Lines{"serverKey"});
        EXPECT_TRUE(f.owner.requests.empty());
        phone.sendInner("pairingReady");
        // A known fingerprint skips the question to the user entirely: "ready" is sent and the
        // request list stays empty.
        if (trusted) {
            EXPECT_EQ(phone.received(), Lines{"ready"});
            EXPECT_TRUE(f.owner.requests.empty());
            EXPECT_TRUE(f.logged("PHONE REMOTE trusted_identity_approved"));
            EXPECT_EQ(f.owner.events.back(), "connected true");
        } else {
            ASSERT_EQ(f.owner.requests.size(), 1u);
            EXPECT_EQ(f.owner.requests[0].identityFingerprint, identity.fingerprint());
            EXPECT_EQ(f.owner.requests[0].pairingCode, phone.peer.code());
            // The request is open, but the phone is told nothing until the owner decides.
            EXPECT_EQ(phone.received(), Lines{});
        }
    }
}

TEST(PhoneSession, BadHellosAreClosedUnanswered) {
    PhoneIdentity identity;
    // Each variant spoils one thing in an otherwise valid hello: the session key is missing,
    // undecodable or unusable, half of the identity pair is missing, or one half is wrong. A bad
    // identity closes the link and is not treated as having none.
    const auto variants = std::vector<std::function<void(WireMessage&)>>{
        [](WireMessage& m) { m.publicKey.reset(); },
        [](WireMessage& m) { m.publicKey = "not base64"; },
        [](WireMessage& m) { m.publicKey = core::base64Encode(std::string(31, 'k')); },
        [](WireMessage& m) { m.publicKey = core::base64Encode(std::string(32, '\0')); },
        [](WireMessage& m) { m.identitySignature.reset(); },
        [](WireMessage& m) { m.identityPublicKey.reset(); },
        [](WireMessage& m) { m.identitySignature = core::base64Encode(std::string(64, '\1')); },
        [](WireMessage& m) { m.identityPublicKey = "AAAA"; },
    };
    for (std::size_t i = 0; i < variants.size(); ++i) {
        PhoneServerFixture f;
        f.start();
        auto phone = f.connect();
        // The hello is signed first and changed afterwards, so the signature still covers the
        // original session key.
        auto hello = phone.peer.hello("Phone", &identity);
        variants[i](hello);
        phone.send(hello);
        EXPECT_EQ(phone.received(), Lines{}) << i;
        EXPECT_TRUE(phone.link->isCancelled()) << i;
        EXPECT_TRUE(f.owner.requests.empty()) << i;
        // No request was raised, so there is none to withdraw when the link closes.
        EXPECT_TRUE(f.owner.cancelled.empty()) << i;
    }
}

TEST(PhoneSession, SecureLinesBeforeApprovalOrForgedAreIgnored) {
    PhoneServerFixture f;
    f.start();
    auto phone = f.connect();
    phone.send(WireMessage{.type = "secure", .payload = "AAAA"});  // before any hello
    phone.hello();
    phone.received();
    WireMessage command{.type = "command"};
    command.command = "ok";
    // The command opens correctly with the session key, but it must neither act now nor be saved
    // up and act once the approval comes.
    phone.sendSecure(command);  // not yet approved
    f.owner.decisions[0](true);
    f.scheduler.runUntilIdle();
    phone.received();
    auto forged = phone.peer.seal(command);
    auto box = *core::base64Decode(*forged.payload);
    // Byte 15 is past the 12-byte nonce, so the sealed content itself is altered and the box must
    // not open.
    box[15] = static_cast<char>(box[15] ^ 1);
    forged.payload = core::base64Encode(box);
    phone.send(forged);
    // One byte shorter than the smallest box, a 12-byte nonce and a 16-byte tag, so it has to be
    // dropped before it is taken apart.
    phone.send(WireMessage{.type = "secure", .payload = core::base64Encode(std::string(27, 'x'))});
    phone.send(WireMessage{.type = "secure"});
    // This box is sealed with the right key; it is the text inside that cannot be decoded.
    phone.send(phone.peer.sealRaw("not json"));
    // Looks for events that begin with "command", as rfind from position 0 matches only at the
    // start, so the events of the approval do not count.
    EXPECT_EQ(std::count_if(f.owner.events.begin(), f.owner.events.end(),
                            [](const auto& e) { return e.rfind("command", 0) == 0; }),
              0);
    // Once approved, a phone may send lines that make no sense without losing its connection; they
    // are simply skipped.
    EXPECT_FALSE(phone.link->isCancelled());
}

TEST(PhoneSession, ADeniedPhoneGetsDeniedThenTheConnectionCloses) {
    PhoneServerFixture f;
    f.start();
    auto phone = f.connect();
    phone.hello();
    phone.received();
    f.owner.decisions[0](false);
    // The refusal has to go out before the link is cancelled, or the phone would see only a lost
    // connection.
    EXPECT_EQ(phone.received(), Lines{"denied"});
    EXPECT_TRUE(phone.link->isCancelled());
    EXPECT_TRUE(f.logged("PHONE REMOTE denied"));
    // The request is reported as withdrawn even though the owner itself answered it, so the owner
    // must cope with the id of a request it has already decided.
    EXPECT_EQ(f.owner.cancelled, std::vector<ApprovalRequestId>{f.owner.requests[0].id});
}

TEST(PhoneSession, FramingAcrossChunksAndTheBufferLimit) {
    PhoneServerFixture f;
    f.start();
    auto phone = f.approvedPhone();
    WireMessage a{.type = "command", .command = "up"};
    WireMessage b{.type = "command", .command = "down"};
    // The "\r\n\n" between the messages adds a line holding just a carriage return, which decodes
    // to nothing, and an empty one. Neither may upset the command that follows.
    const std::string both = testing::PhoneTestPeer::line(phone.peer.seal(a)) + "\r\n\n" +
                             testing::PhoneTestPeer::line(phone.peer.seal(b));
    // The cuts fall 7 and 57 bytes into the text and not at line ends, and the first chunk also
    // carries a complete garbage line. The commands must still arrive whole and in order.
    phone.link->deliver("garbage\n" + both.substr(0, 7));
    phone.link->deliver(both.substr(7, 50));
    phone.link->deliver(both.substr(57));
    f.scheduler.runUntilIdle();
    EXPECT_EQ(f.owner.events[f.owner.events.size() - 2], "command up");
    EXPECT_EQ(f.owner.events.back(), "command down");

    // An approved phone's unfinished line may fill the whole buffer (an unapproved peer gets far
    // less, see PhoneSessionBoundsTests).
    for (const std::size_t extra : {0, 1}) {
        PhoneServerFixture g;
        g.start();
        auto approved = g.approvedPhone();
        std::string big(phone::kReceiveBufferLimit + extra, 'x');
        // The text has no newline, so everything stays buffered. With extra 0 it ends exactly at
        // the limit and the link lives on; with 1 the last byte goes over and the session closes
        // it.
        for (std::size_t at = 0; at < big.size(); at += 65'536) {
            approved.link->deliver(big.substr(at, 65'536));
        }
        g.scheduler.runUntilIdle();
        EXPECT_EQ(approved.link->isCancelled(), extra == 1) << extra;
    }
}

TEST(PhoneSession, TheEndOfTheConnectionEndsVoiceOnceThenCloses) {
    PhoneServerFixture f;
    f.start();
    auto phone = f.approvedPhone();
    phone.sendInner("voiceStart");
    // Leaves only what the end of the connection causes, so that the whole list can be compared.
    f.owner.events.clear();
    phone.link->endStream();
    f.scheduler.runUntilIdle();
    // The order is part of the check: voice and held buttons are wound up first and the owner
    // hears of the disconnection last. Each event comes once, though the phone never sent
    // "voiceStop".
    EXPECT_EQ(f.owner.events,
              (std::vector<std::string>{"voiceStop", "buttonEventsReset", "connected false"}));
}

}  // namespace
}  // namespace farvox::transports
