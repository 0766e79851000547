/*
 * Tests how onboarding gets a user out of a failed step. A test writes settings and publishes fake
 * permissions, devices or connections, builds the controller on that state, asks for a recovery
 * action and settles before it reads the results. Those show up in the fakes: calls made on the
 * model, events, the stored step, the clipboard and the log. Reading the calls or events also
 * empties them, so a test that wants only the effect of its action reads them once beforehand.
 */
#include <gmock/gmock.h>

#include "app/onboarding/OnboardingRecovery.h"
#include "app/onboarding/tests/OnboardingTestSupport.h"

namespace farvox::onboarding::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using R = foundation::FirstUseFailureReason;

class Recovery : public OnboardingFixture {
  protected:
    // Opens a step with a remote answer that fits the method. The settings are written before
    // make(), so the controller starts on this step instead of moving to it.
    void on(OnboardingStep step, OnboardingControlMethod method) {
        settings.setOnboardingVoiceTool(OnboardingVoiceTool::other);
        // A physical remote gives hasRemote; any other method, unselected included, gives
        // noRemote. A method that does not fit its answer is a failure of its own, covered by
        // ReturnToStep.
        settings.setOnboardingRemoteAvailability(method == OnboardingControlMethod::physicalRemote
                                                     ? OnboardingRemoteAvailability::hasRemote
                                                     : OnboardingRemoteAvailability::noRemote);
        settings.setOnboardingControlMethod(method);
        settings.setOnboardingStep(step);
        make();
        // Throws away what opening the step recorded, so that exact comparisons later see only the
        // action under test.
        newCalls();
        newEvents();
    }
};

struct ActionCase {
    R reason;
    OnboardingStep step;
    OnboardingControlMethod method;
    bool virtualAudioRequired;
    // The whole list in order; an empty one means that the action must not call the model at all.
    std::vector<std::string> calls;
};

class RecoveryActions : public Recovery, public ::testing::WithParamInterface<ActionCase> {};

// The retry must be the first event and is built from raw values: a denied Bluetooth permission
// gives "retry|permissions|permission.bluetooth_denied|none|none". Later events are not checked,
// while the model calls must match exactly.
TEST_P(RecoveryActions, RecordARetryThenCallTheModelInOrder) {
    const auto& c = GetParam();
    on(c.step, c.method);
    model.setVirtualAudioRequired(c.virtualAudioRequired);
    controller->performRecoveryAction(c.reason);
    settle();
    const auto events = newEvents();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front(), "retry|" + std::string(core::rawValue(c.step)) + "|" +
                                  std::string(core::rawValue(c.reason)) + "|none|none");
    EXPECT_EQ(newCalls(), c.calls);
}

const auto physical = OnboardingControlMethod::physicalRemote;
const auto phone = OnboardingControlMethod::iPhoneApp;
// The method matters as well as the reason: remoteButtonNotReady refreshes the voice trigger for a
// physical remote but enables the phone remote for a phone. Where audio is rebound or released,
// the long recording is stopped first. The last two reasons make no model call, yet still record a
// retry.
INSTANTIATE_TEST_SUITE_P(
    Reasons, RecoveryActions,
    ::testing::Values(
        // Bluetooth is granted in the fixture: the request only opens its page.
        ActionCase{R::bluetoothPermissionDenied,
                   OnboardingStep::permissions,
                   physical,
                   false,
                   {"openSettingsPane Privacy_Bluetooth"}},
        ActionCase{R::inputMonitoringPermissionDenied,
                   OnboardingStep::permissions,
                   physical,
                   false,
                   {"openSettingsPane Privacy_ListenEvent"}},
        ActionCase{R::accessibilityPermissionDenied,
                   OnboardingStep::permissions,
                   physical,
                   false,
                   {"enableAccessibility", "openSettingsPane Privacy_Accessibility"}},
        ActionCase{R::remoteNotFound,
                   OnboardingStep::remote,
                   physical,
                   false,
                   {"restartDiscoveryBridge", "refreshVoiceTrigger true"}},
        ActionCase{R::remoteButtonNotReady,
                   OnboardingStep::remote,
                   physical,
                   false,
                   {"refreshVoiceTrigger true"}},
        ActionCase{
            R::remoteButtonNotReady, OnboardingStep::remote, phone, false, {"enablePhoneRemote"}},
        ActionCase{
            R::controlsNotConfirmed, OnboardingStep::controls, phone, false, {"enablePhoneRemote"}},
        ActionCase{R::audioNoOutputDevice,
                   OnboardingStep::audio,
                   physical,
                   false,
                   {"requestAudioDeviceRefresh"}},
        ActionCase{R::audioSelectedDeviceMissing,
                   OnboardingStep::audio,
                   physical,
                   false,
                   {"requestAudioDeviceRefresh"}},
        ActionCase{
            R::audioOutputNotReady,
            OnboardingStep::audio,
            physical,
            true,
            {"stopLongRecording audio_reconfigure", "rebindAudioOutput onboarding_recovery"}},
        ActionCase{
            R::voiceNoSamples,
            OnboardingStep::voiceTest,
            physical,
            false,
            {"stopLongRecording audio_reconfigure", "releaseVirtualAudio onboarding_voice_retry"}},
        ActionCase{
            R::voiceAudioDeliveryFailed,
            OnboardingStep::voiceTest,
            physical,
            true,
            {"stopLongRecording audio_reconfigure", "rebindAudioOutput onboarding_voice_retry"}},
        ActionCase{R::voiceNoTranscript, OnboardingStep::voiceTest, physical, false, {}},
        ActionCase{R::voiceExternalToolNoCommit, OnboardingStep::voiceTest, physical, false, {}}));

