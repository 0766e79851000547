// The connection page's operations on the controller: what each calls on the model and the
// settings, in which order, and what the window's state becomes.

#include <gtest/gtest.h>

#include "app/foundation/AppLinks.h"
#include "app/settings/tests/SettingsTestSupport.h"
#include "app/ui/Pasteboard.h"

namespace farvox::settings {
namespace {

using testing::SettingsFixture;
using Calls = std::vector<std::string>;

// One switch serves both buttons, so the controller has a single toggle for them. The switch being
// on is enough for the next press to turn it off, even though no phone ever connected.
TEST(ConnectionControllerTest, PhoneAndWatchButtonsFollowTheSharedSwitch) {
    SettingsFixture fixture;
    auto controller = fixture.makeController();
    auto& model = fixture.model;

    controller->togglePhoneRemote();
    EXPECT_TRUE(model.phoneRemoteEnabled);
    // The watch connects; the phone is still awaited. Either button stops both.
    model.watchConnected = true;
    controller->togglePhoneRemote();
    EXPECT_FALSE(model.phoneRemoteEnabled);
    EXPECT_FALSE(model.watchConnected);
    EXPECT_EQ(model.calls, (Calls{"enablePhoneRemote", "disablePhoneRemote"}));

    // Before the model has started nothing changes, and the labels stay.
    model.started = false;
    // The switch is off at this point, so a toggle that went ahead would turn it on.
    controller->togglePhoneRemote();
    EXPECT_FALSE(model.phoneRemoteEnabled);
}

// The sheet depends on the state after the start attempt, not before it. From failed with a relay,
// the client is started, becomes connecting, and the sheet opens; from failed without one, it is
// started, becomes unavailable, and the sheet stays closed.
TEST(ConnectionControllerTest, OpenWebRemoteStartsAStoppedClientAndOpensTheSheetOnlyWhenRunning) {
    // The first two fields set up the model; the other three are what the call must lead to.
    struct Row {
        WebRemoteState before;
        bool relayConfigured;
        Calls calls;
        bool presented;
        WebRemoteState after;
    };
    using S = WebRemoteState;
    // Stopped states ask for a start whether or not a relay is set, as the model finds that out
    // itself. Three of the four running states have no relay here, which shows that a running
    // client is not held back by it.
    const Row rows[] = {
        {S::disabled, false, {"enableWebRemote"}, false, S::unavailable},
        {S::unavailable, false, {"enableWebRemote"}, false, S::unavailable},
        {S::failed, false, {"enableWebRemote"}, false, S::unavailable},
        {S::disabled, true, {"enableWebRemote"}, true, S::connecting},
        {S::failed, true, {"enableWebRemote"}, true, S::connecting},
        {S::connected, true, {}, true, S::connected},
        {S::waitingForPhone, false, {}, true, S::waitingForPhone},
        {S::awaitingApproval, false, {}, true, S::awaitingApproval},
        {S::connecting, false, {}, true, S::connecting},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(static_cast<int>(row.before));
        SettingsFixture fixture;
        auto controller = fixture.makeController();
        // Set after the controller was made, so the controller has to read the state when the
        // button is pressed.
        fixture.model.webState = row.before;
        fixture.model.relay = row.relayConfigured ? foundation::WebRelayAvailability::configured
                                                  : foundation::WebRelayAvailability::notSet;
        controller->openWebRemote();
        EXPECT_EQ(fixture.model.calls, row.calls);
        EXPECT_EQ(controller->state().isWebRemoteSessionPresented, row.presented);
        EXPECT_EQ(fixture.model.webState, row.after);
        // Also called in the rows where no sheet opened; a dismissal without a sheet must change
        // nothing.
        controller->webRemoteSessionDismissed();
        EXPECT_FALSE(controller->state().isWebRemoteSessionPresented);
    }
}

// Asking and clearing are separate steps. The request only raises a flag in the state, from which
// the window shows its confirmation; cancelling and clearing both lower it, and only clearing
// touches the stored list.
TEST(ConnectionControllerTest, ClearingTrustedPhonesWritesAnEmptyListAndCancelKeepsThem) {
    SettingsFixture fixture;
    auto controller = fixture.makeController();
    fixture.settings.setTrustedPhoneIdentityFingerprints({"AA:01", "BB:02"});

    controller->requestClearTrustedPhones();
    EXPECT_TRUE(controller->state().isClearTrustedPhonesConfirmationPresented);
    controller->cancelClearTrustedPhones();
    EXPECT_FALSE(controller->state().isClearTrustedPhonesConfirmationPresented);
    EXPECT_EQ(fixture.settings.trustedPhoneIdentityFingerprints().size(), 2u);

    controller->requestClearTrustedPhones();
    controller->clearTrustedPhones();
    EXPECT_FALSE(controller->state().isClearTrustedPhonesConfirmationPresented);
    EXPECT_TRUE(fixture.settings.trustedPhoneIdentityFingerprints().empty());
    // The key holds an empty list; it is not removed.
    EXPECT_EQ(fixture.defaults.stringArrayForKey("security.trustedPhoneIdentityFingerprints"),
              std::vector<std::string>{});
    // Nobody connected: the remotes are left as they are.
    EXPECT_EQ(fixture.model.calls, Calls{});
}

TEST(ConnectionControllerTest, ClearingTrustWhileAPhoneOrWatchIsConnectedRestartsTheRemotes) {
    // Phone alone, then watch alone: either connection must be enough to cause the restart.
    for (const auto& [phone, watch] : {std::pair{true, false}, std::pair{false, true}}) {
        SettingsFixture fixture;
        auto controller = fixture.makeController();
        fixture.settings.setTrustedPhoneIdentityFingerprints({"AA:01"});
        fixture.model.phoneRemoteEnabled = true;
        fixture.model.phoneConnected = phone;
        fixture.model.watchConnected = watch;
        // Called without a request first: clearing does not depend on the confirmation being
        // shown.
        controller->clearTrustedPhones();
        // The order matters. Switching off drops the connections made under the old trust; the
        // other way round, the remotes would end up switched off.
        EXPECT_EQ(fixture.model.calls, (Calls{"disablePhoneRemote", "enablePhoneRemote"}));
        // Switched on again, waiting: the phone or watch must pair anew.
        EXPECT_TRUE(fixture.model.phoneRemoteEnabled);
        EXPECT_FALSE(fixture.model.phoneConnected || fixture.model.watchConnected);
    }
}

// The label follows the latest attempt: success sets it, and a refused write clears it again.
TEST(ConnectionControllerTest, CopyingTheBetaLinkShowsCopiedOnlyWhenTheTextReadsBack) {
    SettingsFixture fixture;
    auto controller = fixture.makeController();
    ui::FakePasteboard pasteboard;
    pasteboard.failsWrites = true;
    controller->copyPhoneAppBetaLink(pasteboard);
    EXPECT_FALSE(controller->state().isTestFlightLinkCopied);

    pasteboard.failsWrites = false;
    // Copied twice in a row, since a second success must keep the label and not flip it back.
    controller->copyPhoneAppBetaLink(pasteboard);
    controller->copyPhoneAppBetaLink(pasteboard);
    EXPECT_TRUE(controller->state().isTestFlightLinkCopied);
    EXPECT_EQ(pasteboard.contents, std::string(foundation::AppLinks::phoneAppBetaURL));

    // A later refusal takes the label back.
    pasteboard.failsWrites = true;
    controller->copyPhoneAppBetaLink(pasteboard);
    EXPECT_FALSE(controller->state().isTestFlightLinkCopied);
}

TEST(ConnectionControllerTest, DevicePickerStoresThenEndsLongRecordingThenRebindsOrReleases) {
    struct Row {
        std::string uid;
        bool required;
        Calls calls;
    };
    // The last call is chosen by virtualAudioRequired alone, not by the identifier: an empty one
    // still rebinds when virtual audio is required, and a real one releases it when it is not.
    const Row rows[] = {
        {"Halvex2ch_UID",
         true,
         {"stopLongRecording audio_reconfigure", "rebindAudioOutput settings_change"}},
        {"alsa_output.usb",
         false,
         {"stopLongRecording audio_reconfigure", "releaseVirtualAudio settings_change"}},
        // "None": the empty identifier, the same steps.
        {"", false, {"stopLongRecording audio_reconfigure", "releaseVirtualAudio settings_change"}},
        {"", true, {"stopLongRecording audio_reconfigure", "rebindAudioOutput settings_change"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.uid);
        SettingsFixture fixture;
        auto controller = fixture.makeController();
        // Differs from every row, so the value found later must have been written by the call.
        // Otherwise the rows with an empty identifier could pass without anything being stored.
        fixture.settings.setSelectedAudioDeviceUID("previous");
        fixture.model.virtualAudioRequired = row.required;
        // The device is stored before the model hears anything.
        std::vector<std::string> storedAtFirstCall;
        // Runs inside the model's first call, while the controller is still busy with the change,
        // and notes what the settings hold at that moment.
        fixture.model.onFirstCall = [&] {
            storedAtFirstCall.push_back(fixture.settings.selectedAudioDeviceUID());
        };
        controller->selectVoiceOutputDevice(row.uid);
        EXPECT_EQ(fixture.model.calls, row.calls);
        // A list instead of a plain string: an empty list means the hook never ran, which an empty
        // string could not tell apart from the "None" rows.
        EXPECT_EQ(storedAtFirstCall, std::vector<std::string>{row.uid});
        // Read under its raw key, past the settings' own accessor, to pin the name the choice is
        // stored under.
        EXPECT_EQ(fixture.defaults.stringForKey("selectedAudioDeviceUID"), row.uid);
    }
}

TEST(ConnectionControllerTest, RemoteCardsGainAndLinks) {
    SettingsFixture fixture;
    auto controller = fixture.makeController();
    controller->setGain(17);
    EXPECT_EQ(fixture.settings.gainDB(), 17);

    // Selecting the current remote changes nothing but still refreshes the status.
    controller->selectRemoteDevice(core::Uuid::random());
    controller->reconnectRemote();
    // The refresh comes from the selection and the bridge start from the reconnect, one call each
    // and in that order.
    EXPECT_EQ(fixture.model.calls,
              (Calls{"refreshConnectionStatus", "startMissingBluetoothBridges"}));

    controller->openPhoneAppBetaLink();
    controller->openVirtualMicrophonesPage();
    // Links go out through the desktop, which records them apart from the model's calls.
    EXPECT_EQ(fixture.desktop.calls,
              (Calls{"open " + std::string(foundation::AppLinks::phoneAppBetaURL),
                     "open " + std::string(foundation::AppLinks::virtualMicrophonesURL)}));
}

}  // namespace
}  // namespace farvox::settings
