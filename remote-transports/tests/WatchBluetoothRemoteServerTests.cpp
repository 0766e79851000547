// The watch server on the scripted peripheral, in virtual time.
#include "remote-transports/WatchBluetoothRemoteServer.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/core/Crypto.h"
#include "platform/core/ManualScheduler.h"
#include "platform/core/MemoryLogger.h"
#include "remote-transports/ScriptedBluetoothPeripheral.h"
#include "remote-transports/WatchBluetoothProtocol.h"
#include "remote-transports/tests/FakeRemoteOwner.h"

namespace farvox::transports {
namespace {

using testing::FakeRemoteOwner;
using PowerState = BluetoothPeripheralState;

// Two different centrals, so that tests can tell the session's watch from another device.
const BluetoothCentralId kWatch = "/org/bluez/hci0/dev_11_22_33_44_55_66";
const BluetoothCentralId kOther = "/org/bluez/hci0/dev_99_88_77_66_55_44";

// Drives the server from both ends: the scripted peripheral plays the watch and the fake owner
// plays the app. A test writes as the watch, runs the queue, then reads the notifications, the
// owner's events and the log. Reading notifications or events also clears them, so each check sees
// only what is new since the last one. Log lines are not cleared and add up over the whole test.
class WatchServerTest : public ::testing::Test {
  protected:
    WatchServerTest() {
        // Without an automatic answer the approval waits in owner.decisions, so that a test
        // chooses when it arrives and what it says.
        owner.autoApprove.reset();
        server.setCallbacks(owner.callbacks());
        server.updateButtonTitles({{"ok", "Play"}});
    }

    // Call it only between a start and a stop of the server, since no peripheral exists after a
    // stop.
    ScriptedBluetoothPeripheral& peripheral() {
        EXPECT_NE(peripherals.current(), nullptr);
        return *peripherals.current();
    }
    void run() { scheduler.runUntilIdle(); }

