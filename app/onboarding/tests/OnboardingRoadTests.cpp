/*
 * Drives an OnboardingController through whole onboarding runs against the fixture's fake model,
 * desktop and clock, then compares stored settings, log lines, usage events and model calls. A
 * test prepares settings and fakes, calls make for the controller, acts, and calls settle before
 * it looks at results. newLines, newEvents and newCalls give what was added since they were last
 * read, so each read also marks where the next check starts. The helpers of the base class cover
 * the parts shared by the physical, phone and web roads.
 */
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
        // Focus and confirmation come before the session because the attempt's started line
        // reports both as they are when it begins.
        c.handleTranscriptFocusChange({true, true, true});
        c.setExternalToolMicrophoneConfirmed(true);
        // Set before the session as well, since the started line prints the audio output at the
        // start.
        model.setDelivery(deliveredSession(1), playedObservation(6400));
        model.beginSession(source);
        // The first samples come at 200 ms and the session ends at 1500 ms, above the 1000 ms
        // under which the terminal line calls a session short. The text follows 700 ms after the
        // end.
        scheduler.advance(std::chrono::milliseconds(200));
        model.receiveSamples();
        scheduler.advance(std::chrono::milliseconds(1300));
        model.endSession();
        settle();
        scheduler.advance(std::chrono::milliseconds(700));
        // The origin is program, as for text that an input method commits. The voice test's gate
        // refuses once text typed by hand was observed.
        c.updateTranscript("hello there", TranscriptEditOrigin::program);
        settle();
        // A failed ASSERT in a helper leaves just the helper: the calling test runs on and its
        // later checks may fail as a consequence.
        ASSERT_EQ(c.voiceAttempt().phase, voice::FirstUseVoiceAttemptPhase::passed);
    }
    // Bluetooth presses have a call of their own that takes no source; phone and web presses share
    // one that does.
    void press(RemoteButton button, UsageEventSource source) {
        if (source == UsageEventSource::bluetoothRemote) {
            model.publishPress(button);
        } else {
            model.publishMobilePress(source, button);
        }
        settle();
    }
    // Asks to continue whether or not the gate is open, so a test of a blocked step calls this and
    // then checks that the step did not change.
    void continueOn() {
        controller->continueFromStep();
        settle();
    }
};

TEST_F(OnboardingRoad, PhysicalRemoteFromWelcomeToCompletion) {
    auto& c = make();
    // Reading here takes the welcome line out of the list that is checked at the end, which
    // therefore begins with voiceTool.
    EXPECT_THAT(newLines(), ElementsAre("ONBOARDING STEP entered=welcome"));
    continueOn();
    c.selectVoiceTool(OnboardingVoiceTool::other);
    settle();
    EXPECT_EQ(stored("onboarding.voiceTool"), "other");
    continueOn();
    // This answer also settles the control method, so the next step is permissions and
    // controlMethod is not visited.
    c.selectRemoteAvailability(OnboardingRemoteAvailability::hasRemote);
    settle();
    EXPECT_EQ(stored("onboarding.controlMethod"), "physical_remote");
    continueOn();
    EXPECT_EQ(settings.onboardingStep(), OnboardingStep::permissions);
    continueOn();
    // Leaving permissions turns custom mapping on for the physical remote; the mobile road below
    // expects the setting to stay empty.
    EXPECT_EQ(stored("customMappingEnabled"), "true");
    model.publishConnected(true);
    // The remote step needs both a connection and a button seen from that remote, so the
    // connection alone would not let the next call continue.
    press(RemoteButton::ok, UsageEventSource::bluetoothRemote);
    continueOn();
    model.setAudio({kMicrophone, kHalvex}, true);
    c.selectAudioDevice(kHalvex);
    settle();
    continueOn();
    passVoiceTest(UsageEventSource::bluetoothRemote);
    continueOn();
    // The second up adds no new button. Up, down and home make the three different ones that the
    // controls step asks for.
    for (const auto button :
         {RemoteButton::up, RemoteButton::up, RemoteButton::down, RemoteButton::home}) {
        press(button, UsageEventSource::bluetoothRemote);
    }
    continueOn();
    EXPECT_EQ(settings.onboardingStep(), OnboardingStep::complete);
    // The step is already complete before this call. Continuing from it is what finishes the
    // onboarding, seen below as the last event, "completed|complete".
    continueOn();

    EXPECT_EQ(stored("onboarding.step"), "complete");
    EXPECT_EQ(stored("onboarding.completedVersion"), "1");
    EXPECT_EQ(stored("onboarding.remoteAvailability"), "has_remote");
    EXPECT_EQ(stored("selectedAudioDeviceUID"), "Halvex2ch_UID");
    EXPECT_EQ(settings.voiceKeyMode(), VoiceKeyMode::function);
    // Read once into a variable, because a second call would no longer return these lines.
    const auto lines = newLines();
    std::vector<std::string> stepLines;
    // copy_if keeps the order, so the list below still checks the sequence. The terminal voice
    // attempt line and other log output are filtered out and can change without breaking this
    // test.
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
    // An event reads kind, step, failure reason, voice attempt and attempt result, with none for
    // an empty part. "passed|voiceTest|none|1|passed" is the one event here with an attempt. A
    // step that was blocked first shows the same reason again as recovered and then passed twice;
    // a step that was never blocked shows passed once.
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
    // Tap mode is off for the tool other; the last test of this file expects true for typeless.
    // Contains is used because the run makes further calls.
    EXPECT_THAT(newCalls(), ::testing::Contains("setVoiceFnTapModeEnabled false"));
}

