/*
 * Tests what the onboarding controller reports and does for a step while the things around it
 * change: permissions, voice tools, remotes, audio devices and the voice attempt. A test writes
 * settings, opens a step with at(), pushes changes through the fakes and usually settles before it
 * reads the result. Waits are played through by advancing the fake scheduler, so they can be
 * checked to the millisecond. The controller follows later changes of the stored step, so one
 * instance can be walked through several steps. One table does without a controller and checks the
 * switch of the input source directly.
 */
#include <gmock/gmock.h>

#include "app/onboarding/OnboardingInputSources.h"
#include "app/onboarding/tests/OnboardingTestSupport.h"

namespace farvox::onboarding::testing {
namespace {

using ::testing::ElementsAre;
using A = OnboardingVoiceToolAvailability;
using Kind = OnboardingWebRemoteState::Kind;

// These ids are matched letter for letter, case included, as the "letter case differs" row below
// shows.
const std::string kDoubao = "com.bytedance.inputmethod.doubaoime.pinyin";
const std::string kWeType = "com.tencent.inputmethod.wetype.pinyin";

class StepFacts : public OnboardingFixture {
  protected:
    // Opens a step on a new controller. It sets neither the voice tool nor the remote answer, so a
    // test that depends on them writes them first. Calls made while the step opens stay recorded;
    // a test that compares exact lists drops them with newCalls(). The returned reference must not
    // be used after controller.reset().
    OnboardingController& at(OnboardingStep step, OnboardingControlMethod method) {
        settings.setOnboardingControlMethod(method);
        settings.setOnboardingStep(step);
        return make();
    }
};

TEST_F(StepFacts, PermissionsAreReadEverySecondOnlyWhileThePageIsOnScreen) {
    auto& c = at(OnboardingStep::permissions, OnboardingControlMethod::physicalRemote);
    // How often the opening itself reads is left open, at least once; the counts below are all
    // relative to this number.
    const int atAppear = permissions.refreshCount;
    EXPECT_GE(atAppear, 1);
    scheduler.advance(std::chrono::seconds(3));
    // Three seconds give three reads, one for each full second.
    EXPECT_EQ(permissions.refreshCount, atAppear + 3);

    // The window closes: nothing reads them while nobody sees them.
    c.handleDisappear();
    scheduler.advance(std::chrono::minutes(10));
    EXPECT_EQ(permissions.refreshCount, atAppear + 3);
    // The timer is gone, not merely ignored: with the page closed nothing is left in the
    // scheduler.
    EXPECT_EQ(scheduler.pendingCount(), 0u);

    // It opens again: read at once, then every second.
    c.handleAppear();
    settle();
    // One more than before the page closed: the read on reappearing happens without the clock
    // moving. The two seconds that follow bring the total to six.
    EXPECT_EQ(permissions.refreshCount, atAppear + 4);
    scheduler.advance(std::chrono::seconds(2));
    EXPECT_EQ(permissions.refreshCount, atAppear + 6);
}

TEST_F(StepFacts, OnlyTheStepsThatShowTheReadingReadThePermissionsEverySecond) {
    // Elsewhere the window rests: the reading is taken as the step is entered, and what
    // changes arrives through the source's change stream.
    auto& c = at(OnboardingStep::welcome, OnboardingControlMethod::iPhoneApp);
    settle();
    const int atAppear = permissions.refreshCount;
    scheduler.advance(std::chrono::minutes(1));
    EXPECT_EQ(permissions.refreshCount, atAppear);
    EXPECT_EQ(scheduler.pendingCount(), 0u);
    // The welcome step does not poll, so this reading can reach the controller only through the
    // publication itself. The refresh count has just been shown to stand still for a minute.
    permissions.publish({desktop::PermissionState::granted, desktop::PermissionState::granted,
                         desktop::PermissionState::granted});
    settle();
    EXPECT_TRUE(c.accessibilityGranted());

    struct Case {
        OnboardingStep step;
        bool polls;
    };
    // One controller walks through all four steps, two that poll and two that do not. Going from a
    // polling step to a resting one also shows that the earlier timer ends with its step.
    for (const auto& [step, polls] :
         {Case{OnboardingStep::permissions, true}, Case{OnboardingStep::audio, false},
          Case{OnboardingStep::voiceTool, true}, Case{OnboardingStep::complete, false}}) {
        SCOPED_TRACE(core::rawValue(step));
        settings.setOnboardingStep(step);
        settle();
        // Taken after settling, so the read made on entering is already counted and the three
        // seconds below measure polling alone.
        const int entered = permissions.refreshCount;
        EXPECT_GE(entered, atAppear + 1);
        scheduler.advance(std::chrono::seconds(3));
        // A polling step gains exactly three reads in three seconds, a resting one none.
        EXPECT_EQ(permissions.refreshCount, entered + (polls ? 3 : 0));
    }
    // Once the step's card is due (a wait of its own, never again), nothing is left to run.
    scheduler.advance(OnboardingController::recoveryCardWait(
        foundation::FirstUseFailureReason::completeRuntimeRegressed));
    EXPECT_EQ(scheduler.pendingCount(), 0u);
}

TEST_F(StepFacts, VoiceToolsFollowTheProbes) {
    auto& c = at(OnboardingStep::voiceTool, OnboardingControlMethod::unselected);
    // Nothing installed: Doubao and Other, the notice, and continue only with Other.
    EXPECT_THAT(c.displayedVoiceTools(),
                ElementsAre(OnboardingVoiceTool::doubao, OnboardingVoiceTool::other));
    // The notice and the Doubao card appear together: a card on display does not mean that its
    // tool is installed.
    EXPECT_TRUE(c.showsVoiceToolNoneDetectedNotice());
    c.selectVoiceTool(OnboardingVoiceTool::doubao);
    settle();
    // Doubao can be picked while it is missing, but the pick does not let the user continue. Other
    // needs no installed tool and does.
    EXPECT_FALSE(c.canContinue());
    c.selectVoiceTool(OnboardingVoiceTool::other);
    settle();
    EXPECT_TRUE(c.canContinue());
    // Everything installed: four cards, no notice.
    inputSources.installed = {kDoubao, kWeType};
    applications.install("now.typeless.desktop");
    // Installing alone tells the controller nothing here; coming back to the application is what
    // makes it probe again.
    c.handleApplicationDidBecomeActive();
    settle();
    EXPECT_THAT(c.displayedVoiceTools(),
                ElementsAre(OnboardingVoiceTool::doubao, OnboardingVoiceTool::weixin,
                            OnboardingVoiceTool::typeless, OnboardingVoiceTool::other));
    EXPECT_FALSE(c.showsVoiceToolNoneDetectedNotice());
    c.selectVoiceTool(OnboardingVoiceTool::weixin);
    settle();
    // Picking the tool also switches the system's input source to it, which the fake then reports
    // as the current one.
    EXPECT_EQ(c.inputSourceSwitchResult(), OnboardingInputSourceSwitchResult::selected);
    EXPECT_EQ(inputSources.current, kWeType);
    // Uninstalling the chosen WeType clears the choice at the next refresh.
    inputSources.installed = {kDoubao};
    c.handleApplicationDidBecomeActive();
    settle();
    // A missing tool is cleared here although a missing Doubao could be picked above: this refresh
    // found the chosen tool gone.
    EXPECT_EQ(settings.onboardingVoiceTool(), OnboardingVoiceTool::unselected);
}

// The override takes the place of the probes. An unknown tool counts as not available, so the step
// does not accept it, but the stored choice survives, unlike that of a tool which a probe finds
// uninstalled.
TEST_F(StepFacts, AnAvailabilityGivenByTheCallerReplacesTheProbesAndClearsNothing) {
    settings.setOnboardingVoiceTool(OnboardingVoiceTool::typeless);
    settings.setOnboardingStep(OnboardingStep::voiceTool);
    auto& c = make({.voiceToolAvailabilityOverride = std::map<OnboardingVoiceTool, A>{
                        {OnboardingVoiceTool::typeless, A::unknown}}});
    EXPECT_EQ(settings.onboardingVoiceTool(), OnboardingVoiceTool::typeless);
    EXPECT_FALSE(c.isSelectedVoiceToolAvailable());
    // No call at all on the input sources, not even a listing, shows that the override is not just
    // laid over probed values.
    EXPECT_THAT(inputSources.calls, ::testing::IsEmpty());
}

// One row holds the state the fake starts in, the tool to switch to, and the result and calls
// expected. Being installed and being enabled are separate: a source can be listed and still need
// enabling before it is selected.
struct SwitchCase {
    const char* name;
    std::vector<std::string> installed;
    std::set<std::string> enabled;
    std::optional<std::string> current;
    // Makes enabling fail, to show that select is then left out.
    bool refuseEnable;
    OnboardingVoiceTool tool;
    OnboardingInputSourceSwitchResult expected;
    // The exact calls in order; an empty list means that nothing was listed, enabled or selected.
    std::vector<std::string> calls;
};

TEST(InputSourceSwitch, EnablesThenSelectsExactlyTheToolsSource) {
    using S = OnboardingInputSourceSwitchResult;
    // The rows follow the ways out of the switch. A tool without an input source ends as
    // notApplicable and a source already current as selected, both with no calls. Otherwise
    // everything is listed first: no exact match ends as unavailable, a failed enable as failed,
    // and only a successful enable goes on to select.
    const SwitchCase cases[] = {
        {"typeless touches nothing",
         {kDoubao},
         {kDoubao},
         std::nullopt,
         false,
         OnboardingVoiceTool::typeless,
         S::notApplicable,
         {}},
        {"already current",
         {kWeType},
         {kWeType},
         kWeType,
         false,
         OnboardingVoiceTool::weixin,
         S::selected,
         {}},
        {"installed, disabled",
         {kDoubao},
         {},
         std::nullopt,
         false,
         OnboardingVoiceTool::doubao,
         S::selected,
         {"list all", "enable " + kDoubao, "select " + kDoubao}},
        {"a failed enable never selects",
         {kDoubao},
         {},
         std::nullopt,
         true,
         OnboardingVoiceTool::doubao,
         S::failed,
         {"list all", "enable " + kDoubao}},
        {"letter case differs",
         {"com.bytedance.inputmethod.DoubaoIME.pinyin"},
         {},
         std::nullopt,
         false,
         OnboardingVoiceTool::doubao,
         S::unavailable,
         {"list all"}},
        {"not installed",
         {},
         {},
         std::nullopt,
         false,
         OnboardingVoiceTool::weixin,
         S::unavailable,
         {"list all"}},
    };
    for (const auto& c : cases) {
        // A new fake for each row, since calls and enabled sources would otherwise carry over into
        // the next one.
        MemoryInputSources sources;
        sources.installed = c.installed;
        sources.enabled = c.enabled;
        sources.current = c.current;
        sources.refuseEnable = c.refuseEnable;
        EXPECT_EQ(switchToInputSource(&sources, c.tool), c.expected) << c.name;
        EXPECT_EQ(sources.calls, c.calls) << c.name;
    }
    // A null pointer is accepted input and gives the same result as a source that is not
    // installed.
    EXPECT_EQ(switchToInputSource(nullptr, OnboardingVoiceTool::doubao), S::unavailable);
}

// Changing the answer replaces the method, and the remote used until then is shut down with the
// call for its kind: disablePhoneRemote for the phone, stopWebRemoteClient for the web.
TEST_F(StepFacts, RemoteAnswersSetTheControlMethodAndStopTheOldRemote) {
    settings.setOnboardingRemoteAvailability(OnboardingRemoteAvailability::noRemote);
    auto& c = at(OnboardingStep::remoteAvailability, OnboardingControlMethod::iPhoneApp);
    newCalls();
    // Repeats the stored answer, so the phone method must stay. That it makes no call either is
    // shown by the exact list further down, which covers this step too.
    c.selectRemoteAvailability(OnboardingRemoteAvailability::noRemote);
    settle();
    EXPECT_EQ(settings.onboardingControlMethod(), OnboardingControlMethod::iPhoneApp);
    c.selectRemoteAvailability(OnboardingRemoteAvailability::hasRemote);
    settle();
    EXPECT_EQ(settings.onboardingControlMethod(), OnboardingControlMethod::physicalRemote);
    EXPECT_THAT(newCalls(), ElementsAre("disablePhoneRemote"));
    // Written straight into the settings to get a web remote under the answer hasRemote. The next
    // answer is then a real change.
    settings.setOnboardingControlMethod(OnboardingControlMethod::webRemote);
    c.selectRemoteAvailability(OnboardingRemoteAvailability::noRemote);
    settle();
    // noRemote does not say which replacement to use, so the method goes back to unselected and
    // the user has to choose.
    EXPECT_EQ(settings.onboardingControlMethod(), OnboardingControlMethod::unselected);
    EXPECT_THAT(newCalls(), ElementsAre("stopWebRemoteClient"));
    EXPECT_EQ(logger.messages().back(), "WEB REMOTE disabled_by_user");
}

// Buttons alone are enough here: the test never publishes a connection, yet the remote counts as
// connected and the user can continue. On the next step the same buttons no longer count.
TEST_F(StepFacts, APhysicalRemoteCountsAsConnectedByItsButtonsOnTheRemoteStepOnly) {
    settings.setOnboardingRemoteAvailability(OnboardingRemoteAvailability::hasRemote);
    auto& c = at(OnboardingStep::remote, OnboardingControlMethod::physicalRemote);
    EXPECT_FALSE(c.isRemoteConnected());
    newCalls();
    model.publishButtons({RemoteButton::ok});
    settle();
    EXPECT_TRUE(c.isRemoteConnected());
    EXPECT_TRUE(c.canContinue());
    // The press ticks the second checklist row; publishing the buttons already stood for the
    // connection.
    model.publishPress(RemoteButton::up);
    settle();
    // One reconnection request per visit.
    EXPECT_THAT(newCalls(), ElementsAre("startMissingBluetoothBridges"));
    EXPECT_THAT(c.progressChecklistRows(),
                ElementsAre(OnboardingChecklistRow{"onboarding.side.remote_connected", true},
                            OnboardingChecklistRow{"onboarding.side.button_received", true}));
    c.continueFromStep();
    settle();
    // No button was taken back and no connection was lost; leaving the remote step alone changes
    // the answer.
    EXPECT_FALSE(c.isRemoteConnected());
}

// The phone's and the web page's buttons are only watched (not carried out into the onboarding's
// own window) while a step on screen waits for them.
TEST_F(StepFacts, ThePhonesButtonsAreOnlyWatchedWhileAStepWaitsForThem) {
    using M = OnboardingControlMethod;
    // Three methods on six steps give 18 combinations. Four of them are watched: the phone and the
    // web remote, each on the remote and the controls step.
    for (const auto method : {M::physicalRemote, M::iPhoneApp, M::webRemote}) {
        for (const auto step :
             {OnboardingStep::permissions, OnboardingStep::remote, OnboardingStep::audio,
              OnboardingStep::voiceTest, OnboardingStep::controls, OnboardingStep::complete}) {
            SCOPED_TRACE(std::string(core::rawValue(method)) + " " +
                         std::string(core::rawValue(step)));
            // The old controller goes first, so that it cannot touch the flag after the flag has
            // been set back to false for the next combination.
            controller.reset();
            model.setMobileButtonsObservedOnly(false);
            auto& c = at(step, method);
            // A physical remote is left out on every step, because the flag concerns only the
            // buttons of the phone and the web page.
            const bool watched = method != M::physicalRemote && (step == OnboardingStep::remote ||
                                                                 step == OnboardingStep::controls);
            EXPECT_EQ(model.mobileButtonsObservedOnly, watched);
            c.handleDisappear();
            // Holds for all combinations: once the page is off screen the buttons must act again,
            // even if the step was waiting for them. Reappearing restores the state from before.
            EXPECT_FALSE(model.mobileButtonsObservedOnly);
            c.handleAppear();
            EXPECT_EQ(model.mobileButtonsObservedOnly, watched);
        }
    }
    // Moving on from the controls step, and the page going away, let the buttons act again.
    controller.reset();
    auto& c = at(OnboardingStep::controls, M::iPhoneApp);
    EXPECT_TRUE(model.mobileButtonsObservedOnly);
    settings.setOnboardingStep(OnboardingStep::complete);
    settle();
    EXPECT_FALSE(model.mobileButtonsObservedOnly);
    settings.setOnboardingStep(OnboardingStep::controls);
    settle();
    EXPECT_TRUE(model.mobileButtonsObservedOnly);
    (void)c;
    // Destroying the controller must also release the buttons. Otherwise the flag would stay set
    // in the model, with nobody left to clear it.
    controller.reset();
    EXPECT_FALSE(model.mobileButtonsObservedOnly);
}

TEST_F(StepFacts, TheWebRemoteShowsItsStateAndRestartsOnlyWhenStopped) {
    settings.setOnboardingRemoteAvailability(OnboardingRemoteAvailability::noRemote);
    // Set before the step opens: entering with a failed web remote is what triggers the
    // enableWebRemote expected below.
    model.setWebState({Kind::failed, {}, {}, {}});
    auto& c = at(OnboardingStep::remote, OnboardingControlMethod::webRemote);
    EXPECT_THAT(newCalls(), ::testing::Contains("enableWebRemote"));
    // Each row is a state, its title key and whether retry is offered. Retry goes with failed,
    // disabled and unavailable; the states in which a connection is still under way, or already
    // there, do not offer it.
    const std::tuple<Kind, const char*, bool> table[] = {
        {Kind::waitingForPhone, "onboarding.web_remote.waiting", false},
        {Kind::awaitingApproval, "onboarding.web_remote.waiting", false},
        {Kind::connected, "onboarding.web_remote.connected", false},
        {Kind::failed, "onboarding.web_remote.unavailable", true},
        {Kind::disabled, "onboarding.web_remote.preparing", true},
        {Kind::unavailable, "onboarding.web_remote.unavailable", true},
        {Kind::connecting, "onboarding.web_remote.connecting", false},
    };
    for (const auto& [kind, key, retry] : table) {
        model.setWebState({kind, "https://relay.invalid/j", "AB12", "Pixel"});
        // Read without settling: these answers come from the model's present state and do not wait
        // for a queued update.
        EXPECT_EQ(c.webRemoteStatusTitleKey(), key);
        EXPECT_EQ(c.showsWebRemoteRetry(), retry);
        EXPECT_EQ(c.isRemoteConnected(), kind == Kind::connected);
    }
    model.setWebState({Kind::connecting, {}, {}, {}});
    c.handleApplicationDidBecomeActive();
    settle();
    // Covers everything since the first check of the calls. Coming back to the application while
    // the web remote is connecting must not start it again and cut off the attempt.
    EXPECT_THAT(newCalls(), ::testing::Not(::testing::Contains("enableWebRemote")));
    EXPECT_EQ(spacedPairingCode("AB12"), "A B 1 2");
    EXPECT_EQ(spacedPairingCode(""), "");
    // Spaces go between characters, not bytes: two characters of three UTF-8 bytes each get one
    // space between them and none at the end.
    EXPECT_EQ(spacedPairingCode("\u4E2D\u6587"), "\u4E2D \u6587");
}

TEST_F(StepFacts, TheAudioStepOffersOnlyTheTwoVirtualDevices) {
    settings.setOnboardingRemoteAvailability(OnboardingRemoteAvailability::noRemote);
    auto& c = at(OnboardingStep::audio, OnboardingControlMethod::iPhoneApp);
    // Its UID is made up, so only the name can qualify this device. The microphone in the same
    // list qualifies by neither and is left out.
    const voice::AudioDeviceInfo namedBlackHole{2, "Other_UID", "BlackHole 2ch"};
    // The false stands for an output that is not ready. It stays so throughout this test, which
    // makes the later readiness checks meaningful.
    model.setAudio({kMicrophone, namedBlackHole, kHalvex}, false);
    settle();
    EXPECT_THAT(c.supportedAudioDevices(), ElementsAre(namedBlackHole, kHalvex));
    EXPECT_EQ(c.audioStatusTitle(), "Choose a virtual audio device");
    // The guide shows although two usable devices are present; it goes only once one of them is
    // selected.
    EXPECT_TRUE(c.showsAudioInstallGuide());
    newCalls();
    c.selectAudioDevice(namedBlackHole);
    settle();
    // The running recording is stopped before the virtual audio is released; the order is part of
    // the check.
    EXPECT_THAT(newCalls(), ElementsAre("stopLongRecording audio_reconfigure",
                                        "releaseVirtualAudio onboarding_audio_device_selected"));
    EXPECT_EQ(c.audioStatusTitle(), "Selected: BlackHole 2ch");
    // The phone app needs no ready output: the audio starts on demand.
    EXPECT_TRUE(c.isAudioStepReady());
    EXPECT_EQ(c.audioStatusDetail(), "The audio starts when your voice arrives.");
    EXPECT_FALSE(c.showsAudioInstallGuide());
    EXPECT_THAT(c.progressChecklistRows(),
                ElementsAre(OnboardingChecklistRow{"onboarding.side.device_found", true},
                            OnboardingChecklistRow{"onboarding.side.device_selected", true},
                            OnboardingChecklistRow{"onboarding.side.audio_on_demand", true}));
    // The selected device goes away.
    model.setAudio({kHalvex}, false);
    settle();
    EXPECT_FALSE(c.isAudioOutputSelected());
    // The choice is remembered although its device is gone, so the failure is a missing selected
    // device and not audioNoOutputDevice, which stands for no choice at all.
    EXPECT_EQ(c.currentFailureReason(),
              foundation::FirstUseFailureReason::audioSelectedDeviceMissing);
}

TEST_F(StepFacts, TheVoiceTestStatusFollowsTheAttempt) {
    settings.setOnboardingVoiceTool(OnboardingVoiceTool::other);
    // A UID that matches no device counts as no selection, so the target line still asks for a
    // device.
    settings.setSelectedAudioDeviceUID("Unsupported_UID");
    auto& c = at(OnboardingStep::voiceTest, OnboardingControlMethod::physicalRemote);
    EXPECT_EQ(c.voiceTestStatusKey(), "onboarding.voice_test.waiting_voice");
    EXPECT_EQ(c.voiceTestTargetLine(), "Another tool  \u00B7  Choose a virtual audio device");
    model.setAudio({kHalvex}, true);
    settings.setSelectedAudioDeviceUID(kHalvex.uid);
    // No settling is needed, as the line is put together from the settings and devices when it is
    // asked for.
    EXPECT_EQ(c.voiceTestTargetLine(), "Another tool  \u00B7  Halvex 2ch");
    // The source fits the physical remote chosen above. The session alone moves the status to
    // receiving; the first samples move it on to waiting for text.
    model.beginSession(UsageEventSource::bluetoothRemote);
    settle();
    EXPECT_EQ(c.voiceTestStatusKey(), "onboarding.voice_test.receiving");
    model.receiveSamples();
    settle();
    EXPECT_EQ(c.voiceTestStatusKey(), "onboarding.voice_test.waiting_text");
    // Blank text does not count as a transcript. After the session ends the status is therefore
    // waiting_tool and not success.
    c.updateTranscript("   ", TranscriptEditOrigin::program);
    model.endSession();
    settle();
    EXPECT_EQ(c.voiceTestStatusKey(), "onboarding.voice_test.waiting_tool");
    c.updateTranscript("hi", TranscriptEditOrigin::program);
    settle();
    EXPECT_EQ(c.voiceTestStatusKey(), "onboarding.voice_test.success");
    // The origin decides, not the text: a keyboard edit turns even a finished success into manual
    // input, so typing cannot pass for a dictated result.
    c.updateTranscript("hi!", TranscriptEditOrigin::keyboard);
    settle();
    EXPECT_EQ(c.voiceTestStatusKey(), "onboarding.voice_test.manual_input");
}

// A card appears when something failed that the user can act on: not as a step opens, but once
// the step's wait ran out, and at once when a failure that had gone comes back.
TEST_F(StepFacts, ARecoveryCardShowsOnceAWaitRanOutNeverAsTheStepOpens) {
    using R = foundation::FirstUseFailureReason;
    using M = OnboardingControlMethod;
    using namespace std::chrono_literals;
    struct Case {
        const char* name;
        OnboardingStep step;
        M method;
        // Brings about the failure before the step opens; empty where the untouched state already
        // has it.
        std::function<void()> arrange;
        R reason;
        // Written out as numbers and not read from recoveryCardWait, so a changed wait shows up
        // here.
        std::chrono::seconds wait;
    };
    const Case cases[] = {
        {"the phone not yet scanned",
         OnboardingStep::remote,
         M::iPhoneApp,
         {},
         R::remoteNotFound,
         30s},
        {"no button from the phone yet", OnboardingStep::remote, M::iPhoneApp,
         [this] { model.setPhoneConnected(true); }, R::remoteButtonNotReady, 15s},
        {"fewer than three buttons", OnboardingStep::controls, M::iPhoneApp,
         [this] { model.setPhoneConnected(true); }, R::controlsNotConfirmed, 30s},
        {"accessibility off", OnboardingStep::permissions, M::iPhoneApp,
         [this] {
             permissions.publish({desktop::PermissionState::granted,
                                  desktop::PermissionState::granted,
                                  desktop::PermissionState::denied});
         },
         R::accessibilityPermissionDenied, 15s},
        {"no device chosen", OnboardingStep::audio, M::iPhoneApp, {}, R::audioNoOutputDevice, 15s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Calling an empty std::function throws, so cases without an arrangement have to skip
        // this.
        if (c.arrange) {
            c.arrange();
        }
        auto& controller = at(c.step, c.method);
        settle();
        // The failure is known at once; only its card is held back.
        EXPECT_EQ(controller.currentFailureReason(), c.reason);
        EXPECT_EQ(controller.recoveryCardReason(), std::nullopt);
        // Stops one millisecond short. With a wait of 30 seconds there is no card at 29.999 and
        // there is one at 30.000.
        scheduler.advance(c.wait - 1ms);
        EXPECT_EQ(controller.recoveryCardReason(), std::nullopt);
        // Counts only the change signals raised in that last millisecond. Nothing else happens in
        // it, so a signal can come only from the wait running out; without one the page would not
        // redraw to show the card.
        const int changes = [&] {
            int count = 0;
            const auto watch = controller.changed.connect([&] { ++count; });
            scheduler.advance(1ms);
            return count;
        }();
        EXPECT_GE(changes, 1) << "the page is not told that the card is due";
        EXPECT_EQ(controller.recoveryCardReason(), c.reason);
        // Undoes what a case arranged, since the fakes outlive the controller and the next case
        // starts from them.
        model.setPhoneConnected(false);
        permissions.publish({desktop::PermissionState::granted, desktop::PermissionState::granted,
                             desktop::PermissionState::granted});
    }

    // The remote connected, then dropped: that failed, and its card shows at once.
    auto& controller = at(OnboardingStep::remote, M::iPhoneApp);
    settle();
    // Connecting ends remoteNotFound and moves the failure on to the missing button. Only because
    // it was gone can it come back below.
    model.setPhoneConnected(true);
    settle();
    EXPECT_EQ(controller.currentFailureReason(), R::remoteButtonNotReady);
    model.setPhoneConnected(false);
    settle();
    // The clock has not moved since the drop, so the 30 seconds of a first wait do not apply.
    EXPECT_EQ(controller.recoveryCardReason(), R::remoteNotFound);
}

// A phone (or a browser) that asked to connect waits for the user's answer: it is connected as
// far as the user can tell, and no "not connected" card shows behind the prompt, however long it
// stays open. Once the prompt is answered without a connection, the wait begins anew.
TEST_F(StepFacts, NoNotConnectedCardWhileAConnectingDeviceAwaitsApproval) {
    using R = foundation::FirstUseFailureReason;
    using M = OnboardingControlMethod;
    using namespace std::chrono_literals;
    struct Case {
        const char* name;
        M method;
        // True opens the approval prompt; false closes it without a connection, or leaves the step
        // waiting for a first scan.
        std::function<void(bool)> awaiting;
    };
    const Case cases[] = {
        {"phone", M::iPhoneApp, [this](bool on) { model.setPhoneAwaitingApproval(on); }},
        {"web", M::webRemote,
         [this](bool on) {
             model.setWebState({on ? Kind::awaitingApproval : Kind::waitingForPhone,
                                "https://relay.example/j", "1234", on ? "Browser" : ""});
         }},
    };
    model.relay = foundation::WebRelayAvailability::configured;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto& controller = at(OnboardingStep::remote, c.method);
        c.awaiting(false);
        settle();
        // Uses up ten of the 30 seconds, so that a wait merely paused by the prompt can be told
        // from one that starts again.
        scheduler.advance(10s);
        c.awaiting(true);
        settle();
        // Together 55 seconds since the step opened, well past the wait, and still no card.
        scheduler.advance(45s);
        // The failure itself stays, as there is no connection yet; the prompt holds back only the
        // card.
        EXPECT_EQ(controller.currentFailureReason(), R::remoteNotFound);
        EXPECT_EQ(controller.recoveryCardReason(), std::nullopt) << "a card behind the prompt";

        // Denied: the user answered; the step waits again as long as it waits for a first scan.
        c.awaiting(false);
        settle();
        EXPECT_EQ(controller.recoveryCardReason(), std::nullopt);
        // The full wait is needed again. Had the first ten seconds counted, the card would show
        // after 20 more and fail the check that follows.
        scheduler.advance(OnboardingController::recoveryCardWait(R::remoteNotFound) - 1ms);
        EXPECT_EQ(controller.recoveryCardReason(), std::nullopt);
        scheduler.advance(1ms);
        EXPECT_EQ(controller.recoveryCardReason(), R::remoteNotFound);

        // Asked again while the card shows: the card goes while the prompt is open.
        c.awaiting(true);
        settle();
        EXPECT_EQ(controller.recoveryCardReason(), std::nullopt);
        // Closes the prompt again, so that the next case does not start with a device still
        // waiting for approval.
        c.awaiting(false);
    }
}

// The phone step's connection card tells where the phone is: not there yet, connected and
// waiting for the user's answer in the approval prompt, or connected and allowed.
TEST_F(StepFacts, ThePhoneCardSaysThatAConnectedPhoneWaitsForTheUsersAnswer) {
    struct Case {
        const char* name;
        bool awaiting;
        bool connected;
        const char* title;
        const char* detail;
    };
    // All four combinations of the two flags. A connection wins over an open prompt, and only the
    // prompt without a connection has a detail text of its own.
    const Case cases[] = {
        {"no phone yet", false, false, "onboarding.iphone_remote.waiting",
         "onboarding.iphone_remote.connection_detail"},
        {"the prompt open", true, false, "onboarding.iphone_remote.awaiting_approval",
         "onboarding.iphone_remote.awaiting_approval_detail"},
        {"allowed", false, true, "onboarding.iphone_remote.connected",
         "onboarding.iphone_remote.connection_detail"},
        // A second device asks while the first is connected: the step has its phone.
        {"connected, another asks", true, true, "onboarding.iphone_remote.connected",
         "onboarding.iphone_remote.connection_detail"},
    };
    auto& controller = at(OnboardingStep::remote, OnboardingControlMethod::iPhoneApp);
    // The same controller sees all cases in turn, so the card has to follow the model back and
    // forth and not just start out right.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        model.setPhoneAwaitingApproval(c.awaiting);
        model.setPhoneConnected(c.connected);
        settle();
        EXPECT_EQ(controller.iPhoneRemoteStatusTitleKey(), c.title);
        EXPECT_EQ(controller.iPhoneRemoteConnectionDetailKey(), c.detail);
        for (const auto& key : {controller.iPhoneRemoteStatusTitleKey(),
                                controller.iPhoneRemoteConnectionDetailKey()}) {
            // A lookup that returns the key itself means there is no text for it, and the user
            // would see the raw key on the card.
            EXPECT_NE(localization.string(key), key) << "no text for " << key;
        }
    }
}

TEST_F(StepFacts, TheChecklistListsWhatEachStepWaitsFor) {
    // Input monitoring is denied so that its row can be told apart from the granted ones, and so
    // that its absence elsewhere is no accident.
    permissions.publish({desktop::PermissionState::granted, desktop::PermissionState::denied,
                         desktop::PermissionState::granted});
    auto& c = at(OnboardingStep::permissions, OnboardingControlMethod::unselected);
    EXPECT_EQ(c.progressChecklistTitleKey(), "onboarding.side.permissions");
    // Without a method only accessibility is listed. The denied input monitoring does not show, as
    // nothing chosen so far needs it.
    EXPECT_THAT(c.progressChecklistRows(),
                ElementsAre(OnboardingChecklistRow{"permission.accessibility.title", true}));
    settings.setOnboardingControlMethod(OnboardingControlMethod::physicalRemote);
    // Read right after the setting changes, without settling: the rows are worked out from the
    // current method when asked for.
    EXPECT_THAT(c.progressChecklistRows(),
                ElementsAre(OnboardingChecklistRow{"permission.bluetooth.title", true},
                            OnboardingChecklistRow{"permission.input_monitoring.title", false},
                            OnboardingChecklistRow{"permission.accessibility.title", true}));
    // Input monitoring is the remote's devices: the web remote does not wait for it.
    settings.setOnboardingControlMethod(OnboardingControlMethod::webRemote);
    EXPECT_THAT(c.progressChecklistRows(),
                ElementsAre(OnboardingChecklistRow{"permission.bluetooth.title", true},
                            OnboardingChecklistRow{"permission.accessibility.title", true}));
    settings.setOnboardingStep(OnboardingStep::controls);
    settle();
    // Both rows start out open, as no button has been pressed and no mapping enabled in this test.
    EXPECT_THAT(c.progressChecklistRows(),
                ElementsAre(OnboardingChecklistRow{"onboarding.side.three_buttons", false},
                            OnboardingChecklistRow{"onboarding.side.mapping_enabled", false}));
    settings.setOnboardingStep(OnboardingStep::complete);
    settle();
    // The complete step waits for nothing, so it has neither a title nor rows.
    EXPECT_EQ(c.progressChecklistTitleKey(), std::nullopt);
    EXPECT_TRUE(c.progressChecklistRows().empty());
}

}  // namespace
}  // namespace farvox::onboarding::testing
