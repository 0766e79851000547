// The audio step without a virtual device: the offer to make one, the request and its outcome,
// the device's selection once listed, and the microphone the later steps name.
#include <gmock/gmock.h>

#include "app/onboarding/tests/OnboardingTestSupport.h"

namespace farvox::onboarding::testing {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Tests get their controller through atAudioStep(), so the settings and the device list are in
// place before the controller exists.
class VirtualMicrophoneStep : public OnboardingFixture {
  protected:
    // Everything the controller may read at its start is written first: no remote, the iPhone app
    // as control method, the audio step and a list with only a microphone. The result of
    // newCalls() is dropped on purpose, so that the next newCalls() shows what the test itself
    // caused and not what making the controller did.
    OnboardingController& atAudioStep() {
        settings.setOnboardingRemoteAvailability(OnboardingRemoteAvailability::noRemote);
        settings.setOnboardingControlMethod(OnboardingControlMethod::iPhoneApp);
        settings.setOnboardingStep(OnboardingStep::audio);
        model.setAudio({kMicrophone}, false);
        auto& c = make();
        newCalls();
        return c;
    }
};

TEST_F(VirtualMicrophoneStep, OffersTheDeviceWhileNoneIsListedAndSelectsItOnceMade) {
    auto& c = atAudioStep();
    EXPECT_TRUE(c.offersVirtualMicrophoneSetup());
    EXPECT_TRUE(c.keepsVirtualMicrophone());
    EXPECT_FALSE(c.isAudioStepReady());

    // The choice starts out as true, so it is switched off before the request. The expected call
    // carries it as keep=false, which shows that the user's choice reaches the model.
    c.setKeepsVirtualMicrophone(false);
    c.setUpVirtualMicrophone();
    c.setUpVirtualMicrophone();  // a second press while the first runs asks nothing more
    settle();
    EXPECT_THAT(newCalls(), ElementsAre("setUpVirtualMicrophone keep=false"));
    EXPECT_TRUE(c.isSettingUpVirtualMicrophone());
    EXPECT_FALSE(c.offersVirtualMicrophoneSetup());

    // The four values are whether the device is present, the error of making it, the file that
    // keeps it for later logins and the error of writing that file. Here only the first is set,
    // hence present=true kept=false in the log and a title that speaks of this login.
    model.finishVirtualMicrophoneSetup({true, std::nullopt, std::nullopt, std::nullopt},
                                       {kMicrophone, kHalvex});
    settle();
    EXPECT_FALSE(c.isSettingUpVirtualMicrophone());
    EXPECT_FALSE(c.offersVirtualMicrophoneSetup());
    // Selected as a click on its row would: the output follows, the step may be left.
    EXPECT_EQ(settings.selectedAudioDeviceUID(), kHalvex.uid);
    EXPECT_THAT(newCalls(), ElementsAre("stopLongRecording audio_reconfigure",
                                        "releaseVirtualAudio onboarding_audio_device_selected"));
    EXPECT_TRUE(c.isAudioStepReady());
    const auto report = c.virtualMicrophoneSetupReport();
    ASSERT_TRUE(report.has_value());
    EXPECT_TRUE(report->succeeded);
    EXPECT_EQ(report->title, "Created Halvex 2ch for this login");
    EXPECT_THAT(report->detail, HasSubstr("“Monitor of Halvex 2ch”"));
    EXPECT_THAT(logger.messages(),
                Contains("ONBOARDING AUDIO virtual_microphone present=true kept=false "
                         "create_failed=false keep_failed=false"));
}

TEST_F(VirtualMicrophoneStep, ADeviceListedAfterTheOutcomeIsSelectedWhenItArrives) {
    auto& c = atAudioStep();
    c.setUpVirtualMicrophone();
    settle();
    // A newer listing was under way: the outcome comes before the list that shows the device.
    model.finishVirtualMicrophoneSetup({true, std::nullopt, std::nullopt, std::nullopt},
                                       {kMicrophone});
    settle();
    // The outcome alone selects nothing, because the device is not listed yet. The intention to
    // select it has to outlast this moment until the next list.
    EXPECT_EQ(settings.selectedAudioDeviceUID(), "");
    model.setAudio({kMicrophone, kHalvex}, false);
    settle();
    EXPECT_EQ(settings.selectedAudioDeviceUID(), kHalvex.uid);

    // Chosen once; later lists leave the user's own choice alone.
    const voice::AudioDeviceInfo blackHole{2, "BlackHole2ch_UID", "BlackHole 2ch"};
    model.setAudio({kMicrophone, kHalvex, blackHole}, false);
    c.selectAudioDevice(blackHole);
    // This list still holds kHalvex, so an automatic selection that was still pending would take
    // the choice away from blackHole here.
    model.setAudio({kHalvex, blackHole}, false);
    settle();
    EXPECT_EQ(settings.selectedAudioDeviceUID(), blackHole.uid);
}

TEST_F(VirtualMicrophoneStep, TellsWhatWasDoneAndWhatFailed) {
    // selected and succeeded are separate because they can differ: in the second case the device
    // exists and is selected, yet the setup counts as failed since it could not be kept for later
    // logins.
    struct Case {
        voice::VirtualMicrophoneSetup setup;
        bool selected;
        bool succeeded;
        std::string title;
        std::string detailPart;
    };
    const std::filesystem::path dropIn =
        "/home/ann/.config/pipewire/pipewire.conf.d/farvox-virtual-microphone.conf";
    for (const auto& c : {
             Case{{true, std::nullopt, dropIn, std::nullopt},
                  true,
                  true,
                  "Created Halvex 2ch and kept it for later logins",
                  dropIn.string()},
             Case{{true, std::nullopt, std::nullopt, "write: Permission denied"},
                  true,
                  false,
                  "Created Halvex 2ch for this login only",
                  "write: Permission denied"},
             Case{{false, desktop::AudioServerError{24, "Module initialization failed"},
                   std::nullopt, std::nullopt},
                  false,
                  false,
                  "Could not create Halvex 2ch",
                  "Module initialization failed"},
         }) {
        // The cases share one fixture and the case before leaves kHalvex selected. Without
        // clearing it, the refused case would still find kHalvex selected and fail its check.
        settings.setSelectedAudioDeviceUID("");
        auto& controller = atAudioStep();
        controller.setUpVirtualMicrophone();
        settle();
        // The list has to agree with the outcome: kHalvex is listed only where the setup says it
        // is present, so a refusal leaves just the microphone.
        model.finishVirtualMicrophoneSetup(c.setup, c.setup.present
                                                        ? std::vector{kMicrophone, kHalvex}
                                                        : std::vector{kMicrophone});
        settle();
        const auto report = controller.virtualMicrophoneSetupReport();
        ASSERT_TRUE(report.has_value()) << c.title;
        EXPECT_EQ(report->title, c.title);
        EXPECT_THAT(report->detail, HasSubstr(c.detailPart));
        EXPECT_EQ(report->succeeded, c.succeeded) << c.title;
        EXPECT_EQ(settings.selectedAudioDeviceUID() == kHalvex.uid, c.selected) << c.title;
        // After a refusal the offer is there again, to try once more.
        EXPECT_EQ(controller.offersVirtualMicrophoneSetup(), !c.setup.present) << c.title;
    }
}

TEST_F(VirtualMicrophoneStep, LaterStepsNameTheMicrophoneTheToolListsAndNoOptionLabel) {
    settings.setOnboardingVoiceTool(OnboardingVoiceTool::other);
    settings.setOnboardingControlMethod(OnboardingControlMethod::physicalRemote);
    settings.setOnboardingStep(OnboardingStep::voiceTest);
    auto& c = make();
    EXPECT_EQ(c.dictationMicrophoneName(), "Choose a virtual audio device");
    model.setAudio({kHalvex}, true);
    // The app plays into the device, while a tool records from the other end, which the audio
    // server lists as the device's monitor. That is why the expected name is not the device's own.
    settings.setSelectedAudioDeviceUID(kHalvex.uid);
    settle();
    EXPECT_EQ(c.dictationMicrophoneName(), "Monitor of Halvex 2ch");
    EXPECT_EQ(c.voiceToolInSentence(), "your dictation tool");
    EXPECT_EQ(c.voiceToolAsSubject(), "My dictation tool");
    // The values other and unselected share the neutral wording, as neither gives a name to put in
    // a sentence. A known tool such as typeless appears under its localized title.
    settings.setOnboardingVoiceTool(OnboardingVoiceTool::unselected);
    EXPECT_EQ(c.voiceToolInSentence(), "your dictation tool");
    settings.setOnboardingVoiceTool(OnboardingVoiceTool::typeless);
    EXPECT_EQ(c.voiceToolInSentence(), localization.string("onboarding.voice_tool.typeless.title"));
}

}  // namespace
}  // namespace farvox::onboarding::testing
