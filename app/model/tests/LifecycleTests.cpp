/*
 * Checks what starting and stopping the model, a permission change and an update set in motion. A
 * stored remote profile gives start() a link to open, and run() lets the audio become ready, after
 * which the links appear. The fakes for audio, buttons, macros and AI note their calls, and with
 * the logger they can write to one shared journal, which is how the order of a stop is checked.
 * Permissions are published first and then handed to the model by an explicit call.
 */
#include "app/model/tests/ModelTestSupport.h"

namespace farvox::model::testing {
namespace {

using foundation::VoiceKeyMode;

class LifecycleTest : public ModelTest {
  protected:
    void SetUp() override {
        foundation::RemoteDeviceProfile profile;
        // This one profile with a Bluetooth identifier is the reason the start test expects
        // exactly one link.
        profile.id = *core::Uuid::parse("AAAAAAAA-2222-4333-8444-555555555555");
        profile.bluetoothIdentifier = *core::Uuid::parse("11111111-2222-4333-8444-555555555555");
        settings.setRemoteDeviceProfiles({profile});
        makeModel();
    }
    // The stop test points the journal at a list on its own stack. Clearing it here keeps the
    // destruction of the model from writing to a list that no longer exists.
    void TearDown() override { journal = nullptr; }

    // The first permission stays granted; only the input and the accessibility state vary.
    void setPermissions(bool input, bool accessibility) {
        using desktop::PermissionState;
        permissions.publish({PermissionState::granted,
                             input ? PermissionState::granted : PermissionState::denied,
                             accessibility ? PermissionState::granted : PermissionState::denied});
    }
};

TEST_F(LifecycleTest, StartsOnceAndStartsTheLinksWhenTheAudioIsReady) {
    model->start();
    model->start();
    // start() alone opens no link yet, as the audio becomes ready only in run().
    EXPECT_TRUE(model->bluetoothBridges().empty());
    run();

    EXPECT_EQ(linesStartingWith("APP START"),
              (Strings{"APP START version=1.4.0 rc003_test=false"}));
    EXPECT_EQ(std::count(routing.calls.begin(), routing.calls.end(), "startup"), 1);
    EXPECT_EQ(model->bluetoothBridges().size(), 1u);
    EXPECT_NE(model->discoveryBluetoothBridge(), nullptr);
    EXPECT_EQ(model->connectionStatus().key, "connection.status.searching");
}

TEST_F(LifecycleTest, StopKeepsItsOrder) {
    settings.setVoiceKeyMode(VoiceKeyMode::leftCommand);
    model->start();
    run();
    // Holds the left command key so that the stop has a key to let go, which gives the UP line in
    // the expected order.
    ASSERT_TRUE(
        model->setVoiceKeyHeld(true, true, foundation::VoiceFunctionKeyLatch::Owner::mobile));
    Strings calls;
    // Set only now, so the journal begins with the stop and not with the start or the key press.
    journal = &calls;

    model->stop();

    const Strings expected{
        "ai stop",
        "macro stop",
        "cancel_recovery app_stop",
        "audio stop",
        "log VOICE KEY mode=left_command UP",
        "stop_monitors",
        "audio stop_output",
        "log VOICE FN MAPPING restored=1",
        "log APP STOP",
    };
    // Calls that are not expected are left out, so they may come in between. A repeated or
    // misplaced expected call stays in the list and fails the comparison.
    Strings seen;
    for (const auto& call : calls) {
        if (std::find(expected.begin(), expected.end(), call) != expected.end()) {
            seen.push_back(call);
        }
    }
    EXPECT_EQ(seen, expected) << ::testing::PrintToString(calls);
    EXPECT_TRUE(model->bluetoothBridges().empty());
    EXPECT_EQ(model->discoveryBluetoothBridge(), nullptr);
    EXPECT_FALSE(model->isStarted());
}

TEST_F(LifecycleTest, StopOfAModelNeverStartedOnlyStopsTheFeatures) {
    model->stop();
    EXPECT_EQ(ai.calls, (Strings{"stop"}));
    EXPECT_EQ(macro.calls, (Strings{"stop"}));
    EXPECT_FALSE(logged("APP STOP"));
    EXPECT_TRUE(routing.calls.empty());
}

TEST_F(LifecycleTest, PermissionChangesReapplyTheTriggerOnlyWhenTheyMatter) {
    settings.setVoiceKeyMode(VoiceKeyMode::leftCommand);
    // Sets the state the model starts with, so the first change call below finds no difference.
    setPermissions(true, false);
    model->start();
    run();
    logger.clear();

    model->handlePermissionChange();  // unchanged
    EXPECT_TRUE(linesStartingWith("HID PERMISSIONS").empty());

    setPermissions(true, true);
    model->handlePermissionChange();
    EXPECT_EQ(linesStartingWith("HID PERMISSIONS"),
              (Strings{"HID PERMISSIONS changed input=true->true accessibility=false->true "
                       "recovery=apply_settings"}));
    EXPECT_EQ(model->voiceShortcutStatus().value().key, "voice_button.status.left_command_enabled");
}

TEST_F(LifecycleTest, APermissionChangeWithThePlainFnKeyIsIgnored) {
    model->start();
    run();
    logger.clear();
    // Both permissions are lost, but no command key mode was chosen here as it was in the test
    // above, so there is nothing to apply again.
    setPermissions(false, false);
    model->handlePermissionChange();
    EXPECT_TRUE(linesStartingWith("HID PERMISSIONS").empty());
}

TEST_F(LifecycleTest, TheMappingIsAppliedAgainAfterAnUpdate) {
    model->scheduleHIDRecoveryAfterUpdate(2.0);  // not started: nothing
    settings.setCustomMappingEnabled(true);
    model->start();
    run();
    logger.clear();
    buttons.calls.clear();

    model->scheduleHIDRecoveryAfterUpdate(2.0);
    EXPECT_EQ(lines(), (Strings{"HID UPDATE RECOVERY scheduled delay_ms=2000"}));
    // The monitors stop at once, while the mapping comes back only after the delay: nothing at 1.9
    // s, applied at 1.9 + 0.1 = 2.0 s.
    EXPECT_EQ(buttons.calls, (Strings{"stop_monitors"}));
    advance(1.9);
    EXPECT_FALSE(logged("HID UPDATE RECOVERY applied"));
    advance(0.1);
    EXPECT_TRUE(logged("HID UPDATE RECOVERY applied"));
}

}  // namespace
}  // namespace farvox::model::testing