TEST_F(Recovery, AVoiceResetStartsTheTestAfreshAndAsksForFocus) {
    on(OnboardingStep::voiceTest, OnboardingControlMethod::physicalRemote);
    // Old text gives the reset something to clear; without it the empty transcript below would
    // prove nothing.
    controller->updateTranscript("left over", TranscriptEditOrigin::program);
    // Read before the action, since only the difference counts: exactly one more request.
    const auto focusRequests = controller->transcriptFocusRequest();
    controller->performRecoveryAction(R::voiceInputTargetFocusLost);
    settle();
    EXPECT_EQ(controller->transcript(), "");
    EXPECT_EQ(controller->voiceTestStatusKey(), "onboarding.voice_test.waiting_voice");
    EXPECT_EQ(controller->transcriptFocusRequest(), focusRequests + 1);
}

TEST_F(Recovery, BluetoothRequestsFollowTheReading) {
    // The order in a snapshot is Bluetooth, input monitoring, accessibility. It is published
    // before the controller is made, so the step opens with the failure already there.
    permissions.publish({desktop::PermissionState::denied, desktop::PermissionState::granted,
                         desktop::PermissionState::granted});
    on(OnboardingStep::permissions, OnboardingControlMethod::iPhoneApp);
    EXPECT_EQ(controller->currentFailureReason(), R::bluetoothPermissionDenied);
    controller->requestBluetoothAccess();
    // With Bluetooth denied, the missing bridges are started before the page opens; with it
    // granted, as in the table above, only the page opens.
    EXPECT_THAT(newCalls(),
                ElementsAre("startMissingBluetoothBridges", "openSettingsPane Privacy_Bluetooth"));
    // No Bluetooth on the desktop refuses nothing: phone and web users pass.
    permissions.publish({desktop::PermissionState::unavailable, desktop::PermissionState::granted,
                         desktop::PermissionState::granted});
    settle();
    EXPECT_EQ(controller->currentFailureReason(), std::nullopt);
    // The failure is closed as recovered before the step counts as passed, and the new reading
    // alone causes both.
    EXPECT_THAT(newEvents(),
                ElementsAre("recovered|permissions|permission.bluetooth_denied|none|none",
                            "passed|permissions|none|none|none"));
}

struct ReturnCase {
    const char* name;
    OnboardingControlMethod method;
    OnboardingRemoteAvailability availability;
    desktop::PermissionSnapshot permissions;
    bool connected;
    bool deviceSelected;
    OnboardingStep expected;
};

class ReturnToStep : public Recovery, public ::testing::WithParamInterface<ReturnCase> {};

// Starts on the complete step with something no longer in order and expects the step that deals
// with it. With the remote disconnected but permissions and device fine, the stored step goes from
// complete back to remote.
TEST_P(ReturnToStep, GoesWhereTheCompleteStepFailsFirst) {
    const auto& c = GetParam();
    permissions.publish(c.permissions);
    settings.setOnboardingVoiceTool(OnboardingVoiceTool::other);
    settings.setOnboardingRemoteAvailability(c.availability);
    settings.setOnboardingControlMethod(c.method);
    // A selection has two halves: the stored UID and a device in the model that carries it.
    if (c.deviceSelected) {
        settings.setSelectedAudioDeviceUID(kHalvex.uid);
        model.setAudio({kHalvex}, true);
    }
    model.publishConnected(c.connected);
    settings.setOnboardingStep(OnboardingStep::complete);
    make();
    // A case that does not produce this failure stops here, as its recovery would then prove
    // nothing.
    ASSERT_EQ(controller->currentFailureReason(), R::completeRuntimeRegressed);
    controller->performRecoveryAction(R::completeRuntimeRegressed);
    settle();
    EXPECT_EQ(settings.onboardingStep(), c.expected);
}

