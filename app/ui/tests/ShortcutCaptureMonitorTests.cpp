// The capture's state machine on a scripted grab, without a display.
#include "app/ui/ShortcutCaptureMonitor.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/ui/tests/TypedCombinations.h"
#include "platform/core/ManualScheduler.h"

namespace farvox::ui {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// A grab that the test feeds by hand; it records what the monitor asked of it.
struct ScriptedGrab final : KeyboardGrab {
    // Kept outside the grab because the monitor owns the grab and destroys it; the tests still
    // read the counts afterwards.
    struct Record {
        int starts = 0;
        int stops = 0;
        int reenables = 0;
        bool refuse = false;
        // What the monitor gave to start. Tests call it as a real grab would, and its answer is
        // true when the event is swallowed.
        Handler handler;
        PassRule passes;
    };
    explicit ScriptedGrab(Record& record) : record(record) {}
    bool start(Handler handler, PassRule passes) override {
        // Counted before the refusal, so a count of 0 proves that start was never called.
        ++record.starts;
        if (record.refuse) {
            return false;
        }
        record.handler = std::move(handler);
        record.passes = std::move(passes);
        return true;
    }
    void stop() override {
        ++record.stops;
        // After this no event reaches the monitor through the record, so a test that feeds a
        // stopped monitor calls handleEvent on it directly.
        record.handler = nullptr;
    }
    void reenable() override { ++record.reenables; }
    // A reference, so the record must outlive the grab; the fixture holds it.
    Record& record;
};

using capturetest::Capture;

// Single bits that combine by or: kCommand | kShift is 0x120000. In the cases below shift, command
// and fn survive into the capture, while caps lock and the numeric pad are dropped.
constexpr std::uint64_t kShift = 0x20000;
constexpr std::uint64_t kCommand = 0x100000;
constexpr std::uint64_t kFunction = 0x800000;
constexpr std::uint64_t kCapsLock = 0x10000;
constexpr std::uint64_t kNumericPad = 0x200000;
// Must differ from kApplicationEventMarker: the settings rules record a key with this mark and
// pass the application's, and the last test turns that round.
constexpr OwnEventMarker kOtherMarker = 7;

// The defaults describe a fresh press by the user without modifiers, so a call spells out only
// what its case is about.
CapturedKeyEvent keyDown(std::uint16_t code, std::uint64_t flags = 0, std::string characters = {},
                         bool autorepeat = false, OwnEventMarker marker = kNoEventMarker) {
    return {CapturedEventType::keyDown, code, flags, autorepeat, marker, std::move(characters)};
}
CapturedKeyEvent ofType(CapturedEventType type) {
    // Carries a code that can be recorded, 40 being K in the cases below, so only the type can
    // keep the monitor from taking the event.
    return {.type = type, .keyCode = 40};
}

class ShortcutCaptureMonitorTest : public ::testing::Test {
  protected:
    // Each call builds a new grab over the same record, so starts and stops add up across the
    // monitors of one test.
    std::unique_ptr<ShortcutCaptureMonitor> makeMonitor(
        ShortcutCaptureRules rules = settingsCaptureRules()) {
        return std::make_unique<ShortcutCaptureMonitor>(
            std::make_unique<ScriptedGrab>(grab_),
            [this](std::uint16_t code, std::uint64_t flags, std::string label) {
                // Runs when the test drains queue_, not while an event is handled. It writes to
                // the fixture, not the monitor, so it can still run once the monitor is gone.
                captures_.push_back({code, flags, std::move(label)});
            },
            [this] {
                ++trustChecks_;
                return trusted_;
            },
            queue_, std::move(rules));
    }