    void startAndSubscribe(const BluetoothCentralId& central = kWatch) {
        server.start();
        // Lets the queued start-up work finish before the watch subscribes.
        run();
        peripheral().subscribe(central);
        run();
    }
    void write(const WatchBluetoothMessage& message, const BluetoothCentralId& central = kWatch) {
        peripheral().write(central, encodeWatchBluetoothMessage(message));
        // Running the queue here means the server has handled the message by the time the helper
        // returns.
        run();
    }
    void writeChunk(const WatchBluetoothAudioChunk& chunk) {
        // Audio chunks take the same write path as JSON messages, so the server has to tell them
        // apart by their content.
        peripheral().write(kWatch, chunk.encoded());
        run();
    }
    void hello(std::optional<std::string> name = "Wrist",
               std::optional<std::string> key = std::nullopt) {
        write(
            {.type = "hello", .deviceName = std::move(name), .identityPublicKey = std::move(key)});
    }
    // The notifications sent since the last call, as messages.
    std::vector<WatchBluetoothMessage> received() {
        // Runs the queue first, so an answer given straight to a stored callback needs no run of
        // its own before its effects are read.
        run();
        std::vector<WatchBluetoothMessage> out;
        for (const auto& bytes : peripheral().takeNotifications()) {
            const auto message = decodeWatchBluetoothMessage(bytes);
            EXPECT_TRUE(message) << bytes;
            // Bytes that do not decode still take up a place, so the lists that tests compare keep
            // their length and show where it happened.
            out.push_back(message.value_or(WatchBluetoothMessage{.type = "unreadable"}));
        }
        return out;
    }
    std::vector<std::string> receivedTypes() {
        std::vector<std::string> types;
        for (const auto& message : received()) {
            // Joins type and detail, so an error reads as "error:voice_busy" and a message without
            // a detail as its bare type.
            types.push_back(message.type + (message.detail ? ":" + *message.detail : ""));
        }
        return types;
    }
    // Hello, the owner's yes and the "helloAck" and "ready" read off.
    void connect() {
        startAndSubscribe();
        hello();
        // Exactly one decision must be waiting, or the answer below could go to another request
        // than this hello's.
        ASSERT_EQ(owner.decisions.size(), 1u);
        owner.decisions.back()(true);
        run();
    }
    // Reads off the handshake, so that later checks see only what the test itself causes. Tests
    // that limit the peripheral's room use connect() instead, because not all of these messages
    // get through there.
    void connectApproved() {
        connect();
        ASSERT_EQ(receivedTypes(), (std::vector<std::string>{"helloAck", "ready"}));
    }
    // Depends on the owner answering at once; tests that reset owner.autoVoiceStart write the
    // message themselves and reply by hand.
    void startVoice() {
        write({.type = "voiceStart"});
        ASSERT_EQ(receivedTypes(), std::vector<std::string>{"voiceReady"});
    }
    // Compares whole lines, so an expected line has to be given in full, with all its counters.
    bool logged(const std::string& line) const {
        const auto lines = logger.messages();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
    std::vector<std::string> events() { return std::exchange(owner.events, {}); }

    // Order matters: the factory is built from the scheduler, and the server from the scheduler,
    // logger and factory. Members are destroyed in reverse, so the server goes first, while what
    // it was given still exists.
    core::ManualScheduler scheduler;
    core::MemoryLogger logger;
    ScriptedBluetoothPeripheralFactory peripherals{scheduler};
    FakeRemoteOwner owner;
    WatchBluetoothRemoteServer server{{.queue = scheduler,
                                       .logger = logger,
                                       .peripherals = peripherals,
                                       .macName = "Desk",
                                       .appVersion = "2.4"}};
};

AudioSamples tone(std::size_t count) {
    AudioSamples samples(count);
    for (std::size_t i = 0; i < count; ++i) {
        // A repeatable signal between -2000 and 1999: sample 0 is -2000 and sample 1 is 997 - 2000
        // = -1003. The cast covers only the remainder, which is at most 3999 and fits 16 bits.
        samples[i] = static_cast<std::int16_t>((i * 997) % 4000) - 2000;
    }
    return samples;
}

TEST_F(WatchServerTest, OffersTheServiceAndAdvertisesItOncePoweredOn) {
    server.start();
    // A second start must change nothing: one peripheral is made and "starting" is logged once.
    server.start();
    run();
    EXPECT_EQ(peripherals.madeCount(), 1);
    ASSERT_EQ(peripheral().services().size(), 1u);
    const auto& service = peripheral().services().front();
    EXPECT_EQ(service.uuid, "7A3C2E52-61B8-4F0D-9C27-3B85E4D1A6F0");
    EXPECT_TRUE(service.primary);
    EXPECT_EQ(service.characteristics,
              (std::vector<BluetoothCharacteristicDescription>{
                  {"7A3C2E53-61B8-4F0D-9C27-3B85E4D1A6F0", 0x0C, false, true},
                  {"7A3C2E54-61B8-4F0D-9C27-3B85E4D1A6F0", 0x10, true, false}}));
    EXPECT_TRUE(peripheral().isAdvertising());
    EXPECT_EQ(peripheral().advertisedName(), "Oruna");
    EXPECT_EQ(peripheral().advertisedServices(),
              std::vector<std::string>{"7A3C2E52-61B8-4F0D-9C27-3B85E4D1A6F0"});
    // The whole log is compared, which fixes the order too: advertising is requested only after
    // the service has been asked for.
    EXPECT_EQ(logger.messages(),
              (std::vector<std::string>{
                  "WATCH BLE starting", "WATCH BLE state=5", "WATCH BLE service_add_requested",
                  "WATCH BLE advertising_requested", "WATCH BLE advertising"}));
}

TEST_F(WatchServerTest, ServiceAndAdvertisingFailuresAreLoggedAndWaitForTheNextPowerOn) {
    // Set before the start, because the peripheral takes its initial state when it is made.
    peripherals.initialState = PowerState::poweredOff;
    peripherals.serviceError = "no adapter";
    server.start();
    run();
    EXPECT_TRUE(logged("WATCH BLE state=4"));
    EXPECT_FALSE(logged("WATCH BLE service_add_requested"));
    peripheral().setState(PowerState::poweredOn);
    run();
    EXPECT_TRUE(logged("WATCH BLE service_add_failed error=no adapter"));
    // Advertising depends on the service, so a failed add must stop the sequence here.
    EXPECT_FALSE(logged("WATCH BLE advertising_requested"));

    peripherals.serviceError.reset();
    peripherals.advertisingError = "too many advertisements";
    // The server does not retry by itself; only another change to powered on makes it try again,
    // this time with the service accepted and advertising refused.
    peripheral().setState(PowerState::poweredOff);
    peripheral().setState(PowerState::poweredOn);
    run();
    EXPECT_TRUE(logged("WATCH BLE advertising_failed error=too many advertisements"));
    // Going through power-on twice must not leave a second copy of the service.
    EXPECT_EQ(peripheral().services().size(), 1u);
}

// The watch's whole road: handshake, approval, voice with chunks out of order, stop.
TEST_F(WatchServerTest, AWatchIsApprovedAndStreamsVoice) {
    startAndSubscribe();
    hello("Wrist", "AAECAwQ=");
    const auto ack = received();
    ASSERT_EQ(ack.size(), 1u);
    EXPECT_EQ(ack[0].type, "helloAck");
    EXPECT_EQ(ack[0].appVersion, "2.4");
    EXPECT_EQ(ack[0].capabilities, watchCapabilities());
    ASSERT_TRUE(ack[0].pairingCode);
    const std::string code = *ack[0].pairingCode;
    // Two digits with any leading zero kept, so the code has to be handled as text and not as a
    // number.
    EXPECT_EQ(code.size(), 2u);
    EXPECT_TRUE(std::all_of(code.begin(), code.end(), [](char c) { return c >= '0' && c <= '9'; }));
    // The key in the hello is unproven: the owner is asked and gets no fingerprint.
    ASSERT_EQ(owner.requests.size(), 1u);
    EXPECT_EQ(owner.requests[0].deviceName, "Wrist");
    EXPECT_EQ(owner.requests[0].pairingCode, code);
    EXPECT_EQ(owner.requests[0].identityFingerprint, std::nullopt);

    owner.decisions[0](true);
    const auto ready = received();
    ASSERT_EQ(ready.size(), 1u);
    EXPECT_EQ(ready[0], (WatchBluetoothMessage{.type = "ready",
                                               .deviceName = "Desk",
                                               .appVersion = "2.4",
                                               .buttonTitles = ButtonTitles{{"ok", "Play"}},
                                               .capabilities = watchCapabilities()}));
    EXPECT_TRUE(logged("WATCH BLE approved"));

    write({.type = "voiceStart"});
    EXPECT_EQ(receivedTypes(), std::vector<std::string>{"voiceReady"});
    // 801 samples make a block of 4 + 400 = 404 bytes, enough for three chunks.
    const AudioSamples samples = tone(801);
    const auto chunks = splitWatchBluetoothFrame(5, 801, WatchBluetoothADPCM::encode(samples));
    ASSERT_EQ(chunks.size(), 3u);
    // The last chunk comes first and chunk 0 comes twice. The frame is complete only when index 1
    // arrives, and the repeat must neither finish it early nor add audio.
    for (const int index : {2, 0, 0, 1}) {
        writeChunk(chunks[static_cast<std::size_t>(index)]);
    }
    ASSERT_EQ(owner.audio.size(), 1u);
    // The coding loses detail, so the expected audio is the decoded block and not the original
    // tone.
    EXPECT_EQ(owner.audio[0],
              WatchBluetoothADPCM::decode(WatchBluetoothADPCM::encode(samples), 801));
    // The counters include the repeated chunk: four packets with nine header bytes each, and chunk
    // 0's payload twice. The decoded frame still counts once, with its 801 samples.
    EXPECT_TRUE(logged("WATCH BLE AUDIO decoded frames=1 packets=4 bytes=" +
                       std::to_string(4 * 9 + 2 * chunks[0].payload.size() +
                                      chunks[1].payload.size() + chunks[2].payload.size()) +
                       " samples=801 nonzero=" +
                       std::to_string(std::count_if(owner.audio[0].begin(), owner.audio[0].end(),
                                                    [](auto s) { return s != 0; })) +
                       " peak=" +
                       [&] {
                           // Peak and rms are worked out from the decoded audio, since lossy
                           // coding can shift them away from those of the tone.
                           WatchBluetoothAudioSignalMetrics m;
                           m.append(owner.audio[0]);
                           return std::to_string(m.peak) + " rms=" + std::to_string(m.rms());
                       }() +
                       " pending_frames=0"));

    write({.type = "voiceStop"});
    EXPECT_EQ(events(),
              (std::vector<std::string>{"approvalRequested Wrist " + code + " -", "connected true",
                                        "voiceStart", "audio 801", "voiceStop"}));
    const auto lines = logger.messages();
    EXPECT_TRUE(
        lines.back().starts_with("WATCH BLE AUDIO summary reason=voice_stop frames=1 "
                                 "packets=4 "))
        << lines.back();
    EXPECT_TRUE(lines.back().ends_with(
        " decode_failures=0 inactive_drops=0 metadata_mismatches=0 pending_frames=0"))
        << lines.back();
}

TEST_F(WatchServerTest, BluetoothOffDuringVoiceEndsEverythingAndPowerBringsTheServiceBack) {
    connectApproved();
    startVoice();
    // Throws away the events of connecting, so the next check holds only what the power loss
    // causes.
    events();
    peripheral().setState(PowerState::poweredOff);
    run();
    // The owner learns first that the watch is gone, then that held buttons are released, and last
    // that voice has ended.
    EXPECT_EQ(events(),
              (std::vector<std::string>{"connected false", "buttonEventsReset", "voiceStop"}));
    EXPECT_TRUE(logged("WATCH BLE state=4"));
    // Voice was running, so a summary is written even though no audio had arrived, and its
    // counters are all zero.
    EXPECT_TRUE(
        logged("WATCH BLE AUDIO summary reason=session_reset frames=0 packets=0 bytes=0 samples=0 "
               "nonzero=0 peak=0 rms=0 decode_failures=0 inactive_drops=0 metadata_mismatches=0 "
               "pending_frames=0"));
    EXPECT_FALSE(peripheral().isAdvertising());

    // The owner does not call start again; the return of power alone must restore one service and
    // the advertising.
    peripheral().setState(PowerState::poweredOn);
    run();
    EXPECT_EQ(peripheral().services().size(), 1u);
    EXPECT_TRUE(peripheral().isAdvertising());
    // A new session starts from the hello.
    peripheral().subscribe(kWatch);
    hello();
    // No "ready" follows, because the approval given before the power loss does not carry over to
    // the new session.
    EXPECT_EQ(receivedTypes(), std::vector<std::string>{"helloAck"});
}

TEST_F(WatchServerTest, ADecisionAfterAResetDoesNothing) {
    // Tries both answers, as a late no must stay as silent as a late yes.
    for (const bool answer : {true, false}) {
        startAndSubscribe();
        hello();
        // Clears the "helloAck", so that the check after the decision sees only what the decision
        // sent.
        received();
        peripheral().unsubscribe(kWatch);
        run();
        ASSERT_EQ(owner.cancelled.size(), 1u) << answer;
        EXPECT_EQ(owner.cancelled[0], owner.requests.back().id);
        // Counted after the unsubscribe has logged its own lines, so any growth would come from
        // the late decision.
        const auto lines = logger.messages().size();
        owner.decisions.back()(answer);
        run();
        EXPECT_TRUE(peripheral().takeNotifications().empty()) << answer;
        EXPECT_EQ(logger.messages().size(), lines) << answer;
        // The server is stopped before its owner is replaced. The fresh owner clears the recorded
        // requests and cancellations, without which the second round would find two cancelled ids,
        // and its callbacks have to be handed over again.
        server.stop();
        run();
        owner = FakeRemoteOwner{};
        owner.autoApprove.reset();
        server.setCallbacks(owner.callbacks());
    }
}

// A late yes for the first watch's request must not let in the watch that said hello after it.
TEST_F(WatchServerTest, ALateDecisionNeverApprovesALaterSession) {
    startAndSubscribe();
    hello("First");
    peripheral().unsubscribe(kWatch);
    run();
    peripheral().subscribe(kOther);
    hello("Second");
    // Each hello left its own decision, so index 0 belongs to the first watch even though the
    // second one is now in session.
    ASSERT_EQ(owner.decisions.size(), 2u);
    owner.decisions[0](true);
    run();
    // Two handshakes and no "ready": the yes counts for the request it was given to, not for
    // whichever session is open.
    EXPECT_EQ(receivedTypes(), (std::vector<std::string>{"helloAck", "helloAck"}));
    EXPECT_FALSE(logged("WATCH BLE approved"));
    owner.decisions[1](false);
    EXPECT_EQ(receivedTypes(), std::vector<std::string>{"denied"});
    EXPECT_TRUE(logged("WATCH BLE denied"));
    // A denied session's request is decided, not cancelled.
    EXPECT_EQ(owner.cancelled, std::vector<ApprovalRequestId>{owner.requests[0].id});
    // After "denied" a new hello gets a new handshake.
    hello("Third");
    EXPECT_EQ(receivedTypes(), std::vector<std::string>{"helloAck"});
}

TEST_F(WatchServerTest, AHelloIsAnsweredOncePerSessionAndAWatchIsAlwaysAsked) {
    // The hello's key "AQI=" is Base64 for the bytes 1 and 2, so its fingerprint is one the owner
    // trusts. The owner must still be asked.
    owner.trustedFingerprints = {core::sha256Hex("\x01\x02")};
    startAndSubscribe();
    hello(std::nullopt, "AQI=");
    // A second hello in the same session brings neither another "helloAck" nor another request.
    hello("Again");
    EXPECT_EQ(receivedTypes(), std::vector<std::string>{"helloAck"});
    ASSERT_EQ(owner.requests.size(), 1u);
    // A hello without a name falls back to this one, so the owner has something to show.
    EXPECT_EQ(owner.requests[0].deviceName, "Apple Watch");
    EXPECT_FALSE(logged("WATCH BLE trusted_identity_approved"));
}

TEST_F(WatchServerTest, ButtonsNeedApprovalAndRefusalsAreAnswered) {
    startAndSubscribe();
    // One command comes before the hello and one before the approval. Both must vanish without
    // reaching the owner and without an error reply.
    write({.type = "command", .command = "ok"});
    hello();
    write({.type = "command", .command = "ok"});
    EXPECT_EQ(events(), std::vector<std::string>{"approvalRequested Wrist " +
                                                 owner.requests[0].pairingCode + " -"});
    owner.decisions[0](true);
    received();
    events();

    // The owner still records the refused button, but its refusal makes the server answer the
    // watch.
    owner.refusedButtons = {RemoteButton::volumeUp};
    // A refusal is reported as "error:command" for a command and "error:button" for a button
    // event. An unknown button, a missing one, or an unknown or missing phase reaches nobody and
    // gets no reply. "volumeUp" is such a case, since only the raw string "volume_up" counts.
    const struct {
        WatchBluetoothMessage message;
        std::vector<std::string> events;
        std::vector<std::string> sent;
    } cases[] = {
        {{.type = "command", .command = "ok"}, {"command ok"}, {}},
        {{.type = "command", .command = "volume_up"}, {"command volume_up"}, {"error:command"}},
        {{.type = "command", .command = "volumeUp"}, {}, {}},
        {{.type = "command"}, {}, {}},
        {{.type = "buttonEvent", .command = "up", .buttonPhase = "press"},
         {"buttonEvent up press"},
         {}},
        {{.type = "buttonEvent", .command = "volume_up", .buttonPhase = "release"},
         {"buttonEvent volume_up release"},
         {"error:button"}},
        {{.type = "buttonEvent", .command = "up", .buttonPhase = "hold"}, {}, {}},
        {{.type = "buttonEvent", .command = "up"}, {}, {}},
        {{.type = "somethingElse", .command = "ok"}, {}, {}},
    };
    for (const auto& c : cases) {
        write(c.message);
        EXPECT_EQ(events(), c.events) << encodeWatchBluetoothMessage(c.message);
        EXPECT_EQ(receivedTypes(), c.sent) << encodeWatchBluetoothMessage(c.message);
    }
}

TEST_F(WatchServerTest, VoiceStartAnswersBecomeTheirMessages) {
    connectApproved();
    // Without an automatic answer each start waits in owner.voiceReplies until the test replies.
    owner.autoVoiceStart.reset();
    // The started row must stay last: busy and unavailable leave voice idle, so the next start
    // asks the owner again, while after started it would not.
    const struct {
        RemoteVoiceStartResult answer;
        std::vector<std::string> sent;
    } cases[] = {
        {RemoteVoiceStartResult::busy, {"error:voice_busy"}},
        {RemoteVoiceStartResult::unavailable, {"error:voice_output_unavailable"}},
        {RemoteVoiceStartResult::started, {"voiceReady"}},
    };
    for (const auto& c : cases) {
        write({.type = "voiceStart"});
        ASSERT_EQ(owner.voiceReplies.size(), 1u);
        // Takes the reply out of the list before calling it, so the next round again finds exactly
        // one.
        std::exchange(owner.voiceReplies, {}).front()(c.answer);
        EXPECT_EQ(receivedTypes(), c.sent);
    }
    // While voice runs, another start is busy and asks nobody.
    write({.type = "voiceStart"});
    EXPECT_EQ(receivedTypes(), std::vector<std::string>{"error:voice_busy"});
    EXPECT_TRUE(owner.voiceReplies.empty());
}

TEST_F(WatchServerTest, WithoutAVoiceHandlerVoiceIsUnavailable) {
    owner.useVoiceStartResult = false;
    // The fixture has already handed over callbacks made under the default setting, so they must
    // be set again for the change to take effect.
    server.setCallbacks(owner.callbacks());
    connectApproved();
    write({.type = "voiceStart"});
    EXPECT_EQ(receivedTypes(), std::vector<std::string>{"error:voice_output_unavailable"});
}

TEST_F(WatchServerTest, AReplyOvertakenByAStopOrASecondStartIsHandledOnce) {
    connectApproved();
    owner.autoVoiceStart.reset();
    write({.type = "voiceStart"});
    // The first start is still unanswered, so this one is refused as busy without a second
    // question to the owner.
    write({.type = "voiceStart"});
    EXPECT_EQ(receivedTypes(), std::vector<std::string>{"error:voice_busy"});
    ASSERT_EQ(owner.voiceReplies.size(), 1u);
    owner.voiceReplies[0](RemoteVoiceStartResult::started);
    EXPECT_EQ(receivedTypes(), std::vector<std::string>{"voiceReady"});

    write({.type = "voiceStop"});
    write({.type = "voiceStart"});
    // The stop overtakes the owner's reply, so the late started below must not send "voiceReady"
    // for voice the watch has already ended.
    write({.type = "voiceStop"});
    ASSERT_EQ(owner.voiceReplies.size(), 2u);
    owner.voiceReplies[1](RemoteVoiceStartResult::started);
    EXPECT_TRUE(receivedTypes().empty());
    // One stop for the voice that ran and one for the start that was cut short: the owner hears of
    // each exactly once.
    EXPECT_EQ(std::count(owner.events.begin(), owner.events.end(), "voiceStop"), 2);
}

TEST_F(WatchServerTest, AResetWhileVoiceStartsStopsVoiceWithoutASummary) {
    connectApproved();
    owner.autoVoiceStart.reset();
    write({.type = "voiceStart"});
    events();
    peripheral().unsubscribe(kWatch);
    run();
    // Voice was only starting, yet the owner still gets voiceStop, so whatever it had begun can be
    // ended.
    EXPECT_EQ(events(),
              (std::vector<std::string>{"connected false", "buttonEventsReset", "voiceStop"}));
    // No "voiceReady" was sent, so there is no voice session to sum up.
    EXPECT_FALSE(
        logged("WATCH BLE AUDIO summary reason=session_reset frames=0 packets=0 bytes=0 "
               "samples=0 nonzero=0 peak=0 rms=0 decode_failures=0 inactive_drops=0 "
               "metadata_mismatches=0 pending_frames=0"));
    EXPECT_TRUE(logged("WATCH BLE unsubscribed"));
    // An approved session's reset voids no request.
    EXPECT_TRUE(owner.cancelled.empty());
}

TEST_F(WatchServerTest, AudioIsDroppedCountedAndLoggedByItsFault) {
    connectApproved();
    // 21 samples make 4 + 10 = 14 bytes, the size that the decode failure below reports.
    const auto block = WatchBluetoothADPCM::encode(tone(21));
    writeChunk(
        {.frameID = 1, .chunkIndex = 0, .chunkCount = 1, .sampleCount = 21, .payload = block});
    writeChunk(
        {.frameID = 2, .chunkIndex = 0, .chunkCount = 1, .sampleCount = 21, .payload = block});
    // Of the chunks that arrive while voice is off, the first is logged and the second is not,
    // which keeps a steady stream from flooding the log.
    EXPECT_TRUE(
        logged("WATCH BLE AUDIO dropped reason=inactive frame=1 approved=true "
               "voice_active=false"));
    EXPECT_FALSE(
        logged("WATCH BLE AUDIO dropped reason=inactive frame=2 approved=true "
               "voice_active=false"));
    startVoice();

    // A chunk that disagrees with its pending frame is dropped; the frame still completes.
    writeChunk({.frameID = 3,
                .chunkIndex = 0,
                .chunkCount = 2,
                .sampleCount = 21,
                .payload = block.substr(0, 6)});
    // Claims 22 samples where the pending frame says 21.
    writeChunk({.frameID = 3,
                .chunkIndex = 1,
                .chunkCount = 2,
                .sampleCount = 22,
                .payload = block.substr(6)});
    // Here chunk=1/2 is the chunk's index beside the count, unlike the chunks=1/2 of an incomplete
    // frame, which tells how many have arrived.
    EXPECT_TRUE(logged("WATCH BLE AUDIO dropped reason=metadata frame=3 chunk=1/2 samples=22"));
    // The corrected chunk completes the frame, which shows that the mismatch left the first half
    // in place.
    writeChunk({.frameID = 3,
                .chunkIndex = 1,
                .chunkCount = 2,
                .sampleCount = 21,
                .payload = block.substr(6)});
    ASSERT_EQ(owner.audio.size(), 1u);

    // A block too short for its samples fails; the next frame decodes.
    writeChunk(
        {.frameID = 4, .chunkIndex = 0, .chunkCount = 1, .sampleCount = 40, .payload = block});
    // 40 samples would need 4 + 20 = 24 bytes, but the block has 14. The frame is dropped and
    // voice goes on.
    EXPECT_TRUE(
        logged("WATCH BLE AUDIO dropped reason=decode frame=4 compressed_bytes=14 "
               "samples=40"));
    writeChunk(
        {.frameID = 5, .chunkIndex = 0, .chunkCount = 1, .sampleCount = 21, .payload = block});
    EXPECT_EQ(owner.audio.size(), 2u);

    // The decoded line: frames 1, 20 and 40 only.
    for (std::uint16_t frame = 6; frame < 44; ++frame) {
        writeChunk({.frameID = frame,
                    .chunkIndex = 0,
                    .chunkCount = 1,
                    .sampleCount = 21,
                    .payload = block});
    }
    std::vector<std::string> decodedFrames;
    for (const auto& line : logger.messages()) {
        if (line.starts_with("WATCH BLE AUDIO decoded frames=")) {
            // The prefix is 31 characters long, so this cuts out the number between it and the
            // next space.
            decodedFrames.push_back(line.substr(31, line.find(' ', 31) - 31));
        }
    }
    EXPECT_EQ(decodedFrames, (std::vector<std::string>{"1", "20", "40"}));

    write({.type = "voiceStop"});
    // The failure is frame 4 and the mismatch is frame 3's wrong sample count. The two chunks
    // dropped before the start are not included, since the counters belong to this voice session.
    EXPECT_TRUE(logger.messages().back().ends_with(
        " decode_failures=1 inactive_drops=0 metadata_mismatches=1 pending_frames=0"))
        << logger.messages().back();
}

TEST_F(WatchServerTest, PendingFramesAreBoundedByDroppingTheOldest) {
    connectApproved();
    startVoice();
    const std::size_t limit = WatchBluetoothRemoteServer::maximumPendingFrames;
    // Only the first half of each frame is sent, so none can complete. The pending table fills up
    // after the limit, and the two extra frames push out 100 and 101, the oldest ones.
    for (std::uint16_t frame = 100; frame < 100 + limit + 2; ++frame) {
        writeChunk({.frameID = frame,
                    .chunkIndex = 0,
                    .chunkCount = 2,
                    .sampleCount = 9,
                    .payload = "ab"});
    }
    EXPECT_TRUE(
        logged("WATCH BLE AUDIO dropped reason=incomplete frame=100 chunks=1/2 "
               "next_frame=" +
               std::to_string(100 + limit)));
    EXPECT_TRUE(
        logged("WATCH BLE AUDIO dropped reason=incomplete frame=101 chunks=1/2 "
               "next_frame=" +
               std::to_string(101 + limit)));
    write({.type = "voiceStop"});
    // A frame pushed out counts as a decode failure, hence 2, and a full table of unfinished
    // frames is left when voice stops.
    EXPECT_TRUE(
        logger.messages().back().ends_with(" decode_failures=2 inactive_drops=0 "
                                           "metadata_mismatches=0 pending_frames=" +
                                           std::to_string(limit)))
        << logger.messages().back();
}

TEST_F(WatchServerTest, WritesAreTakenFromTheSessionCentralOnly) {
    startAndSubscribe();
    hello();
    received();
    // All four writes arrive as one batch, so a bad or foreign entry must not keep the server from
    // looking at the ones after it.
    peripheral().writeBatch({
        {kOther, ScriptedBluetoothPeripheral::writeCharacteristic(),
         encodeWatchBluetoothMessage({.type = "hello", .deviceName = "Intruder"})},
        {kWatch, ScriptedBluetoothPeripheral::writeCharacteristic(), std::nullopt},
        {kWatch, ScriptedBluetoothPeripheral::writeCharacteristic(), std::string("not json")},
        {kWatch, ScriptedBluetoothPeripheral::writeCharacteristic(), std::string(513, '{')},
    });
    run();
    // The other central's hello must not open a request beside the one the watch already has.
    EXPECT_EQ(owner.requests.size(), 1u);
    EXPECT_TRUE(logged("WATCH BLE rejected invalid packet bytes=8"));
    EXPECT_TRUE(logged("WATCH BLE rejected invalid packet bytes=513"));
    // The batch line counts all the writes, including the ones that are then ignored.
    EXPECT_TRUE(logged("WATCH BLE write_batch requests=4"));

    // Another central leaving ends nothing.
    peripheral().unsubscribe(kOther);
    run();
    EXPECT_FALSE(logged("WATCH BLE unsubscribed"));
    // The watch's own request is still open, so it must survive the other central's departure.
    EXPECT_TRUE(owner.cancelled.empty());
}

TEST_F(WatchServerTest, RefusedNotificationsGoLaterInOrder) {
    // Set before the server starts, so that the peripheral is made with room for a single
    // notification.
    peripherals.room = 1;
    connect();
    // "helloAck" took the room; "ready" waits, and so does what follows.
    EXPECT_EQ(receivedTypes(), std::vector<std::string>{"helloAck"});
    write({.type = "voiceStart"});
    // An unknown command gets no reply, so it adds nothing to the queue and "voiceReady" stays the
    // last message waiting.
    write({.type = "command", .command = "nothing"});
    EXPECT_TRUE(receivedTypes().empty());
    // Room for one lets out only the oldest waiting message; the call without a number then
    // releases what is left.
    peripheral().makeRoom(1);
    EXPECT_EQ(receivedTypes(), std::vector<std::string>{"ready"});
    peripheral().makeRoom();
    EXPECT_EQ(receivedTypes(), std::vector<std::string>{"voiceReady"});
}

TEST_F(WatchServerTest, QueuedNotificationsAreBounded) {
    // With no room at all even the "helloAck" has to wait, so each notification counts towards the
    // limit.
    peripherals.room = 0;
    connect();
    // Each refused command now brings one "error:command", an easy way to fill the queue.
    owner.refusedButtons = {RemoteButton::ok};
    const std::size_t limit = WatchBluetoothRemoteServer::maximumPendingNotifications;
    // Together with "helloAck" and "ready" this makes two notifications more than the limit
    // allows.
    for (std::size_t i = 0; i < limit; ++i) {
        write({.type = "command", .command = "ok"});
    }
    EXPECT_TRUE(logged("WATCH BLE notification_dropped pending=" + std::to_string(limit)));
    peripheral().makeRoom();
    const auto sent = receivedTypes();
    ASSERT_EQ(sent.size(), limit);
    // The handshake is still at the front, so the newest notifications are dropped when the queue
    // is full, not the oldest.
    EXPECT_EQ(sent[0], "helloAck");
    EXPECT_EQ(sent[1], "ready");
    EXPECT_EQ(sent.back(), "error:command");
}

TEST_F(WatchServerTest, StopWithoutAWatchReleasesButtonsOnlyAndKeepsTheTitles) {
    server.start();
    run();
    events();
    server.stop();
    run();
    // No watch was in session, so the owner hears of no lost connection and no voice stop, but the
    // button reset is sent anyway.
    EXPECT_EQ(events(), std::vector<std::string>{"buttonEventsReset"});
    EXPECT_EQ(peripherals.current(), nullptr);
    EXPECT_EQ(logger.messages().back(), "WATCH BLE stopped");

    // Started again, an approved watch gets the titles given before.
    connectApproved();
    // A change of titles while a watch is approved sends it another "ready" that carries the new
    // ones.
    server.updateButtonTitles({{"up", "Louder"}});
    const auto ready = received();
    ASSERT_EQ(ready.size(), 1u);
    EXPECT_EQ(ready[0].buttonTitles, (ButtonTitles{{"up", "Louder"}}));
}

TEST_F(WatchServerTest, StopDuringVoiceEndsItAndLeavesThePendingRequestAlone) {
    connectApproved();
    startVoice();
    events();
    server.stop();
    run();
    EXPECT_EQ(events(),
              (std::vector<std::string>{"connected false", "buttonEventsReset", "voiceStop"}));

    // The second session ends while its approval is still open.
    startAndSubscribe();
    hello();
    server.stop();
    run();
    // Unlike an unsubscribe, which cancels an open request, stopping the server reports no
    // cancellation to the owner.
    EXPECT_TRUE(owner.cancelled.empty());
}

}  // namespace
}  // namespace farvox::transports
