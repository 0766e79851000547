/*
 * Checks how button edges and commands from the phone and the web remote become clicks, double
 * clicks, long presses and actions. The fixture plays edges at given milliseconds of virtual time,
 * first running the timers due by then, and keeps each "PHONE REMOTE" log line with its time, so a
 * gesture can be read as a short timeline. Key events are read from the poster, bound macros from
 * the macro fake and counted presses from the settings. Other tests have the binding editor or the
 * onboarding take the edges, or destroy the model while a timer is pending.
 */
#include <linux/input-event-codes.h>

#include "app/model/tests/ModelTestSupport.h"

namespace farvox::model::testing {
namespace {

using foundation::ButtonAction;
using foundation::ButtonTrigger;
using foundation::RemoteButton;
using foundation::UsageEventSource;
using transports::RemoteButtonPhase;

constexpr auto kPhone = UsageEventSource::nearbyPhone;
constexpr auto kWeb = UsageEventSource::webRemote;
constexpr auto kPress = RemoteButtonPhase::press;
constexpr auto kRelease = RemoteButtonPhase::release;

class MobileButtonTest : public ModelTest {
  protected:
    void SetUp() override {
        makeModel();
        // All times in a test count from here, not from the scheduler's own zero.
        start = scheduler.monotonicNow();
    }

    // At `ms` after the start the source sends the edge; the model's answer is kept.
    void at(long long ms, UsageEventSource source, RemoteButtonPhase phase,
            RemoteButton button = RemoteButton::ok) {
        // Timers due by this moment run before the edge is sent, so a timer and an edge at the
        // same millisecond have a fixed order.
        until(ms);
        answers.push_back(model->receiveMobileButtonEvent(button, phase, source));
        collect(ms);
    }
    // Runs the timers due until `ms`.
    void until(long long ms) {
        // Lines are stamped with the time advanced to, not with the time a timer fired. One jump
        // from 0 to 1000 would label a long press of 550 ms as 1000, so exact times need small
        // steps.
        scheduler.advanceTo(start + std::chrono::milliseconds(ms));
        collect(ms);
    }
    // The "PHONE REMOTE" lines so far, kept with the time.
    void collect(long long ms) {
        for (auto line : linesStartingWith("PHONE REMOTE")) {
            // The prefix and its space are 13 characters long. A line "PHONE REMOTE button=ok"
            // collected at 400 becomes "400 button=ok".
            timeline.push_back(std::to_string(ms) + " " + line.substr(13));
        }
        // Without this the next call would collect the same lines again.
        logger.clear();
    }

    std::uint64_t pressCount() {
        return settings
            .usageStatistics(foundation::UsageStatisticsPeriod::total, scheduler.now(),
                             foundation::UsageCalendar("UTC", "en_US"))
            .buttonPressCount;
    }

