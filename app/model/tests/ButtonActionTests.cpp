/*
 * Runs button actions on the model and compares what reaches the desktop fakes (key and pointer
 * events, window requests, application starts) with what is expected. SetUp puts one window in
 * front and fixes the pointer, so scroll positions are known numbers. Most expected key sequences
 * come from a second injector on a poster of its own, built on the same key table. A test usually
 * looks at three things together: the boolean the action returns, the fakes' logs and the logger's
 * lines. Those logs grow from call to call, so tests clear them where a comparison must cover a
 * single press.
 */
#include <linux/input-event-codes.h>

#include "app/model/tests/ModelTestSupport.h"

namespace farvox::model::testing {
namespace {

using foundation::ButtonAction;
using foundation::ConfiguredButtonAction;
using foundation::CustomKeyboardShortcut;
using Event = fake::FakeKeyEventPoster::Event;

// The masks combine by bitwise or: command with shift is 0x100000 | 0x20000 = 0x120000, which the
// log lines print in decimal as 1179648.
constexpr std::uint64_t kShift = 0x20000;
constexpr std::uint64_t kOption = 0x80000;
constexpr std::uint64_t kCommand = 0x100000;
constexpr std::uint64_t kFunction = 0x800000;
constexpr std::uint64_t kCapsLock = 0x10000;
constexpr std::uint64_t kNumericPad = 0x200000;

// Starts each test with window 9 in front and the pointer away from that window's middle, so a
// scroll and the move back after it show up as different points in the log.
class ButtonActionTest : public ModelTest {
  protected:
    void SetUp() override {
        makeModel();
        // An 800 by 600 window at the origin has its middle at 400,300, the point the scroll test
        // expects.
        windows.setWindows({{.id = 9, .processId = 4100, .bounds = desktop::Rect{0, 0, 800, 600}}});
        windows.setFrontmost(9);
        poster.setPointer(desktop::Point{10, 20});
    }

    // Publishes three permission states at once. The first two stay granted, so a test that passes
    // false sees the effect of the third alone.
    void setAccessibility(bool granted) {
        permissions.publish(
            {desktop::PermissionState::granted, desktop::PermissionState::granted,
             granted ? desktop::PermissionState::granted : desktop::PermissionState::denied});
    }

    // Only the key code and the flags vary. "K" is a fixed label that no expected line contains,
    // and the last member, which carries a profile's ID for custom applications, stays empty.
    static ConfiguredButtonAction shortcut(std::uint16_t keyCode, std::uint64_t flags) {
        return {ButtonAction::customShortcut, CustomKeyboardShortcut{keyCode, flags, "K"}, {}};
    }

