/*
 * Checks how the model holds the voice key for its owners, and what it settles on when the key's
 * trigger is refreshed. The first tests call setVoiceKeyHeld and forceReleaseVoiceKey, then
 * compare three traces of the same action: the events in the fake poster, the owners in the latch
 * and the log lines. A table of rows then drives refreshVoiceTrigger through combinations of mode,
 * permission, mapping and session. The last tests cover the status shown to the user and its
 * texts. Log lines and status keys are compared literally, so rewording one in the model means
 * changing it here too.
 */
#include <linux/input-event-codes.h>

#include "app/foundation/LocalizationStore.h"
#include "app/model/tests/ModelTestSupport.h"

namespace farvox::model::testing {
namespace {

using foundation::VoiceKeyMode;
using Owner = foundation::VoiceFunctionKeyLatch::Owner;

// Builds the model but does not call start() on it, so the tests drive it by direct calls.
class VoiceKeyTest : public ModelTest {
  protected:
    void SetUp() override { makeModel(); }

    // Publishes all three permissions at once; the first two stay granted, so only the third can
    // account for a difference in behaviour.
    void setAccessibility(bool granted) {
        permissions.publish(
            {desktop::PermissionState::granted, desktop::PermissionState::granted,
             granted ? desktop::PermissionState::granted : desktop::PermissionState::denied});
    }
};

TEST_F(VoiceKeyTest, OverlappingOwnersGiveOneKeyDownAndOneKeyUp) {
    settings.setVoiceKeyMode(VoiceKeyMode::leftCommand);

    // The owners go from mobile, to mobile and bluetooth, to bluetooth, to none. Only the first
    // and the last step change whether the latch is empty, so only those two may post a key event.
    EXPECT_TRUE(model->setVoiceKeyHeld(true, true, Owner::mobile));
    EXPECT_TRUE(model->setVoiceKeyHeld(true, false, Owner::bluetooth));
    EXPECT_TRUE(model->setVoiceKeyHeld(false, true, Owner::mobile));
    // Mobile has let go but bluetooth still owns the key, so it stays down and the trigger stays
    // disabled until the last owner leaves.
    EXPECT_EQ(model->heldVoiceKeyMode(), VoiceKeyMode::leftCommand);
    EXPECT_FALSE(model->isVoiceTriggerEnabled().value());
    EXPECT_TRUE(model->setVoiceKeyHeld(false, false, Owner::bluetooth));

    // Four calls, two events: an extra down or up here would mean that an owner's change was taken
    // for an edge of the key.
    EXPECT_EQ(poster.log(), (Strings{"down " + std::to_string(KEY_LEFTMETA),
                                     "up " + std::to_string(KEY_LEFTMETA)}));
    EXPECT_EQ(linesStartingWith("VOICE KEY"),
              (Strings{"VOICE KEY mode=left_command DOWN", "VOICE KEY mode=left_command UP"}));
    EXPECT_TRUE(model->voiceKeyLatch().owners.empty());
    EXPECT_FALSE(model->heldVoiceKeyMode());
    EXPECT_TRUE(model->isVoiceTriggerEnabled().value());
    EXPECT_EQ(model->voiceShortcutStatus().value().key,
              "voice_button.status.left_command_released");
}

TEST_F(VoiceKeyTest, AFailedPostLeavesTheLatchAsItWas) {
    settings.setVoiceKeyMode(VoiceKeyMode::rightCommand);
    // A refusal that returns true makes each post fail, which stands for a desktop that does not
    // accept the event.
    poster.setRefusal([](const fake::FakeKeyEventPoster::Event&) { return true; });

    EXPECT_FALSE(model->setVoiceKeyHeld(true, true, Owner::mobile));
    EXPECT_TRUE(model->voiceKeyLatch().owners.empty());
    // No owner was added, so the release finds no edge.
    EXPECT_TRUE(model->setVoiceKeyHeld(false, true, Owner::mobile));

    // An empty function lifts the refusal, so the next press succeeds and the failure can be tried
    // on the release instead.
    poster.setRefusal({});
    ASSERT_TRUE(model->setVoiceKeyHeld(true, true, Owner::mobile));
    poster.setRefusal([](const fake::FakeKeyEventPoster::Event&) { return true; });
    EXPECT_FALSE(model->setVoiceKeyHeld(false, true, Owner::mobile));
    // The key is still down after a failed release, so the owner and the held mode must remain;
    // otherwise nothing would record that a key up is still owed.
    EXPECT_EQ(model->voiceKeyLatch().owners, std::set<Owner>{Owner::mobile});
    EXPECT_EQ(model->heldVoiceKeyMode(), VoiceKeyMode::rightCommand);

    // Three lines for four calls: the release without an owner logs nothing. A failed post has its
    // own wording, without "mode=", so it is not mistaken for a completed one.
    EXPECT_EQ(linesStartingWith("VOICE KEY"),
              (Strings{"VOICE KEY right_command DOWN failed", "VOICE KEY mode=right_command DOWN",
                       "VOICE KEY right_command UP failed"}));
}

TEST_F(VoiceKeyTest, WithoutAccessibilityNothingIsPostedAndTheLatchStaysEmpty) {
    settings.setVoiceKeyMode(VoiceKeyMode::leftCommand);
    setAccessibility(false);

    // The poster would accept the event here, so the false result comes from the permission alone,
    // and the empty log shows that no post got through.
    EXPECT_FALSE(model->setVoiceKeyHeld(true, true, Owner::mobile));
    EXPECT_TRUE(model->voiceKeyLatch().owners.empty());
    EXPECT_TRUE(poster.log().empty());
}

TEST_F(VoiceKeyTest, TheRemoteInFnModeHoldsNothing) {
    // The call succeeds although nothing is pressed and no owner is recorded, so a true result
    // does not by itself mean that a key is down. No mode is set in this test: function is the
    // mode it starts with.
    EXPECT_TRUE(model->setVoiceKeyHeld(true, false, Owner::bluetooth));
    EXPECT_TRUE(model->voiceKeyLatch().owners.empty());
    EXPECT_TRUE(poster.log().empty());

    // A mobile session presses the dictation key itself.
    EXPECT_TRUE(model->setVoiceKeyHeld(true, true, Owner::mobile));
    // In function mode the key comes from the dictation key setting, not from a fixed Command key.
    EXPECT_EQ(poster.log(), (Strings{"down " + std::to_string(settings.dictationKey())}));
    EXPECT_EQ(model->heldVoiceKeyMode(), VoiceKeyMode::function);
}

TEST_F(VoiceKeyTest, TheStatusNamesTheDictationKeyItHolds) {
    settings.setDictationKey(KEY_F19);
    EXPECT_TRUE(model->setVoiceKeyHeld(true, true, Owner::mobile));
    // The store's language getter is fixed to English and its setter does nothing, so the rendered
    // text does not depend on the machine's language.
    const foundation::LocalizationStore english(foundation::LanguageSetting{
        [] { return foundation::AppLanguage::english; }, [](foundation::AppLanguage) {}});
    // The published status is a key with its arguments, not finished text; rendering it shows that
    // the key's name, F19, is carried along for both the held and the released state.
    EXPECT_EQ(english.render(model->voiceShortcutStatus().value()), "Dictation key (F19) held");
    EXPECT_TRUE(model->setVoiceKeyHeld(false, true, Owner::mobile));
    EXPECT_EQ(english.render(model->voiceShortcutStatus().value()), "Dictation key (F19) released");
}

TEST_F(VoiceKeyTest, ForcedReleaseWithoutAccessibilityIsPostedAndSaysSo) {
    settings.setVoiceKeyMode(VoiceKeyMode::leftCommand);
    ASSERT_TRUE(model->setVoiceKeyHeld(true, true, Owner::mobile));
    EXPECT_TRUE(model->forceReleaseVoiceKey());  // empty latch after this
    // With the latch already empty a forced release still reports success but posts nothing, so it
    // can be repeated without harm to the event count below.
    EXPECT_TRUE(model->forceReleaseVoiceKey());

    ASSERT_TRUE(model->setVoiceKeyHeld(true, true, Owner::mobile));
    setAccessibility(false);
    // An ordinary press is refused without accessibility, but a forced release must still post its
    // key up, or the key would stay down after the permission is withdrawn.
    EXPECT_TRUE(model->forceReleaseVoiceKey());
    // The prefix matches both forms of the line; the suffix marks only the release that came after
    // the permission was lost.
    EXPECT_EQ(linesStartingWith("VOICE KEY mode=left_command UP"),
              (Strings{"VOICE KEY mode=left_command UP",
                       "VOICE KEY mode=left_command UP forced_after_permission_change"}));
    // Two presses and two releases: the forced release on the empty latch added no event.
    EXPECT_EQ(poster.log().size(), 4u);
}

TEST_F(VoiceKeyTest, AModeChangeIsRefusedDuringASessionAndReleasesTheKeyOtherwise) {
    model->setVoiceKeyMode(VoiceKeyMode::function);  // the current mode: nothing at all
    EXPECT_TRUE(lines().empty());

    model->beginVoiceSession();
    // Clears what the session's start logged, so the comparison below sees the mode change alone.
    logger.clear();
    model->setVoiceKeyMode(VoiceKeyMode::leftCommand);
    EXPECT_EQ(lines(), (Strings{"VOICE KEY mode_change requested from=fn to=left_command",
                                "VOICE KEY mode_change_rejected reason=voice_active "
                                "requested=left_command"}));
    // The request is logged before it is rejected, and the stored mode must be untouched by the
    // attempt.
    EXPECT_EQ(settings.voiceKeyMode(), VoiceKeyMode::function);

    model->endVoiceSession(false);
    // The same request is repeated once the session is over, so the session is what decided
    // between rejection and success.
    model->setVoiceKeyMode(VoiceKeyMode::leftCommand);
    run();
    EXPECT_EQ(settings.voiceKeyMode(), VoiceKeyMode::leftCommand);
    EXPECT_TRUE(logged("VOICE KEY mode_change completed from=fn to=left_command result=applied"));
}

// One row of the voice-trigger decision: the situation and what the refresh leaves.
struct TriggerRow {
    const char* name;
    VoiceKeyMode mode;
    bool tapMode;
    bool accessibility;
    int services;  // the remote's HID services the remapper finds
    // Matters only when there is a service to write to: the rows with no service set it to true
    // and still expect a pending mapping.
    bool writable;
    // When false, a failed mapping keeps the chosen mode and gives voice_start_mapping_failed as
    // the reason, instead of switching to fn.
    bool allowFallback;
    // Opens a voice session before the refresh; a failed mapping then keeps the mode even though
    // fallback is allowed.
    bool streaming;
    // Expected.
    Strings lines;
    VoiceKeyMode modeAfter;
    bool tapModeAfter;
    std::string status;  // when not empty
    // Expected only when tap mode finds no service; a Command mode in the same situation waits
    // without it.
    bool schedulesRecovery;
};

// Each row runs as its own test with a new fixture and model, so no session or latch state carries
// over from one row to the next.
class VoiceTriggerDecisionTest : public VoiceKeyTest,
                                 public ::testing::WithParamInterface<TriggerRow> {};

TEST_P(VoiceTriggerDecisionTest, RefreshFollowsTheRow) {
    const auto& row = GetParam();
    // The modes are written straight to the settings, past model->setVoiceKeyMode, so a row can
    // start from any pair, such as a Command key with tap mode on.
    settings.setVoiceKeyMode(row.mode);
    settings.setVoiceFnTapModeEnabled(row.tapMode);
    services.count = row.services;
    services.writable = row.writable;
    setAccessibility(row.accessibility);
    if (row.streaming) {
        model->beginVoiceSession();
    }
    // The setup above may leave log lines and button calls of its own; both records are emptied so
    // that the checks see only what the refresh does.
    logger.clear();
    buttons.calls.clear();

    model->refreshVoiceTrigger(row.allowFallback);

    Strings decisions;
    for (const auto& line : lines()) {
        // Keeps the decisions and drops the key's own events: "VOICE KEY mode_fallback ..."
        // passes, "VOICE KEY mode=left_command DOWN" does not. A row with an empty list therefore
        // expects no such decision, not a silent log.
        if (line.starts_with("VOICE KEY mode_") || line.starts_with("VOICE FN TAP")) {
            decisions.push_back(line);
        }
    }
    EXPECT_EQ(decisions, row.lines);
    EXPECT_EQ(settings.voiceKeyMode(), row.modeAfter);
    EXPECT_EQ(settings.voiceFnTapModeEnabled(), row.tapModeAfter);
    if (!row.status.empty()) {
        EXPECT_EQ(model->voiceShortcutStatus().value().key, row.status);
    }
    // Looks for this one call among the rest, so a row does not fix which other calls the refresh
    // makes to the buttons. Its absence is checked as strictly as its presence.
    const bool scheduled = std::find(buttons.calls.begin(), buttons.calls.end(),
                                     "schedule_recovery") != buttons.calls.end();
    EXPECT_EQ(scheduled, row.schedulesRecovery);
}

const VoiceKeyMode fn = VoiceKeyMode::function;
const VoiceKeyMode left = VoiceKeyMode::leftCommand;
const VoiceKeyMode right = VoiceKeyMode::rightCommand;

// Values follow TriggerRow's field order, and neighbouring bools can be swapped without a compile
// error. Take CommandFallsBackToFn: right Command, accessibility granted, one service that is not
// writable, fallback allowed, no session; the refresh logs mode_fallback and leaves fn. With
// fallback disallowed, as in CommandFailsAtAStreamStart, the mode is kept, and so it is with no
// service, where the mapping is only pending. The row names become test names, so they must be
// unique and hold only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Rows, VoiceTriggerDecisionTest,
    ::testing::Values(
        TriggerRow{"TapNeutralised",
                   fn,
                   true,
                   true,
                   1,
                   true,
                   true,
                   false,
                   {},
                   fn,
                   true,
                   "voice_button.status.fn_enabled",
                   false},
        TriggerRow{"TapFailsDuringASession",
                   fn,
                   true,
                   true,
                   1,
                   false,
                   true,
                   true,
                   {"VOICE FN TAP mode_preserved reason=voice_active_mapping_failed"},
                   fn,
                   true,
                   "",
                   false},
        TriggerRow{"TapFailsAtAStreamStart",
                   fn,
                   true,
                   true,
                   1,
                   false,
                   false,
                   false,
                   {"VOICE FN TAP mode_preserved reason=voice_start_mapping_failed"},
                   fn,
                   true,
                   "voice_button.status.waiting",
                   false},
        TriggerRow{"TapFallsBackToFn",
                   fn,
                   true,
                   true,
                   1,
                   false,
                   true,
                   false,
                   {},
                   fn,
                   false,
                   "voice_button.status.waiting",
                   false},
        TriggerRow{"TapWaitsForItsMapping",
                   fn,
                   true,
                   true,
                   0,
                   true,
                   true,
                   false,
                   {"VOICE FN TAP mode_pending_mapping reason=no_matching_service"},
                   fn,
                   true,
                   "voice_button.status.waiting",
                   true},
        TriggerRow{"FnWithTapButNoAccessibility",
                   fn,
                   true,
                   false,
                   1,
                   true,
                   true,
                   false,
                   {},
                   fn,
                   false,
                   "voice_button.status.fn_enabled",
                   false},
        TriggerRow{"CommandUsable",
                   left,
                   false,
                   true,
                   1,
                   true,
                   true,
                   false,
                   {},
                   left,
                   false,
                   "voice_button.status.left_command_enabled",
                   false},
        TriggerRow{"CommandWithoutAccessibility",
                   left,
                   false,
                   false,
                   1,
                   true,
                   true,
                   false,
                   {"VOICE KEY mode_pending_permission mode=left_command"},
                   left,
                   false,
                   "connection.voice_key_mode.command_permission",
                   false},
        TriggerRow{"CommandWaitsForItsMapping",
                   left,
                   false,
                   true,
                   0,
                   true,
                   true,
                   false,
                   {"VOICE KEY mode_pending_mapping reason=no_matching_service mode=left_command"},
                   left,
                   false,
                   "voice_button.status.waiting",
                   false},
        TriggerRow{"CommandWaitsForMappingAndPermission",
                   right,
                   false,
                   false,
                   0,
                   true,
                   true,
                   false,
                   {"VOICE KEY mode_pending_permission_and_mapping mode=right_command"},
                   right,
                   false,
                   "connection.voice_key_mode.command_permission",
                   false},
        TriggerRow{
            "CommandFailsDuringASession",
            left,
            false,
            true,
            1,
            false,
            true,
            true,
            {"VOICE KEY mode_preserved reason=voice_active_mapping_failed mode=left_command"},
            left,
            false,
            "voice_button.status.waiting",
            false},
        TriggerRow{"CommandFallsBackToFn",
                   right,
                   false,
                   true,
                   1,
                   false,
                   true,
                   false,
                   {"VOICE KEY mode_fallback reason=voice_mapping_failed mode=right_command"},
                   fn,
                   false,
                   "voice_button.status.waiting",
                   false},
        TriggerRow{
            "CommandFailsAtAStreamStart",
            right,
            false,
            true,
            1,
            false,
            false,
            false,
            {"VOICE KEY mode_preserved reason=voice_start_mapping_failed mode=right_command"},
            right,
            false,
            "voice_button.status.waiting",
            false},
        TriggerRow{"TapModeWithACommandKeyIsSwitchedOff",
                   left,
                   true,
                   true,
                   1,
                   true,
                   true,
                   false,
                   {},
                   left,
                   false,
                   "voice_button.status.left_command_enabled",
                   false}),
    [](const ::testing::TestParamInfo<TriggerRow>& info) { return std::string(info.param.name); });

TEST_F(VoiceKeyTest, DestinationStatesShowOnlyInTapMode) {
    // With tap mode off, a ready destination must not show as input_ready; the status still reads
    // as preparing.
    model->updateVoiceInputDestinationStatus(voice::VoiceInputDestinationState::ready());
    EXPECT_EQ(model->voiceShortcutStatus().value().key, "voice_button.status.preparing");

    settings.setVoiceFnTapModeEnabled(true);
    model->updateVoiceInputDestinationStatus(voice::VoiceInputDestinationState::waiting());
    EXPECT_EQ(model->voiceShortcutStatus().value().key, "voice_button.status.waiting_for_input");
    // A wait that timed out has to replace the waiting status, or the user would go on being told
    // to wait.
    model->updateVoiceInputDestinationStatus(voice::VoiceInputDestinationState::cancelled(
        voice::VoiceInputDestinationCancellation::timedOut));
    EXPECT_EQ(model->voiceShortcutStatus().value().key, "voice_button.status.input_unavailable");
}

// The voice key's status is shown as it stands on the connection page and in the menu, so every
// status the model publishes must read as text in both languages, never as its key.
TEST(VoiceKeyStatusTexts, EveryPublishedStatusHasTextInBothLanguages) {
    // These statuses do not depend on the mode and are listed by hand, so a new one must be added
    // here to be checked.
    std::vector<std::string> keys = {"voice_button.status.preparing", "voice_button.status.waiting",
                                     "voice_button.status.waiting_for_input",
                                     "voice_button.status.input_ready",
                                     "voice_button.status.input_unavailable"};
    // Modes come from the enumeration, so a new mode is covered without an edit. A raw value of
    // left_command, for example, adds voice_button.status.left_command_enabled, _pressed and
    // _released.
    for (const auto mode : core::allCases<VoiceKeyMode>()) {
        for (const char* suffix : {"_enabled", "_pressed", "_released"}) {
            keys.push_back("voice_button.status." + std::string(core::rawValue(mode)) + suffix);
        }
    }
    const auto& bundle = foundation::StringTableBundle::builtIn();
    for (const auto* language : {"en", "zh-Hans"}) {
        const auto* table = bundle.table(language);
        // Ends the test before a missing table is dereferenced, while the check on each key lets
        // the loop go on, so one run reports all the missing texts of a table.
        ASSERT_NE(table, nullptr) << language;
        for (const auto& key : keys) {
            EXPECT_TRUE(table->contains(key)) << language << ": " << key;
        }
    }
}

}  // namespace
}  // namespace farvox::model::testing