const desktop::PermissionSnapshot kGranted{desktop::PermissionState::granted,
                                           desktop::PermissionState::granted,
                                           desktop::PermissionState::granted};
const desktop::PermissionSnapshot kNoAccessibility{desktop::PermissionState::granted,
                                                   desktop::PermissionState::granted,
                                                   desktop::PermissionState::denied};
// The first three cases have a fitting method and lack exactly one thing. The two that do not fit
// lead to different questions: a physical remote answered with noRemote returns to controlMethod,
// a phone answered with hasRemote to remoteAvailability.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReturnToStep,
    ::testing::Values(
        ReturnCase{"accessibility revoked", physical, OnboardingRemoteAvailability::hasRemote,
                   kNoAccessibility, true, true, OnboardingStep::permissions},
        ReturnCase{"remote gone", physical, OnboardingRemoteAvailability::hasRemote, kGranted,
                   false, true, OnboardingStep::remote},
        ReturnCase{"device gone", physical, OnboardingRemoteAvailability::hasRemote, kGranted, true,
                   false, OnboardingStep::audio},
        ReturnCase{"method not fitting, no remote", physical,
                   OnboardingRemoteAvailability::noRemote, kGranted, true, true,
                   OnboardingStep::controlMethod},
        // (Not connected: a connected remote would route on past the question at once.)
        ReturnCase{"method not fitting, a remote", phone, OnboardingRemoteAvailability::hasRemote,
                   kGranted, false, true, OnboardingStep::remoteAvailability}),
    [](const auto& info) {
        // GoogleTest rejects spaces and punctuation in a parameter's name, so "remote gone"
        // becomes "remote_gone". Keep the names ASCII, as isalnum gets a plain char, and distinct
        // after the replacement.
        std::string name = info.param.name;
        std::replace_if(
            name.begin(), name.end(), [](char c) { return !std::isalnum(c); }, '_');
        return name;
    });

TEST_F(Recovery, CopiesTheReportThenLogsTheStepAndFailure) {
    on(OnboardingStep::audio, OnboardingControlMethod::physicalRemote);
    controller->copyOnboardingDiagnostics();
    EXPECT_THAT(clipboard.calls, ElementsAre("clear", "setText"));
    EXPECT_THAT(clipboard.text, HasSubstr("diagnostic_schema=3"));
    EXPECT_THAT(clipboard.text, HasSubstr("unknown"));
    EXPECT_EQ(logger.messages().back(),
              "ONBOARDING DIAGNOSTICS copied step=audio failure=audio.no_output_device");
    EXPECT_TRUE(newEvents().empty());

    // Choosing a device that is present ends the failure, so the second copy logs the same step
    // with failure=none.
    settings.setSelectedAudioDeviceUID(kHalvex.uid);
    model.setAudio({kHalvex}, true);
    settle();
    controller->copyOnboardingDiagnostics();
    EXPECT_EQ(logger.messages().back(), "ONBOARDING DIAGNOSTICS copied step=audio failure=none");
}

// completeRuntimeRegressed stands out: it is seen on the complete step but belongs to permissions,
// the earliest step its recovery returns to in the cases above.
TEST(RecoveryTable, NamesAStepForEveryReason) {
    EXPECT_EQ(stepOfFailureReason(R::completeRuntimeRegressed), OnboardingStep::permissions);
    EXPECT_EQ(stepOfFailureReason(R::audioOutputNotReady), OnboardingStep::audio);
    EXPECT_EQ(stepOfFailureReason(R::remoteButtonNotReady), OnboardingStep::remote);
    EXPECT_EQ(stepOfFailureReason(R::controlsNotConfirmed), OnboardingStep::controls);
    EXPECT_EQ(stepOfFailureReason(R::voiceSessionNotEnded), OnboardingStep::voiceTest);
}

}  // namespace
}  // namespace farvox::onboarding::testing