// The source has to be the one that belongs to the method, or the presses and the voice session
// would not count for it. permissions comes last and has a default, so a row names it just when it
// differs.
struct MobileRoad {
    OnboardingControlMethod method;
    UsageEventSource source;
    const char* storedMethod;
    // What the desktop grants; the phone and the web remote never need the remote's devices.
    desktop::PermissionSnapshot permissions{desktop::PermissionState::granted,
                                            desktop::PermissionState::granted,
                                            desktop::PermissionState::granted};
};

// A stock desktop without a voice remote: no Bluetooth adapter, neither the udev rule nor a
// readable input node.
constexpr desktop::PermissionSnapshot kStockDesktop{desktop::PermissionState::unavailable,
                                                    desktop::PermissionState::denied,
                                                    desktop::PermissionState::granted};

// Joins the road helpers with gtest's parameter interface, so that the parameterized test can use
// passVoiceTest and press.
class OnboardingMobileRoad : public OnboardingRoad,
                             public ::testing::WithParamInterface<MobileRoad> {};

TEST_P(OnboardingMobileRoad, FromWelcomeToCompletionWithoutARemote) {
    const auto road = GetParam();
    // Published before make, so the controller meets these permissions from its start.
    permissions.publish(road.permissions);
    auto& c = make();
    continueOn();
    // The step was entered before this input source was installed, and selectVoiceTool does not
    // detect tools itself. The explicit refresh is what makes doubao available.
    inputSources.installed = {"com.bytedance.inputmethod.doubaoime.pinyin"};
    c.refreshVoiceToolAvailability();
    c.selectVoiceTool(OnboardingVoiceTool::doubao);
    settle();
    // The switch runs after the selection's handler has returned, so its result can be checked
    // only after settle.
    EXPECT_EQ(c.inputSourceSwitchResult(), OnboardingInputSourceSwitchResult::selected);
    continueOn();
    // Without a remote the method is still open, so this road passes through controlMethod, which
    // the physical road skips.
    c.selectRemoteAvailability(OnboardingRemoteAvailability::noRemote);
    settle();
    continueOn();
    EXPECT_EQ(settings.onboardingStep(), OnboardingStep::controlMethod);
    c.selectControlMethod(road.method);
    settle();
    continueOn();
    // The first call leaves controlMethod and the second leaves permissions. The second works on
    // the stock desktop too, where Bluetooth is unavailable and input access denied.
    continueOn();
    EXPECT_EQ(settings.onboardingStep(), OnboardingStep::remote);
    EXPECT_EQ(stored("customMappingEnabled"), "");
    // The phone reports its connection as a flag, the web remote as a state with a kind.
    if (road.method == OnboardingControlMethod::iPhoneApp) {
        model.setPhoneConnected(true);
    } else {
        model.setWebState({OnboardingWebRemoteState::Kind::connected, {}, {}, "Pixel"});
    }
    press(RemoteButton::ok, UsageEventSource::bluetoothRemote);  // not this method's
    // The method is connected but the button came from another source, so the gate stays shut. The
    // events below show this as remote.button_not_ready.
    EXPECT_FALSE(c.canContinue());
    press(RemoteButton::ok, road.source);
    continueOn();
    model.setAudio({kHalvex}, false);
    c.selectAudioDevice(kHalvex);
    settle();
    continueOn();
    passVoiceTest(road.source);
    continueOn();
    // Three different buttons, just enough for the controls step, all sent by the source of the
    // chosen method.
    for (const auto button : {RemoteButton::up, RemoteButton::down, RemoteButton::back}) {
        press(button, road.source);
    }
    // The first call goes from controls to complete, the second finishes the onboarding.
    continueOn();
    continueOn();

    EXPECT_EQ(stored("onboarding.step"), "complete");
    EXPECT_EQ(stored("onboarding.completedVersion"), "1");
    EXPECT_EQ(stored("onboarding.voiceTool"), "doubao");
    EXPECT_EQ(stored("onboarding.remoteAvailability"), "no_remote");
    EXPECT_EQ(stored("onboarding.controlMethod"), road.storedMethod);
    std::vector<std::string> entered;
    for (const auto& line : newLines()) {
        // Input source lines are kept as well, to show that one switch was logged and that it came
        // between entering voiceTool and the next step.
        if (line.starts_with("ONBOARDING STEP") || line.starts_with("ONBOARDING INPUT SOURCE")) {
            entered.push_back(line);
        }
    }
    EXPECT_THAT(
        entered,
        ElementsAre("ONBOARDING STEP entered=welcome", "ONBOARDING STEP entered=voiceTool",
                    "ONBOARDING INPUT SOURCE tool=doubao result=selected",
                    "ONBOARDING STEP entered=remoteAvailability",
                    "ONBOARDING STEP entered=controlMethod", "ONBOARDING STEP entered=permissions",
                    "ONBOARDING STEP entered=remote", "ONBOARDING STEP entered=audio",
                    "ONBOARDING STEP entered=voiceTest", "ONBOARDING STEP entered=controls",
                    "ONBOARDING STEP entered=complete"));
    std::vector<std::string> signatures;
    for (const auto& line : newEvents()) {
        // Entered events are dropped because the log lines above already give the order of the
        // steps.
        if (!line.starts_with("entered")) {
            signatures.push_back(line);
        }
    }
    // The remote step is blocked twice here: by remote.not_found until the connection, then by
    // remote.button_not_ready until a press from the right source. The physical road shows just
    // the first block, because there the connection and the press both come before one settle.
    EXPECT_THAT(
        signatures,
        ElementsAre(
            "passed|welcome|none|none|none", "passed|voiceTool|none|none|none",
            "passed|remoteAvailability|none|none|none", "passed|controlMethod|none|none|none",
            "passed|permissions|none|none|none", "blocked|remote|remote.not_found|none|none",
            "recovered|remote|remote.not_found|none|none",
            "blocked|remote|remote.button_not_ready|none|none",
            "recovered|remote|remote.button_not_ready|none|none", "passed|remote|none|none|none",
            "passed|remote|none|none|none", "blocked|audio|audio.no_output_device|none|none",
            "recovered|audio|audio.no_output_device|none|none", "passed|audio|none|none|none",
            "passed|audio|none|none|none", "passed|voiceTest|none|1|passed",
            "blocked|controls|controls.not_confirmed|none|none",
            "recovered|controls|controls.not_confirmed|none|none", "passed|controls|none|none|none",
            "passed|controls|none|none|none", "passed|complete|none|none|none",
            "completed|complete|none|none|none"));
}

