/*
 * Checks when a voice session is joined, ended or started anew, and under which source it is
 * booked. The tests mark a source in the mobile lifecycle or leave it unset, begin and end
 * sessions on the model, then compare the recorded calls, counters and diagnostics.
 */
#include "app/model/tests/ModelTestSupport.h"

namespace farvox::model::testing {
namespace {

using foundation::UsageEventSource;

class VoiceSessionTest : public ModelTest {
  protected:
    void SetUp() override { makeModel(); }
};

TEST_F(VoiceSessionTest, ASecondBeginJoinsTheOpenSession) {
    model->mobileVoiceLifecycle().activeSource = MobileVoiceSource::nearbyWatch;
    model->beginVoiceSession();
    const auto session = model->voiceSessionID();
    // This call finds a session open, so it starts nothing, keeps generation 1 and the same ID,
    // and adds no second button press.
    model->beginVoiceSession();

    EXPECT_EQ(ai.calls, (Strings{"start"}));
    EXPECT_EQ(model->voiceAudioDeliveryGeneration(), 1);
    EXPECT_EQ(model->voiceSessionID(), session);
    EXPECT_EQ(settings.totalButtonPressCount(), 1u);
    // The watch counts as the nearby phone.
    EXPECT_EQ(model->activeVoiceSource().value(), UsageEventSource::nearbyPhone);
    EXPECT_EQ(model->voiceAudioDeliveryDiagnostic().source, "nearby_phone");
    EXPECT_EQ(routing.calls,
              (Strings{"test_tone audio.test_tone.blocked_voice_active voice_start"}));
}

TEST_F(VoiceSessionTest, TheLastSourceToStopEndsTheSession) {
    model->mobileVoiceLifecycle().activeSource = MobileVoiceSource::web;
    model->beginVoiceSession();
    advance(2.0);
    model->endVoiceSession(true);  // the web source is still marked
    EXPECT_TRUE(model->isStreaming());

    // Clearing the mark lets the same call end the session. The active source is then empty, while
    // the diagnostic still names the web one.
    model->mobileVoiceLifecycle().activeSource.reset();
    model->endVoiceSession(true);
    EXPECT_FALSE(model->isStreaming());
    EXPECT_EQ(model->activeVoiceSource().value(), std::nullopt);
    EXPECT_TRUE(model->voiceAudioDeliveryDiagnostic().sessionEnded);
    EXPECT_EQ(model->voiceAudioDeliveryDiagnostic().source, "web_remote");
    EXPECT_EQ(ai.calls, (Strings{"start", "finish"}));
    ASSERT_EQ(settings.voiceSessionRanking().size(), 1u);
    // The duration is exactly the advanced 2.0, so the earlier refused end booked nothing.
    EXPECT_EQ(settings.totalVoiceDuration(), 2.0);
}

TEST_F(VoiceSessionTest, WithoutASourceTheSessionIsUnknownAndThisApplicationGivesNoFallback) {
    frontmost.reset();
    int published = 0;
    auto subscription = model->statusChanged.connect([&] { ++published; });
    model->beginVoiceSession();
    EXPECT_EQ(model->activeVoiceSource().value(), UsageEventSource::unknown);
    EXPECT_TRUE(logged("RECORDING ASSET application_fallback unavailable"));
    EXPECT_TRUE(model->isStreaming());
    EXPECT_EQ(published, 1);

    model->endVoiceSession(false);
    model->beginVoiceSession();
    EXPECT_EQ(model->voiceAudioDeliveryGeneration(), 2);
    // The first begin brought the count to 1; the end and the second begin add two more.
    EXPECT_EQ(published, 3);
}

}  // namespace
}  // namespace farvox::model::testing
