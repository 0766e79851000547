/*
 * Pins down the pieces below the relay client: the JSON wire messages, the session state values,
 * the binary audio frame and the jitter buffer. Text and audio arrive by separate paths: messages
 * go through encode and decode, while audio bytes are parsed into a sequence and samples of the
 * kind the jitter buffer orders. The buffer tests pass sequences and frames in by hand and read
 * its public fields, so they depend on those fields as well as on what nextFrame returns.
 */
#include <gtest/gtest.h>

#include "platform/core/Json.h"
#include "remote-transports/WebRemoteProtocol.h"

namespace farvox::transports {
namespace {

// Filling a frame with one value lets a test recognise it later by that value alone. A frame of
// zeros is also what the buffer plays for a gap.
AudioSamples frame(std::int16_t value, std::size_t count = 320) {
    return AudioSamples(count, value);
}

// The exact text comparisons also fix the key order, protocolVersion before timestamp before type,
// and show that unset optionals leave no key behind.
TEST(WebRemoteWire, WritesOnlyThePresentFields) {
    WebRemoteWireMessage approve{.type = "sessionApprove"};
    EXPECT_EQ(encodeWebRemoteWireMessage(approve),
              R"({"protocolVersion":1,"type":"sessionApprove"})");

    WebRemoteWireMessage create{.type = "sessionCreate",
                                .macName = "Desk",
                                .buttonTitles = ButtonTitles{{"ok", "好"}},
                                .capabilities = webCapabilities()};
    // Comparing parsed values makes key order and whitespace irrelevant here, so the expected text
    // can be laid out freely.
    EXPECT_EQ(*core::parseJson(encodeWebRemoteWireMessage(create)),
              core::parseJson(R"({"type":"sessionCreate","protocolVersion":1,"macName":"Desk",
                  "buttonTitles":{"ok":"好"},"capabilities":["buttonEventsV1"]})"));

    // The fraction .25 must survive, so the timestamp has to be written as a floating-point number
    // and not cut to whole milliseconds.
    WebRemoteWireMessage heartbeat{.type = "heartbeat", .timestamp = 1765843200123.25};
    EXPECT_EQ(encodeWebRemoteWireMessage(heartbeat),
              R"({"protocolVersion":1,"timestamp":1765843200123.25,"type":"heartbeat"})");
}

TEST(WebRemoteWire, ReadsEveryFieldBackAndIgnoresUnknownKeys) {
    WebRemoteWireMessage full{.type = "x",
                              .sessionID = "s",
                              .joinURL = "https://join/x",
                              .pairingCode = "1234",
                              .expiresAt = "2026-12-16T10:00:00.000Z",
                              .macName = "m",
                              .deviceName = "d",
                              .appVersion = "1.0",
                              .buttonTitles = ButtonTitles{{"up", "Up"}},
                              .command = "ok",
                              .timestamp = 1.5,
                              .code = "c",
                              .detail = "t",
                              .recoverable = true,
                              .reason = "r",
                              .capabilities = std::vector<std::string>{"a"},
                              .buttonPhase = "press"};
    // Encoding and decoding alone would not notice a wrong key, since both sides could share it.
    // The separate search fixes the spelling on the wire: the member sessionID travels as
    // "sessionId".
    const auto text = encodeWebRemoteWireMessage(full);
    EXPECT_NE(text.find(R"("sessionId":"s")"), std::string::npos);
    EXPECT_EQ(decodeWebRemoteWireMessage(text), full);

    // An explicit null reads as an absent field, and an unknown key may hold a nested object
    // without spoiling the message.
    const auto extra = decodeWebRemoteWireMessage(
        R"({"type":"sessionReady","protocolVersion":1,"deviceName":null,"future":{"a":1}})");
    ASSERT_TRUE(extra);
    EXPECT_EQ(extra->type, "sessionReady");
    EXPECT_FALSE(extra->deviceName);
}

// Type and protocolVersion are required, and the version must be a whole number. An optional field
// of the wrong type refuses the whole message instead of being skipped.
TEST(WebRemoteWire, RefusesFramesOfTheWrongShape) {
    for (const char* text : {
             R"({"protocolVersion":1})",
             R"({"type":"heartbeat"})",
             R"({"type":7,"protocolVersion":1})",
             R"({"type":"heartbeat","protocolVersion":"1"})",
             R"({"type":"heartbeat","protocolVersion":1.5})",
             R"({"type":"command","protocolVersion":1,"command":7})",
             R"({"type":"error","protocolVersion":1,"recoverable":"yes"})",
             R"({"type":"heartbeat","protocolVersion":1,"timestamp":"now"})",
             R"({"type":"sessionCreate","protocolVersion":1,"buttonTitles":{"ok":1}})",
             R"({"type":"sessionCreate","protocolVersion":1,"capabilities":[1]})",
             R"(["type","heartbeat"])",
             "not json",
         }) {
        EXPECT_FALSE(decodeWebRemoteWireMessage(text)) << text;
    }
    // Read, with the version left for the client to refuse.
    const auto two = decodeWebRemoteWireMessage(R"({"type":"heartbeat","protocolVersion":2})");
    ASSERT_TRUE(two);
    EXPECT_EQ(two->protocolVersion, 2);
}

TEST(WebRemoteState, DerivedValuesAndEquality) {
    using S = WebRemoteSessionState;
    const S waiting = S::WaitingForPhone{"https://j/1", "12", std::nullopt};
    const S awaiting = S::AwaitingApproval{"https://j/1", "12", "Phone"};
    EXPECT_TRUE(waiting.isEnabled());
    EXPECT_TRUE(awaiting.isEnabled());
    EXPECT_TRUE(S(S::Connected{"P"}).isEnabled());
    EXPECT_TRUE(S(S::Connecting{}).isEnabled());
    EXPECT_FALSE(S(S::Failed{"x"}).isEnabled());
    EXPECT_FALSE(S().isEnabled());
    EXPECT_FALSE(S(S::Unavailable{}).isEnabled());
    EXPECT_EQ(waiting.joinURL(), "https://j/1");
    EXPECT_EQ(awaiting.pairingCode(), "12");
    EXPECT_FALSE(S(S::Connected{"P"}).joinURL());
    // WallTime{} is a real time, not a missing one, so a state with that expiry differs from one
    // with nullopt even though the address and code agree.
    EXPECT_NE(waiting, S(S::WaitingForPhone{"https://j/1", "12", core::WallTime{}}));
    EXPECT_EQ(waiting, S(S::WaitingForPhone{"https://j/1", "12", std::nullopt}));
    EXPECT_EQ(S(), S(S::Disabled{}));
    EXPECT_EQ(webRemoteStateName(awaiting), "awaitingApproval");
}

TEST(WebRemoteAudioFrame, ParsesOnlyWellFormedFrames) {
    // The length 7 is given explicitly because the literal holds zero bytes that would otherwise
    // end the string. After the version byte, 00 00 01 00 is the big-endian sequence 256, and 34
    // 12 is the little-endian sample 0x1234, or 4660.
    const auto parsed = parseWebRemoteAudioFrame(std::string("\x01\x00\x00\x01\x00\x34\x12", 7));
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->sequence, 256u);
    EXPECT_EQ(parsed->samples, AudioSamples{4660});