// The last two rows repeat the first two on the stock desktop. All four share the same expected
// lines and events, which shows that the missing permissions change nothing for these methods.
INSTANTIATE_TEST_SUITE_P(
    Methods, OnboardingMobileRoad,
    ::testing::Values(
        MobileRoad{OnboardingControlMethod::iPhoneApp, UsageEventSource::nearbyPhone, "iphone_app"},
        MobileRoad{OnboardingControlMethod::webRemote, UsageEventSource::webRemote, "web_remote"},
        MobileRoad{OnboardingControlMethod::iPhoneApp, UsageEventSource::nearbyPhone, "iphone_app",
                   kStockDesktop},
        MobileRoad{OnboardingControlMethod::webRemote, UsageEventSource::webRemote, "web_remote",
                   kStockDesktop}));

// The same desktop holds a voice-remote user at the permissions step until Bluetooth works and
// the udev rule is there, and the step asks for both (the phone and web users are not held).
TEST_F(OnboardingRoad,
       AStockDesktopHoldsAVoiceRemoteUserAtPermissionsUntilBluetoothAndTheRuleAreThere) {
    // The values stand in the order Bluetooth, input monitoring, accessibility: unavailable,
    // denied, granted. The checklist rows below follow the same order.
    permissions.publish(kStockDesktop);
    auto& c = make();
    continueOn();
    c.selectVoiceTool(OnboardingVoiceTool::other);
    settle();
    continueOn();
    c.selectRemoteAvailability(OnboardingRemoteAvailability::hasRemote);
    settle();
    continueOn();
    ASSERT_EQ(settings.onboardingStep(), OnboardingStep::permissions);
    EXPECT_TRUE(c.showsInputMonitoring());
    // Two permissions are missing, and Bluetooth is the one reported.
    EXPECT_EQ(c.currentFailureReason(),
              foundation::FirstUseFailureReason::bluetoothPermissionDenied);
    continueOn();
    EXPECT_EQ(settings.onboardingStep(), OnboardingStep::permissions);
    // The flag of a row says whether it is fulfilled, so unavailable and denied both show as
    // false.
    EXPECT_THAT(c.progressChecklistRows(),
                ElementsAre(OnboardingChecklistRow{"permission.bluetooth.title", false},
                            OnboardingChecklistRow{"permission.input_monitoring.title", false},
                            OnboardingChecklistRow{"permission.accessibility.title", true}));

    // The rule alone: still no Bluetooth to reach the remote with.
    permissions.publish({desktop::PermissionState::unavailable, desktop::PermissionState::granted,
                         desktop::PermissionState::granted});
    settle();
    EXPECT_EQ(c.currentFailureReason(),
              foundation::FirstUseFailureReason::bluetoothPermissionDenied);
    continueOn();
    EXPECT_EQ(settings.onboardingStep(), OnboardingStep::permissions);

    // An adapter switched on: the remote's step.
    permissions.publish({desktop::PermissionState::granted, desktop::PermissionState::granted,
                         desktop::PermissionState::granted});
    settle();
    continueOn();
    EXPECT_EQ(settings.onboardingStep(), OnboardingStep::remote);

    // Without a remote, the same step shows no input row.
    settings.setOnboardingRemoteAvailability(OnboardingRemoteAvailability::noRemote);
    settings.setOnboardingControlMethod(OnboardingControlMethod::webRemote);
    settings.setOnboardingStep(OnboardingStep::permissions);
    permissions.publish(kStockDesktop);
    settle();
    EXPECT_FALSE(c.showsInputMonitoring());
    // Bluetooth is unavailable again, yet its row is fulfilled, because the web remote does not
    // need it. The input monitoring row is left out entirely, not shown as fulfilled.
    EXPECT_THAT(c.progressChecklistRows(),
                ElementsAre(OnboardingChecklistRow{"permission.bluetooth.title", true},
                            OnboardingChecklistRow{"permission.accessibility.title", true}));
}

