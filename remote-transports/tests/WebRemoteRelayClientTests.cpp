// The relay client on the scripted socket, in virtual time.

#include <gtest/gtest.h>

#include "platform/core/Iso8601.h"
#include "platform/core/ManualScheduler.h"
#include "remote-transports/ScriptedWebSocketLink.h"
#include "remote-transports/tests/WebRelayTestSupport.h"

namespace farvox::transports {
namespace {

using testing::audioFrameBytes;
using State = WebRemoteSessionState;

constexpr auto kTick = std::chrono::milliseconds{20};

// Holds a client, its fake owner, its sockets and its clock as one unit. It is kept apart from the
// test fixture so that table tests can build a new one for each case and carry nothing over.
struct WebRelayHarness {
    WebRelayHarness() { web.attach(client); }

    // Runs the work that is ready without moving on to later deadlines, so the timeout tests still
    // have to advance the clock themselves.
    void settle() { clock.runUntilIdle(); }
    // This is the socket made last, so after a second start it no longer refers to the first one.
    // Tests that need the replaced socket take it from made().
    ScriptedWebSocket& socket() { return *sockets.current(); }
    // The text is parsed and written again before delivery, so the JSON in a test may span lines
    // but must be valid. Broken frames have to go through deliverText directly.
    void relay(const std::string& json) {
        socket().deliverText(testing::relayText(json));
        settle();
    }
    // Takes the frames out of the socket, so the next call sees only what was sent since. A test
    // that skips this before a new step will find the earlier frames mixed in.
    std::vector<core::Json> sentJson() {
        std::vector<core::Json> out;
        for (const auto& text : socket().takeSent()) {
            out.push_back(core::parseJsonOrThrow(text));
        }
        return out;
    }

    // Started, open, session created.
    void startSession() {
        // Settling between start, open and the relay's answer lets the client finish each step
        // before the next event. The sessionCreate frame is left on the socket for the caller to
        // read or discard.
        client.start({.relayURL = "ws://127.0.0.1:9/ws",
                      .macName = "Desk",
                      .appVersion = "2.1",
                      .buttonTitles = {{"ok", "OK"}}});
        settle();
        socket().open();
        settle();
        relay(R"({"type":"sessionCreated","protocolVersion":1,"sessionId":"s1",
                  "joinURL":"https://relay.example/j/abc","pairingCode":"4821",
                  "expiresAt":"2027-01-15T08:10:00.500Z"})");
    }
    // ... and the phone approved.
    void approvedSession() {
        // The owner says yes by itself here and the frames sent so far are discarded. No
        // sessionReady follows, so the reported state stays awaitingApproval although commands and
        // voice are already served.
        startSession();
        web.owner.autoApprove = true;
        relay(R"({"type":"sessionPendingApproval","protocolVersion":1,"deviceName":"Pixel"})");
        settle();
        socket().takeSent();
    }
    void startVoice() {
        // The owner accepts within the callback, so voiceReady has been sent by the time this
        // returns and is still waiting on the socket.
        web.autoWebVoiceStart = true;
        relay(R"({"type":"voiceStart","protocolVersion":1})");
        settle();
    }

