/*
 * Drives RemoteAppSwitcher through whole app-switching sessions and compares the exact key events
 * and log lines it produces. The fixture records each posted key, can make chosen posts fail, and
 * supplies the frontmost application, while a manual scheduler steps through the time-outs. The
 * rule behind most tests is that the modifier key goes down once at the start, stays down through
 * the steps, and goes up once however the session ends. The last test swaps the recorder for the
 * keyboard injector and checks the desktop key codes that come out.
 */
#include "app/remote/RemoteAppSwitcher.h"

#include <gtest/gtest.h>

#include <tuple>

#include "platform/core/ManualScheduler.h"
#include "platform/core/MemoryLogger.h"
#include "platform/fake/FakeKeyEventPoster.h"
#include "platform/fake/FakeWindowSystem.h"

namespace farvox::remote {
namespace {

using foundation::ButtonTrigger;
using foundation::RemoteButton;
using namespace std::chrono_literals;

// One posted key event of the session: key code, down, flags.
using Posted = std::tuple<std::uint16_t, bool, std::uint64_t>;
using Lines = std::vector<std::string>;

constexpr std::uint64_t kCommand = 0x100000;
// The flag is set while the modifier is held, Tab events included. The modifier's own release
// carries 0, so the expected down and up events differ in more than their direction.
const Posted kCommandDown{55, true, kCommand};
const Posted kTabDown{48, true, kCommand};
const Posted kTabUp{48, false, kCommand};
const Posted kCommandUp{55, false, 0};

// switcher is declared last because its initializer uses the members above it. It is also
// destroyed first, so its callbacks still find the recorder and the logger alive.
class RemoteAppSwitcherTest : public ::testing::Test {
  protected:
    automation::AppSwitcherSession recordingSession() {
        return {[this](std::uint16_t code, bool down, std::uint64_t flags) {
            // Recorded before refuse is asked, so a failed post still shows up in the list. refuse
            // returning true means the post reports failure.
            posted.emplace_back(code, down, flags);
            return !refuse(Posted{code, down, flags});
        }};
    }

