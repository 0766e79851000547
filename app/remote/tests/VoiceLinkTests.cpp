/*
 * Drives the Bluetooth voice link against a simulated remote, from connecting through microphone
 * commands and audio to refusal and reconnection. Tests feed control and audio notifications in
 * and move a scripted clock, then compare the commands written to the remote, the events and
 * decoded blocks given to the delegate, and the log. Most begin with `startReady`, after which the
 * recorded writes, events and log lines no longer include those of the connection itself. The
 * order of notifications and the time between them matter, because the link treats audio
 * differently before, during and shortly after a stream.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>

#include "app/remote/AtvvAudioDecoding.h"
#include "app/remote/tests/LinkTestSupport.h"
#include "platform/core/Json.h"

namespace farvox::remote::testing {
namespace {

using Strings = std::vector<std::string>;

TEST_F(LinkTest, ProfileBridgeConnectsNegotiatesAndReportsTheRemote) {
    answerCapabilities(remote);
    makeBridge();
    bridge->start();
    run();

    EXPECT_EQ(logger.messages(), (Strings{
                                     "BLE CONNECTING source=target_identifier name=MI RC",
                                     "BLE CENTRAL state=5 lifecycle=connecting(1) generation=1",
                                     "BLE CONNECTED name=MI RC",
                                     "ATVV CAPABILITIES requested name=MI RC",
                                     "BLE BATTERY level=80",
                                     "BLE POWER state=on_battery",
                                     "BLE MODEL identified=rc003",
                                     "ATVV CAPS version=256 codec=2 frame=120",
                                     "BLE READY name=MI RC",
                                 }));
    EXPECT_EQ(delegate->events, (Strings{
                                    "state connecting",
                                    "state discovering",
                                    "battery 80",
                                    "power on_battery",
                                    "model rc003",
                                    "state ready(MI RC)",
                                }));
    // The capability request is the only command the link sends while connecting; the microphone
    // stays closed until someone asks for it.
    ASSERT_EQ(remote->writes().size(), 1u);
    EXPECT_EQ(remote->writes()[0].value, bytes({0x0A, 0x01, 0x00, 0x00, 0x03, 0x03}));
    EXPECT_EQ(remote->writes()[0].type, GattWriteType::withoutResponse);
    EXPECT_TRUE(remote->isNotifying(atvv::audioUuid()));
    EXPECT_TRUE(remote->isNotifying(atvv::controlUuid()));
    EXPECT_TRUE(remote->isNotifying(atvv::batteryLevelUuid()));
    EXPECT_FALSE(remote->isNotifying(atvv::batteryLevelStatusUuid()));  // read only
    EXPECT_EQ(bridge->lifecycle().description(), "ready(1)");
    EXPECT_EQ(bridge->state().localizedStatus().key, "connection.status.connected_to_device");
    // The initialisation time-out was cancelled: nothing is left to run.
    EXPECT_EQ(scheduler.pendingCount(), 0u);
}

TEST_F(LinkTest, CommandsUseWriteWithResponseWhenTheRemoteOffersNothingElse) {
    // Leaves plain write as the command characteristic's only property. The test above shows that
    // writing without a response is chosen when it is offered.
    remote->services[0].characteristics[0].properties = kPropertyWrite;
    startReady();
    control(bytes({atvv::kStartSearch}));
    ASSERT_EQ(remote->writes().size(), 1u);
    EXPECT_EQ(remote->writes()[0].type, GattWriteType::withResponse);
}

TEST_F(LinkTest, VoiceStreamFromRemoteRequestToStop) {
    startReady();
    // The remote asks for the microphone, and the link answers with the open command 0x0C.
    control(bytes({atvv::kStartSearch}));
    EXPECT_EQ(txWrites(), (std::vector<Bytes>{bytes({0x0C, 0x00})}));
    EXPECT_TRUE(bridge->isMicrophoneOpened());

    // After the opcode, the third byte is the codec and the last one the session ID, here 7.
    control(bytes({atvv::kAudioStart, 0x00, 0x02, 0x07}));
    EXPECT_TRUE(bridge->isStreaming());
    EXPECT_EQ(bridge->sessionID(), 7);

    gain = 6.0;
    // 300 bytes in three parts of 100, against frames of 120. The second part completes one frame
    // and leaves 80 bytes, the third completes another and leaves 60, which is the
    // partial_frame_bytes=60 logged at the stop.
    Bytes stream(300);
    for (std::size_t i = 0; i < stream.size(); ++i) {
        stream[i] = static_cast<std::uint8_t>(i * 37 + 11);
    }
    for (int part = 0; part < 3; ++part) {
        audio(Bytes(stream.begin() + part * 100, stream.begin() + (part + 1) * 100));
    }
    ASSERT_EQ(delegate->blocks.size(), 2u);
    // One decoder serves both frames, because ADPCM state runs on from frame to frame. A new
    // decoder for the second frame would expect other samples.
    IMAADPCMDecoder reference;
    std::optional<PendingAudioSync> noSync;
    for (int frame = 0; frame < 2; ++frame) {
        const Bytes bytes120(stream.begin() + frame * 120, stream.begin() + (frame + 1) * 120);
        EXPECT_EQ(delegate->blocks[static_cast<std::size_t>(frame)],
                  decodeFrame(reference, noSync, bytes120, 6.0));
    }

    // The extend command carries the session ID, which is why 0x0E is followed by 0x07 below.
    EXPECT_TRUE(bridge->extendMicrophone());
    control(bytes({atvv::kAudioStop}));
    EXPECT_FALSE(bridge->isStreaming());
    EXPECT_FALSE(bridge->isMicrophoneOpened());
    EXPECT_EQ(txWrites(), (std::vector<Bytes>{bytes({0x0C, 0x00}), bytes({0x0E, 0x07})}));
    EXPECT_TRUE(bridge->closeMicrophone());  // nothing open: nothing written
    EXPECT_EQ(remote->writes().size(), 2u);

    // Each byte holds two 4-bit samples, so a frame of 120 bytes gives 240.
    EXPECT_EQ(delegate->events, (Strings{"start", "audio 240", "audio 240", "end"}));
    EXPECT_EQ(logger.messages(), (Strings{
                                     "ATVV MIC_OPEN host_request",
                                     "ATVV MIC_OPEN remote_request",
                                     "ATVV STREAM START session=7",
                                     "ATVV MIC_EXTEND request session=7",
                                     "ATVV STREAM STOP session=7 partial_frame_bytes=60",
                                 }));
}

// The decoded stream of the link equals the independent reference vectors, whatever the
// notification sizes.
TEST_F(LinkTest, DeliveredBlocksMatchTheGoldenVectorsAcrossNotificationSizes) {
    std::ifstream in(std::string(FARVOX_SOURCE_DIR) + "/app/remote/tests/data/adpcm_vectors.json");
    std::stringstream text;
    text << in.rdbuf();
    const auto vector = core::parseJsonOrThrow(text.str()).at("vectors").at(0);
    // Pins the vector by name, so reordering the data file fails here and not as a puzzling
    // mismatch of samples.
    ASSERT_EQ(vector.at("name"), "speech_like_5_frames_high_first_10dB");
    Bytes all;
    for (const auto& frame : vector.at("frames")) {
        const std::string hex = frame.get<std::string>();
        // Two hex digits make one byte: "1e" becomes 30.
        for (std::size_t i = 0; i < hex.size(); i += 2) {
            all.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
        }
    }
    startReady();
    gain = vector.at("gainDB").get<double>();
    control(bytes({atvv::kAudioStart, 0x00, 0x02, 0x01}));
    std::size_t offset = 0;
    // Pieces smaller than, equal to and larger than a frame, so that frame ends fall inside
    // notifications. The third piece covers bytes 20 to 139 and completes the first frame at byte
    // 120.
    const std::size_t sizes[] = {1, 19, 120, 7, 200, 33};
    for (std::size_t i = 0; offset < all.size(); ++i) {
        // The minimum cuts the last piece down to the bytes that are left.
        const std::size_t n = std::min(sizes[i % 6], all.size() - offset);
        audio(Bytes(all.begin() + static_cast<std::ptrdiff_t>(offset),
                    all.begin() + static_cast<std::ptrdiff_t>(offset + n)));
        offset += n;
    }
    // Must hold before the loop, which indexes `expected` by block number.
    ASSERT_EQ(delegate->blocks.size(), vector.at("expected").size());
    for (std::size_t i = 0; i < delegate->blocks.size(); ++i) {
        EXPECT_EQ(delegate->blocks[i], vector.at("expected")[i].at("processed").get<AudioSamples>())
            << "block " << i;
    }
}

TEST_F(LinkTest, Version0RemoteUsesItsCommandFormsAndFrameSize) {
    // The frame size is in bytes 5 and 6: 0x0086 is 134. The version bytes 0x00 0x04 select the
    // older command forms checked below.
    capabilitiesAnswer = bytes({0x0B, 0x00, 0x04, 0x00, 0x03, 0x00, 0x86, 0x00, 0x14});
    startReady();
    EXPECT_EQ(bridge->capabilities().frameSize, 134);
    EXPECT_TRUE(bridge->openMicrophone());
    control(bytes({atvv::kAudioStart, 0x00, 0x02, 0x05}));
    // This version has no extend command, so the call is refused and nothing is written.
    EXPECT_FALSE(bridge->extendMicrophone());
    // 300 bytes hold two frames of 134, each giving 268 samples, and leave 32 bytes waiting.
    audio(Bytes(300, 0x12));
    EXPECT_EQ(delegate->events, (Strings{"start", "audio 268", "audio 268"}));
    EXPECT_TRUE(bridge->closeMicrophone());
    // The open command has an extra byte here, and the close command goes without a session ID.
    EXPECT_EQ(txWrites(), (std::vector<Bytes>{bytes({0x0C, 0x00, 0x02}), bytes({0x0D})}));
    EXPECT_TRUE(logged("ATVV MIC_EXTEND rejected session=5"));
    EXPECT_TRUE(logged("ATVV MIC_CLOSE request session=5 written=true"));
}

TEST(ATVVCapabilitiesTest, ParsesTheResponseForms) {
    struct Case {
        Bytes value;
        std::optional<ATVVCapabilities> expected;
    };
    // Builds the expected result. Codec 2 at 16000 Hz is selected whenever its bit is set, as in
    // 0x03; otherwise it is codec 1 at 8000 Hz, even when no codec bit is set.
    auto caps = [](std::uint16_t version, std::uint8_t codecs, std::uint8_t interaction,
                   std::int64_t frame) {
        ATVVCapabilities c;
        c.version = version;
        c.codecs = codecs;
        c.interaction = interaction;
        c.frameSize = frame;
        c.selectedCodec = (codecs & 0x02) ? 2 : 1;
        c.sampleRate = c.selectedCodec == 2 ? 16000 : 8000;
        return c;
    };
    // A frame size of 0 becomes 120. With version 256 and a zero codec byte, the next byte
    // decides: 0x02 is taken as the codec set, with interaction 3, while 0x04 and 0x05 are taken
    // as the interaction and leave the codecs at 0. The form with version 4 needs more than seven
    // bytes, and a first byte other than 0x0B is no capability response.
    const std::vector<Case> cases{
        {bytes({0x0B, 0x01, 0x00, 0x02, 0x03, 0x00, 0x00}), caps(256, 0x02, 3, 120)},
        {bytes({0x0B, 0x00, 0x04, 0x00, 0x03, 0x00, 0x86, 0x00, 0x14}), caps(4, 0x03, 0, 134)},
        {bytes({0x0B, 0x00, 0x04, 0x00, 0x03, 0x00, 0x86}), std::nullopt},
        {bytes({0x0B, 0x01, 0x00, 0x00, 0x02, 0x00, 0x78, 0x00, 0x00}), caps(256, 0x02, 3, 120)},
        {bytes({0x0B, 0x01, 0x00, 0x00, 0x04, 0x00, 0x78, 0x00, 0x00}), caps(256, 0x00, 4, 120)},
        {bytes({0x0B, 0x01, 0x00, 0x01, 0x03, 0x00, 0x00}), caps(256, 0x01, 3, 120)},
        {bytes({0x0B, 0x01, 0x00, 0x00, 0x05, 0x01, 0x00}), caps(256, 0x00, 5, 256)},
        {bytes({0x0B, 0x01, 0x00, 0x02, 0x03, 0x00}), std::nullopt},
        {bytes({0x0C, 0x01, 0x00, 0x02, 0x03, 0x00, 0x00}), std::nullopt},
        {Bytes{}, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parseATVVCapabilities(c.value), c.expected) << ::testing::PrintToString(c.value);
    }
}

TEST_F(LinkTest, RemotesWithoutSixteenKilohertzAreRefusedAndRetried) {
    // `audioStart` is set where the capabilities are acceptable and the refusal comes only later,
    // from a start that names codec 1.
    struct Case {
        Bytes capabilities;
        std::optional<Bytes> audioStart;
        std::string key;
    };
    const std::vector<Case> cases{
        {bytes({0x0B, 0x01, 0x00, 0x01, 0x03, 0x00, 0x00}), std::nullopt,
         "connection.error.unsupported_16khz_codec"},
        {bytes({0x0B, 0x01, 0x00, 0x00, 0x04, 0x00, 0x78, 0x00, 0x00}), std::nullopt,
         "connection.error.unsupported_16khz_codec"},
        {bytes({0x0B, 0x00, 0x04, 0x00, 0x03, 0x00, 0x86}), std::nullopt,
         "connection.error.invalid_voice_response"},
        {bytes({0x0B, 0x01, 0x00, 0x02, 0x03, 0x00, 0x00}), bytes({0x04, 0x00, 0x01, 0x05}),
         "connection.error.unsupported_8khz_codec"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        // Each case gets a new bridge and a new remote, so no writes or connection state carry
        // over. The bridge goes first, while the remote it is linked to still exists.
        bridge.reset();
        world.remove(remote);
        remote = addRemote(world, kRemoteId);
        delegate->clear();
        logger.clear();
        capabilitiesAnswer = c.capabilities;
        answerCapabilities(remote);
        makeBridge();
        bridge->start();
        run();
        if (c.audioStart) {
            // The microphone has to be open for this case, because the test also checks that the
            // refusal closes it. The close carries session 0, not the 5 of the refused start.
            ASSERT_TRUE(bridge->openMicrophone());
            control(*c.audioStart);
        }
        // Failed, then at once reconnecting; the connection is given back.
        const auto& states = delegate->states;
        const auto failed =
            std::find(states.begin(), states.end(), BluetoothBridgeState::failed({c.key, {}}));
        // This check and the next guard the iterator: without them a missing state would make the
        // comparison read past the end.
        ASSERT_NE(failed, states.end());
        ASSERT_NE(failed + 1, states.end());
        EXPECT_EQ(*(failed + 1), BluetoothBridgeState::reconnecting());
        EXPECT_TRUE(
            logged("BLE RECONNECT scheduled failure_count=1 delay_ms=3000 "
                   "cached_identifier_bypassed=true"));
        EXPECT_EQ(bridge->lifecycle().kind, BluetoothLifecyclePhase::Kind::waitingReconnect);
        EXPECT_EQ(world.centralCalls().back(), "cancel MI RC");
        if (c.audioStart) {
            // The microphone was closed before the link was given up; no stream started.
            EXPECT_EQ(txWrites().back(), bytes({0x0D, 0x00}));
            EXPECT_EQ(std::count(delegate->events.begin(), delegate->events.end(), "start"), 0);
        }
        // Counted before time moves. The retry is due after 3000 ms, so 2.999 s must bring no new
        // central and 3.001 s exactly one.
        const std::size_t centrals = world.centralsMade();
        advance(2.999);
        EXPECT_EQ(world.centralsMade(), centrals);
        advance(0.002);
        EXPECT_EQ(world.centralsMade(), centrals + 1);
        bridge.reset();
    }
}

TEST_F(LinkTest, AudioStartVariants) {
    startReady();
    ASSERT_TRUE(bridge->openMicrophone());
    // Without a fourth byte there is no session ID, and the link uses 0.
    control(bytes({atvv::kAudioStart, 0x00, 0x02}));
    EXPECT_TRUE(bridge->isStreaming());
    EXPECT_EQ(bridge->sessionID(), 0);
    control(bytes({atvv::kAudioStop}));
    advance(1.0);
    // Even the opcode alone starts a stream, so the bytes after it are optional.
    control(bytes({atvv::kAudioStart}));
    EXPECT_TRUE(bridge->isStreaming());
    EXPECT_EQ(bridge->sessionID(), 0);
    EXPECT_EQ(bridge->capabilities().interaction, 0);  // from the first start's byte 1
    EXPECT_EQ(delegate->events, (Strings{"start", "end", "start"}));
}

TEST_F(LinkTest, ClosedMicrophoneIgnoresTheRemoteForTwoSeconds) {
    startReady();
    ASSERT_TRUE(bridge->openMicrophone());
    // A second open is refused without a write, so 0x0C appears only once in the list below.
    EXPECT_FALSE(bridge->openMicrophone());  // already open
    EXPECT_TRUE(bridge->closeMicrophone());
    // Still inside the two seconds. The audio is dropped, and the start is not only ignored but
    // answered with a close for its own session, the 0x0D 0x09 below.
    advance(1.9);
    audio(Bytes(120, 0x33));
    control(bytes({atvv::kAudioStart, 0x00, 0x02, 0x09}));
    EXPECT_FALSE(bridge->isStreaming());
    EXPECT_TRUE(delegate->events.empty());
    // 2.1 s after the close the hold has run out, and the remote's start counts again.
    advance(0.2);
    control(bytes({atvv::kAudioStart, 0x00, 0x02, 0x0A}));
    EXPECT_TRUE(bridge->isStreaming());
    EXPECT_EQ(txWrites(),
              (std::vector<Bytes>{bytes({0x0C, 0x00}), bytes({0x0D, 0x00}), bytes({0x0D, 0x09})}));
    EXPECT_EQ(logger.messages(), (Strings{
                                     "ATVV MIC_OPEN host_request",
                                     "ATVV MIC_OPEN host_request_rejected",
                                     "ATVV MIC_CLOSE request session=0 written=true",
                                     "ATVV AUDIO ignored_cancelled_open",
                                     "ATVV STREAM_START ignored_cancelled session=9",
                                     "ATVV STREAM START session=10",
                                 }));
}

TEST_F(LinkTest, AudioRightAfterAStopIsDroppedLaterAudioStartsAStream) {
    startReady();
    control(bytes({atvv::kAudioStart, 0x00, 0x02, 0x07}));
    control(bytes({atvv::kAudioStop}));
    // 200 ms after the stop these bytes are taken as the tail of the old stream. They are dropped,
    // not buffered.
    advance(0.2);
    audio(Bytes(100, 0x21));
    EXPECT_TRUE(logged("ATVV AUDIO ignored_after_stop session=7 delay_ms=200 bytes=100"));
    EXPECT_FALSE(bridge->isStreaming());
    // Now 500 ms after the stop, audio without a start opens a stream by itself. Its 130 bytes
    // give one frame and leave 10; had the 100 dropped bytes been kept, 110 would be waiting.
    advance(0.3);
    audio(Bytes(130, 0x21));
    EXPECT_TRUE(bridge->isStreaming());
    EXPECT_TRUE(logged("ATVV STREAM implicit_audio_race"));
    EXPECT_EQ(delegate->events, (Strings{"start", "end", "start", "audio 240"}));
    EXPECT_EQ(bridge->pendingAudioByteCount(), 10u);
}

TEST_F(LinkTest, SecondAudioStartResetsDecodingWithoutANewStream) {
    startReady();
    control(bytes({atvv::kAudioStart, 0x00, 0x02, 0x01}));
    // One frame of 120 bytes and 30 bytes of the next, which the second start throws away.
    audio(Bytes(150, 0x47));
    // Shows that decoding has moved the predictor; otherwise the check for 0 after the second
    // start would prove nothing.
    EXPECT_NE(bridge->decoder().predictor(), 0);
    control(bytes({atvv::kAudioStart, 0x00, 0x02, 0x02}));
    EXPECT_EQ(bridge->sessionID(), 2);
    EXPECT_EQ(bridge->decoder().predictor(), 0);
    EXPECT_EQ(bridge->decoder().stepIndex(), 0);
    EXPECT_EQ(bridge->pendingAudioByteCount(), 0u);
    // Neither an end nor another start is reported, so for the delegate the stream simply goes on.
    EXPECT_EQ(delegate->events, (Strings{"start", "audio 240"}));
    EXPECT_TRUE(
        logged("ATVV FRAME discarded session=2 reason=stream_start streaming_before=true "
               "partial_frame_bytes=30"));
}

TEST_F(LinkTest, AudioSyncResynchronisesTheNextFrame) {
    startReady();
    control(bytes({atvv::kAudioStart, 0x00, 0x02, 0x03}));
    audio(Bytes(170, 0x5A));  // one frame and 50 bytes of a frame that is then lost
    control(bytes({0x0A, 0x00, 0x00, 0x00, 0xFF, 0x38}));  // 6 bytes: ignored
    EXPECT_FALSE(bridge->pendingSync().has_value());
    // Bytes 4 and 5 are a signed 16-bit predictor, where 0xFF38 is -200, and the last byte is the
    // step index, 0x20 or 32.
    control(bytes({0x0A, 0x00, 0x00, 0x00, 0xFF, 0x38, 0x20}));
    EXPECT_EQ(bridge->pendingSync(), (PendingAudioSync{-200, 32}));
    // The 50 waiting bytes belong to a frame whose rest is lost. Keeping them would shift each
    // later frame by 50 bytes.
    EXPECT_EQ(bridge->pendingAudioByteCount(), 0u);
    EXPECT_TRUE(logged("ATVV FRAME discarded session=3 reason=sync partial_frame_bytes=50"));

    const Bytes frame(120, 0x1E);
    audio(frame);
    ASSERT_EQ(delegate->blocks.size(), 2u);
    // A new decoder will do here, although the link has already decoded a frame: the sync replaces
    // the state that frame left behind.
    IMAADPCMDecoder reference;
    std::optional<PendingAudioSync> sync = PendingAudioSync{-200, 32};
    EXPECT_EQ(delegate->blocks[1], decodeFrame(reference, sync, frame, gain));
    // The sync applies to one frame only and is used up by it.
    EXPECT_FALSE(bridge->pendingSync().has_value());
}

TEST_F(LinkTest, ModelStreamRefusalClosesTheMicrophoneFromInsideTheStart) {
    startReady();
    // Calls back into the bridge while it is still reporting the start. The close carries session
    // 4, so the session has to be set before the delegate is told.
    delegate->onStreamStart = [](XiaomiBluetoothBridge& b) { EXPECT_TRUE(b.closeMicrophone()); };
    control(bytes({atvv::kStartSearch}));
    control(bytes({atvv::kAudioStart, 0x00, 0x02, 0x04}));
    EXPECT_EQ(txWrites(), (std::vector<Bytes>{bytes({0x0C, 0x00}), bytes({0x0D, 0x04})}));
    EXPECT_TRUE(bridge->isStreaming());  // until the remote says AUDIO_STOP
    EXPECT_TRUE(logged("ATVV MIC_CLOSE request session=4 written=true"));
}

TEST_F(LinkTest, StartSearchBeforeReadyIsRejected) {
    // The remote now leaves the capability request unanswered, which holds the link in the phase
    // before ready.
    capabilitiesAnswer.reset();
    answerCapabilities(remote);
    makeBridge();
    bridge->start();
    run();
    ASSERT_EQ(bridge->lifecycle().kind, BluetoothLifecyclePhase::Kind::awaitingCapabilities);
    // Removes the lines of the connection, so that the list below holds just the three refusals.
    logger.clear();
    control(bytes({atvv::kStartSearch}));
    audio(Bytes(120, 0));
    control(bytes({atvv::kAudioStart, 0x00, 0x02, 0x01}));
    EXPECT_EQ(logger.messages(), (Strings{"ATVV MIC_OPEN host_request_rejected",
                                          "ATVV MIC_OPEN remote_request_ignored",
                                          "ATVV STREAM_START ignored_not_ready"}));
    EXPECT_EQ(remote->writes().size(), 1u);  // GET_CAPS only
    control(bytes({0x0B, 0x01, 0x00, 0x02, 0x03, 0x00, 0x00}));
    // The first answer, though late, is accepted. The second arrives when the phase has passed and
    // is ignored.
    control(bytes({0x0B, 0x01, 0x00, 0x02, 0x03, 0x00, 0x00}));
    EXPECT_TRUE(logged("ATVV CAPS ignored_stale_phase"));
}

// Malformed and out-of-order notifications never crash and never produce blocks other than
// whole decoded frames inside a stream.
TEST_F(LinkTest, RandomNotificationsNeverProduceStrayAudio) {
    startReady();
    // A fixed seed makes a failing run repeatable.
    std::mt19937 random(12345);
    int openStreams = 0;
    bool inStream = false;
    // The three callbacks share `inStream` to check that starts and ends alternate and that audio
    // arrives only between them.
    delegate->onStreamStart = [&](XiaomiBluetoothBridge&) {
        EXPECT_FALSE(inStream);
        inStream = true;
        ++openStreams;
    };
    delegate->onStreamEnd = [&](XiaomiBluetoothBridge&) {
        EXPECT_TRUE(inStream);
        inStream = false;
    };
    delegate->onAudio = [&](XiaomiBluetoothBridge& b) {
        EXPECT_TRUE(inStream);
        EXPECT_EQ(delegate->blocks.back().size(),
                  static_cast<std::size_t>(2 * b.capabilities().frameSize));
    };
    // Empty, truncated, unknown, valid and overlong messages. The repeated capability response
    // must not disturb a link that is already ready.
    const std::vector<Bytes> controls{{},
                                      bytes({0x00}),
                                      bytes({0x04}),
                                      bytes({0x04, 0x00}),
                                      bytes({0x04, 0x00, 0x02, 0x01}),
                                      bytes({0x08}),
                                      bytes({0x0A, 0x00}),
                                      bytes({0x0A, 0, 0, 0, 0x7F, 0xFF, 0xFF}),
                                      bytes({0x0B, 0x01}),
                                      bytes({0x0B, 0x01, 0x00, 0x02, 0x03, 0x00, 0x00}),
                                      bytes({0xFF}),
                                      bytes({0x04, 0x00, 0x02, 0x01, 0x99, 0x98, 0x97})};
    for (int step = 0; step < 3000; ++step) {
        // Of ten values, three send a control message, six send audio and one moves the clock.
        const int kind = static_cast<int>(random() % 10);
        if (kind < 3) {
            control(controls[random() % controls.size()]);
        } else if (kind < 9) {
            Bytes value(random() % 400);
            for (auto& b : value) {
                b = static_cast<std::uint8_t>(random());
            }
            audio(value);
        } else {
            // Up to 2.499 s, enough to pass the short wait after a stop, so that streams started
            // by audio alone occur too.
            advance(static_cast<double>(random() % 2500) / 1000.0);
        }
        // Whole frames are taken out at once, so what waits is always shorter than the 120 bytes
        // of a frame.
        ASSERT_LT(bridge->pendingAudioByteCount(), 120u);
        ASSERT_EQ(bridge->state(), BluetoothBridgeState::ready("MI RC"));
    }
    // Guards against an empty success: the checks in the callbacks mean little unless streams and
    // blocks really occurred.
    EXPECT_GT(openStreams, 5);
    EXPECT_GT(delegate->blocks.size(), 100u);
}

TEST_F(LinkTest, BatteryPowerAndModelEdgeValues) {
    // An empty battery value and a status of two bytes are too short to use. Both are reported as
    // none, and the connection carries on.
    remote->values[atvv::batteryLevelUuid()] = {};
    remote->values[atvv::batteryLevelStatusUuid()] = {0x00, 0x01};
    // Spaces, a line break and lower case must not hide the model, since it decides the nibble
    // order of the decoder.
    const std::string model = "  xmrm-arn9 \n";
    remote->values[atvv::modelNumberUuid()] = Bytes(model.begin(), model.end());
    answerCapabilities(remote);
    makeBridge();
    bridge->start();
    run();
    EXPECT_TRUE(logged("BLE BATTERY level=unknown"));
    EXPECT_TRUE(logged("BLE POWER state=unavailable"));
    EXPECT_TRUE(logged("BLE MODEL ARN9 adpcm=low-nibble-first"));
    EXPECT_TRUE(logged("BLE MODEL identified=rc003"));
    EXPECT_TRUE(bridge->decoder().lowNibbleFirst());
    const Strings expected{"battery none", "power none", "model rc003"};
    for (const auto& e : expected) {
        EXPECT_NE(std::find(delegate->events.begin(), delegate->events.end(), e),
                  delegate->events.end())
            << e;
    }
    // A notified battery level reaches the model too.
    remote->notify(atvv::batteryLevelUuid(), {42});
    run();
    EXPECT_EQ(delegate->events.back(), "battery 42");
}

TEST_F(LinkTest, UnreadableOrUnknownModelNumbers) {
    // These bytes are not valid UTF-8, so no model can be read from them.
    remote->values[atvv::modelNumberUuid()] = bytes({0xFF, 0xFE});
    remote->readErrors[atvv::batteryLevelUuid()] = BluetoothError{"org.bluez.Error.Failed", 3, "x"};
    remote->services.pop_back();  // no device information
    // Puts the service back with the model number as its only characteristic.
    remote->services.push_back(
        {atvv::deviceInformationServiceUuid(),
         {{atvv::deviceInformationServiceUuid(), atvv::modelNumberUuid(), kPropertyRead}}});
    answerCapabilities(remote);
    makeBridge();
    bridge->start();
    run();
    EXPECT_TRUE(logged("BLE MODEL unreadable"));
    EXPECT_TRUE(logged("BLE BATTERY read_failed error_domain=org.bluez.Error.Failed error_code=3"));
    // Neither the failed battery read nor the unreadable model keeps the link from becoming ready.
    EXPECT_EQ(bridge->state(), BluetoothBridgeState::ready("MI RC"));

    const std::string other = " rc002 ";
    auto second = addRemote(world, kOtherId, "Xiaomi Bluetooth Remote 2");
    second->values[atvv::modelNumberUuid()] = Bytes(other.begin(), other.end());
    answerCapabilities(second);
    // Bound to the second remote by its identifier, while the first bridge stays connected to its
    // own.
    XiaomiBluetoothBridge otherBridge(dependencies(), delegate, kOtherId);
    otherBridge.start();
    run();
    // The number is trimmed and put in upper case before it is compared and logged: " rc002 "
    // becomes RC002.
    EXPECT_TRUE(logged("BLE MODEL unrecognized modelNumber=RC002"));
}

}  // namespace
}  // namespace farvox::remote::testing
