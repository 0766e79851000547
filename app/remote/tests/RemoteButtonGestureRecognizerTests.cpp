/*
 * Feeds presses, releases and time-outs to the gesture recognizer and checks the commands it
 * returns. The recognizer runs no clock here: it asks for timers to be scheduled or cancelled, and
 * the test plays the caller by reporting a time-out itself. State for a button lasts from its
 * first press until the gesture is decided and the button is up.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/remote/RemoteButtonGestureRecognizer.h"

namespace farvox::remote {
namespace {

using foundation::ButtonTrigger;
using foundation::RemoteButton;
using Recognizer = RemoteButtonGestureRecognizer;
using Kind = Recognizer::CommandKind;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr auto ok = RemoteButton::ok;
const Recognizer::Command scheduleDouble{Kind::scheduleDoubleClickTimeout, ok};
const Recognizer::Command cancelDouble{Kind::cancelDoubleClickTimeout, ok};
const Recognizer::Command scheduleLong{Kind::scheduleLongPressTimeout, ok};
const Recognizer::Command cancelLong{Kind::cancelLongPressTimeout, ok};
// Trigger commands carry the recognized gesture as a third field, which the timer commands above
// leave at its default.
Recognizer::Command trigger(ButtonTrigger trigger) {
    return {Kind::trigger, ok, trigger};
}

TEST(RemoteButtonGestureRecognizerTest, ASecondPressKeepsTheFlagsOfTheFirst) {
    Recognizer recognizer;
    // The first flag enables double clicks, the second long presses. With (true, false) the press
    // schedules nothing and the release starts the wait for a second press.
    EXPECT_THAT(recognizer.handlePress(ok, true, false), IsEmpty());
    EXPECT_THAT(recognizer.handleRelease(ok), ElementsAre(scheduleDouble));
    // The flags passed with the second press are ignored: no long press is scheduled.
    EXPECT_THAT(recognizer.handlePress(ok, true, true), ElementsAre(cancelDouble));
    // Long presses were off at the first press, so this time-out is ignored. The double click is
    // reported at the second release, not at the second press.
    EXPECT_THAT(recognizer.handleLongPressTimeout(ok), IsEmpty());
    EXPECT_THAT(recognizer.handleRelease(ok), ElementsAre(trigger(ButtonTrigger::doubleClick)));
    EXPECT_FALSE(recognizer.hasState(ok));
}

TEST(RemoteButtonGestureRecognizerTest, ALongPressSwallowsItsReleaseAlsoOnASecondPress) {
    Recognizer recognizer;
    recognizer.handlePress(ok, true, true);
    recognizer.handleRelease(ok);
    // The second press passes false for both flags, yet the long-press timer is scheduled because
    // the first press enabled it. ElementsAre also fixes the order: cancel first, then schedule.
    EXPECT_THAT(recognizer.handlePress(ok, false, false), ElementsAre(cancelDouble, scheduleLong));
    EXPECT_THAT(recognizer.handleLongPressTimeout(ok),
                ElementsAre(trigger(ButtonTrigger::longPress)));
    // The long press has already been reported, so the release just cancels its timer and yields
    // no double click.
    EXPECT_THAT(recognizer.handleRelease(ok), ElementsAre(cancelLong));
    EXPECT_FALSE(recognizer.hasState(ok));
}

TEST(RemoteButtonGestureRecognizerTest, StrayEventsChangeNothing) {
    Recognizer recognizer;
    EXPECT_THAT(recognizer.handleRelease(ok), IsEmpty());
    EXPECT_THAT(recognizer.handleDoubleClickTimeout(ok), IsEmpty());
    EXPECT_THAT(recognizer.handleLongPressTimeout(ok), IsEmpty());
    recognizer.handlePress(ok, true, false);
    // A copy, not a reference, so the later comparison is against the state before the stray
    // events.
    const auto held = recognizer.states();
    EXPECT_THAT(recognizer.handlePress(ok, true, false), IsEmpty());
    EXPECT_THAT(recognizer.handleDoubleClickTimeout(ok), IsEmpty());
    EXPECT_THAT(recognizer.handleLongPressTimeout(ok), IsEmpty());
    EXPECT_EQ(recognizer.states(), held);
    recognizer.handleRelease(ok);
    // With no second press, the expired wait turns the first one into a single click.
    EXPECT_THAT(recognizer.handleDoubleClickTimeout(ok),
                ElementsAre(trigger(ButtonTrigger::singleClick)));
    EXPECT_FALSE(recognizer.hasState(ok));
}

}  // namespace
}  // namespace farvox::remote
