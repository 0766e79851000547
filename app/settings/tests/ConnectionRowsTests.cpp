// The phone, watch and web rows of the connection page, the status rows and the audio section's
// derived values.

#include <gtest/gtest.h>

#include "app/settings/AudioOutputRows.h"
#include "app/settings/ConnectionRows.h"
#include "app/settings/tests/SettingsTestLanguages.h"
#include "platform/core/Json.h"

namespace farvox::settings {
namespace {

// The three flags are, in order, the shared switch, a connected phone and a connected watch; the
// optional fourth says that the installation is broken, and rows that leave it out take its
// default. With the switch off, the watch shows the phone's own not_enabled key, so a change to
// that text reaches both rows.
TEST(ConnectionRows, PhoneAndWatchRowsFollowTheSharedSwitch) {
    struct Row {
        PhoneRemoteFlags flags;
        StatusText phone;
        const char* phoneButton;
        bool prominent;
        StatusText watch;
        const char* watchButton;
    };
    using T = StatusTint;
    // With {true, false, true} the phone still waits, orange with cancel_waiting, while the watch
    // is green with disconnect: one device's connection doesn't alter the other's row. The broken
    // flag replaces the phone's status only, leaving its button and the watch's row as they were,
    // and with the switch off it has no effect.
    const Row rows[] = {
        {{false, false, false},
         {"connection.phone.not_enabled", T::secondary},
         "connection.phone.connect",
         true,
         {"connection.phone.not_enabled", T::secondary},
         "connection.watch.connect"},
        {{true, false, false},
         {"connection.phone.enabled", T::orange},
         "connection.phone.cancel_waiting",
         false,
         {"connection.watch.enabled", T::orange},
         "connection.watch.cancel_waiting"},
        {{true, false, true},
         {"connection.phone.enabled", T::orange},
         "connection.phone.cancel_waiting",
         false,
         {"connection.watch.connected", T::green},
         "connection.watch.disconnect"},
        {{true, true, false},
         {"connection.phone.connected", T::green},
         "connection.phone.disconnect",
         false,
         {"connection.watch.enabled", T::orange},
         "connection.watch.cancel_waiting"},
        {{true, true, true},
         {"connection.phone.connected", T::green},
         "connection.phone.disconnect",
         false,
         {"connection.watch.connected", T::green},
         "connection.watch.disconnect"},
        // No phone can be let in: said while the remotes are on.
        {{true, false, false, true},
         {"connection.phone.installation_broken", T::red},
         "connection.phone.cancel_waiting",
         false,
         {"connection.watch.enabled", T::orange},
         "connection.watch.cancel_waiting"},
        {{false, false, false, true},
         {"connection.phone.not_enabled", T::secondary},
         "connection.phone.connect",
         true,
         {"connection.phone.not_enabled", T::secondary},
         "connection.watch.connect"},
    };
    for (const auto& row : rows) {
        // The first and the last row give the same trace, because the broken flag changes nothing
        // while the switch is off.
        SCOPED_TRACE(row.phone.key + " / " + row.watch.key);
        EXPECT_EQ(phoneStatus(row.flags), row.phone);
        EXPECT_EQ(phoneButtonKey(row.flags), row.phoneButton);
        EXPECT_EQ(isPhoneButtonProminent(row.flags), row.prominent);
        EXPECT_EQ(watchStatus(row.flags), row.watch);
        EXPECT_EQ(watchButtonKey(row.flags), row.watchButton);
    }
}

TEST(ConnectionRows, EachWebStateHasItsRow) {
    struct Row {
        WebRemoteState state;
        StatusText status;
        const char* button;
        bool stopped;
    };
    using S = WebRemoteState;
    using T = StatusTint;
    // The states counted as stopped (failed, disabled, unavailable) are exactly those whose button
    // offers connect; the other four offer the QR code. A new state has to keep the button and the
    // stopped flag in step, and needs a row here, since the table is written by hand.
    const Row rows[] = {
        {S::waitingForPhone,
         {"connection.web.waiting_scan", T::secondary},
         "connection.web.show_qr",
         false},
        {S::awaitingApproval,
         {"connection.web.waiting_approval", T::secondary},
         "connection.web.show_qr",
         false},
        {S::connected, {"connection.web.connected", T::green}, "connection.web.show_qr", false},
        {S::failed, {"connection.web.failed", T::orange}, "connection.web.connect", true},
        {S::disabled, {"connection.web.disabled", T::secondary}, "connection.web.connect", true},
        {S::unavailable, {"connection.web.unavailable", T::orange}, "connection.web.connect", true},
        {S::connecting,
         {"connection.web.connecting", T::secondary},
         "connection.web.show_qr",
         false},
    };
    // Both owners are held for the whole test because the loop below works on the raw pointers
    // taken from them.
    const auto en = testing::localizationFor("en");
    const auto zh = testing::localizationFor("zh-Hans");
    for (const auto& row : rows) {
        SCOPED_TRACE(row.status.key);
        EXPECT_EQ(webRemoteStatus(row.state), row.status);
        EXPECT_EQ(webRemoteButtonKey(row.state), row.button);
        EXPECT_EQ(isWebRemoteStopped(row.state), row.stopped);
        // Every text of the row is in both tables.
        for (const auto* localization : {en.get(), zh.get()}) {
            // This counts a text as missing when the lookup hands back the key itself, so a table
            // entry equal to its own key would fail too.
            EXPECT_NE(localization->string(row.status.key), row.status.key);
            EXPECT_NE(localization->string(row.button), row.button);
        }
    }
}

TEST(ConnectionRows, StatusRowsAndTrustedCount) {
    // The parentheses around the braced value are needed: without them the macro would take the
    // comma inside the braces as a separator between its arguments.
    EXPECT_EQ(voiceStreamingStatus(true),
              (StatusText{"connection.status.voice_streaming", StatusTint::orange}));
    EXPECT_EQ(voiceStreamingStatus(false),
              (StatusText{"connection.status.voice_ready", StatusTint::blue}));
    EXPECT_EQ(remoteConnectionTint(true), StatusTint::green);
    EXPECT_EQ(remoteConnectionTint(false), StatusTint::orange);
    // The number follows the label, so 0 and 12 need no separate singular or plural wording. The
    // dereferenced temporary lives until the end of the full expression, long enough for the call.
    EXPECT_EQ(trustedDevicesCountText(0, *testing::localizationFor("en")), "Trusted phones: 0");
    EXPECT_EQ(trustedDevicesCountText(12, *testing::localizationFor("zh-Hans")),
              "已信任的手机：12");
}

// The picker puts one row with an empty uid, the choice of no device, ahead of the devices, which
// keep their order and their names.
TEST(AudioOutputRows, PickerRowsGainTextAndCompatibilityColour) {
    const auto en = testing::localizationFor("en");
    const std::vector<VoiceOutputDevice> devices{{"Halvex2ch_UID", "Halvex 2ch"},
                                                 {"alsa_output.usb", "USB Speakers"}};
    EXPECT_EQ(
        voiceOutputPickerRows(devices, *en),
        (std::vector<VoiceOutputDevice>{
            {"", "None"}, {"Halvex2ch_UID", "Halvex 2ch"}, {"alsa_output.usb", "USB Speakers"}}));
    // With no devices the list still isn't empty: the row for no output remains, so a selection
    // can always be cleared.
    EXPECT_EQ(voiceOutputPickerRows({}, *testing::localizationFor("zh-Hans")),
              (std::vector<VoiceOutputDevice>{{"", "不使用"}}));

    // The fraction is cut off towards zero, not rounded: 23.999 gives 23, where rounding would
    // give 24, and -3.7 gives -3, where rounding down would give -4. A gain of -0.5 must come out
    // as 0 without a minus sign, and a value that isn't a number reads as 0 dB too.
    const std::pair<double, const char*> gains[] = {
        {10.0, "10 dB"},   {10.7, "10 dB"}, {0.0, "0 dB"},   {24.0, "24 dB"},
        {23.999, "23 dB"}, {-0.5, "0 dB"},  {-3.7, "-3 dB"}, {std::nan(""), "0 dB"},
    };
    for (const auto& [gain, text] : gains) {
        // The gain is printed on failure because the expected text doesn't identify the row: 10.0
        // and 10.7 both expect 10 dB.
        EXPECT_EQ(gainValueText(gain), text) << gain;
    }
    EXPECT_EQ(compatibilityTint(true), StatusTint::green);
    EXPECT_EQ(compatibilityTint(false), StatusTint::orange);
}

// The chosen method leads, then the voice output, the input-method card only for its tool (or
// none chosen), then the other methods; a phone being connected comes first.
TEST(ConnectionRows, TheChosenMethodLeadsAndTheCardComesOnlyForItsTool) {
    using M = foundation::OnboardingControlMethod;
    using Tool = foundation::OnboardingVoiceTool;
    using S = ConnectionSection;
    const auto bluetooth = S::bluetoothRemote, phone = S::phoneRemote, web = S::webRemote,
               output = S::voiceOutput, card = S::inputMethod;
    // Both tables below share this type. Whether a phone is being waited for isn't part of it;
    // each loop passes that as the third argument.
    struct Case {
        M method;
        Tool tool;
        std::vector<S> sections;
    };
    // The methods that aren't chosen keep the order phone, web, bluetooth. So webRemote with
    // doubao gives web, output, card, then phone and bluetooth. No chosen method gives the same
    // order as physicalRemote, and the card depends on the tool alone, whichever method leads.
    const Case cases[] = {
        {M::iPhoneApp, Tool::other, {phone, output, web, bluetooth}},
        {M::iPhoneApp, Tool::doubao, {phone, output, card, web, bluetooth}},
        {M::iPhoneApp, Tool::weixin, {phone, output, web, bluetooth}},
        {M::webRemote, Tool::typeless, {web, output, phone, bluetooth}},
        {M::webRemote, Tool::doubao, {web, output, card, phone, bluetooth}},
        {M::physicalRemote, Tool::other, {bluetooth, output, phone, web}},
        {M::physicalRemote, Tool::doubao, {bluetooth, output, card, phone, web}},
        {M::physicalRemote, Tool::unselected, {bluetooth, output, card, phone, web}},
        {M::unselected, Tool::unselected, {bluetooth, output, card, phone, web}},
        {M::unselected, Tool::weixin, {bluetooth, output, phone, web}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(core::rawValue(c.method)) + " " +
                     std::string(core::rawValue(c.tool)));
        EXPECT_EQ(connectionSections(c.method, c.tool, false), c.sections);
    }
    // While the phone remote waits for a phone with its code shown, the phone comes first, beside
    // the voice remote's column where that leads; the phone and web remotes meet in one panel.
    const Case waiting[] = {
        {M::iPhoneApp, Tool::doubao, {phone, output, card, web, bluetooth}},
        {M::webRemote, Tool::doubao, {phone, web, output, card, bluetooth}},
        {M::physicalRemote, Tool::doubao, {bluetooth, phone, output, card, web}},
        {M::unselected, Tool::weixin, {bluetooth, phone, output, web}},
    };
    // With webRemote the phone moves from fourth place to first and web follows it, ahead of the
    // output. With physicalRemote bluetooth keeps the lead and the phone comes second. With
    // iPhoneApp the order is the same as without waiting, since the phone already leads.
    for (const auto& c : waiting) {
        // The method alone names the case, as each one occurs once in this table.
        SCOPED_TRACE(std::string("phone waits, ") + std::string(core::rawValue(c.method)));
        EXPECT_EQ(connectionSections(c.method, c.tool, true), c.sections);
    }
    // The same rule that places the card above, asked directly for each listed tool: no choice yet
    // counts as needing it. The list is written out by hand, so a tool added to the enumeration
    // has to be added here as well.
    for (const auto tool :
         {Tool::unselected, Tool::doubao, Tool::weixin, Tool::typeless, Tool::other}) {
        EXPECT_EQ(needsInputMethodCompatibility(tool),
                  tool == Tool::doubao || tool == Tool::unselected)
            << core::rawValue(tool);
    }
}

}  // namespace
}  // namespace farvox::settings