    // The upper limit is 2048 samples: 1 version byte, 4 sequence bytes and 4096 sample bytes make
    // 4101. The last byte 0x80 is the high half of the final sample, giving 0x8000, or -32768.
    std::string largest(4101, '\0');
    largest[0] = 1;
    largest[1] = '\xff';
    largest[4100] = '\x80';
    const auto big = parseWebRemoteAudioFrame(largest);
    ASSERT_TRUE(big);
    EXPECT_EQ(big->sequence, 0xff000000u);
    EXPECT_EQ(big->samples.size(), 2048u);
    EXPECT_EQ(big->samples.back(), -32768);

    // Besides the wrong version and the empty input, the bad lengths fail for different reasons: 6
    // and 8 leave half a sample after the 5-byte header, and 4103 holds 2049 samples, one too
    // many.
    std::string versionTwo("\x02\x00\x00\x00\x01\x00\x00", 7);
    for (const auto& bad : {std::string(6, '\x01'), std::string(8, '\x01'),
                            std::string(4103, '\x01'), versionTwo, std::string()}) {
        EXPECT_FALSE(parseWebRemoteAudioFrame(bad)) << bad.size();
    }
}

TEST(WebRemoteJitterBuffer, PreBuffersTwelveFramesThenPlaysInOrder) {
    WebRemoteAudioJitterBuffer buffer;
    // Eleven frames are one short of the pre-buffer, so nextFrame yields nothing, yet the first
    // arrival has already set expectedSequence to 1000.
    for (std::uint32_t s = 1000; s <= 1010; ++s) {
        buffer.insert(frame(static_cast<std::int16_t>(s - 1000)), s);
    }
    EXPECT_EQ(buffer.expectedSequence, 1000u);
    EXPECT_FALSE(buffer.nextFrame(false));
    buffer.insert(frame(11), 1011);
    EXPECT_EQ(buffer.nextFrame(false), frame(0));
    // A late frame is dropped.
    buffer.insert(frame(99), 999);
    // Twelve frames went in and one was played, so eleven remain. Sequence 999 lies behind the
    // expected 1001 and must not add to them.
    EXPECT_EQ(buffer.frames.size(), 11u);
}

TEST(WebRemoteJitterBuffer, GapsPlaySilenceAndUnderrunsWaitWithoutPreBuffering) {
    WebRemoteAudioJitterBuffer buffer;
    buffer.insert(frame(1), 1000);
    buffer.insert(frame(3), 1002);
    // Setting started by hand skips the twelve-frame wait, so two frames are enough to reach the
    // gap at 1001.
    buffer.started = true;
    EXPECT_EQ(buffer.nextFrame(false), frame(1));
    EXPECT_EQ(buffer.nextFrame(false), frame(0));
    EXPECT_EQ(buffer.nextFrame(false), frame(3));
    // An empty buffer is not a gap: nothing is returned and started stays true. Sequence 1003 is
    // therefore still in time and plays at once, without a second pre-buffer.
    EXPECT_FALSE(buffer.nextFrame(false));
    EXPECT_TRUE(buffer.started);
    buffer.insert(frame(4), 1003);
    EXPECT_EQ(buffer.nextFrame(false), frame(4));
}

TEST(WebRemoteJitterBuffer, FlushPlaysASingleFrame) {
    WebRemoteAudioJitterBuffer buffer;
    buffer.insert(frame(5, 10), 7);
    // One frame is below the pre-buffer, so only the flush argument releases it. The short frame
    // comes back at its own length of 10 samples, without padding.
    EXPECT_FALSE(buffer.nextFrame(false));
    EXPECT_EQ(buffer.nextFrame(true), frame(5, 10));
    EXPECT_FALSE(buffer.nextFrame(true));
}

TEST(WebRemoteJitterBuffer, JumpsWrapAndCapacity) {
    struct Case {
        std::uint32_t expected;
        std::uint32_t arriving;
        bool restarts;
    };
    // A jump of more than 80 ahead restarts the buffer, measured across the 32-bit wrap. From
    // 1000, 1081 is 81 ahead and restarts while 1080 does not; from 4294967295, 0 is just 1 ahead;
    // from 4294967290, 100 is 106 ahead.
    for (const Case c : {Case{1000, 1081, true}, Case{1000, 1080, false},
                         Case{4294967295u, 0, false}, Case{4294967290u, 100, true}}) {
        WebRemoteAudioJitterBuffer buffer;
        buffer.insert(frame(1), c.expected);
        buffer.started = true;
        buffer.insert(frame(2), c.arriving);
        // After a restart only the arriving frame is held, it becomes the expected one, and
        // pre-buffering begins again.
        EXPECT_EQ(buffer.expectedSequence, c.restarts ? c.arriving : c.expected) << c.arriving;
        EXPECT_EQ(buffer.frames.size(), c.restarts ? 1u : 2u) << c.arriving;
        EXPECT_EQ(buffer.started, !c.restarts) << c.arriving;
    }

    WebRemoteAudioJitterBuffer full;
    for (std::uint32_t s = 1000; s < 1040; ++s) {
        full.insert(frame(1), s);
    }
    EXPECT_FALSE(full.started);
    // The buffer holds 40 frames, 1000 to 1039. The forty-first pushes out the oldest, moves
    // expectedSequence to 1001 and starts playback although nextFrame was never called.
    full.insert(frame(1), 1040);
    EXPECT_EQ(full.frames.size(), 40u);
    EXPECT_FALSE(full.frames.contains(1000));
    EXPECT_EQ(full.expectedSequence, 1001u);
    EXPECT_TRUE(full.started);

    full.reset();
    EXPECT_EQ(full, WebRemoteAudioJitterBuffer{});
    // A frame without samples must not set expectedSequence, or it would decide where the real
    // stream begins.
    full.insert({}, 5);
    EXPECT_FALSE(full.expectedSequence);
}

}  // namespace
}  // namespace farvox::transports