    // The order of these members matters: the client is built from references to the clock and the
    // sockets, so both must exist before it and outlive it.
    core::ManualScheduler clock;
    ScriptedWebSocketConnector sockets{clock};
    // Both queues are the same clock, so one settle also runs work that the client hands from one
    // queue to the other.
    WebRemoteRelayClient client{{.queue = clock, .mainQueue = clock, .sockets = sockets}};
    testing::WebRelayOwner web;
};

class WebRelayClientTest : public ::testing::Test, public WebRelayHarness {};

TEST_F(WebRelayClientTest, CreatesTheSessionAndIsApprovedBeforeServing) {
    startSession();
    EXPECT_EQ(socket().url(), "ws://127.0.0.1:9/ws");
    const auto created = sentJson();
    // Opening the socket sends exactly one frame, the session request, with the start settings and
    // the capabilities in it.
    ASSERT_EQ(created.size(), 1u);
    EXPECT_EQ(created[0], core::parseJsonOrThrow(R"({"type":"sessionCreate","protocolVersion":1,
        "macName":"Desk","appVersion":"2.1","buttonTitles":{"ok":"OK"},
        "capabilities":["buttonEventsV1"]})"));
    ASSERT_EQ(web.states.size(), 2u);
    EXPECT_EQ(web.states[0], State(State::Connecting{}));
    const auto* waiting = web.states[1].as<State::WaitingForPhone>();
    ASSERT_TRUE(waiting);
    EXPECT_EQ(waiting->joinURL, "https://relay.example/j/abc");
    EXPECT_EQ(waiting->pairingCode, "4821");
    EXPECT_EQ(waiting->expiresAt, core::parseIso8601("2027-01-15T08:10:00.500Z"));

    // Before approval: dropped without an answer, no callback.
    relay(R"({"type":"command","protocolVersion":1,"command":"ok"})");
    relay(R"({"type":"buttonEvent","protocolVersion":1,"command":"ok","buttonPhase":"press"})");
    relay(R"({"type":"voiceStart","protocolVersion":1})");
    EXPECT_TRUE(socket().takeSent().empty());
    EXPECT_TRUE(web.owner.events.empty());

    relay(R"({"type":"sessionPendingApproval","protocolVersion":1,"deviceName":"Pixel"})");
    // The request carries no pairing code, so the state and the owner's request both show 4821,
    // the code stored from sessionCreated.
    EXPECT_EQ(web.states.back(),
              State(State::AwaitingApproval{"https://relay.example/j/abc", "4821", "Pixel"}));
    ASSERT_EQ(web.owner.requests.size(), 1u);
    EXPECT_EQ(web.owner.requests[0].pairingCode, "4821");
    EXPECT_FALSE(web.owner.requests[0].identityFingerprint);
    // Both answers are given before the queue runs, so the test also covers two replies in a row.
    // The single sessionApprove below shows that the first one counted.
    web.owner.decisions[0](true);
    web.owner.decisions[0](false);  // a second answer changes nothing
    settle();
    EXPECT_EQ(socket().takeSent(),
              (std::vector<std::string>{R"({"protocolVersion":1,"type":"sessionApprove"})"}));

    relay(R"({"type":"sessionReady","protocolVersion":1})");
    // The ready frame names no device. The state then takes this fixed text and not the name Pixel
    // from the approval request.
    EXPECT_EQ(web.states.back(), State(State::Connected{"手机浏览器"}));
    relay(R"({"type":"command","protocolVersion":1,"command":"volume_up"})");
    relay(R"({"type":"buttonEvent","protocolVersion":1,"command":"left","buttonPhase":"release"})");
    EXPECT_EQ(web.owner.events,
              (std::vector<std::string>{"approvalRequested Pixel 4821 -", "command volume_up",
                                        "buttonEvent left release"}));

    // Heartbeats are echoed with this side's time; titles pushed while running.
    relay(R"({"type":"heartbeat","protocolVersion":1,"timestamp":5})");
    client.updateButtonTitles({{"up", "Up"}});
    settle();
    const auto after = sentJson();
    ASSERT_EQ(after.size(), 2u);
    EXPECT_EQ(after[0]["type"], "heartbeat");
    using Milliseconds = std::chrono::duration<double, std::milli>;
    // The client must answer with the clock's own time in milliseconds, so the relay's timestamp
    // of 5 does not come back.
    const double nowMilliseconds = Milliseconds(clock.now().time_since_epoch()).count();
    EXPECT_DOUBLE_EQ(after[0]["timestamp"].get<double>(), nowMilliseconds);
    EXPECT_EQ(after[1],
              core::parseJsonOrThrow(
                  R"({"type":"buttonTitles","protocolVersion":1,"buttonTitles":{"up":"Up"}})"));
}

TEST_F(WebRelayClientTest, AnswersRefusedRequestsWithTheFourErrors) {
    approvedSession();
    // Makes the owner decline home, which is a valid button. This separates command_unavailable
    // from the invalid codes, which are for names or phases the client cannot read.
    web.owner.refusedButtons = {RemoteButton::home};
    web.autoWebVoiceStart = false;
    struct Case {
        const char* request;
        const char* code;
        const char* detail;
    };
    // Names must match exactly: "volumeUp" is refused where "volume_up" is accepted elsewhere, and
    // "OK" is refused where "ok" is valid. A missing command counts as an invalid one.
    const Case cases[] = {
        {R"({"type":"command","protocolVersion":1,"command":"volumeUp"})", "invalid_command",
         "网页发送了不支持的按键"},
        {R"({"type":"command","protocolVersion":1})", "invalid_command", "网页发送了不支持的按键"},
        {R"({"type":"buttonEvent","protocolVersion":1,"command":"ok","buttonPhase":"hold"})",
         "invalid_button_event", "网页发送了不支持的按键事件"},
        {R"({"type":"buttonEvent","protocolVersion":1,"command":"OK","buttonPhase":"press"})",
         "invalid_button_event", "网页发送了不支持的按键事件"},
        {R"({"type":"command","protocolVersion":1,"command":"home"})", "command_unavailable",
         "Mac 需要辅助功能权限，或该按键当前不可用"},
        {R"({"type":"buttonEvent","protocolVersion":1,"command":"home","buttonPhase":"press"})",
         "command_unavailable", "Mac 需要辅助功能权限，或该按键当前不可用"},
        {R"({"type":"voiceStart","protocolVersion":1})", "voice_unavailable",
         "Mac 的语音输出当前不可用"},
    };
    for (const auto& c : cases) {
        relay(c.request);
        // Taking the frames on each pass ties one error to one request. The errors are marked
        // recoverable, and the session carries on to serve the next row.
        const auto sent = sentJson();
        ASSERT_EQ(sent.size(), 1u) << c.request;
        EXPECT_EQ(sent[0], core::parseJsonOrThrow(
                               std::string(R"({"type":"error","protocolVersion":1,"code":")") +
                               c.code + R"(","detail":")" + c.detail + R"(","recoverable":true})"))
            << c.request;
    }
    // Unreadable frames, other versions and unknown types: no answer.
    relay(R"({"type":"command","protocolVersion":2,"command":"ok"})");
    relay(R"({"type":"dance","protocolVersion":1})");
    socket().deliverText("{");
    socket().deliverBinary(audioFrameBytes(1, 1));
    settle();
    EXPECT_TRUE(socket().takeSent().empty());
    // After all the refusals and ignored frames the state is unchanged, so none of them ended the
    // session.
    EXPECT_EQ(web.stateNames().back(), "awaitingApproval");
}

TEST_F(WebRelayClientTest, PlaysFramesEveryTwentyMillisecondsAfterThePreBuffer) {
    approvedSession();
    // Frames before voiceReady are dropped.
    socket().deliverBinary(audioFrameBytes(1, 9));
    settle();
    startVoice();
    EXPECT_EQ(sentJson(), (std::vector<core::Json>{core::parseJsonOrThrow(
                              R"({"type":"voiceReady","protocolVersion":1})")}));

    // Eleven frames: nothing plays yet.
    for (std::uint32_t s = 100; s < 111; ++s) {
        // The sample value equals the sequence number, so the audio handed to the owner shows
        // directly which frame was played.
        socket().deliverBinary(audioFrameBytes(s, static_cast<std::int16_t>(s)));
    }
    settle();
    // Five tick lengths pass with eleven frames held, which shows that waiting does not replace
    // the missing twelfth frame.
    clock.advance(kTick * 5);
    EXPECT_TRUE(web.owner.audio.empty());
    // The twelfth (113 missing: a gap), then ticks every 20 ms.
    socket().deliverBinary(audioFrameBytes(111, 111));
    socket().deliverBinary(audioFrameBytes(113, 113));
    settle();
    clock.advance(kTick * 13);
    // Thirteen ticks hand out thirteen frames: 100 to 111, then silence for the missing 112. Frame
    // 113 is still held at this point.
    ASSERT_EQ(web.owner.audio.size(), 13u);
    for (std::uint32_t i = 0; i < 12; ++i) {
        EXPECT_EQ(web.owner.audio[i], AudioSamples(320, static_cast<std::int16_t>(100 + i)));
    }
    EXPECT_EQ(web.owner.audio[12], AudioSamples(320, 0));  // the gap, silent

    // voiceStop with frames held drains them, then ends once.
    for (std::uint32_t s = 114; s < 118; ++s) {
        socket().deliverBinary(audioFrameBytes(s, static_cast<std::int16_t>(s)));
    }
    relay(R"({"type":"voiceStop","protocolVersion":1})");
    EXPECT_EQ(web.count("voiceStop"), 0u);
    // Frame 113 and the new 114 to 117 make five frames, so five ticks bring the total from 13 to
    // 18. The stop is reported only on the tick after that, which finds the buffer empty.
    clock.advance(kTick * 5);
    EXPECT_EQ(web.owner.audio.size(), 18u);
    EXPECT_EQ(web.owner.audio.back(), AudioSamples(320, 117));
    clock.advance(kTick);
    EXPECT_EQ(web.count("voiceStop"), 1u);
    // More ticks must add neither audio nor a second voiceStop, so the playback timer has to be
    // gone once the drain ends.
    clock.advance(kTick * 10);
    EXPECT_EQ(web.owner.audio.size(), 18u);
    EXPECT_EQ(clock.pendingCount(), 1u);  // only the socket's lifetime deadline remains
}

TEST_F(WebRelayClientTest, TicksKeepTheirCadence) {
    approvedSession();
    startVoice();
    std::vector<core::MonotonicTime> times;
    // Forty frames are more than the thirty ticks below can use, so a pause caused by an empty
    // buffer cannot disturb the measured times.
    for (std::uint32_t s = 0; s < 40; ++s) {
        socket().deliverBinary(audioFrameBytes(s, 1));
    }
    settle();
    const auto origin = clock.monotonicNow();
    std::size_t seen = 0;
    for (int tick = 1; tick <= 30; ++tick) {
        clock.advance(std::chrono::milliseconds{1});
        // Moves from one deadline to the next instead of in a single leap, so that the clock reads
        // the exact time of a tick when its audio is seen. The optional is tested first because it
        // is empty when nothing is scheduled.
        while (clock.nextDueTime() && *clock.nextDueTime() <= origin + kTick * tick) {
            clock.advanceTo(*clock.nextDueTime());
        }
        if (web.owner.audio.size() > seen) {
            times.push_back(clock.monotonicNow());
            seen = web.owner.audio.size();
        }
    }
    ASSERT_GE(times.size(), 2u);
    // Compares neighbouring times and not the distance from the start, so one late tick fails even
    // if a later one catches up.
    for (std::size_t i = 1; i < times.size(); ++i) {
        EXPECT_EQ(times[i] - times[i - 1], core::Duration(kTick));
    }
}

TEST_F(WebRelayClientTest, AStopWhileAVoiceStartPendsEndsItOnce) {
    struct Case {
        const char* name;
        std::function<void(WebRelayHarness&)> interrupt;
    };
    // Each row interrupts a voice start that the owner has not answered yet, once from the phone,
    // the user, the socket, the relay and a new session. The outcome must be the same for all of
    // them.
    const Case cases[] = {
        {"voiceStop",
         [](WebRelayHarness& t) { t.relay(R"({"type":"voiceStop","protocolVersion":1})"); }},
        {"stop",
         [](WebRelayHarness& t) {
             t.client.stop();
             t.settle();
         }},
        {"failure",
         [](WebRelayHarness& t) {
             t.socket().closeByPeer();
             t.settle();
         }},
        {"recoverable error",
         [](WebRelayHarness& t) {
             t.relay(R"({"type":"error","protocolVersion":1,"recoverable":true})");
         }},
        {"restart",
         [](WebRelayHarness& t) {
             t.client.start({.relayURL = "ws://127.0.0.1:9/ws"});
             t.settle();
         }},
    };
    for (const auto& c : cases) {
        WebRelayHarness t;
        t.approvedSession();
        t.relay(R"({"type":"voiceStart","protocolVersion":1})");
        // autoWebVoiceStart is not set, so the owner keeps the reply and the start stays pending
        // until the test answers it.
        ASSERT_EQ(t.web.webVoiceReplies.size(), 1u);
        // A second start while the first pends is refused.
        t.relay(R"({"type":"voiceStart","protocolVersion":1})");
        EXPECT_EQ(t.sentJson().size(), 1u) << c.name;
        c.interrupt(t);
        // The owner was already asked to start, so it must hear one voiceStop even though it never
        // replied. Without it, a start still under way on its side would not be called off.
        EXPECT_EQ(t.web.count("voiceStop"), 1u) << c.name;
        // The late yes starts nothing and sends nothing.
        auto& old = *t.sockets.made().front();
        old.takeSent();
        t.web.webVoiceReplies[0](true);
        t.settle();
        t.socket().deliverBinary(audioFrameBytes(1, 1));
        // One second covers fifty tick lengths, long enough for a playback timer started by
        // mistake to show itself.
        t.clock.advance(std::chrono::seconds{1});
        EXPECT_TRUE(old.takeSent().empty()) << c.name;
        EXPECT_EQ(t.web.count("voiceStop"), 1u) << c.name;
        EXPECT_TRUE(t.web.owner.audio.empty()) << c.name;
    }
}

TEST_F(WebRelayClientTest, StopClosesNormallyAndRefusalGoesAway) {
    approvedSession();
    startVoice();
    // Discards voiceReady, so the comparison below sees only what stopping sends.
    socket().takeSent();
    client.stop();
    settle();
    EXPECT_EQ(socket().takeSent(),
              (std::vector<std::string>{"{\"protocolVersion\":1,\"reason\":\"Mac 已断开网页版\","
                                        "\"type\":\"sessionClose\"}"}));
    EXPECT_EQ(socket().closeCode(), 1000);
    EXPECT_EQ(web.states.back(), State(State::Disabled{}));
    // Held buttons are reset before the voice ends. Taking the last two events needs at least two,
    // which the approval request and the voice start already provide.
    const std::vector<std::string> ending(web.owner.events.end() - 2, web.owner.events.end());
    EXPECT_EQ(ending, (std::vector<std::string>{"buttonEventsReset", "voiceStop"}));
    // Stopping again sends nothing and still reports disabled.
    const auto reports = web.states.size();
    client.stop();
    settle();
    EXPECT_TRUE(socket().takeSent().empty());
    // The repeated stop adds one state report but no frame, so a caller gets an answer even when
    // nothing is running.
    EXPECT_EQ(web.states.size(), reports + 1);

    // Refusal.
    WebRelayHarness t;
    t.startSession();
    t.relay(R"({"type":"sessionPendingApproval","protocolVersion":1,"deviceName":"P"})");
    t.socket().takeSent();
    t.web.owner.decisions[0](false);
    t.settle();
    EXPECT_EQ(t.socket().takeSent(),
              (std::vector<std::string>{R"({"protocolVersion":1,"type":"sessionDeny"})"}));
    // A refusal closes with 1001 and ends in Failed, whereas the user's own stop above closes with
    // 1000 and ends in Disabled.
    EXPECT_EQ(t.socket().closeCode(), 1001);
    EXPECT_EQ(t.web.states.back(), State(State::Failed{"已拒绝本次网页连接"}));
    // The request was answered, not withdrawn, so the owner must not also be told that it was
    // cancelled.
    EXPECT_TRUE(t.web.owner.cancelled.empty());
}

TEST_F(WebRelayClientTest, EveryFailureHasItsText) {
    struct Case {
        const char* name;
        std::function<void(WebRelayHarness&)> cause;
        std::string text;
    };
    const Case cases[] = {
        {"peer closed", [](WebRelayHarness& t) { t.socket().closeByPeer(); }, "网页版连接已关闭"},
        {"socket failed", [](WebRelayHarness& t) { t.socket().failSocket(); },
         "无法连接网页版服务，请检查网络后重试"},
        {"receive failed", [](WebRelayHarness& t) { t.socket().failReceive(); },
         "网页版连接中断，请重新连接"},
        {"send failed",
         [](WebRelayHarness& t) {
             // The failure is armed first and needs a frame to act on, which the title update
             // supplies.
             t.socket().failNextSend();
             t.client.updateButtonTitles({});
         },
         "网页版消息发送失败"},
        {"invalid session",
         [](WebRelayHarness& t) {
             // A valid session is already stored by now. A bad address in a later sessionCreated
             // still ends it, and the old session is not kept as a fallback.
             t.socket().deliverText(
                 R"({"type":"sessionCreated","protocolVersion":1,"joinURL":"not a url","pairingCode":"1"})");
         },
         "网页版服务返回了无效会话"},
        {"no code",
         [](WebRelayHarness& t) {
             t.socket().deliverText(
                 R"({"type":"sessionCreated","protocolVersion":1,"joinURL":"https://x/j"})");
         },
         "网页版服务返回了无效会话"},
        {"relay error",
         [](WebRelayHarness& t) {
             t.socket().deliverText(R"({"type":"error","protocolVersion":1,"recoverable":false})");
         },
         "网页版会话发生错误"},
        {"relay error with detail",
         [](WebRelayHarness& t) {
             // The recoverable field is missing here and the session still fails, so only an
             // explicit true keeps an error from being final.
             t.socket().deliverText(R"({"type":"error","protocolVersion":1,"detail":"满了"})");
         },
         "满了"},
        {"relay close",
         [](WebRelayHarness& t) {
             t.socket().deliverText(R"({"type":"sessionClose","protocolVersion":1})");
         },
         "网页版会话已结束"},
        {"relay close with reason",
         [](WebRelayHarness& t) {
             t.socket().deliverText(
                 R"({"type":"sessionClose","protocolVersion":1,"reason":"过期"})");
         },
         "过期"},
        {"one day", [](WebRelayHarness& t) { t.clock.advance(std::chrono::hours{24}); },
         "无法连接网页版服务，请检查网络后重试"},
    };
    for (const auto& c : cases) {
        WebRelayHarness t;
        t.startSession();
        c.cause(t);
        // The cause has to be worked off before the second failure is raised, otherwise the second
        // could decide the reported text.
        t.settle();
        // The close and a failure of the same socket: one report.
        t.socket().failSocket();
        t.settle();
        EXPECT_EQ(t.web.states.back(), State(State::Failed{c.text})) << c.name;
        // The three states are connecting, waitingForPhone and one Failed. A fourth would mean
        // that the second failure of the socket was reported too.
        EXPECT_EQ(t.web.states.size(), 3u) << c.name;
        EXPECT_EQ(t.socket().closeCode(), 1001) << c.name;
        EXPECT_EQ(t.web.count("buttonEventsReset"), 1u) << c.name;
    }
}

TEST_F(WebRelayClientTest, WaitsForTheNetworkThenGivesTheOpeningTwentySeconds) {
    // The start settings carry only the address here, and the test never opens the socket, so the
    // client stays in its connecting phase.
    client.start({.relayURL = "wss://relay.example/ws"});
    settle();
    // No network yet: still connecting a day... almost.
    clock.advance(std::chrono::hours{23});
    EXPECT_EQ(web.stateNames(), (std::vector<std::string>{"connecting"}));
    // The opening limit counts from the dial and not from start. Nineteen seconds later nothing
    // has changed, and the twentieth brings the failure, well before the 24-hour limit could be
    // the cause.
    socket().dial();
    settle();
    clock.advance(std::chrono::seconds{19});
    EXPECT_EQ(web.stateNames().size(), 1u);
    clock.advance(std::chrono::seconds{1});
    EXPECT_EQ(web.states.back(), State(State::Failed{"无法连接网页版服务，请检查网络后重试"}));
}

TEST_F(WebRelayClientTest, AReplacedSocketsEventsAreIgnored) {
    approvedSession();
    // Turns the automatic yes off, so the second phone's request is still open when the session is
    // replaced.
    web.owner.autoApprove.reset();
    relay(R"({"type":"sessionPendingApproval","protocolVersion":1,"deviceName":"Second"})");
    client.start({.relayURL = "ws://127.0.0.1:9/ws", .macName = "Desk"});
    settle();
    auto& old = *sockets.made().front();
    EXPECT_EQ(old.closeCode(), 1000);
    // Only the open request is cancelled. The first one was approved earlier and is left alone.
    EXPECT_EQ(web.owner.cancelled.size(), 1u);
    // The replacement goes straight from awaitingApproval to connecting, with no disabled in
    // between, although the old socket is closed.
    EXPECT_EQ(web.stateNames(),
              (std::vector<std::string>{"connecting", "waitingForPhone", "awaitingApproval",
                                        "awaitingApproval", "connecting"}));
    const auto events = web.owner.events.size();
    // Clears what the old socket sent while it was being replaced, so the empty check further down
    // covers only the events raised now.
    old.takeSent();
    old.open();
    old.deliverText(R"({"type":"sessionReady","protocolVersion":1,"deviceName":"Old"})");
    old.deliverText(R"({"type":"heartbeat","protocolVersion":1})");
    old.closeByPeer();
    old.failSocket();
    settle();
    EXPECT_EQ(web.stateNames().size(), 5u);
    EXPECT_EQ(web.owner.events.size(), events);
    EXPECT_TRUE(old.takeSent().empty());
    // The late decision for the replaced session's request sends nothing anywhere.
    web.owner.decisions.back()(true);
    // The decision belongs to the old session, so the yes must not approve the new one, whose
    // socket is checked here.
    settle();
    EXPECT_TRUE(socket().takeSent().empty());
}

TEST_F(WebRelayClientTest, ApprovalRequestsFollowTheStoredSession) {
    client.start({.relayURL = "ws://127.0.0.1:9/ws"});
    settle();
    socket().open();
    settle();
    // Before any session: ignored.
    relay(
        R"({"type":"sessionPendingApproval","protocolVersion":1,"deviceName":"P","pairingCode":"1"})");
    EXPECT_TRUE(web.owner.requests.empty());
    relay(
        R"({"type":"sessionCreated","protocolVersion":1,"joinURL":"https://x/j","pairingCode":"77","expiresAt":"2027-01-15T08:10:00Z"})");
    // The expiry arrives without fractional seconds and is read as absent, while the session
    // itself is still accepted. With ".500" in the first test the same field gives a time.
    EXPECT_EQ(web.states.back(), State(State::WaitingForPhone{"https://x/j", "77", std::nullopt}));
    // Without a name: ignored; without a code: the stored one.
    relay(R"({"type":"sessionPendingApproval","protocolVersion":1})");
    EXPECT_TRUE(web.owner.requests.empty());
    relay(R"({"type":"sessionPendingApproval","protocolVersion":1,"deviceName":"P"})");
    ASSERT_EQ(web.owner.requests.size(), 1u);
    EXPECT_EQ(web.owner.requests[0].pairingCode, "77");
    // A second request voids the first; only its own decision counts.
    relay(
        R"({"type":"sessionPendingApproval","protocolVersion":1,"deviceName":"Q","pairingCode":"78"})");
    EXPECT_EQ(web.owner.cancelled, (std::vector<ApprovalRequestId>{web.owner.requests[0].id}));
    socket().takeSent();
    // The first request was cancelled when the second arrived, so its yes must not approve device
    // Q in place of P.
    web.owner.decisions[0](true);
    settle();
    EXPECT_TRUE(socket().takeSent().empty());
    web.owner.decisions[1](true);
    settle();
    EXPECT_EQ(socket().takeSent().size(), 1u);
}

}  // namespace
}  // namespace farvox::transports
