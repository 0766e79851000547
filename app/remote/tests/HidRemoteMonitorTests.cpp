/*
 * Drives a HidRemoteMonitor with raw remote reports on a hand-moved clock and checks what comes
 * out: performed actions with their times, log lines, statuses and suppressed key edges. The
 * fixture owns the fakes, and the monitor reads the fixture's flags through callbacks, so a test
 * can revoke a permission or fail an action halfway through. Tests set bindings and a switcher
 * first, then build and start the monitor, then send reports and let the scheduler drain before
 * checking. Two parameterised suites cover gesture timing and the checks made at start; the
 * remaining tests cover device admission, rejected reports, removal and shutdown.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>

#include "app/remote/FakeHidDeviceSource.h"
#include "app/remote/HidRemoteMonitor.h"
#include "app/remote/tests/HidMonitorTestSupport.h"
#include "platform/core/ManualScheduler.h"
#include "platform/core/MemoryLogger.h"

namespace farvox::remote {
namespace {

using foundation::ButtonAction;
using foundation::ButtonTrigger;
using foundation::LocalizedMessage;
using foundation::RemoteButton;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using testing::FakeButtonMappings;
using ::testing::IsEmpty;
using testing::kOk;
using testing::kRemote;
using testing::kRemoteFingerprint;
using testing::RecordingKeyEventFilter;

// The parse result is dereferenced during static initialisation, so the literal has to stay a
// well-formed UUID.
const core::Uuid kProfile = *core::Uuid::parse("11111111-2222-4333-8444-555555555555");
// A second remote whose serial differs from kRemote; its last field is location 8, which matters
// to tests that start the monitor with a set of allowed locations.
const HidDeviceProperties kOtherRemote{std::nullopt, std::string("SER-2"), std::string("cc:dd"), 8};
// Has to stay below kOtherRemote, because namespace-scope objects in one source file are
// initialised in the order of their definitions.
const std::string kOtherFingerprint = *remoteDeviceFingerprint(kOtherRemote);

// The numeric order of these usages matters: kLeft (0x50) is below kUp (0x52), so a report holding
// both handles left first, whatever order the test lists them in.
constexpr std::uint16_t kUp = 0x52;
constexpr std::uint16_t kLeft = 0x50;
constexpr std::uint16_t kBack = 0xF1;
constexpr std::uint16_t kVolumeUp = 0x80;
constexpr std::uint16_t kHome = 0x4A;
constexpr std::uint16_t kTv = 0x35;
constexpr std::uint16_t kMenu = 0x65;

// The report of the held usages: report ID first, three little-endian slots.
std::vector<std::uint8_t> report(std::initializer_list<std::uint16_t> usages) {
    // Unused slots stay zero, so an empty list is the report of a full release. The buffer has
    // room for three usages at most. For example, 0x1234 gives the bytes 1, 0x34, 0x12, 0, 0, 0,
    // 0.
    std::vector<std::uint8_t> bytes{1, 0, 0, 0, 0, 0, 0};
    std::size_t slot = 1;
    for (const auto usage : usages) {
        bytes[slot] = static_cast<std::uint8_t>(usage & 0xFF);
        bytes[slot + 1] = static_cast<std::uint8_t>(usage >> 8);
        slot += 2;
    }
    return bytes;
}

// A switcher session that is active until the input is reset.
class ActiveSwitcher final : public RemoteAppSwitcherControl {
  public:
    explicit ActiveSwitcher(core::Logger& logger) : logger_(logger) {}
    std::vector<std::string> posted;
    // Starts true and is public so that a test can switch the session on again after the monitor
    // has ended it.
    bool active = true;

    bool isActive() const override { return active; }
    // Consumes nothing, so a press made during the session still goes on to the button's own
    // action.
    bool handleButton(RemoteButton) override { return false; }
    bool begin(RemoteButton, ButtonTrigger) override { return true; }
    void end(std::string_view, bool) override { active = false; }
    void resetInput() override {
        // The guard makes the reset take effect once per session: a second call posts nothing and
        // logs nothing, which lets the removal test expect exactly one entry.
        if (active) {
            posted.push_back("55 up 0x0");
            active = false;
            logger_.log("HID APP SWITCHER cancelled reason=input_reset");
        }
    }

  private:
    // The logger is borrowed and has to outlive the switcher; in the fixture the log is declared
    // first and so is destroyed later.
    core::Logger& logger_;
};

// Member order is part of the design: members are built from top to bottom and destroyed in
// reverse, so the monitor goes first, while the switcher, fakes, log and scheduler it refers to
// still exist.
class HidRemoteMonitorTest : public ::testing::Test {
  protected:
    core::ManualScheduler scheduler;
    core::MemoryLogger log;
    // Built from the scheduler, which therefore has to be declared above it.
    FakeHidDeviceSource devices{scheduler};
    FakeButtonMappings mappings;
    RecordingKeyEventFilter filter;
    // This flag and the ones below are captured through `this` and read when the monitor asks, so
    // changing one after the start affects the next check without rebuilding the monitor.
    bool customMapping = true;
    bool inputMonitoring = true;
    bool accessibility = true;
    // The value the action performer hands back to the monitor; false plays the part of an action
    // the system refused.
    bool actionSucceeds = true;
    bool remapperInstalled = false;
    // Another application is in front by default, which is the condition for the left arrow to be
    // passed through; a test of the own window replaces it.
    std::optional<std::string> frontmost = std::string("org.gnome.TextEditor");
    std::set<std::string> excluded;
    std::vector<std::string> actions;    // "<ms> <button> <trigger> <action>"
    std::function<void()> duringAction;  // what the owner does inside an action
    std::vector<LocalizedMessage> statuses;
    // Collects the full set of held buttons at each announcement, not the change; connect() does
    // not clear it.
    std::vector<std::set<RemoteButton>> heldButtons;
    // Time zero for elapsed(), at() and until(). Tests move it to the present once the monitor is
    // connected, so that expected times count from there.
    core::MonotonicTime startTime = scheduler.monotonicNow();
    std::unique_ptr<RemoteAppSwitcherControl> switcher;  // outlives the monitor
    std::unique_ptr<HidRemoteMonitor> monitor;

    // Whole milliseconds since startTime. Inside a timer callback this is the time the timer
    // fired, which is how repeats get entries such as "350 up ...".
    long long elapsed() const {
        return std::chrono::duration_cast<std::chrono::milliseconds>(scheduler.monotonicNow() -
                                                                     startTime)
            .count();
    }

    // Builds the monitor without starting it, so a test can still set callbacks, add devices or
    // choose open results. Passing nullopt for both arguments gives a monitor with no known remote
    // and no profile, as the discovery test needs. A switcher has to be assigned beforehand, since
    // its raw pointer is taken here.
    void make(std::optional<std::string> target = kRemoteFingerprint,
              std::optional<core::Uuid> profile = kProfile) {
        HidRemoteMonitor::Configuration configuration;
        configuration.inputMonitoringGranted = [this] { return inputMonitoring; };
        configuration.accessibilityGranted = [this] { return accessibility; };
        configuration.actionPerformer = [this](RemoteButton button, ButtonTrigger trigger,
                                               const foundation::ConfiguredButtonAction& action) {
            // The attempt is recorded before its outcome is known, so a failed action also shows
            // up in `actions`.
            actions.push_back(std::to_string(elapsed()) + " " +
                              std::string(core::rawValue(button)) + " " +
                              std::string(core::rawValue(trigger)) + " " +
                              std::string(core::rawValue(action.action)));
            // Runs while the monitor is still in the middle of a report, which lets a test call
            // back into the monitor, for instance to stop it.
            if (duringAction) {
                duringAction();
            }
            return actionSucceeds;
        };
        configuration.frontmostApplicationID = [this] { return frontmost; };
        configuration.diagnosticLogger = [this](const std::string& line) { log.log(line); };
        configuration.inputRemapperInstalled = [this] { return remapperInstalled; };
        configuration.targetFingerprint = std::move(target);
        configuration.excludedFingerprints = [this] { return excluded; };
        configuration.profileID = profile;
        // The monitor gets references to the fixture's fakes and a pointer to the switcher, which
        // is null unless the test has set one. The custom mapping switch is a callback as well, so
        // it can change during a run.
        monitor = std::make_unique<HidRemoteMonitor>(
            HidRemoteMonitor::Dependencies{scheduler, log, mappings,
                                           [this] { return customMapping; }, devices, filter,
                                           switcher.get()},
            std::move(configuration));
        // The callbacks are attached after construction and before start, so everything reported
        // from the start onwards is recorded.
        monitor->onStatus = [this](const LocalizedMessage& status) { statuses.push_back(status); };
        monitor->onActiveButtons = [this](const std::optional<core::Uuid>&,
                                          const std::set<RemoteButton>& buttons) {
            heldButtons.push_back(buttons);
        };
    }

    // Starts the monitor with the remote plugged in and connected; the log starts empty.
    void connect() {
        // Bindings come before this call in the tests that need them. The device is added before
        // the start, so the monitor finds it already plugged in.
        make();
        devices.addDevice(kRemote);
        monitor->start(true, std::nullopt);
        // The device reaches the monitor through scheduled work, so the queue has to drain before
        // the status can say connected.
        scheduler.runUntilIdle();
        // The fallback status is the normal one here: seizing the fake device fails with -95 and
        // the monitor then opens it in plain mode. A failed ASSERT leaves only this helper, and
        // the calling test would carry on.
        ASSERT_EQ(monitor->status().key, "button_mapping.status.connected_fallback");
        // Drops the lines and statuses of the start, so that a test can list the exact lines its
        // own reports cause.
        log.clear();
        statuses.clear();
        startTime = scheduler.monotonicNow();
    }

    // The remote reports the held usages `ms` after the start.
    void at(long long ms, std::initializer_list<std::uint16_t> usages, HidDeviceID device = 1) {
        // The clock moves before the report is sent, so timers due on the way run first and a
        // release cannot cancel a repeat that was already due. Calls have to use rising times.
        // Device 1 is the first one added to the source.
        scheduler.advanceTo(startTime + std::chrono::milliseconds(ms));
        devices.sendReport(device, report(usages));
        scheduler.runUntilIdle();
    }
    // Moves the clock without a report, for timers that should fire, or should stay silent, while
    // the remote says nothing.
    void until(long long ms) { scheduler.advanceTo(startTime + std::chrono::milliseconds(ms)); }

    std::vector<std::string> lines() const { return log.messages(); }
};

// --- timing and gestures ---

struct TimedCase {
    const char* name;
    std::vector<std::tuple<RemoteButton, ButtonTrigger, ButtonAction>> bindings;
    // Pairs of a time and all the usages held at that time. An empty list releases everything, and
    // a button missing from the next list counts as released. Times have to rise.
    std::vector<std::pair<long long, std::vector<std::uint16_t>>> reports;
    // How far the clock runs after the last report; it lies well past the last expected action so
    // that a stray repeat or late click would show up.
    long long end;
    std::vector<std::string> expected;
};

class TimedSequenceTest : public HidRemoteMonitorTest,
                          public ::testing::WithParamInterface<TimedCase> {};

// Binds, connects, replays the reports and compares the whole list, so an extra action fails the
// test just as a missing one does.
TEST_P(TimedSequenceTest, PerformsTheExpectedActionsAtTheirTimes) {
    for (const auto& [button, trigger, action] : GetParam().bindings) {
        mappings.bind(button, trigger, action);
    }
    connect();
    for (const auto& [ms, usages] : GetParam().reports) {
        scheduler.advanceTo(startTime + std::chrono::milliseconds(ms));
        // Built by hand because the usages come in a vector, while report() takes an initializer
        // list. Only the low byte is written, so the usages in these cases have to be 0xFF or
        // less, and at most three fit.
        std::vector<std::uint8_t> bytes{1, 0, 0, 0, 0, 0, 0};
        for (std::size_t i = 0; i < usages.size(); ++i) {
            bytes[1 + 2 * i] = static_cast<std::uint8_t>(usages[i]);
        }
        devices.sendReport(1, bytes);
        scheduler.runUntilIdle();
    }
    // Runs the timers still pending after the last report, such as the one for a single click
    // waiting for a possible second click.
    until(GetParam().end);
    EXPECT_THAT(actions, ElementsAreArray(GetParam().expected));
}

// Short names that keep the table below readable; `held` is the long press trigger.
constexpr auto single = ButtonTrigger::singleClick;
constexpr auto twice = ButtonTrigger::doubleClick;
constexpr auto held = ButtonTrigger::longPress;

// A held up button runs at 0, 350, 450 and 550, and the release at 580 stops it. With a double
// click bound, a release at 50 yields the single click at 50 + 300 = 350. With only a long press
// added, a release at 200 runs the click at once, and a hold fires at 550. The launch at 700 comes
// 550 ms after the release at 150 and is refused; the one at 1330 has rested 610 ms since 720 and
// runs. Case names become test names, so they have to be unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    Gestures, TimedSequenceTest,
    ::testing::Values(
        TimedCase{"SingleOnlyRunsOnThePressAndOkNeverRepeats",
                  {{RemoteButton::ok, single, ButtonAction::returnKey}},
                  {{0, {kOk}}, {1000, {}}},
                  2000,
                  {"0 ok singleClick returnKey"}},
        TimedCase{"UpRepeatsAfter350ThenEvery100",
                  {{RemoteButton::up, single, ButtonAction::arrowUp}},
                  {{0, {kUp}}, {580, {}}},
                  2000,
                  {"0 up singleClick arrowUp", "350 up singleClick arrowUp",
                   "450 up singleClick arrowUp", "550 up singleClick arrowUp"}},
        TimedCase{"BackRepeatsEvery50",
                  {{RemoteButton::back, single, ButtonAction::deleteBackward}},
                  {{0, {kBack}}, {480, {}}},
                  2000,
                  {"0 back singleClick deleteBackward", "350 back singleClick deleteBackward",
                   "400 back singleClick deleteBackward", "450 back singleClick deleteBackward"}},
        TimedCase{"VolumeRepeatsEvery100",
                  {{RemoteButton::volumeUp, single, ButtonAction::volumeUp}},
                  {{0, {kVolumeUp}}, {460, {}}},
                  2000,
                  {"0 volume_up singleClick volumeUp", "350 volume_up singleClick volumeUp",
                   "450 volume_up singleClick volumeUp"}},
        TimedCase{"ALoneClickWithADoubleClickBoundRuns300AfterItsRelease",
                  {{RemoteButton::ok, single, ButtonAction::returnKey},
                   {RemoteButton::ok, twice, ButtonAction::escape}},
                  {{0, {kOk}}, {50, {}}},
                  2000,
                  {"350 ok singleClick returnKey"}},
        TimedCase{"TwoClicksRunOnlyTheDoubleClickAtTheSecondRelease",
                  {{RemoteButton::ok, single, ButtonAction::returnKey},
                   {RemoteButton::ok, twice, ButtonAction::escape}},
                  {{0, {kOk}}, {50, {}}, {150, {kOk}}, {200, {}}},
                  2000,
                  {"200 ok doubleClick escape"}},
        TimedCase{"HoldingRunsTheLongPressAt550AndTheReleaseNothing",
                  {{RemoteButton::ok, single, ButtonAction::returnKey},
                   {RemoteButton::ok, held, ButtonAction::playPause}},
                  {{0, {kOk}}, {900, {}}},
                  2000,
                  {"550 ok longPress playPause"}},
        TimedCase{"AnEarlyReleaseRunsTheSingleClickAtOnce",
                  {{RemoteButton::ok, single, ButtonAction::returnKey},
                   {RemoteButton::ok, held, ButtonAction::playPause}},
                  {{0, {kOk}}, {200, {}}},
                  2000,
                  {"200 ok singleClick returnKey"}},
        TimedCase{"AnEarlyReleaseWithBothBoundWaitsForTheDoubleClickWindow",
                  {{RemoteButton::ok, single, ButtonAction::returnKey},
                   {RemoteButton::ok, twice, ButtonAction::escape},
                   {RemoteButton::ok, held, ButtonAction::playPause}},
                  {{0, {kOk}}, {200, {}}},
                  2000,
                  {"500 ok singleClick returnKey"}},
        TimedCase{"ALaunchIsRejectedUntil600MsOfRest",
                  {{RemoteButton::home, single, ButtonAction::openCodex}},
                  {{0, {kHome}},
                   {50, {}},
                   {100, {kHome}},
                   {150, {}},
                   {700, {kHome}},
                   {720, {}},
                   {1330, {kHome}},
                   {1350, {}}},
                  2000,
                  {"0 home singleClick openCodex", "1330 home singleClick openCodex"}},
        TimedCase{"TwoButtonsInOneReportRunInUsageOrder",
                  {{RemoteButton::up, single, ButtonAction::returnKey},
                   {RemoteButton::left, single, ButtonAction::escape}},
                  {{0, {kUp, kLeft}}, {100, {}}},
                  2000,
                  {"0 left singleClick escape", "0 up singleClick returnKey"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Pins the exact limit of the 600 ms rest for launches: 599 ms is refused and 600 ms is accepted.
TEST_F(HidRemoteMonitorTest, AwaitingStableReleaseIsLoggedAndRestLetsThePressThrough) {
    mappings.bind(RemoteButton::home, ButtonAction::openCodex);
    connect();
    at(0, {kHome});
    at(50, {});
    // Clears the lines of the first, accepted launch so that the list below holds the refused
    // press alone.
    log.clear();
    at(100, {kHome});
    EXPECT_THAT(lines(), ElementsAre("HID REPORT accepted source=device id=1 bytes=7 usage_count=1 "
                                     "buttons=home",
                                     "HID EDGE pressed=home released=none",
                                     "HID PRESS rejected button=home action=openCodex "
                                     "reason=awaiting_stable_release stable_release_ms=600"));
    at(150, {});
    until(749);
    // 749 is 599 ms after the release at 150, one short of the rest needed.
    at(749, {kHome});
    at(760, {});
    // Stops one millisecond before the next press to show that the refused press was dropped and
    // not merely postponed.
    until(1359);
    EXPECT_THAT(actions, ElementsAre("0 home singleClick openCodex"));
    // 1360 is exactly 600 ms after the release at 760, so the limit itself counts as rested.
    at(1360, {kHome});
    EXPECT_THAT(actions,
                ElementsAre("0 home singleClick openCodex", "1360 home singleClick openCodex"));
}

TEST_F(HidRemoteMonitorTest, RapidPressLetsEveryPressThrough) {
    mappings.bind(RemoteButton::home, ButtonAction::openCodex);
    // Lifts the rest rule for this button: the second launch comes just 50 ms after the release
    // and would otherwise be refused.
    mappings.setRapidPressEnabled(true, RemoteButton::home);
    connect();
    at(0, {kHome});
    at(50, {});
    at(100, {kHome});
    EXPECT_THAT(actions,
                ElementsAre("0 home singleClick openCodex", "100 home singleClick openCodex"));
}

// Fixes the order of the log for one click: report, edge, gesture, then the action's line once it
// has succeeded. The release brings a report and an edge but no gesture, since with only a single
// click bound the action ran on the press.
TEST_F(HidRemoteMonitorTest, ASingleClickLogsItsEdgeReportAndAction) {
    mappings.bind(RemoteButton::ok, ButtonAction::returnKey);
    connect();
    at(0, {kOk});
    at(80, {});
    EXPECT_THAT(lines(), ElementsAre("HID REPORT accepted source=device id=1 bytes=7 usage_count=1 "
                                     "buttons=ok",
                                     "HID EDGE pressed=ok released=none",
                                     "HID GESTURE button=ok trigger=singleClick path=raw",
                                     "HID BUTTON button=ok trigger=singleClick action=returnKey",
                                     "HID REPORT accepted source=device id=1 bytes=7 usage_count=0 "
                                     "buttons=none",
                                     "HID EDGE pressed=none released=ok"));
    // A button handled here has both its edges given to the filter; a down without its up would
    // leave the two out of step.
    EXPECT_THAT(filter.suppressed, ElementsAre("down:ok", "up:ok"));
}

// With another application in front, left bound to arrowLeft is left to the desktop: no action
// runs even over a 900 ms hold, and the filter is told of no edge. This covers the left button;
// the timing cases expect up bound to arrowUp to be performed under the same default.
TEST_F(HidRemoteMonitorTest, ArrowsPassThroughToTheDesktopWithoutAnySuppressedEdge) {
    mappings.bind(RemoteButton::left, ButtonAction::arrowLeft);
    connect();
    at(0, {kLeft});
    at(900, {});
    EXPECT_THAT(actions, IsEmpty());
    EXPECT_THAT(filter.suppressed, IsEmpty());
    EXPECT_THAT(lines(),
                ::testing::Contains("HID NATIVE PASSTHROUGH button=left action=arrowLeft"));
}

TEST_F(HidRemoteMonitorTest, ArrowsInTheOwnWindowAreHandledHere) {
    mappings.bind(RemoteButton::left, ButtonAction::arrowLeft);
    // With the application's own window in front the same binding is performed here and its edges
    // are suppressed. It runs once during the 900 ms hold, so left does not repeat the way up
    // does.
    frontmost = std::string(foundation::kOwnApplicationIdentifier);
    connect();
    at(0, {kLeft});
    at(900, {});
    EXPECT_THAT(actions, ElementsAre("0 left singleClick arrowLeft"));
    EXPECT_THAT(filter.suppressed, ElementsAre("down:left", "up:left"));
}

// The configuration is built by hand because make() sets no override callbacks. No double click is
// bound in the mappings; the override alone has to make the recognizer hold back the single click.
TEST_F(HidRemoteMonitorTest, AMacroOnTheDoubleClickMakesTheRecognizerWait) {
    mappings.bind(RemoteButton::ok, ButtonAction::returnKey);
    devices.addDevice(kRemote);
    HidRemoteMonitor::Configuration withMacro;
    withMacro.inputMonitoringGranted = [] { return true; };
    withMacro.accessibilityGranted = [] { return true; };
    withMacro.actionPerformer = [this](RemoteButton, ButtonTrigger trigger,
                                       const foundation::ConfiguredButtonAction&) {
        actions.push_back(std::to_string(elapsed()) + " " + std::string(core::rawValue(trigger)));
        return true;
    };
    // Claims a double click on ok and nothing else, so the single click keeps its ordinary
    // mapping.
    withMacro.hasOverrideBinding = [](const std::optional<core::Uuid>&, RemoteButton button,
                                      ButtonTrigger trigger) {
        return button == RemoteButton::ok && trigger == ButtonTrigger::doubleClick;
    };
    withMacro.overrideActionPerformer = [](const std::optional<core::Uuid>&, RemoteButton,
                                           ButtonTrigger trigger) {
        // True reports the double click as performed, so it never reaches actionPerformer.
        return trigger == ButtonTrigger::doubleClick;
    };
    withMacro.targetFingerprint = kRemoteFingerprint;
    withMacro.profileID = kProfile;
    // No switcher is listed in the dependencies here; the mapping switch is a constant true.
    monitor = std::make_unique<HidRemoteMonitor>(
        HidRemoteMonitor::Dependencies{scheduler, log, mappings, [] { return true; }, devices,
                                       filter},
        std::move(withMacro));
    monitor->start(true, std::nullopt);
    scheduler.runUntilIdle();
    log.clear();
    // Time zero is reset after the start, as connect() does, because elapsed() is used in the
    // expected strings.
    startTime = scheduler.monotonicNow();
    at(0, {kOk});
    at(40, {});
    until(1000);
    // The release at 40 plus the 300 ms double click window gives 340.
    EXPECT_THAT(actions, ElementsAre("340 singleClick"));
    at(1000, {kOk});
    at(1040, {});
    at(1100, {kOk});
    at(1140, {});
    // The double click finished at 1140 adds no entry, because the override performed it; the log
    // line below is the evidence that it ran.
    EXPECT_THAT(actions, ElementsAre("340 singleClick"));
    EXPECT_THAT(lines(), ::testing::Contains(
                             "HID BUTTON button=ok trigger=doubleClick action=private_feature"));
}

// Left is handled first because its usage is lower. Its failure closes the source, so up gets
// neither a gesture line nor an action although it was in the same report.
TEST_F(HidRemoteMonitorTest, AFailedActionStopsTheMonitorAndDropsTheRestOfTheReport) {
    mappings.bind(RemoteButton::left, ButtonAction::escape);
    mappings.bind(RemoteButton::up, ButtonAction::returnKey);
    connect();
    actionSucceeds = false;
    at(0, {kUp, kLeft});
    EXPECT_THAT(actions, ElementsAre("0 left singleClick escape"));
    EXPECT_THAT(lines(),
                ElementsAre("HID REPORT accepted source=device id=1 bytes=7 usage_count=2 "
                            "buttons=left,up",
                            "HID EDGE pressed=left,up released=none",
                            "HID GESTURE button=left trigger=singleClick path=raw",
                            "HID ACTION failed button=left trigger=singleClick action=escape"));
    // A failure on a press gives this status, whereas a failure during a repeat gives the
    // system_expired one checked further down.
    EXPECT_EQ(monitor->status().key, "button_mapping.permission.accessibility_expired");
    EXPECT_FALSE(monitor->isRunning());
    EXPECT_FALSE(devices.isOpen());
}

// The owner may call stop() from within an action. The monitor has to notice this when the call
// returns and leave up, the second button of the report, alone.
TEST_F(HidRemoteMonitorTest, AnOwnerStoppingTheMonitorInsideAnActionEndsTheReport) {
    mappings.bind(RemoteButton::left, ButtonAction::escape);
    mappings.bind(RemoteButton::up, ButtonAction::returnKey);
    connect();
    duringAction = [this] { monitor->stop(); };
    at(0, {kUp, kLeft});
    EXPECT_THAT(actions, ElementsAre("0 left singleClick escape"));
    // The action itself returned true, so its success line is still written, and it is the last
    // line.
    EXPECT_EQ(lines().back(), "HID BUTTON button=left trigger=singleClick action=escape");
    EXPECT_FALSE(devices.isOpen());
}

// The press at 0 succeeds and the first repeat at 350 fails. No entry follows at 450, so the
// repeat timer has ended together with the monitor.
TEST_F(HidRemoteMonitorTest, AFailedRepeatReleasesTheMonitorForPermissionLoss) {
    mappings.bind(RemoteButton::up, ButtonAction::arrowUp);
    connect();
    at(0, {kUp});
    actionSucceeds = false;
    until(1000);
    EXPECT_THAT(actions, ElementsAre("0 up singleClick arrowUp", "350 up singleClick arrowUp"));
    EXPECT_EQ(monitor->status().key, "button_mapping.permission.system_expired");
    EXPECT_EQ(lines().back(), "HID RELEASED permission_revoked");
}

// --- the application switcher ---

// Records what the press engine asks of the switcher session.
class RecordingSwitcher final : public RemoteAppSwitcherControl {
  public:
    // Starts inactive, so the first tv press has to open the session through its binding.
    bool active = false;
    // The buttons for which handleButton answers that the session has used up the press.
    std::set<RemoteButton> consumed;
    std::vector<std::string> calls;

    bool isActive() const override { return active; }
    bool handleButton(RemoteButton button) override {
        calls.push_back("handle " + std::string(core::rawValue(button)));
        return consumed.contains(button);
    }
    bool begin(RemoteButton button, ButtonTrigger trigger) override {
        calls.push_back("begin " + std::string(core::rawValue(button)) + " " +
                        std::string(core::rawValue(trigger)));
        // Turning active here is what makes the monitor offer later presses to handleButton first.
        active = true;
        return true;
    }
    void end(std::string_view reason, bool confirmed) override {
        calls.push_back("end " + std::string(reason) + (confirmed ? " confirmed" : ""));
        active = false;
    }
    void resetInput() override { active = false; }
};

// Walks one session through its four kinds of press: opening it, a consumed button, another
// switcher press and an unrelated button. The switcher is set before connect(), because the
// monitor takes its pointer when it is built.
TEST_F(HidRemoteMonitorTest, ThePressEngineDrivesTheSwitcherSession) {
    switcher = std::make_unique<RecordingSwitcher>();
    auto& recording = static_cast<RecordingSwitcher&>(*switcher);
    mappings.bind(RemoteButton::tv, ButtonAction::appSwitcher);
    mappings.bind(RemoteButton::ok, ButtonAction::returnKey);
    mappings.bind(RemoteButton::menu, ButtonAction::appSwitcher);
    mappings.bind(RemoteButton::menu, ButtonTrigger::longPress, ButtonAction::playPause);
    connect();
    // tv starts the session through its configured action.
    at(0, {kTv});
    at(10, {});
    // No "handle tv" comes first, as the session was not active when the button went down.
    EXPECT_THAT(recording.calls, ElementsAre("begin tv singleClick"));
    // While it runs, a consumed button ends its press there, and tv steps the session.
    recording.consumed = {RemoteButton::ok};
    // ok is consumed, so its returnKey action must not run; the final check on `actions` confirms
    // this.
    at(20, {kOk});
    at(30, {});
    // tv is offered to the session, which does not consume it. Since it is bound to the switcher,
    // begin is called again and no end is recorded.
    at(40, {kTv});
    at(50, {});
    EXPECT_THAT(recording.calls, ElementsAre("begin tv singleClick", "handle ok", "handle tv",
                                             "begin tv singleClick"));
    EXPECT_THAT(lines(), ::testing::Contains("HID GESTURE button=tv trigger=singleClick "
                                             "path=app_switcher"));
    // A switcher button with a long press bound leaves the session open and goes through the
    // recognizer.
    recording.calls.clear();
    at(60, {kMenu});
    // With a long press also bound, the press alone cannot decide the gesture, so begin has to
    // wait for the release at 70.
    EXPECT_THAT(recording.calls, ElementsAre("handle menu"));
    at(70, {});
    EXPECT_THAT(recording.calls, ElementsAre("handle menu", "begin menu singleClick"));
    // An unrelated button ends the session, then runs its own action.
    recording.calls.clear();
    // With nothing consumed any more, ok counts as unrelated: the session ends without
    // confirmation before the button's own action runs.
    recording.consumed.clear();
    at(100, {kOk});
    EXPECT_THAT(recording.calls, ElementsAre("handle ok", "end unrelated_button_ok"));
    // This one entry also shows that the switcher presses never went through the action performer.
    EXPECT_THAT(actions, ElementsAre("100 ok singleClick returnKey"));
}

// --- start ---

struct StartCase {
    const char* name;
    bool customMapping;
    bool input;
    bool accessibility;
    bool powerSuppressed;
    // Result of opening the device source: 0 for success, otherwise a negative errno value.
    HidResult openResult;
    bool remapper;
    LocalizedMessage status;
    // The complete log of the start, which shows how far it got before it was refused.
    std::vector<std::string> lines;
};

class StartTest : public HidRemoteMonitorTest, public ::testing::WithParamInterface<StartCase> {};

// No device is added, so the best outcome is a running monitor that waits for one.
TEST_P(StartTest, SetsItsStatusAndLogs) {
    const auto& c = GetParam();
    customMapping = c.customMapping;
    inputMonitoring = c.input;
    accessibility = c.accessibility;
    remapperInstalled = c.remapper;
    devices.openResult = c.openResult;
    make();
    monitor->start(c.powerSuppressed, std::nullopt);
    EXPECT_EQ(monitor->status(), c.status);
    EXPECT_THAT(lines(), ElementsAreArray(c.lines));
    // Waiting for a device is the one status in this table that goes with a running monitor.
    EXPECT_EQ(monitor->isRunning(), c.status.key == "button_mapping.status.waiting_for_device");
    // The filter has to run exactly when the monitor does. In the cases where opening the source
    // fails, the log already says the filter was ready, so it has to be stopped again.
    EXPECT_EQ(filter.isRunning(), monitor->isRunning());
}

// The cases follow the order of the checks: mapping switch, permissions, power key, filter, then
// opening the source. A disabled mapping stops before anything is logged. -EBUSY (-16) counts as
// exclusive access, with its own status when a remapper is installed; -EACCES (-13) is a plain
// read failure, with the number carried as the status argument.
INSTANTIATE_TEST_SUITE_P(
    Admission, StartTest,
    ::testing::Values(
        StartCase{"MappingOff",
                  false,
                  true,
                  true,
                  true,
                  0,
                  false,
                  {"button_mapping.status.system_managed", {}},
                  {}},
        StartCase{"NoInputMonitoring",
                  true,
                  false,
                  true,
                  true,
                  0,
                  false,
                  {"button_mapping.permission.input_monitoring_required", {}},
                  {"HID PERMISSIONS input=false accessibility=true"}},
        StartCase{"NoAccessibility",
                  true,
                  true,
                  false,
                  true,
                  0,
                  false,
                  {"button_mapping.permission.accessibility_required", {}},
                  {"HID PERMISSIONS input=true accessibility=false"}},
        StartCase{"PowerKeyNotSuppressed",
                  true,
                  true,
                  true,
                  false,
                  0,
                  false,
                  {"button_mapping.error.power_suppression_failed", {}},
                  {"HID PERMISSIONS input=true accessibility=true",
                   "HID START rejected power_suppressed=false"}},
        StartCase{"SourceHeldByARemapper",
                  true,
                  true,
                  true,
                  true,
                  -EBUSY,
                  true,
                  {"button_mapping.error.exclusive_access.karabiner", {}},
                  {"HID PERMISSIONS input=true accessibility=true", "HID FILTER ready=true",
                   "HID MANAGER OPEN BLOCKED reason=exclusive_access karabiner_installed=true "
                   "result=-16"}},
        StartCase{"SourceHeld",
                  true,
                  true,
                  true,
                  true,
                  -EBUSY,
                  false,
                  {"button_mapping.error.exclusive_access", {}},
                  {"HID PERMISSIONS input=true accessibility=true", "HID FILTER ready=true",
                   "HID MANAGER OPEN BLOCKED reason=exclusive_access karabiner_installed=false "
                   "result=-16"}},
        StartCase{"SourceRefused",
                  true,
                  true,
                  true,
                  true,
                  -EACCES,
                  false,
                  {"button_mapping.error.remote_read_failed", {"-13"}},
                  {"HID PERMISSIONS input=true accessibility=true", "HID FILTER ready=true"}},
        StartCase{"Waiting",
                  true,
                  true,
                  true,
                  true,
                  0,
                  false,
                  {"button_mapping.status.waiting_for_device", {}},
                  {"HID PERMISSIONS input=true accessibility=true", "HID FILTER ready=true",
                   "HID START mode=adaptive"}}),
    [](const auto& info) { return std::string(info.param.name); });

// --- device admission ---

TEST_F(HidRemoteMonitorTest, MatchedDevicesAreRejectedForEachReason) {
    // Adds one device for each reason for refusal and expects one log line apiece, in the same
    // order.
    excluded = {kOtherFingerprint};
    make();
    // Limits devices to locations 7, 8 and 9; the other tests mostly pass nullopt, which sets no
    // limit.
    monitor->start(true, std::set<std::uint32_t>{7, 8, 9});
    scheduler.runUntilIdle();
    log.clear();
    // The matching itself fails with -EIO (-5), which refuses the device even though it is the
    // target remote.
    devices.addDevice(kRemote, -EIO);
    scheduler.runUntilIdle();
    EXPECT_EQ(monitor->status().key, "button_mapping.error.device_open_failed");
    // Location 3 is not in the allowed set, and the next device has no location at all; both count
    // as unsafe.
    devices.addDevice({std::nullopt, std::string("X"), std::nullopt, 3});
    devices.addDevice({std::nullopt, std::nullopt, std::nullopt, std::nullopt});
    devices.addDevice({std::nullopt, std::string(""), std::nullopt, 9});
    // This remote is excluded and is not the target either. The expected reason shows that the
    // exclusion is checked before the target.
    devices.addDevice(kOtherRemote);
    devices.addDevice({std::nullopt, std::string("SER-3"), std::nullopt, 9});
    scheduler.runUntilIdle();
    // The earlier failure does not bar the remote: the same properties on a new device are
    // accepted.
    devices.addDevice(kRemote);
    scheduler.runUntilIdle();
    // Identical to the connected remote, yet refused, because one device is active at a time.
    devices.addDevice(kRemote);
    scheduler.runUntilIdle();
    EXPECT_THAT(lines(), ElementsAre("HID DEVICE rejected reason=match_error result=-5",
                                     "HID DEVICE rejected reason=unsafe_location",
                                     "HID DEVICE rejected reason=unsafe_location",
                                     "HID DEVICE rejected reason=target_mismatch",
                                     "HID DEVICE rejected reason=excluded_fingerprint",
                                     "HID DEVICE rejected reason=target_mismatch",
                                     "HID CONNECTED mode=monitored seize_error_domain=io_return "
                                     "seize_error_code=-95",
                                     "HID DEVICE rejected reason=active_device_exists"));
    // IDs count up from 1 with every addDevice call, refused devices included, and the accepted
    // remote was the seventh.
    EXPECT_EQ(monitor->activeDevice(), 7u);
}

TEST_F(HidRemoteMonitorTest, ExclusiveAccessLeavesNoActiveDevice) {
    remapperInstalled = true;
    make();
    const auto device = devices.addDevice(kRemote);
    // Only the plain mode needs a result here, since seizing already fails with -95. With both
    // attempts failing, the monitor has no open device.
    devices.setOpenResult(device, HidOpenMode::plain, kHidExclusiveAccess);
    monitor->start(true, std::nullopt);
    scheduler.runUntilIdle();
    EXPECT_EQ(monitor->status().key, "button_mapping.error.exclusive_access.karabiner");
    EXPECT_EQ(lines().back(),
              "HID DEVICE OPEN BLOCKED reason=exclusive_access "
              "karabiner_installed=true seize=-95 monitor=-16");
    EXPECT_FALSE(monitor->activeDevice());
    // A report from a device held exclusively elsewhere must not adopt it; compare the next test,
    // where the open fails for a different reason.
    devices.sendReport(device, report({kOk}));
    scheduler.runUntilIdle();
    EXPECT_EQ(lines().back(), "HID REPORT rejected reason=device_activation_failed");
    EXPECT_FALSE(monitor->activeDevice());
}

TEST_F(HidRemoteMonitorTest, AReportAdoptsADeviceThatCouldNotBeOpened) {
    mappings.bind(RemoteButton::ok, ButtonAction::returnKey);
    make();
    const auto device = devices.addDevice(kRemote);
    // Here the plain open fails with -EACCES rather than with exclusive access, and that
    // difference lets a later report adopt the device.
    devices.setOpenResult(device, HidOpenMode::plain, -EACCES);
    monitor->start(true, std::nullopt);
    scheduler.runUntilIdle();
    EXPECT_EQ(monitor->status(),
              (LocalizedMessage{"button_mapping.error.device_read_failed", {"-13"}}));
    EXPECT_EQ(lines().back(), "HID DEVICE OPEN FAILED seize=-95 monitor=-13");
    log.clear();
    // The report arrives through the source although the device could not be opened, which the log
    // names mode=manager_report.
    devices.sendReport(device, report({kOk}));
    scheduler.runUntilIdle();
    EXPECT_EQ(lines().front(),
              "HID CONNECTED mode=manager_report seize_error_domain=io_return "
              "seize_error_code=-95 monitor_error_domain=io_return monitor_error_code=-13");
    EXPECT_EQ(monitor->status().key, "button_mapping.status.connected_fallback");
    // The report that adopts the device is also acted on, so the first press is not lost. The time
    // is 0 because the clock has not moved since the fixture was built.
    EXPECT_THAT(actions, ElementsAre("0 ok singleClick returnKey"));
}

TEST_F(HidRemoteMonitorTest, TheSuppressorNotRunningIsTold) {
    // A filter that fails to start does not stop the monitor: it connects, but the status warns
    // that system actions may remain.
    filter.startResult = false;
    make();
    devices.addDevice(kRemote);
    monitor->start(true, std::nullopt);
    scheduler.runUntilIdle();
    EXPECT_EQ(monitor->status().key, "button_mapping.status.connected_system_actions_may_remain");
    EXPECT_THAT(lines(), ::testing::Contains("HID FILTER ready=false"));
}

TEST_F(HidRemoteMonitorTest, DiscoveryProbesDefersUnknownKeysThenAdoptsOnAKnownButton) {
    mappings.bind(RemoteButton::ok, ButtonAction::returnKey);
    // With no target and no profile the monitor has to find out which remote is in use from the
    // first recognised button.
    make(std::nullopt, std::nullopt);
    // Set after make(), which creates the monitor. The profile returned here becomes the monitor's
    // own, as checked below.
    monitor->onButtonPressed = [](const std::optional<core::Uuid>&, const std::string& fingerprint,
                                  RemoteButton) -> std::optional<std::pair<core::Uuid, bool>> {
        EXPECT_EQ(fingerprint, kRemoteFingerprint);
        return std::pair{kProfile, true};
    };
    const auto first = devices.addDevice(kRemote);
    const auto second = devices.addDevice(kOtherRemote);
    monitor->start(true, std::nullopt);
    scheduler.runUntilIdle();
    log.clear();
    // 0x1234 maps to no known button, so the report is put off and the device is not adopted. The
    // empty report after it is put off in the same way.
    devices.sendReport(first, report({0x1234}));
    devices.sendReport(first, report({}));
    scheduler.runUntilIdle();
    EXPECT_FALSE(monitor->activeDevice());
    // The first known button adopts the device, and the same report then runs its action.
    devices.sendReport(first, report({kOk}));
    scheduler.runUntilIdle();
    EXPECT_THAT(lines(),
                ElementsAre("HID REPORT deferred reason=discovery_no_known_button source=device "
                            "id=1 bytes=7 usage_count=1",
                            "HID REPORT deferred reason=discovery_no_known_button source=device "
                            "id=1 bytes=7 usage_count=0",
                            "HID CONNECTED mode=probed",
                            "HID REPORT accepted source=device id=1 bytes=7 usage_count=1 "
                            "buttons=ok",
                            "HID EDGE pressed=ok released=none",
                            "HID GESTURE button=ok trigger=singleClick path=raw",
                            "HID BUTTON button=ok trigger=singleClick action=returnKey"));
    EXPECT_EQ(monitor->activeDevice(), first);
    EXPECT_EQ(monitor->profileID(), kProfile);
    // Both candidates were being probed; after the adoption only the chosen one stays open.
    EXPECT_EQ(devices.openDevices(), std::set<HidDeviceID>{first});
    log.clear();
    // The other remote's fingerprint no longer matches the active one, so even a known button from
    // it is refused.
    devices.sendReport(second, report({kOk}));
    scheduler.runUntilIdle();
    EXPECT_THAT(lines(), ElementsAre("HID REPORT rejected reason=active_fingerprint_mismatch"));
}

// Provokes one refusal after another on the same running monitor, from the location check through
// to the loss of a permission.
TEST_F(HidRemoteMonitorTest, ReportsAreRejectedForEachReason) {
    make();
    // Location 99 is outside the allowed set passed to start, so its reports are refused as well
    // as the device itself.
    const auto outside = devices.addDevice({std::nullopt, std::string("SER-9"), std::nullopt, 99});
    monitor->start(true, std::set<std::uint32_t>{7, 8});
    scheduler.runUntilIdle();
    log.clear();
    devices.sendReport(outside, report({kOk}));
    scheduler.runUntilIdle();
    const auto device = devices.addDevice(kRemote);
    scheduler.runUntilIdle();
    // Report ID 2 is passed beside the data, whose first byte is still 1; the ID from the call is
    // the one checked and logged.
    devices.sendReport(device, report({kOk}), 2);
    // Three bytes instead of the full seven, so parsing fails even though the report ID is right.
    devices.sendReport(device, {1, 0x28, 0});
    scheduler.runUntilIdle();
    // Switching the mapping off refuses the report but leaves the monitor running, as the next
    // step shows.
    customMapping = false;
    devices.sendReport(device, report({kOk}));
    scheduler.runUntilIdle();
    // Switched back on so that the next refusal can only come from the missing permission.
    customMapping = true;
    // The report itself triggers the permission check, and here the monitor releases everything
    // instead of just dropping the report.
    accessibility = false;
    devices.sendReport(device, report({kOk}));
    scheduler.runUntilIdle();
    EXPECT_THAT(lines(),
                ElementsAre("HID REPORT rejected reason=unsafe_location",
                            "HID CONNECTED mode=monitored seize_error_domain=io_return "
                            "seize_error_code=-95",
                            "HID REPORT rejected reason=parse_failed source=device id=2 bytes=7",
                            "HID REPORT rejected reason=parse_failed source=device id=1 bytes=3",
                            "HID REPORT rejected reason=mapping_disabled",
                            "HID REPORT rejected reason=runtime_permission_revoked",
                            "HID RELEASED permission_revoked"));
    EXPECT_EQ(monitor->status().key, "button_mapping.permission.system_expired");
}

// The first three reports fail on delivery and are logged as callback_rejected, before any look at
// the device: `other` is excluded, yet that reason appears only once its report is well formed.
TEST_F(HidRemoteMonitorTest, CallbackFailuresAndStrangersAreRejected) {
    excluded = {kOtherFingerprint};
    make();
    const auto other = devices.addDevice(kOtherRemote);
    const auto third = devices.addDevice({std::nullopt, std::string("SER-3"), std::nullopt, 1});
    // A device without any properties has nothing to build a fingerprint from. Its missing
    // location does not matter, as start is given no set of allowed locations.
    const auto bare = devices.addDevice({});
    monitor->start(true, std::nullopt);
    scheduler.runUntilIdle();
    log.clear();
    devices.sendReport(other, report({kOk}), 1, -EIO);
    // The report has no sender, so there is no device to check it against.
    devices.sendReport(std::nullopt, report({kOk}));
    devices.sendReport(other, {});
    devices.sendReport(other, report({kOk}));
    devices.sendReport(third, report({kOk}));
    devices.sendReport(bare, report({kOk}));
    scheduler.runUntilIdle();
    EXPECT_THAT(lines(),
                ElementsAre("HID REPORT callback_rejected reason=io_error result=-5 bytes=7",
                            "HID REPORT callback_rejected reason=missing_sender result=0 bytes=7",
                            "HID REPORT callback_rejected reason=empty_report result=0 bytes=0",
                            "HID REPORT rejected reason=excluded_fingerprint",
                            "HID REPORT rejected reason=target_fingerprint_mismatch",
                            "HID REPORT rejected reason=fingerprint_unavailable"));
}

// Stopping has to close the source and the open device and forget the active one, so no later
// report has a way in.
TEST_F(HidRemoteMonitorTest, ReportsAfterStopAreNotRead) {
    connect();
    monitor->stop();
    EXPECT_FALSE(devices.isOpen());
    EXPECT_FALSE(monitor->activeDevice());
    EXPECT_THAT(devices.openDevices(), IsEmpty());
}

// --- removal and permission loss ---

TEST_F(HidRemoteMonitorTest, RemovalAnnouncesHeldButtonsUpAndReleasesTheSwitcherKey) {
    // Assigned before make() so that the monitor receives the pointer.
    switcher = std::make_unique<ActiveSwitcher>(log);
    auto& session = static_cast<ActiveSwitcher&>(*switcher);
    mappings.bind(RemoteButton::up, ButtonAction::arrowUp);
    mappings.bind(RemoteButton::ok, ButtonAction::returnKey);
    make();
    devices.addDevice(kRemote);
    monitor->start(true, std::nullopt);
    scheduler.runUntilIdle();
    // Makes sure the session is active whatever the start did to it.
    session.active = true;
    startTime = scheduler.monotonicNow();
    // Both buttons stay down until the removal, which leaves two held buttons and a running repeat
    // for up.
    at(0, {kUp, kOk});
    log.clear();
    filter.suppressed.clear();
    heldButtons.clear();
    session.posted.clear();
    // The unconsumed presses above can end the session, so it is opened again for the removal to
    // cancel.
    session.active = true;
    devices.removeDevice(1);
    scheduler.runUntilIdle();
    // Goes far past 350 ms, when a repeat of up would have fired had the removal not cancelled it.
    until(2000);
    EXPECT_THAT(session.posted, ElementsAre("55 up 0x0"));
    // The remote never reported a release, so the monitor has to supply the missing up edges, in
    // usage order.
    EXPECT_THAT(filter.suppressed, ElementsAre("up:ok", "up:up"));
    // One announcement with an empty set, not one for each button.
    EXPECT_THAT(heldButtons, ElementsAre(std::set<RemoteButton>{}));
    // The switcher's input is reset before the disconnection is logged.
    EXPECT_THAT(lines(),
                ElementsAre("HID APP SWITCHER cancelled reason=input_reset", "HID DISCONNECTED"));
    EXPECT_EQ(monitor->status().key, "button_mapping.status.disconnected");
    EXPECT_FALSE(monitor->activeDevice());
    EXPECT_THAT(actions, ElementsAre("0 ok singleClick returnKey", "0 up singleClick arrowUp"));
}

// Without a report, a lost permission goes unnoticed until the owner calls
// checkRuntimePermissions(); a second of waiting changes nothing.
TEST_F(HidRemoteMonitorTest, LostPermissionsAreReleasedWhenTheOwnerReportsTheChange) {
    connect();
    at(0, {kOk});
    accessibility = false;
    until(1000);
    EXPECT_TRUE(monitor->isRunning()) << "nothing polls the permissions";
    monitor->checkRuntimePermissions();
    EXPECT_FALSE(monitor->isRunning());
    EXPECT_FALSE(devices.isOpen());
    EXPECT_EQ(monitor->status().key, "button_mapping.permission.system_expired");
    EXPECT_EQ(lines().back(), "HID RELEASED permission_revoked");
    // ok was still held at the release, so its up edge is supplied here too.
    EXPECT_THAT(filter.suppressed, ElementsAre("down:ok", "up:ok"));
}

// Destroying a running monitor has to do the work of stop(): the source and the device are closed.
TEST_F(HidRemoteMonitorTest, AMonitorDestroyedWhileRunningStopsItself) {
    connect();
    monitor.reset();
    EXPECT_FALSE(devices.isOpen());
    EXPECT_THAT(devices.openDevices(), IsEmpty());
    // No timer may be left in the scheduler, since its callback would reach into the destroyed
    // monitor.
    EXPECT_EQ(scheduler.pendingCount(), 0u);
}

}  // namespace
}  // namespace farvox::remote