    core::MonotonicTime start;
    // Only edges sent with at() add an answer; commands sent straight to the model do not.
    std::vector<bool> answers;
    Strings timeline;
};

TEST_F(MobileButtonTest, AButtonWithoutGesturesActsOnItsPress) {
    settings.setButtonAction(ButtonAction::returnKey, RemoteButton::ok, ButtonTrigger::singleClick);
    at(0, kPhone, kPress);
    // Both key events are there before the release is sent, so nothing waited for it.
    EXPECT_EQ(poster.log(),
              (Strings{"down " + std::to_string(KEY_ENTER), "up " + std::to_string(KEY_ENTER)}));
    at(80, kPhone, kRelease);
    until(1000);
    EXPECT_EQ(timeline, (Strings{"0 button=ok trigger=singleClick action=returnKey"}));
    // The release brings no action and no line, but it still counts as handled.
    EXPECT_EQ(answers, (std::vector<bool>{true, true}));
    EXPECT_EQ(pressCount(), 1U);
}

TEST_F(MobileButtonTest, GestureTimelines) {
    // Edges have to be in order of time, since the loop below walks through them once. A macro is
    // named by its button and trigger, as in "ok doubleClick".
    struct Row {
        std::string name;
        std::vector<std::pair<ButtonTrigger, ButtonAction>> bindings;
        std::set<std::string> macros;
        std::vector<std::tuple<long long, UsageEventSource, RemoteButtonPhase>> edges;
        Strings expected;
    };
    // The expected times follow from the edges. A release at 100 plus 300 ms gives the click at
    // 400. A press at 350 comes 250 ms after that release, so its own release at 420 completes a
    // double click. A press at 0 held for 550 ms gives the long press at 550, and the phone's
    // press at 100 gives one at 650, whatever the web remote does meanwhile.
    const std::vector<Row> rows{
        {"a double-click action makes a click wait 300 ms after the release",
         {{ButtonTrigger::singleClick, ButtonAction::returnKey},
          {ButtonTrigger::doubleClick, ButtonAction::escape}},
         {},
         {{0, kPhone, kPress}, {100, kPhone, kRelease}},
         {"400 button=ok trigger=singleClick action=returnKey"}},
        {"a second press within 300 ms makes a double click at its release",
         {{ButtonTrigger::singleClick, ButtonAction::returnKey},
          {ButtonTrigger::doubleClick, ButtonAction::escape}},
         {},
         {{0, kPhone, kPress},
          {100, kPhone, kRelease},
          {350, kPhone, kPress},
          {420, kPhone, kRelease}},
         {"420 button=ok trigger=doubleClick action=escape"}},
        {"holding 550 ms gives a long press then, and its release nothing",
         {{ButtonTrigger::longPress, ButtonAction::escape}},
         {},
         {{0, kPhone, kPress}, {900, kPhone, kRelease}},
         {"550 button=ok trigger=longPress action=escape"}},
        {"a double click bound only to a macro still waits for the second press",
         {{ButtonTrigger::singleClick, ButtonAction::returnKey}},
         {"ok doubleClick"},
         {{0, kPhone, kPress},
          {100, kPhone, kRelease},
          {200, kPhone, kPress},
          {300, kPhone, kRelease}},
         {"300 button=ok trigger=doubleClick action=private_feature"}},
        {"each source has its own recogniser and timers",
         {{ButtonTrigger::longPress, ButtonAction::escape}},
         {},
         {{0, kWeb, kPress}, {100, kPhone, kPress}, {200, kWeb, kRelease}},
         {"200 button=ok trigger=singleClick action=disabled",
          "650 button=ok trigger=longPress action=escape"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        settings.resetButtonMappings();
        for (const auto& trigger :
             {ButtonTrigger::singleClick, ButtonTrigger::doubleClick, ButtonTrigger::longPress}) {
            // The reset alone might leave default actions that bring in gestures of their own, so
            // each trigger is disabled first and only the row's bindings are added.
            settings.setButtonAction(ButtonAction::disabled, RemoteButton::ok, trigger);
        }
        for (const auto& [trigger, action] : row.bindings) {
            settings.setButtonAction(action, RemoteButton::ok, trigger);
        }
        macro.bound = row.macros;
        // The model is shared by all rows, so a button or timer left over from one row must not
        // reach the next.
        model->resetMobileButtonGestures(kPhone);
        model->resetMobileButtonGestures(kWeb);
        // Moves the zero point, so the edges of every row count from 0 again.
        start = scheduler.monotonicNow();
        timeline.clear();
        // The timers fire in virtual time: step 10 ms at a time (every edge is on a step).
        auto edge = row.edges.begin();
        // The last edge is at 900 ms, so running to 2000 leaves time for late timers and would
        // also show an unexpected second action.
        for (long long ms = 0; ms <= 2000; ms += 10) {
            until(ms);
            for (; edge != row.edges.end() && std::get<0>(*edge) == ms; ++edge) {
                at(ms, std::get<1>(*edge), std::get<2>(*edge));
            }
        }
        EXPECT_EQ(timeline, row.expected);
    }
}

TEST_F(MobileButtonTest, AResetWhileHeldCancelsTheLongPress) {
    settings.setButtonAction(ButtonAction::escape, RemoteButton::ok, ButtonTrigger::longPress);
    at(0, kPhone, kPress);
    until(200);
    model->resetMobileButtonGestures(kPhone);
    // The long press would have fired at 550 ms, so by now it has been cancelled and not merely
    // delayed.
    until(1000);
    // After the reset this release has no press to belong to, so it must not turn into a click.
    at(1100, kPhone, kRelease);
    until(2000);
    EXPECT_TRUE(timeline.empty());
    EXPECT_TRUE(poster.log().empty());
}

TEST_F(MobileButtonTest, TheBindingEditorTakesTheEdgesAndNothingRuns) {
    settings.setButtonAction(ButtonAction::returnKey, RemoteButton::ok, ButtonTrigger::singleClick);
    macro.editorActive = true;
    at(0, kWeb, kPress, RemoteButton::volumeUp);
    at(50, kWeb, kRelease, RemoteButton::volumeUp);
    EXPECT_EQ(timeline, (Strings{"0 button=volume_up phase=press path=binding_editor_capture",
                                 "50 button=volume_up phase=release path=binding_editor_capture"}));
    // The editor is given the button once, on the press; the release is only logged.
    EXPECT_EQ(macro.noted, (Strings{"volume_up"}));
    EXPECT_EQ(answers, (std::vector<bool>{true, true}));
    EXPECT_TRUE(poster.log().empty());
    // Captured edges from the phone or the web remote are not counted, unlike a HID press captured
    // by the editor.
    EXPECT_EQ(pressCount(), 0U);
    EXPECT_EQ(model->lastMobileRemoteButtonObservation().value(),
              (MobileRemoteButtonObservation{kWeb, RemoteButton::volumeUp}));
}

// While the onboarding watches the buttons, the phone's "ok" is seen and never becomes a Return in
// the onboarding's own window, nor does a gesture begun before. Afterwards the buttons act again.
TEST_F(MobileButtonTest, WhileTheOnboardingWatchesAPressIsSeenAndNotCarriedOut) {
    settings.setButtonAction(ButtonAction::returnKey, RemoteButton::ok, ButtonTrigger::singleClick);
    settings.setButtonAction(ButtonAction::escape, RemoteButton::back, ButtonTrigger::longPress);
    // Begins a long press that would fire at 550 ms, while the buttons still act normally.
    at(0, kPhone, kPress, RemoteButton::back);
    // Comes before the 550 ms are over and so has to cancel the gesture already begun, not only
    // hold back later ones.
    model->setMobileButtonsObservedOnly(true);
    until(1000);
    at(1100, kPhone, kRelease, RemoteButton::back);
    at(1200, kPhone, kPress);
    at(1250, kPhone, kRelease);
    at(1300, kWeb, kPress, RemoteButton::up);
    // A command takes another way into the model than an edge and has to be held back there too.
    EXPECT_TRUE(model->receiveMobileCommand(RemoteButton::ok, kPhone));
    // The command did not go through at(), so its line has to be collected by hand.
    collect(1300);
    EXPECT_TRUE(poster.log().empty());
    EXPECT_EQ(pressCount(), 0U);
    EXPECT_EQ(timeline, (Strings{"1100 button=back phase=release path=onboarding_observation",
                                 "1200 button=ok phase=press path=onboarding_observation",
                                 "1250 button=ok phase=release path=onboarding_observation",
                                 "1300 button=up phase=press path=onboarding_observation",
                                 "1300 button=ok path=onboarding_observation"}));
    // The last event seen is the command, not the web remote's press before it.
    EXPECT_EQ(model->lastMobileRemoteButtonObservation().value(),
              (MobileRemoteButtonObservation{kPhone, RemoteButton::ok}));
    EXPECT_EQ(answers, (std::vector<bool>{true, true, true, true, true}));

    model->setMobileButtonsObservedOnly(false);
    // The very next press acts again, so nothing is left over from the time of watching.
    at(2000, kPhone, kPress);
    EXPECT_EQ(poster.log(),
              (Strings{"down " + std::to_string(KEY_ENTER), "up " + std::to_string(KEY_ENTER)}));
    EXPECT_EQ(pressCount(), 1U);
}

TEST_F(MobileButtonTest, CommandsRunAMacroFirstThenLongRecordingThenTheAction) {
    settings.setButtonAction(ButtonAction::disabled, RemoteButton::ok, ButtonTrigger::singleClick);
    settings.setButtonAction(ButtonAction::toggleLongRecording, RemoteButton::back,
                             ButtonTrigger::singleClick);
    settings.setButtonAction(ButtonAction::arrowUp, RemoteButton::up, ButtonTrigger::singleClick);
    // Home has a macro bound to its single click, and the macro is run in place of a configured
    // action.
    macro.bound = {"home singleClick"};

    EXPECT_TRUE(model->receiveMobileCommand(RemoteButton::home, kWeb));
    EXPECT_TRUE(model->receiveMobileCommand(RemoteButton::ok, kPhone));
    // The model has not been started and has no connected remote, so long recording cannot begin
    // and the command answers false.
    EXPECT_FALSE(model->receiveMobileCommand(RemoteButton::back, kPhone));
    EXPECT_EQ(linesStartingWith("PHONE REMOTE"),
              (Strings{"PHONE REMOTE button=home trigger=singleClick action=private_feature",
                       "PHONE REMOTE button=ok trigger=singleClick action=disabled",
                       "PHONE REMOTE button=back trigger=singleClick action=toggleLongRecording "
                       "handled=false"}));
    EXPECT_EQ(macro.executed, (Strings{"home singleClick"}));
    // Three commands came in and two of them answered true; the count matches those two.
    EXPECT_EQ(pressCount(), 2U);
    // The observation is kept even for the command that was refused.
    EXPECT_EQ(model->lastMobileRemoteButtonObservation().value(),
              (MobileRemoteButtonObservation{kPhone, RemoteButton::back}));

    // Without accessibility every configured action fails and asks again; nothing is counted.
    permissions.publish({desktop::PermissionState::granted, desktop::PermissionState::granted,
                         desktop::PermissionState::denied});
    logger.clear();
    EXPECT_FALSE(model->receiveMobileCommand(RemoteButton::up, kPhone));
    EXPECT_FALSE(model->receiveMobileCommand(RemoteButton::up, kPhone));
    // Each of the two attempts asks for the permission anew; the first request does not silence
    // the second.
    EXPECT_EQ(buttons.calls, (Strings{"request_accessibility", "request_accessibility"}));
    EXPECT_TRUE(lines().empty());
    EXPECT_TRUE(poster.log().empty());
    EXPECT_EQ(pressCount(), 2U);
}

TEST_F(MobileButtonTest, PendingTimersDoNothingOnceTheModelIsGone) {
    settings.setButtonAction(ButtonAction::escape, RemoteButton::ok, ButtonTrigger::longPress);
    at(0, kPhone, kPress);
    // The long press timer due at 550 ms is still in the scheduler, which outlives the model.
    model.reset();
    // Runs past the 550 ms, so the timer's callback has to notice that the model is gone instead
    // of using it.
    scheduler.advance(std::chrono::milliseconds(1000));
    EXPECT_TRUE(linesStartingWith("PHONE REMOTE").empty());
    EXPECT_TRUE(poster.log().empty());
}

}  // namespace
}  // namespace farvox::model::testing