TEST_F(OnboardingRoad, AConnectedRemoteAnswersTheRemoteQuestionUnlessTheUserWentBack) {
    // Step and connection are in place before make, so the controller meets a connected remote as
    // soon as it enters the question.
    settings.setOnboardingVoiceTool(OnboardingVoiceTool::other);
    settings.setOnboardingStep(OnboardingStep::remoteAvailability);
    model.publishConnected(true);
    auto& c = make();
    EXPECT_EQ(settings.onboardingStep(), OnboardingStep::permissions);
    EXPECT_EQ(stored("onboarding.remoteAvailability"), "has_remote");
    EXPECT_EQ(stored("onboarding.controlMethod"), "physical_remote");
    // The route runs inside the entry of the remote question; the new step is entered after it.
    EXPECT_THAT(newLines(), ElementsAre("ONBOARDING NAVIGATION from=remoteAvailability "
                                        "to=permissions reason=connected_physical_remote",
                                        "ONBOARDING STEP entered=remoteAvailability",
                                        "ONBOARDING STEP entered=permissions"));

    // goBack just names the step to return to, which is why it can be called twice here;
    // backAction makes the move.
    ASSERT_EQ(c.goBack(), OnboardingStep::remoteAvailability);
    c.backAction(*c.goBack());
    settle();
    EXPECT_EQ(settings.onboardingStep(), OnboardingStep::remoteAvailability);
    // Going back on purpose holds off the automatic route, or the connected remote would send the
    // user forward again at once. As with the route, its line comes before the entered line of the
    // step.
    EXPECT_THAT(newLines(),
                ElementsAre("ONBOARDING NAVIGATION from=permissions to=remoteAvailability "
                            "reason=user_back",
                            "ONBOARDING NAVIGATION step=remoteAvailability "
                            "auto_route_suppressed=true reason=user_back",
                            "ONBOARDING STEP entered=remoteAvailability"));
    // The suppression holds once: the next activation routes again.
    c.handleApplicationDidBecomeActive();
    settle();
    EXPECT_EQ(settings.onboardingStep(), OnboardingStep::permissions);
    // Being routed past the question is not counted as passing it, so no such event may appear.
    EXPECT_THAT(newEvents(), ::testing::Not(::testing::Contains(::testing::StartsWith("passed"))));
}