    ScriptedGrab::Record grab_;
    core::ManualScheduler queue_;
    std::vector<Capture> captures_;
    bool trusted_ = true;
    int trustChecks_ = 0;
};

// swallowed holds one answer per event, in the same order; captures is the full list expected once
// the queue has run.
struct SequenceCase {
    const char* name;
    std::vector<CapturedKeyEvent> events;
    std::vector<bool> swallowed;
    std::vector<Capture> captures;
};

TEST_F(ShortcutCaptureMonitorTest, DecidesEachEventOfASequence) {
    // The first case traced: the event carries 0x120108, the capture keeps 0x120000, and "k"
    // becomes the label "K". In the F5 case 0x810000 becomes 0x800000.
    const std::vector<SequenceCase> cases = {
        {"command-shift-K",
         {keyDown(40, kCommand | kShift | 0x108, "k")},
         {true},
         {{40, 0x120000, "K"}}},
        {"F5 with caps lock keeps fn and drops caps lock",
         {keyDown(96, kFunction | kCapsLock, "")},
         {true},
         {{96, kFunction, "F5"}}},
        {"the numeric-pad bit is dropped", {keyDown(83, kNumericPad, "1")}, {true}, {{83, 0, "1"}}},
        {"a key without characters is named by its code",
         {keyDown(10, 0, "")},
         {true},
         {{10, 0, "Key Code 10"}}},
        {"a held key gives one capture",
         {keyDown(0, 0, "a"), keyDown(0, 0, "a", true), keyDown(0, 0, "a", true)},
         {true, true, true},
         {{0, 0, "A"}}},
        {"a key already held when the capture starts is not taken",
         {keyDown(0, 0, "a", true), keyDown(11, 0, "b")},
         {true, true},
         {{11, 0, "B"}}},
        {"every key after the capture is swallowed, the same key too",
         {keyDown(1, 0, "s"), keyDown(2, 0, "d"), keyDown(1, 0, "s")},
         {true, true, true},
         {{1, 0, "S"}}},
        {"our own keys pass before, during and after the capture",
         {keyDown(3, 0, "f", false, kApplicationEventMarker),
          keyDown(3, 0, "f", true, kApplicationEventMarker), keyDown(4, 0, "h"),
          keyDown(5, 0, "g", false, kApplicationEventMarker)},
         {false, false, true, false},
         {{4, 0, "H"}}},
        {"a mark the rules do not pass counts as the user's",
         {keyDown(6, 0, "z", false, kOtherMarker)},
         {true},
         {{6, 0, "Z"}}},
        {"a key the table does not know passes and keeps the capture armed",
         {{CapturedEventType::keyDown, std::nullopt, 0, false, kNoEventMarker, "x"},
          keyDown(7, 0, "x")},
         {false, true},
         {{7, 0, "X"}}},
        {"releases and modifier keys alone are never taken",
         {ofType(CapturedEventType::other), keyDown(8, 0, "c")},
         {false, true},
         {{8, 0, "C"}}},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // The fixture is shared by all cases, so the captures of the one before must go. The
        // monitor is new as well, because after its capture a run records nothing more.
        captures_.clear();
        auto monitor = makeMonitor();
        ASSERT_EQ(monitor->start(), std::nullopt);
        std::vector<bool> swallowed;
        for (const auto& event : testCase.events) {
            // The answer is needed at once, since it decides whether the key goes on; only the
            // capture itself waits for the queue.
            swallowed.push_back(grab_.handler(event));
        }
        // Handed over, never delivered inside the grab's handler.
        EXPECT_THAT(captures_, IsEmpty());
        queue_.runUntilIdle();
        EXPECT_THAT(swallowed, ElementsAreArray(testCase.swallowed));
        EXPECT_THAT(captures_, ElementsAreArray(testCase.captures));
    }
}

// A fresh press of a key no stored code posts is told on the main queue, the key goes on and the
// capture stays armed; repeats, our own keys and keys after the capture are not told.
TEST_F(ShortcutCaptureMonitorTest, TellsOfEachKeyThatCannotBeRecorded) {
    // The missing key code makes it unrecordable, even though it has a character.
    const CapturedKeyEvent unknown{
        CapturedEventType::keyDown, std::nullopt, 0, false, kNoEventMarker, "\u00DF"};
    auto monitor = makeMonitor();
    int told = 0;
    monitor->setOnUnrecordableKey([&] { ++told; });
    ASSERT_EQ(monitor->start(), std::nullopt);
    EXPECT_FALSE(grab_.handler(unknown)) << "the key goes on";
    EXPECT_EQ(told, 0) << "told on the main queue, not inside the grab's handler";
    queue_.runUntilIdle();
    EXPECT_EQ(told, 1);
    // Each copy differs from the told press in one field, so that field alone must keep the count
    // at 1.
    auto repeat = unknown;
    repeat.autorepeat = true;
    auto ours = unknown;
    ours.marker = kApplicationEventMarker;
    grab_.handler(repeat);
    grab_.handler(ours);
    queue_.runUntilIdle();
    EXPECT_EQ(told, 1);
    // This capture succeeds only because the unknown presses before it left the monitor armed.
    EXPECT_TRUE(grab_.handler(keyDown(7, 0, "x")));
    grab_.handler(unknown);
    queue_.runUntilIdle();
    EXPECT_EQ(told, 1) << "nothing once a key was captured";
    EXPECT_EQ(captures_, (std::vector<Capture>{{7, 0, "X"}}));
}

TEST_F(ShortcutCaptureMonitorTest, ADisabledGrabIsEnabledAgainAndItsNoticePasses) {
    auto monitor = makeMonitor();
    ASSERT_EQ(monitor->start(), std::nullopt);
    // Fed straight to the monitor, so the same call works after stop, when the record has no
    // handler.
    EXPECT_FALSE(monitor->handleEvent(ofType(CapturedEventType::grabDisabledByTimeout)));
    EXPECT_FALSE(monitor->handleEvent(ofType(CapturedEventType::grabDisabledByUserInput)));
    EXPECT_EQ(grab_.reenables, 2);
    monitor->stop();
    EXPECT_FALSE(monitor->handleEvent(ofType(CapturedEventType::grabDisabledByTimeout)));
    // Still 2: a stopped monitor lets the notice pass but does not enable the grab again.
    EXPECT_EQ(grab_.reenables, 2);
}

TEST_F(ShortcutCaptureMonitorTest, StartsOnceAndStopsSafely) {
    auto monitor = makeMonitor();
    ASSERT_EQ(monitor->start(), std::nullopt);
    // A second start reports success without asking for trust or taking the grab again, as the two
    // counts show.
    ASSERT_EQ(monitor->start(), std::nullopt);
    EXPECT_EQ(grab_.starts, 1);
    EXPECT_EQ(trustChecks_, 1);
    monitor->stop();
    monitor->stop();
    EXPECT_EQ(grab_.stops, 1);
    EXPECT_FALSE(monitor->isRunning());

    // A new run records afresh.
    ASSERT_EQ(monitor->start(), std::nullopt);
    EXPECT_TRUE(grab_.handler(keyDown(0, 0, "a")));
    // The first run's capture is still waiting in the queue here. Neither stop nor the next start
    // may drop it, so A arrives ahead of B below.
    monitor->stop();
    ASSERT_EQ(monitor->start(), std::nullopt);
    EXPECT_TRUE(grab_.handler(keyDown(11, 0, "b")));
    queue_.runUntilIdle();
    EXPECT_THAT(captures_, ElementsAre(Capture{0, 0, "A"}, Capture{11, 0, "B"}));

    // Destruction gives the keyboard back.
    monitor.reset();
    // One stop from the first run, one from the second, and one from destroying the monitor while
    // its third run was active.
    EXPECT_EQ(grab_.stops, 3);
}

TEST_F(ShortcutCaptureMonitorTest, FailsWithoutTrustBeforeTouchingTheKeyboard) {
    trusted_ = false;
    auto monitor = makeMonitor();
    EXPECT_EQ(monitor->start(), ShortcutCaptureStartFailure::accessibilityPermissionRequired);
    // Trust is checked first, so a refusal leaves the grab unasked and nothing to give back.
    EXPECT_EQ(grab_.starts, 0);
    EXPECT_FALSE(monitor->isRunning());
    EXPECT_EQ(caseName(ShortcutCaptureStartFailure::accessibilityPermissionRequired),
              "accessibilityPermissionRequired");
}

TEST_F(ShortcutCaptureMonitorTest, AGrabThatCannotBeTakenIsUnavailable) {
    grab_.refuse = true;
    auto monitor = makeMonitor();
    EXPECT_EQ(monitor->start(), ShortcutCaptureStartFailure::eventTapUnavailable);
    EXPECT_FALSE(monitor->isRunning());
    monitor.reset();
    // A grab that was never taken is not stopped, not even when the monitor is destroyed.
    EXPECT_EQ(grab_.stops, 0);
    EXPECT_EQ(caseName(ShortcutCaptureStartFailure::eventTapUnavailable), "eventTapUnavailable");
}

TEST_F(ShortcutCaptureMonitorTest, TheCaptureArrivesAfterTheMonitorIsGone) {
    auto monitor = makeMonitor();
    ASSERT_EQ(monitor->start(), std::nullopt);
    EXPECT_TRUE(grab_.handler(keyDown(40, kCommand, "k")));
    // The capture is queued but not yet delivered, so its delivery must not need the monitor any
    // more.
    monitor.reset();
    queue_.runUntilIdle();
    EXPECT_THAT(captures_, ElementsAre(Capture{40, kCommand, "K"}));
}

TEST_F(ShortcutCaptureMonitorTest, OtherRulesPassOtherMarksAndNameKeysTheirWay) {
    // A recorder of macros: the macro player's keys pass; the application's keys are recorded.
    auto monitor = makeMonitor({
        .passes = [](OwnEventMarker marker) { return marker == kOtherMarker; },
        .label =
            [](const CapturedKeyEvent& event) { return "code " + std::to_string(*event.keyCode); },
    });
    ASSERT_EQ(monitor->start(), std::nullopt);
    // The grab receives the same pass rule as the monitor uses, so both agree on whose keys go
    // through.
    EXPECT_TRUE(grab_.passes(kOtherMarker));
    EXPECT_FALSE(grab_.passes(kApplicationEventMarker));
    EXPECT_FALSE(grab_.handler(keyDown(3, 0, "f", false, kOtherMarker)));
    // The application's key, which the settings rules would pass, is swallowed and recorded here,
    // and its label is "code 40" from the rule above instead of "K".
    EXPECT_TRUE(grab_.handler(keyDown(40, kCommand, "k", false, kApplicationEventMarker)));
    queue_.runUntilIdle();
    EXPECT_THAT(captures_, ElementsAre(Capture{40, kCommand, "code 40"}));
}

}  // namespace
}  // namespace farvox::ui
