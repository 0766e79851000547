/*
 * Checks how the model answers a remote's button reports and keeps the selected remote profile in
 * step with them. The report tests call the model's HID handlers directly, with profile IDs that
 * the settings hand out for a fingerprint, and then read the answer, the published values and the
 * recorded press count. The last fixture puts the real button mapping between a scripted remote
 * and the model, so a key code goes in at one end and key events come out at the poster. Both ways
 * share the settings, which hold the profiles, the selection and the button actions.
 */
#include <linux/input-event-codes.h>

#include "app/model/tests/HidButtonTestSupport.h"

namespace farvox::model::testing {
namespace {

using foundation::ButtonAction;
using foundation::ButtonTrigger;
using foundation::LocalizedMessage;
using foundation::RemoteButton;

class HidReportTest : public ModelTest {
  protected:
    void SetUp() override { makeModel(); }

    // Reads the count from the settings' usage statistics, so a test sees what was recorded and
    // not only what the model answered.
    std::uint64_t pressCount() {
        return settings
            .usageStatistics(foundation::UsageStatisticsPeriod::total, scheduler.now(),
                             foundation::UsageCalendar("UTC", "en_US"))
            .buttonPressCount;
    }
};

TEST_F(HidReportTest, OnlyTheSelectedRemoteAndTheSearchSpeakForTheMapping) {
    const auto first = settings.remoteProfileID(std::string("fingerprint-a"));
    const auto second = settings.remoteProfileID(std::string("fingerprint-b"));
    settings.selectRemoteProfile(second);

    // The first remote has a profile but is not the selected one, so its report leaves the status
    // as it was.
    model->handleHIDStatus(first, {"button_mapping.status.connected", {}});
    EXPECT_EQ(model->hidStatus().key, "button_mapping.status.disabled");
    // A report without a profile comes from the search and is taken even though a remote is
    // selected.
    model->handleHIDStatus(std::nullopt, {"button_mapping.status.waiting_for_device", {}});
    EXPECT_EQ(model->hidStatus().key, "button_mapping.status.waiting_for_device");
    model->handleHIDStatus(second, {"button_mapping.status.connected", {}});
    EXPECT_EQ(model->hidStatus().key, "button_mapping.status.connected");

    model->handleHIDActiveButtons(first, {RemoteButton::ok});
    EXPECT_TRUE(model->activeRemoteButtons().value().empty());
    model->handleHIDActiveButtons(second, {RemoteButton::up});
    EXPECT_EQ(model->activeRemoteButtons().value(), std::set<RemoteButton>{RemoteButton::up});
    // The second remote's up button was never reported as released, so the empty set afterwards
    // comes from the stop itself.
    model->hidMonitorsStopped();
    EXPECT_TRUE(model->activeRemoteButtons().value().empty());
}

TEST_F(HidReportTest, TheFirstPressOfAnUnknownRemoteMakesItsProfileTheSelectedOne) {
    const auto known = settings.remoteProfileID(std::string("fingerprint-a"));
    const auto answer =
        model->handleHIDButtonPress(std::nullopt, "fingerprint-new", RemoteButton::ok);
    // The lines below read through the optional, so the test must end here if there is no answer.
    ASSERT_TRUE(answer);
    EXPECT_TRUE(answer->learnedRemote);
    EXPECT_TRUE(answer->performAction);
    EXPECT_NE(answer->profileID, known);
    // Looking the fingerprint up again gives the ID of the answer, so the new profile was stored
    // under that fingerprint.
    EXPECT_EQ(settings.existingRemoteProfileID(std::string("fingerprint-new")), answer->profileID);
    EXPECT_EQ(settings.selectedRemoteProfileID(), answer->profileID);
    EXPECT_EQ(model->lastRemoteButtonPress().value(), RemoteButton::ok);
    EXPECT_EQ(pressCount(), 1U);

    // A known remote by its fingerprint alone is not learned again.
    const auto again = model->handleHIDButtonPress(std::nullopt, "fingerprint-a", RemoteButton::up);
    EXPECT_EQ(again->profileID, known);
    EXPECT_FALSE(again->learnedRemote);
    EXPECT_EQ(settings.selectedRemoteProfileID(), known);
}

// The parameter picks which of the macro fake's two editor flags is set: false for editorActive,
// true for profileEditorActive.
class BindingEditorTest : public HidReportTest, public ::testing::WithParamInterface<bool> {};

// The macro page's binding editor and the button-profile page's buttons step alike.
TEST_P(BindingEditorTest, TheBindingEditorCapturesPressesWithoutTheirActions) {
    const auto selected = settings.remoteProfileID(std::string("fingerprint-a"));
    const auto other = settings.remoteProfileID(std::string("fingerprint-b"));
    settings.selectRemoteProfile(selected);
    (GetParam() ? macro.profileEditorActive : macro.editorActive) = true;

    // The answer tells the caller to leave the action out; the press itself is still logged and
    // counted.
    const auto answer = model->handleHIDButtonPress(selected, "fingerprint-a", RemoteButton::ok);
    EXPECT_FALSE(answer->performAction);
    const auto otherAnswer = model->handleHIDButtonPress(other, "fingerprint-b", RemoteButton::up);
    EXPECT_FALSE(otherAnswer->performAction);

    // Only the selected remote's press is noted for the editor, while the log and the count below
    // hold both presses.
    EXPECT_EQ(macro.noted, (Strings{"ok"}));
    EXPECT_EQ(lines(), (Strings{"HID BUTTON button=ok path=binding_editor_capture",
                                "HID BUTTON button=up path=binding_editor_capture"}));
    EXPECT_EQ(pressCount(), 2U);
}

// Bool() gives false and true, so the test runs once for each editor flag.
INSTANTIATE_TEST_SUITE_P(Editors, BindingEditorTest, ::testing::Bool());

TEST_F(HidReportTest, MacroHooksNameTheButtonAndTrigger) {
    // The fake knows a binding as the button name, a space and the trigger name, so the model has
    // to build exactly this text to find it.
    macro.bound = {"volume_up longPress"};
    EXPECT_TRUE(
        model->hasBoundMacro(std::nullopt, RemoteButton::volumeUp, ButtonTrigger::longPress));
    EXPECT_FALSE(
        model->hasBoundMacro(std::nullopt, RemoteButton::volumeUp, ButtonTrigger::doubleClick));
    EXPECT_TRUE(
        model->executeBoundMacro(std::nullopt, RemoteButton::volumeUp, ButtonTrigger::longPress));
    EXPECT_EQ(macro.executed, (Strings{"volume_up longPress"}));
}

TEST_F(HidReportTest, AnInternalActionSelectsTheRemoteItCameFrom) {
    const auto first = settings.remoteProfileID(std::string("fingerprint-a"));
    const auto second = settings.remoteProfileID(std::string("fingerprint-b"));
    settings.selectRemoteProfile(second);
    model->handleHIDInternalAction(first, ButtonAction::toggleLongRecording);
    EXPECT_EQ(settings.selectedRemoteProfileID(), first);
    // An action without a profile names no remote, so the selection stays where the previous call
    // put it.
    model->handleHIDInternalAction(std::nullopt, ButtonAction::toggleLongRecording);
    EXPECT_EQ(settings.selectedRemoteProfileID(), first);
}

// The model with the real button mapping over a scripted remote.
class HidModelTest : public ModelTest, public HidRemoteRig {
  protected:
    // ModelTest is the first base and therefore already built when the rig takes references to its
    // members.
    HidModelTest() : HidRemoteRig(scheduler, logger, settings, mapper, permissions) {
        // This has to be set before SetUp builds the model, or the model would not get the real
        // mapping.
        buttonMappingInUse = &mapping;
    }
    // The rig with its mapping is destroyed before ModelTest, which holds the model. Resetting the
    // model here keeps it from outliving the mapping it works with.
    ~HidModelTest() override { model.reset(); }
    void SetUp() override { makeModel(); }
};

TEST_F(HidModelTest, APressOfALearnedRemoteReachesThePoster) {
    settings.setCustomMappingEnabled(true);
    settings.setButtonAction(ButtonAction::returnKey, RemoteButton::ok, ButtonTrigger::singleClick);
    plugIn();
    model->refreshVoiceTrigger(false);
    run();
    // The remote has no profile yet, so its first press has to come in through the discovery
    // monitor.
    ASSERT_NE(mapping.discoveryMonitor(), nullptr);

    press(0x28);

    EXPECT_EQ(poster.log(),
              (Strings{"down " + std::to_string(KEY_ENTER), "up " + std::to_string(KEY_ENTER)}));
    const auto profile = settings.existingRemoteProfileID(fingerprint());
    ASSERT_TRUE(profile);
    EXPECT_EQ(settings.selectedRemoteProfileID(), profile);
    // Once learned, the remote has a monitor of its own, found by fingerprint and tied to the new
    // profile.
    ASSERT_NE(mapping.monitor(fingerprint()), nullptr);
    EXPECT_EQ(mapping.monitor(fingerprint())->profileID(), profile);
    EXPECT_EQ(model->lastRemoteButtonPress().value(), RemoteButton::ok);

    // Without accessibility the monitor hears of a lost permission.
    permissions.publish({desktop::PermissionState::granted, desktop::PermissionState::granted,
                         desktop::PermissionState::denied});
    // Drops the Enter events of the first press, so that the empty log below speaks for the second
    // press alone.
    poster.clearLog();
    press(0x28);
    EXPECT_TRUE(poster.log().empty());
}

}  // namespace
}  // namespace farvox::model::testing