TEST_F(OnboardingRoad, GoingBackWithoutARemoteLeadsToTheControlMethodAndArmsNothing) {
    settings.setOnboardingRemoteAvailability(OnboardingRemoteAvailability::noRemote);
    settings.setOnboardingControlMethod(OnboardingControlMethod::webRemote);
    settings.setOnboardingStep(OnboardingStep::permissions);
    auto& c = make();
    // From permissions the way back depends on the answer: without a remote it is controlMethod,
    // with one it is remoteAvailability as in the test above.
    EXPECT_EQ(c.goBack(), OnboardingStep::controlMethod);
    // Two moves back end on the remote question. No remote is connected, so there is no automatic
    // route to hold off and no such line is logged.
    c.backAction(OnboardingStep::controlMethod);
    c.backAction(OnboardingStep::remoteAvailability);
    settle();
    EXPECT_THAT(newLines(),
                ::testing::Not(::testing::Contains(::testing::HasSubstr("auto_route_suppressed"))));
    // A second controller starts from the stored step, now remoteAvailability, and its way back is
    // voiceTool.
    EXPECT_EQ(make().goBack(), OnboardingStep::voiceTool);
}

TEST_F(OnboardingRoad, TheFnOnlyPolicyReplacesACommandVoiceKeyOrLogsTheRefusal) {
    // Stored before make, so the policy acts while the controller starts, and its two lines come
    // before the welcome line.
    settings.setVoiceKeyMode(VoiceKeyMode::leftCommand);
    auto& c = make();
    EXPECT_EQ(settings.voiceKeyMode(), VoiceKeyMode::function);
    // The replaced key is remembered after the setting itself has changed to function.
    EXPECT_EQ(c.voiceKeyMigrationSource(), VoiceKeyMode::leftCommand);
    EXPECT_THAT(newLines(),
                ElementsAre("ONBOARDING VOICE_KEY_POLICY requested from=left_command to=fn "
                            "policy=fn_only",
                            "ONBOARDING VOICE_KEY_POLICY result=applied voice_key_mode=fn "
                            "policy=fn_only",
                            "ONBOARDING STEP entered=welcome"));

    // From here the model refuses the change, so the command key remains stored and the gate stays
    // closed, even on welcome.
    model.refuseVoiceKeyChange = true;
    settings.setVoiceKeyMode(VoiceKeyMode::rightCommand);
    EXPECT_FALSE(c.canContinue());
    c.continueFromStep();
    // The step is set directly because continuing is refused while a command key is stored.
    settings.setOnboardingStep(OnboardingStep::voiceTool);
    settle();
    EXPECT_THAT(newLines(),
                ElementsAre("ONBOARDING VOICE_KEY_POLICY requested from=right_command to=fn "
                            "policy=fn_only",
                            "ONBOARDING VOICE_KEY_POLICY result=blocked "
                            "voice_key_mode=right_command policy=fn_only",
                            "ONBOARDING STEP entered=voiceTool"));
    EXPECT_EQ(settings.voiceKeyMode(), VoiceKeyMode::rightCommand);
    EXPECT_FALSE(c.canContinue());
}

TEST_F(OnboardingRoad, ContinueAfterPermissionsSetsMappingAndTheTapModeByToolAndMethod) {
    // Installed before make, since the availability check puts a chosen typeless back to
    // unselected when it does not find the application.
    applications.install("typeless", "Typeless");
    settings.setOnboardingVoiceTool(OnboardingVoiceTool::typeless);
    settings.setOnboardingRemoteAvailability(OnboardingRemoteAvailability::noRemote);
    settings.setOnboardingControlMethod(OnboardingControlMethod::iPhoneApp);
    settings.setOnboardingStep(OnboardingStep::permissions);
    make();
    // Drops the calls made while the controller started, so that the exact list below holds just
    // those of the one continue.
    newCalls();
    continueOn();
    EXPECT_EQ(settings.onboardingStep(), OnboardingStep::remote);
    EXPECT_FALSE(settings.customMappingEnabled());
    // Typeless turns tap mode on and the phone app adds enablePhoneRemote after it. Custom mapping
    // stays off, as it is not a physical remote.
    EXPECT_THAT(newCalls(), ElementsAre("setVoiceFnTapModeEnabled true", "enablePhoneRemote"));
}

}  // namespace
}  // namespace farvox::onboarding::testing
