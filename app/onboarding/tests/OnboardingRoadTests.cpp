#include <gmock/gmock.h>

#include "app/onboarding/tests/OnboardingTestSupport.h"

namespace farvox::onboarding::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

class OnboardingRoad : public OnboardingFixture {
  protected:
    // A voice test that passes: a session of the method's own source, samples, text typed by the
    // dictation tool after the session, and the microphone confirmed.
    void passVoiceTest(UsageEventSource source) {
        auto& c = *controller;
        c.handleTranscriptFocusChange({true, true, true});
        c.setExternalToolMicrophoneConfirmed(true);
        model.setDelivery(deliveredSession(1), playedObservation(6400));
        model.beginSession(source);
        scheduler.advance(std::chrono::milliseconds(200));
        model.receiveSamples();
        scheduler.advance(std::chrono::milliseconds(1300));
        model.endSession();
        settle();
        scheduler.advance(std::chrono::milliseconds(700));
        c.updateTranscript("hello there", false);
        settle();
        ASSERT_EQ(c.voiceAttempt().phase, voice::FirstUseVoiceAttemptPhase::passed);
    }
    void press(RemoteButton button, UsageEventSource source) {
        if (source == UsageEventSource::bluetoothRemote) {
            model.publishPress(button);
        } else {
            model.publishMobilePress(source, button);
        }
        settle();
    }
    void continueOn() {
        controller->continueFromStep();
        settle();
    }
};

TEST_F(OnboardingRoad, PhysicalRemoteFromWelcomeToCompletion) {
    auto& c = make();
    EXPECT_THAT(newLines(), ElementsAre("ONBOARDING STEP entered=welcome"));
    continueOn();
    c.selectVoiceTool(OnboardingVoiceTool::other);
    settle();
    EXPECT_EQ(stored("onboarding.voiceTool"), "other");
    continueOn();
    c.selectRemoteAvailability(OnboardingRemoteAvailability::hasRemote);
    settle();
    EXPECT_EQ(stored("onboarding.controlMethod"), "physical_remote");
    continueOn();
    EXPECT_EQ(settings.onboardingStep(), OnboardingStep::permissions);
    continueOn();
    EXPECT_EQ(stored("customMappingEnabled"), "true");
    model.publishConnected(true);
    press(RemoteButton::ok, UsageEventSource::bluetoothRemote);
    continueOn();
    model.setAudio({kMicrophone, kHalvex}, true);
    c.selectAudioDevice(kHalvex);
    settle();
    continueOn();
    passVoiceTest(UsageEventSource::bluetoothRemote);
    continueOn();
    for (const auto button :
         {RemoteButton::up, RemoteButton::up, RemoteButton::down, RemoteButton::home}) {
        press(button, UsageEventSource::bluetoothRemote);
    }
    continueOn();
    EXPECT_EQ(settings.onboardingStep(), OnboardingStep::complete);
    continueOn();

    EXPECT_EQ(stored("onboarding.step"), "complete");
    EXPECT_EQ(stored("onboarding.completedVersion"), "1");
    EXPECT_EQ(stored("onboarding.remoteAvailability"), "has_remote");
    EXPECT_EQ(stored("selectedAudioDeviceUID"), "Halvex2ch_UID");
    EXPECT_EQ(settings.voiceKeyMode(), VoiceKeyMode::function);
    const auto lines = newLines();
    std::vector<std::string> stepLines;
    std::copy_if(
        lines.begin(), lines.end(), std::back_inserter(stepLines), [](const std::string& line) {
            return line.starts_with("ONBOARDING STEP") ||
                   line.starts_with("ONBOARDING VOICE_TOOL") ||
                   line.starts_with("ONBOARDING VOICE_ATTEMPT started") ||
                   line.starts_with("ONBOARDING EXTERNAL") || line.starts_with("BLE DISCOVERY");
        });
    EXPECT_THAT(
        stepLines,
        ElementsAre("ONBOARDING STEP entered=voiceTool",
                    "ONBOARDING VOICE_TOOL selected=other voice_key_policy=fn_only",
                    "ONBOARDING STEP entered=remoteAvailability",
                    "ONBOARDING STEP entered=permissions",
                    "BLE DISCOVERY refreshed_from_foreground", "ONBOARDING STEP entered=remote",
                    "ONBOARDING STEP entered=audio", "ONBOARDING STEP entered=voiceTest",
                    "ONBOARDING EXTERNAL_MICROPHONE_CONFIRMATION source=user "
                    "confirmed=true tool=other expected_device=halvex_2ch",
                    "ONBOARDING VOICE_ATTEMPT started attempt=1 "
                    "trigger_path=bluetooth_remote trigger_ready=true editor_mounted=true "
                    "window_key=true first_responder=true "
                    "external_microphone_observable=false "
                    "external_microphone_user_confirmed=true audio_generation=1 "
                    "audio_selected=halvex_2ch audio_actual=halvex_2ch audio_bound=true",
                    "ONBOARDING STEP entered=controls", "BLE DISCOVERY refreshed_from_foreground",
                    "ONBOARDING STEP entered=complete"));
    EXPECT_THAT(
        newEvents(),
        ElementsAre(
            "entered|welcome|none|none|none", "passed|welcome|none|none|none",
            "entered|voiceTool|none|none|none", "passed|voiceTool|none|none|none",
            "entered|remoteAvailability|none|none|none", "passed|remoteAvailability|none|none|none",
            "entered|permissions|none|none|none", "passed|permissions|none|none|none",
            "entered|remote|none|none|none", "blocked|remote|remote.not_found|none|none",
            "recovered|remote|remote.not_found|none|none", "passed|remote|none|none|none",
            "passed|remote|none|none|none", "entered|audio|none|none|none",
            "blocked|audio|audio.no_output_device|none|none",
            "recovered|audio|audio.no_output_device|none|none", "passed|audio|none|none|none",
            "passed|audio|none|none|none", "entered|voiceTest|none|none|none",
            "passed|voiceTest|none|1|passed", "entered|controls|none|none|none",
            "blocked|controls|controls.not_confirmed|none|none",
            "recovered|controls|controls.not_confirmed|none|none", "passed|controls|none|none|none",
            "passed|controls|none|none|none", "entered|complete|none|none|none",
            "passed|complete|none|none|none", "completed|complete|none|none|none"));
    EXPECT_THAT(newCalls(), ::testing::Contains("setVoiceFnTapModeEnabled false"));
}

}  // namespace
}  // namespace farvox::onboarding::testing
