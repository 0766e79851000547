/*
 * Pins down what a transport and the app that owns it agree on: raw strings, capability lists,
 * request numbers, voice-start answers and the callback interface. Most checks compare free
 * functions with literal values, so a change of spelling or order fails here. The last test drives
 * a recording transport through the abstract class, with calls going down to the transport and
 * callbacks going back up to a fake owner.
 */
#include "remote-transports/RemoteTransport.h"

#include <gtest/gtest.h>

#include <set>

#include "platform/core/Json.h"
#include "remote-transports/tests/FakeRemoteOwner.h"

namespace farvox::transports {
namespace {

TEST(RemoteTransportContract, ButtonsAndPhasesReadOnlyTheirExactRawStrings) {
    EXPECT_EQ(core::fromRawValue<RemoteButton>("volume_up"), RemoteButton::volumeUp);
    EXPECT_EQ(core::fromRawValue<RemoteButton>("volume_down"), RemoteButton::volumeDown);
    // Matching is exact in case and spacing: "volumeUp" is the C++ enumerator's spelling rather
    // than its raw string, and "ok " fails on its trailing space.
    for (const char* text : {"volumeUp", "OK", "", "ok "}) {
        EXPECT_FALSE(core::fromRawValue<RemoteButton>(text)) << text;
    }
    EXPECT_EQ(core::fromRawValue<RemoteButtonPhase>("press"), RemoteButtonPhase::press);
    EXPECT_EQ(core::fromRawValue<RemoteButtonPhase>("release"), RemoteButtonPhase::release);
    for (const char* text : {"down", "Press", "up"}) {
        EXPECT_FALSE(core::fromRawValue<RemoteButtonPhase>(text)) << text;
    }
    EXPECT_EQ(core::Json(RemoteButtonPhase::release), "release");
}

TEST(RemoteTransportContract, EachTransportAnnouncesItsExactCapabilities) {
    using List = std::vector<std::string>;
    EXPECT_EQ(phoneCapabilities(), List{"buttonEventsV1"});
    EXPECT_EQ(watchCapabilities(), (List{"buttonEventsV1", "compressedAudioV1", "voiceReadyV1"}));
    EXPECT_EQ(webCapabilities(), List{"buttonEventsV1"});
}

TEST(RemoteTransportContract, ApprovalRequestIdentitiesNeverRepeat) {
    std::set<ApprovalRequestId> seen;
    for (int i = 0; i < 1000; ++i) {
        // The second member of insert's result is false for a value already in the set, so a
        // repeated identity fails at the round that produced it.
        EXPECT_TRUE(seen.insert(nextApprovalRequestId()).second);
    }
    EXPECT_FALSE(seen.contains(0));
}

// Phone and watch prefer the three-way answer, fall back to the yes/no one, and answer
// unavailable when the owner has neither.
TEST(RemoteTransportContract, VoiceStartUsesTheOwnersPreferredHandler) {
    using R = RemoteVoiceStartResult;
    struct Case {
        bool withResult;
        bool withBool;
        std::optional<R> resultAnswer;
        std::optional<bool> boolAnswer;
        R expected;
    };
    // The first row has both handlers: the yes/no one would give started, so busy proves that the
    // three-way one wins. A plain no and a missing handler both end as unavailable.
    const std::vector<Case> cases = {
        {true, true, R::busy, true, R::busy},
        {true, false, R::started, std::nullopt, R::started},
        {false, true, std::nullopt, true, R::started},
        {false, true, std::nullopt, false, R::unavailable},
        {false, false, std::nullopt, std::nullopt, R::unavailable},
    };
    for (const auto& c : cases) {
        RemoteTransportCallbacks callbacks;
        // The row's answer is dereferenced only inside an installed handler, so rows holding
        // nullopt there are not read.
        if (c.withResult) {
            callbacks.onVoiceStartResult = [&](auto reply) { reply(*c.resultAnswer); };
        }
        if (c.withBool) {
            callbacks.onVoiceStart = [&](auto reply) { reply(*c.boolAnswer); };
        }
        // Starts empty, so a reply that does not arrive fails the comparison too.
        std::optional<R> got;
        askVoiceStart(callbacks, [&](R result) { got = result; });
        EXPECT_EQ(got, c.expected);
    }
}

// A transport held through the abstract class, with the owner fake's callbacks.
class RecordingTransport final : public NearbyRemoteTransport {
  public:
    void setCallbacks(RemoteTransportCallbacks c) override { callbacks = std::move(c); }
    void start() override { calls.push_back("start"); }
    void stop() override {
        calls.push_back("stop");
        // Voice ends before the buttons are reset, and the owner's event list is compared in that
        // order.
        callbacks.onVoiceStop();
        callbacks.onButtonEventsReset();
    }
    void updateButtonTitles(ButtonTitles titles) override {
        calls.push_back("titles " + std::to_string(titles.size()));
    }
    RemoteTransportCallbacks callbacks;
    std::vector<std::string> calls;
};

TEST(RemoteTransportContract, TheOwnerHoldsATransportThroughTheAbstractClass) {
    testing::FakeRemoteOwner owner;
    auto concrete = std::make_unique<RecordingTransport>();
    // The raw pointer keeps access to the recorded calls, which the abstract type does not offer;
    // it stays valid while held owns the object.
    auto* transport = concrete.get();
    std::unique_ptr<NearbyRemoteTransport> held = std::move(concrete);
    held->setCallbacks(owner.callbacks());
    held->start();
    held->updateButtonTitles({{"ok", "Enter"}});
    held->stop();
    EXPECT_EQ(transport->calls, (std::vector<std::string>{"start", "titles 1", "stop"}));
    EXPECT_EQ(owner.events, (std::vector<std::string>{"voiceStop", "buttonEventsReset"}));
}

}  // namespace
}  // namespace farvox::transports