    // What the injector posts for the key press on a poster of its own.
    Strings posted(std::uint16_t keyCode, std::uint64_t flags) {
        // A separate poster keeps these events out of the log under test. The injector uses the
        // fixture's own key table, so the expectation follows that table instead of repeating its
        // codes.
        fake::FakeKeyEventPoster reference{scheduler};
        fake::FakeWindowSystem noWindows;
        automation::KeyboardInjector(reference, noWindows, keyTable).postShortcut(keyCode, flags);
        return reference.log();
    }
};

TEST_F(ButtonActionTest, EveryKeyActionPostsItsKeyCombination) {
    struct Row {
        ButtonAction action;
        std::uint16_t keyCode;
        std::uint64_t flags;
    };
    // Some rows share a key code and differ only in flags: 51 is deleteBackward without flags and
    // commandDelete with command, and 123 is arrowLeft or previousCommandLeft in the same way. A
    // wrong mask therefore fails its row even when the key is right.
    const std::vector<Row> rows{
        {ButtonAction::escape, 53, 0},
        {ButtonAction::returnKey, 36, 0},
        {ButtonAction::commandReturn, 36, kCommand},
        {ButtonAction::shiftReturn, 36, kShift},
        {ButtonAction::commandCopy, 8, kCommand},
        {ButtonAction::commandPaste, 9, kCommand},
        {ButtonAction::commandClose, 13, kCommand},
        {ButtonAction::commandQuit, 12, kCommand},
        {ButtonAction::commandCut, 7, kCommand},
        {ButtonAction::commandSelectAll, 0, kCommand},
        {ButtonAction::commandUndo, 6, kCommand},
        {ButtonAction::commandRedo, 6, 0x120000},
        {ButtonAction::commandFind, 3, kCommand},
        {ButtonAction::commandSave, 1, kCommand},
        {ButtonAction::commandDelete, 51, kCommand},
        {ButtonAction::arrowUp, 126, 0},
        {ButtonAction::arrowDown, 125, 0},
        {ButtonAction::arrowLeft, 123, 0},
        {ButtonAction::arrowRight, 124, 0},
        {ButtonAction::deleteBackward, 51, 0},
        {ButtonAction::contextMenu, 110, 0},
        {ButtonAction::appSwitcher, 48, kCommand},
        {ButtonAction::previousCommandLeft, 123, kCommand},
        {ButtonAction::nextCommandRight, 124, kCommand},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(core::rawValue(row.action)));
        // Without this the log would still hold the earlier rows' events, and the comparison with
        // a single press would fail from the second row on.
        poster.clearLog();
        EXPECT_TRUE(model->performButtonAction({row.action, {}, {}}));
        const auto expected = posted(row.keyCode, row.flags);
        // Two empty logs would compare equal, so a key that posts nothing on either side could
        // pass unnoticed; this check rules that out.
        EXPECT_FALSE(expected.empty());
        EXPECT_EQ(poster.log(), expected);
    }
    // The one sequence written out by hand, which pins the reference injector itself: shift (42)
    // and left control (29) go down first, then Z (44), and all come up in reverse order. Command
    // is thus posted as control.
    EXPECT_EQ(posted(6, 0x120000),
              (Strings{"down 42", "down 29", "down 44", "up 44", "up 29", "up 42"}));
    // The logger is not cleared in the loop, so this covers all the rows: a key action that
    // succeeds writes no line.
    EXPECT_TRUE(lines().empty());
}

TEST_F(ButtonActionTest, ScrollsMediaKeysAndShowDesktop) {
    EXPECT_TRUE(model->performButtonAction({ButtonAction::scrollUp, {}, {}}));
    EXPECT_TRUE(model->performButtonAction({ButtonAction::scrollDown, {}, {}}));
    // Each scroll leaves two entries: three units at the middle of the front window, positive for
    // up and negative for down, then a move that puts the pointer back at 10,20 where SetUp left
    // it.
    EXPECT_EQ(poster.log(),
              (Strings{"scroll 400,300 3", "move 10,20", "scroll 400,300 -3", "move 10,20"}));

    struct Row {
        ButtonAction action;
        std::uint16_t code;
    };
    // Media keys are expected as the kernel's own codes, one down and one up with no modifier
    // around them, so the reference injector is not needed here.
    for (const auto& row : std::vector<Row>{{ButtonAction::volumeUp, KEY_VOLUMEUP},
                                            {ButtonAction::volumeDown, KEY_VOLUMEDOWN},
                                            {ButtonAction::volumeMute, KEY_MUTE},
                                            {ButtonAction::playPause, KEY_PLAYPAUSE}}) {
        poster.clearLog();
        EXPECT_TRUE(model->performButtonAction({row.action, {}, {}}));
        EXPECT_EQ(poster.log(),
                  (Strings{"down " + std::to_string(row.code), "up " + std::to_string(row.code)}));
    }
    // A media key that cannot be posted is passed over.
    poster.clearLog();
    // Refuses every event. The action still returns true, unlike a fixed key such as arrowUp,
    // which returns false under the same refusal.
    poster.setRefusal([](const Event&) { return true; });
    EXPECT_TRUE(model->performButtonAction({ButtonAction::playPause, {}, {}}));
    poster.setRefusal({});

    // F11 with fn alone shows the desktop through the window manager.
    EXPECT_TRUE(model->performButtonAction({ButtonAction::showDesktop, {}, {}}));
    EXPECT_EQ(windows.requests(), (Strings{"show_desktop 1"}));
    // The log was last cleared before the refused play/pause press, so an empty log shows that
    // neither that press nor showDesktop posted an event.
    EXPECT_TRUE(poster.log().empty());
}

// Where no program may show the desktop or scroll at a point (Wayland), the press fails with one
// line that says why and asks nothing of the desktop; the other actions go on working.
TEST_F(ButtonActionTest, ActionsThisDesktopCannotRunFailAndSayWhy) {
    // The two switches are independent: the first rules out showDesktop, the second both scrolls,
    // and the reason in each row tells which one applied.
    windows.setCanShowDesktop(false);
    poster.setPostsPointerEvents(false);
    using Reason = foundation::ButtonActionUnavailableReason;
    struct Row {
        ButtonAction action;
        Reason reason;
        std::string logged;
    };
    for (const auto& row : std::vector<Row>{
             {ButtonAction::showDesktop, Reason::noShowDesktop, "no_show_desktop"},
             {ButtonAction::scrollUp, Reason::noPointerEvents, "no_pointer_events"},
             {ButtonAction::scrollDown, Reason::noPointerEvents, "no_pointer_events"}}) {
        const std::string name(core::rawValue(row.action));
        SCOPED_TRACE(name);
        // The comparison below is with the whole log, so the previous row's line has to go first.
        logger.clear();
        // The query and the press must agree: the reason returned here is the one the failed press
        // then logs as text, for example noPointerEvents as no_pointer_events.
        EXPECT_EQ(model->buttonActionUnavailableReason(row.action), row.reason);
        EXPECT_FALSE(model->performButtonAction({row.action, {}, {}}));
        EXPECT_EQ(lines(),
                  (Strings{"BUTTON ACTION unavailable action=" + name + " reason=" + row.logged}));
    }
    // Neither fake is cleared in the loop, so this holds for the three rows together: a press that
    // cannot run fails without leaving a request or an event behind.
    EXPECT_TRUE(windows.requests().empty());
    EXPECT_TRUE(poster.log().empty());

    // The phone's press of a button bound to one of them is answered as failed.
    settings.setButtonAction(ButtonAction::showDesktop, foundation::RemoteButton::home,
                             foundation::ButtonTrigger::singleClick);
    EXPECT_FALSE(model->handleMobileRemoteCommand(foundation::RemoteButton::home,
                                                  foundation::ButtonTrigger::singleClick,
                                                  foundation::UsageEventSource::nearbyPhone));

    // nullopt means that the action can run. Escape needs neither of the two abilities switched
    // off above and is posted as usual.
    EXPECT_EQ(model->buttonActionUnavailableReason(ButtonAction::escape), std::nullopt);
    EXPECT_TRUE(model->performButtonAction({ButtonAction::escape, {}, {}}));
    EXPECT_FALSE(poster.log().empty());
}

TEST_F(ButtonActionTest, RecordedShortcutsKeepTheFiveModifierMasks) {
    struct Row {
        std::string name;
        std::uint16_t keyCode;
        std::uint64_t flags;
        // Expected poster log. The standalone rows spell out their single key, the others take the
        // sequence from the reference injector.
        Strings keys;
        std::string line;
    };
    // A modifier key is standalone when its own mask is the only one: 54 with command alone is,
    // while 54 with command and shift goes out as an ordinary combination. Only the standalone
    // lines carry success=. In the third row the flags 0x390000 lose caps lock (0x10000) and
    // numeric pad (0x200000), which leaves 0x180000, logged as 1572864.
    const std::vector<Row> rows{
        {"right command alone",
         54,
         kCommand,
         {"down " + std::to_string(KEY_RIGHTMETA), "up " + std::to_string(KEY_RIGHTMETA)},
         "SHORTCUT ACTION submitted key_code=54 modifier_flags=1048576 standalone=true "
         "success=true"},
        {"right command with shift", 54, kCommand | kShift, posted(54, kCommand | kShift),
         "SHORTCUT ACTION submitted key_code=54 modifier_flags=1179648 standalone=false"},
        {"caps lock and numeric pad dropped", 8, kCommand | kOption | kCapsLock | kNumericPad,
         posted(8, kCommand | kOption),
         "SHORTCUT ACTION submitted key_code=8 modifier_flags=1572864 standalone=false"},
        {"fn alone is the dictation key",
         63,
         kFunction,
         {"down " + std::to_string(keyTable.dictationKey()),
          "up " + std::to_string(keyTable.dictationKey())},
         "SHORTCUT ACTION submitted key_code=63 modifier_flags=8388608 standalone=true "
         "success=true"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        poster.clearLog();
        logger.clear();
        EXPECT_TRUE(model->performButtonAction(shortcut(row.keyCode, row.flags)));
        EXPECT_EQ(poster.log(), row.keys);
        EXPECT_EQ(lines(), Strings{row.line});
    }
}

TEST_F(ButtonActionTest, AStandaloneModifierIsPostedOnlyWhenBothEventsCanBeMade) {
    // The key-up cannot be made: the key-down is not posted either, so no modifier stays held.
    poster.setRefusal(
        [](const Event& event) { return event.kind == Event::Kind::key && !event.down; });
    // Only the key-up is refused, so posting the two events one after the other without checking
    // first would leave the right meta key held. The press must return false with an empty log.
    EXPECT_FALSE(model->performButtonAction(shortcut(54, kCommand)));
    EXPECT_TRUE(poster.log().empty());
    EXPECT_TRUE(poster.heldKeys().empty());
    // The line is written although nothing was posted; success=false is what sets it apart from a
    // press that worked.
    EXPECT_EQ(lines(), (Strings{"SHORTCUT ACTION submitted key_code=54 modifier_flags=1048576 "
                                "standalone=true success=false"}));
    // Not a lost permission: the HID monitors keep their buttons.
    EXPECT_TRUE(model->performHIDButtonAction(foundation::RemoteButton::ok,
                                              foundation::ButtonTrigger::singleClick,
                                              shortcut(54, kCommand)));
}

TEST_F(ButtonActionTest, WithoutAccessibilityOnlyApplicationsAndLoggedActionsAreHandled) {
    setAccessibility(false);
    // Installed so that openCodex has something to start, while Safari stays uninstalled and ends
    // in an unavailable line.
    applications.install("codex");
    struct Row {
        ConfiguredButtonAction action;
        // True also when the press did nothing but was dealt with, such as a disabled button;
        // false when the missing permission stopped it.
        bool handled;
        Strings lines;
    };
    // The first five rows need accessibility and fail without a line. The others are settled
    // without it. customShortcut is in both groups: with a shortcut it needs the permission,
    // without one it is only logged as not configured.
    const std::vector<Row> rows{
        {{ButtonAction::arrowUp, {}, {}}, false, {}},
        {{ButtonAction::scrollUp, {}, {}}, false, {}},
        {{ButtonAction::volumeUp, {}, {}}, false, {}},
        {shortcut(8, kCommand), false, {}},
        {{ButtonAction::focusInput, {}, {}}, false, {}},
        {{ButtonAction::customShortcut, {}, {}},
         true,
         {"SHORTCUT ACTION ignored reason=not_configured"}},
        {{ButtonAction::disabled, {}, {}}, true, {}},
        {{ButtonAction::toggleLongRecording, {}, {}},
         true,
         {"INTERNAL ACTION ignored_by_keyboard action=toggleLongRecording"}},
        {{ButtonAction::openCodex, {}, {}}, true, {}},
        {{ButtonAction::openSafari, {}, {}},
         true,
         {"APP ACTION unavailable bundle=com.apple.Safari"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(core::rawValue(row.action.action)));
        logger.clear();
        EXPECT_EQ(model->performButtonAction(row.action), row.handled);
        // Checked before the HID call below, which runs the same action again and may add lines of
        // its own; the clear at the top of the loop drops those.
        EXPECT_EQ(lines(), row.lines);
        // The HID monitors take false for a lost permission and nothing else.
        EXPECT_EQ(model->performHIDButtonAction(foundation::RemoteButton::up,
                                                foundation::ButtonTrigger::singleClick, row.action),
                  row.handled);
    }
    EXPECT_TRUE(poster.log().empty());
    // front() on an empty container is undefined behaviour, so the test stops here if nothing was
    // started. Only the first entry is compared because each row runs twice, once directly and
    // once along the HID path.
    ASSERT_FALSE(applications.requests().empty());
    EXPECT_EQ(applications.requests().front(), "start codex pid=4000");
}

TEST_F(ButtonActionTest, CustomApplicationsAndFocusInput) {
    // A random ID matches no stored profile. It gives the first of three outcomes tried here: no
    // profile, a profile whose application is not installed, and one that starts.
    const auto missingID = core::Uuid::random();
    EXPECT_TRUE(model->performButtonAction({ButtonAction::openCustomApplication, {}, missingID}));
    foundation::CustomApplicationProfile profile;
    profile.displayName = "Notes";
    profile.bundleIdentifier = "org.example.Notes";
    const auto id = settings.addCustomApplicationProfile(profile);
    EXPECT_TRUE(model->performButtonAction({ButtonAction::openCustomApplication, {}, id}));
    applications.install("org.example.Notes");
    EXPECT_TRUE(model->performButtonAction({ButtonAction::openCustomApplication, {}, id}));
    // Three presses but two lines: the successful start is silent and shows only among the
    // application requests.
    EXPECT_EQ(lines(), (Strings{"APP ACTION custom unavailable reason=profile_missing",
                                "APP ACTION unavailable bundle=org.example.Notes custom=true"}));
    EXPECT_EQ(applications.requests(), (Strings{"start org.example.Notes pid=4000"}));

    // Focusing the frontmost application's input needs an application in front.
    applications.setFrontmost(std::nullopt);
    // The focus fails and the direct call says so, while the HID path answers true for the same
    // action because accessibility is still granted.
    EXPECT_FALSE(model->performButtonAction({ButtonAction::focusInput, {}, {}}));
    EXPECT_TRUE(model->performHIDButtonAction(foundation::RemoteButton::ok,
                                              foundation::ButtonTrigger::singleClick,
                                              {ButtonAction::focusInput, {}, {}}));
    applications.setFrontmost(desktop::RunningApplication{4000, std::string("org.example.Notes")});
    EXPECT_TRUE(model->performButtonAction({ButtonAction::focusInput, {}, {}}));
    // The action has already returned true by now; the text-input calls are looked at only after
    // run().
    run();
    EXPECT_FALSE(textInputs.calls.empty());
}

TEST_F(ButtonActionTest, AFailedActionCancelsTheDestinationWaitItRegistered) {
    settings.setVoiceFnTapModeEnabled(true);

    // No intent: no wait.
    EXPECT_TRUE(model->performButtonAction({ButtonAction::commandCopy, {}, {}}));
    // commandCopy registers no destination, although a recorded shortcut with the same key and
    // flags, 8 with command, does so below.
    EXPECT_TRUE(linesStartingWith("VOICE DESTINATION").empty());

    setAccessibility(false);
    EXPECT_FALSE(model->performButtonAction(shortcut(8, kCommand)));
    // The wait is registered before the action is tried, so a failure leaves a pending line and
    // then a cancellation under the same request number.
    EXPECT_EQ(linesStartingWith("VOICE DESTINATION"),
              (Strings{"VOICE DESTINATION pending request=1 intent=shortcut",
                       "VOICE DESTINATION cancelled request=1 reason=action_failed"}));

    // An application that is not installed is handled by its line: the wait is left to its
    // time-out.
    logger.clear();
    EXPECT_TRUE(model->performButtonAction({ButtonAction::openChrome, {}, {}}));
    // Accessibility is still off, yet the press returns true, since opening an application does
    // not need it. The request number moves on to 2 and no cancellation follows yet.
    EXPECT_EQ(lines(), (Strings{"VOICE DESTINATION pending request=2 intent=application:"
                                "com.google.Chrome",
                                "APP ACTION unavailable bundle=com.google.Chrome"}));
    // Advancing by 5.0 is enough to end request 2, this time with the reason timed_out instead of
    // action_failed.
    advance(5.0);
    EXPECT_EQ(linesStartingWith("VOICE DESTINATION cancelled"),
              (Strings{"VOICE DESTINATION cancelled request=2 reason=timed_out"}));
}

TEST_F(ButtonActionTest, AFixedKeyThatCannotBePostedFailsAndCancelsItsWait) {
    settings.setVoiceFnTapModeEnabled(true);
    // Accessibility stays granted in this test, so the false results below come from the poster
    // alone.
    poster.setRefusal([](const Event&) { return true; });
    EXPECT_FALSE(model->performButtonAction(shortcut(8, kCommand)));
    EXPECT_EQ(linesStartingWith("VOICE DESTINATION"),
              (Strings{"VOICE DESTINATION pending request=1 intent=shortcut",
                       "VOICE DESTINATION cancelled request=1 reason=action_failed"}));
    // A fixed key fails like the shortcut, while the HID path still answers true for it because no
    // permission was lost.
    EXPECT_FALSE(model->performButtonAction({ButtonAction::arrowUp, {}, {}}));
    EXPECT_TRUE(model->performHIDButtonAction(foundation::RemoteButton::up,
                                              foundation::ButtonTrigger::singleClick,
                                              {ButtonAction::arrowUp, {}, {}}));
}

// A button profile's host-action binding runs the decoded action along the path of the press
// (the remote's monitor or the phone's command), a shortcut binding is posted as a recorded
// shortcut, and a press without a profile binding is left to the mapped action.
TEST_F(ButtonActionTest, ProfileBindingsRunHostActionsAndPostShortcuts) {
    using foundation::ButtonTrigger;
    using foundation::RemoteButton;
    // The keys join button and trigger with a space. "escape" decodes to an action, "noSuchAction"
    // does not, and home has no entry, which gives three different cases below.
    macro.boundHost = {{"ok singleClick", "escape"}, {"back singleClick", "noSuchAction"}};
    // The modifiers arrive as names; command and shift must come out as the mask 0x120000 on key
    // code 40.
    macro.boundShortcut = {{"up longPress", {40, Strings{"command", "shift"}}}};

    EXPECT_TRUE(
        model->executeBoundMacro(std::nullopt, RemoteButton::ok, ButtonTrigger::singleClick));
    EXPECT_EQ(poster.log(), posted(53, 0));
    poster.clearLog();
    EXPECT_TRUE(model->executeBoundMacro(std::nullopt, RemoteButton::up, ButtonTrigger::longPress));
    EXPECT_EQ(poster.log(), posted(40, kCommand | kShift));
    poster.clearLog();
    EXPECT_TRUE(
        model->executeBoundMacro(std::nullopt, RemoteButton::back, ButtonTrigger::singleClick))
        << "an unknown payload is still the profile's binding and runs nothing";
    EXPECT_FALSE(
        model->executeBoundMacro(std::nullopt, RemoteButton::home, ButtonTrigger::singleClick));
    // Covers both back and home: the log was cleared before the two calls and neither posted
    // anything, though only back counted as bound.
    EXPECT_TRUE(poster.log().empty());

    // This command passes no trigger, yet it finds the binding stored under "ok singleClick" and
    // posts the same key.
    EXPECT_TRUE(
        model->receiveMobileCommand(RemoteButton::ok, foundation::UsageEventSource::webRemote));
    EXPECT_EQ(poster.log(), posted(53, 0));
    // Nothing was recorded as an executed macro: host actions and shortcuts take their own path,
    // even when they enter through executeBoundMacro.
    EXPECT_TRUE(macro.executed.empty());
}

}  // namespace
}  // namespace farvox::model::testing