    core::ManualScheduler time;
    core::MemoryLogger logger;
    std::vector<Posted> posted;
    std::function<bool(const Posted&)> refuse = [](const Posted&) { return false; };
    // Read through a lambda at each query, so a test can change the frontmost application in the
    // middle of a session.
    std::optional<std::string> frontmost = "org.gnome.TextEditor";
    RemoteAppSwitcher switcher{recordingSession(), time, [this] { return frontmost; }, logger};
};

TEST_F(RemoteAppSwitcherTest, StartAndTabHoldCommandOnceAndOkReleasesItOnce) {
    EXPECT_TRUE(switcher.begin(RemoteButton::tv, ButtonTrigger::singleClick));
    EXPECT_TRUE(switcher.isActive());
    EXPECT_EQ(switcher.originBundleIdentifier(), "org.gnome.TextEditor");
    // A begin during an active session is a step: it adds a Tab press and release but no second
    // modifier press. That gives six events in all, one modifier pair around two Tab pairs.
    EXPECT_TRUE(switcher.begin(RemoteButton::tv, ButtonTrigger::singleClick));
    EXPECT_TRUE(switcher.handleButton(RemoteButton::ok));
    EXPECT_FALSE(switcher.isActive());
    EXPECT_EQ(posted,
              (std::vector<Posted>{kCommandDown, kTabDown, kTabUp, kTabDown, kTabUp, kCommandUp}));
    // Changed after the session was confirmed, so the selection line has to name the application
    // found later, not the one at the start.
    frontmost = "org.gnome.Nautilus";
    // The selection is logged 300 ms after the confirmation. At 299 ms the log still holds the
    // start, tab and ended lines, and the last millisecond adds the fourth.
    time.advance(299ms);
    EXPECT_EQ(logger.messages().size(), 3u);
    time.advance(1ms);
    EXPECT_EQ(logger.messages(),
              (Lines{"HID APP SWITCHER button=tv trigger=singleClick phase=start success=true",
                     "HID APP SWITCHER button=tv trigger=singleClick phase=tab success=true",
                     "HID APP SWITCHER ended reason=confirmed confirmed=true",
                     "HID APP SWITCHER selection bundle_id=org.gnome.Nautilus"}));
    EXPECT_EQ(time.pendingCount(), 0u);
}

TEST_F(RemoteAppSwitcherTest, ButtonsInsideTheSessionPostTheirKeys) {
    const Posted leftDown{123, true, kCommand}, leftUp{123, false, kCommand};
    const Posted rightDown{124, true, kCommand}, rightUp{124, false, kCommand};
    // taken is the return value of handleButton: false leaves the button to the caller, with
    // nothing posted or logged and the session still running. Up and down are taken without
    // posting a key.
    const struct {
        RemoteButton button;
        bool taken;
        std::vector<Posted> posted;
        bool stillActive;
        std::string line;
    } cases[] = {
        {RemoteButton::left,
         true,
         {leftDown, leftUp},
         true,
         "HID APP SWITCHER button=left phase=navigate success=true"},
        {RemoteButton::right,
         true,
         {rightDown, rightUp},
         true,
         "HID APP SWITCHER button=right phase=navigate success=true"},
        {RemoteButton::up,
         true,
         {},
         true,
         "HID APP SWITCHER button=up phase=navigate success=true direction=unsupported"},
        {RemoteButton::down,
         true,
         {},
         true,
         "HID APP SWITCHER button=down phase=navigate success=true direction=unsupported"},
        {RemoteButton::back,
         true,
         {kCommandUp},
         false,
         "HID APP SWITCHER ended reason=back confirmed=false"},
        {RemoteButton::home, false, {}, true, ""},
        {RemoteButton::tv, false, {}, true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(core::rawValue(c.button)));
        // Ends a session left over from the row before; otherwise begin would be a further Tab
        // step instead of a start.
        switcher.resetInput();
        ASSERT_TRUE(switcher.begin(RemoteButton::menu, ButtonTrigger::doubleClick));
        // Cleared after begin, so the comparison covers the keys and lines of this one button.
        posted.clear();
        logger.clear();
        EXPECT_EQ(switcher.handleButton(c.button), c.taken);
        EXPECT_EQ(posted, c.posted);
        EXPECT_EQ(switcher.isActive(), c.stillActive);
        // An empty line in the table stands for no log output at all, not for one blank line.
        EXPECT_EQ(logger.messages(), c.line.empty() ? Lines{} : Lines{c.line});
    }
    // Back is no confirmed end: no selection line follows.
    switcher.resetInput();
    logger.clear();
    // Twenty seconds lies beyond both the 300 ms selection delay and the 15 s time-out, so a timer
    // left running would have logged by now.
    time.advance(20s);
    EXPECT_TRUE(logger.messages().empty());
}

// The arrow at 10 s moves the deadline to 25 s, and the up button at 20 s leaves it there. The
// session is therefore still active at 24.999 s and ends one millisecond later. frontmost stays
// unchanged throughout, so the time-out is the sole cause.
TEST_F(RemoteAppSwitcherTest, ASessionNobodyStepsEndsAfterFifteenSeconds) {
    ASSERT_TRUE(switcher.begin(RemoteButton::tv, ButtonTrigger::singleClick));
    time.advance(10s);
    ASSERT_TRUE(switcher.handleButton(RemoteButton::right));  // re-arms the time-out
    time.advance(10s);
    ASSERT_TRUE(switcher.handleButton(RemoteButton::up));  // does not
    time.advance(4999ms);
    EXPECT_TRUE(switcher.isActive());
    posted.clear();
    time.advance(1ms);
    EXPECT_FALSE(switcher.isActive());
    EXPECT_EQ(posted, std::vector<Posted>{kCommandUp});
    EXPECT_EQ(logger.messages().back(), "HID APP SWITCHER ended reason=timeout confirmed=false");
    EXPECT_EQ(time.pendingCount(), 0u);
}

TEST_F(RemoteAppSwitcherTest, AnotherFrontmostApplicationEndsTheSessionAtTheNextCheck) {
    ASSERT_TRUE(switcher.begin(RemoteButton::tv, ButtonTrigger::singleClick));
    frontmost.reset();  // unknown changes nothing
    time.advance(1s);
    EXPECT_TRUE(switcher.isActive());
    // The change happens 1 s into the session and is not noticed at once: the session is still
    // active at 1.499 s and ends at the check at 1.5 s.
    frontmost = "org.gnome.Terminal";
    time.advance(499ms);
    EXPECT_TRUE(switcher.isActive());
    posted.clear();
    time.advance(1ms);
    EXPECT_FALSE(switcher.isActive());
    EXPECT_EQ(posted, std::vector<Posted>{kCommandUp});
    EXPECT_EQ(logger.messages().back(),
              "HID APP SWITCHER ended reason=frontmost_changed confirmed=false");
    EXPECT_EQ(time.pendingCount(), 0u);
}

// Every way out releases the command key exactly once, whichever post fails.
TEST_F(RemoteAppSwitcherTest, CommandGoesUpOnceOnEveryWayOutAlsoAfterAFailedPost) {
    // Each row makes one kind of post fail, or none, plays a short session and names the last log
    // line expected. The checks in the loop are the same for all rows.
    const struct {
        const char* name;
        std::function<bool(const Posted&)> refuse;
        std::function<void(RemoteAppSwitcher&)> run;
        std::string lastLine;
    } cases[] = {
        {"failed Tab at the start", [](const Posted& p) { return p == kTabUp; },
         [](RemoteAppSwitcher& s) { s.begin(RemoteButton::tv, ButtonTrigger::longPress); },
         "HID APP SWITCHER button=tv trigger=longPress phase=start success=false"},
        {"failed Tab in a step",
         [n = 0](const Posted& p) mutable { return p == kTabDown && ++n == 2; },
         [](RemoteAppSwitcher& s) {
             // The counter in refuse advances on Tab presses alone, thanks to the short-circuit.
             // This start is number 1 and passes; the step below is number 2 and fails, which ends
             // the session.
             s.begin(RemoteButton::tv, ButtonTrigger::singleClick);
             s.begin(RemoteButton::tv, ButtonTrigger::singleClick);
         },
         "HID APP SWITCHER ended reason=tab_failed confirmed=false"},
        {"failed arrow", [](const Posted& p) { return std::get<0>(p) == 123; },
         [](RemoteAppSwitcher& s) {
             // This row's refuse looks at the key code alone. The start posts other codes and
             // succeeds, so the failure falls on the arrow.
             s.begin(RemoteButton::tv, ButtonTrigger::singleClick);
             s.handleButton(RemoteButton::left);
         },
         "HID APP SWITCHER ended reason=navigate_failed confirmed=false"},
        {"failed release on ok", [](const Posted& p) { return p == kCommandUp; },
         [](RemoteAppSwitcher& s) {
             s.begin(RemoteButton::tv, ButtonTrigger::singleClick);
             // The refused release is recorded but not repeated. The end counts as unconfirmed, so
             // no selection line follows either.
             s.handleButton(RemoteButton::ok);
         },
         "HID APP SWITCHER ended reason=confirm_failed confirmed=false"},
        {"unrelated button", [](const Posted&) { return false; },
         [](RemoteAppSwitcher& s) {
             s.begin(RemoteButton::tv, ButtonTrigger::singleClick);
             // end is called directly here; the reason text passed in appears unchanged in the
             // log.
             s.end("unrelated_button_home", false);
         },
         "HID APP SWITCHER ended reason=unrelated_button_home confirmed=false"},
        {"input reset", [](const Posted&) { return false; },
         [](RemoteAppSwitcher& s) {
             s.begin(RemoteButton::tv, ButtonTrigger::singleClick);
             s.resetInput();
             // The second reset finds no session and must not post another release.
             s.resetInput();
         },
         "HID APP SWITCHER cancelled reason=input_reset"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        switcher.resetInput();
        posted.clear();
        logger.clear();
        // Copies the function together with its counter, so the row in the table keeps its
        // starting state.
        refuse = c.refuse;
        c.run(switcher);
        // Runs well past the 15 s time-out: a timer that survived the end could add a second
        // release or another log line.
        time.advance(30s);
        EXPECT_FALSE(switcher.isActive());
        EXPECT_EQ(std::count(posted.begin(), posted.end(), kCommandDown), 1);
        EXPECT_EQ(std::count(posted.begin(), posted.end(), kCommandUp), 1);
        EXPECT_EQ(posted.back(), kCommandUp);
        EXPECT_EQ(logger.messages().back(), c.lastLine);
        EXPECT_FALSE(switcher.originBundleIdentifier());
    }
}

// If the modifier press itself fails there is nothing to release, so the refused attempt stays the
// sole event. No origin is kept and no timer is started.
TEST_F(RemoteAppSwitcherTest, ACommandDownThatFailsPostsNothingMore) {
    refuse = [](const Posted& p) { return p == kCommandDown; };
    EXPECT_FALSE(switcher.begin(RemoteButton::tv, ButtonTrigger::singleClick));
    EXPECT_EQ(posted, std::vector<Posted>{kCommandDown});
    EXPECT_FALSE(switcher.originBundleIdentifier());
    EXPECT_EQ(time.pendingCount(), 0u);
}

TEST(RemoteAppSwitcherDesktopTest, TheSessionTypesAltTabThroughTheKeyTable) {
    core::ManualScheduler time;
    core::MemoryLogger logger;
    fake::FakeKeyEventPoster poster{time};
    fake::FakeWindowSystem windows;
    automation::KeyTable table;
    automation::KeyboardInjector injector{poster, windows, table};
    automation::AppSwitcherKeys keys{injector};
    {
        // The frontmost application is unknown throughout, which does not end a session. The inner
        // scope makes the switcher's destructor run before the log is checked.
        RemoteAppSwitcher switcher{
            {keys.keyStatePoster()}, time, [] { return std::nullopt; }, logger};
        ASSERT_TRUE(switcher.begin(RemoteButton::tv, ButtonTrigger::singleClick));
        ASSERT_TRUE(switcher.handleButton(RemoteButton::right));
        EXPECT_EQ(poster.heldKeys(), std::vector<std::uint16_t>{56});  // KEY_LEFTALT
        // Destroyed while active: the held Alt goes up with it.
    }
    // The key table turns the session's codes 55, 48 and 124 into 56, 15 and 106. The final "up
    // 56" comes from the destructor, as neither ok nor back was sent.
    EXPECT_EQ(poster.log(), (std::vector<std::string>{"down 56", "down 15", "up 15", "down 106",
                                                      "up 106", "up 56"}));
    EXPECT_TRUE(poster.heldKeys().empty());
    // The destructor must cancel its timers too, since one that fired later would call into a
    // destroyed switcher.
    EXPECT_EQ(time.pendingCount(), 0u);
}

}  // namespace
}  // namespace farvox::remote
