/*
 * Tests how KeyboardEventSuppressor decides which key events to swallow, with a fake tap and a
 * manually advanced clock. Button edges go in through suppress, which records expected native
 * events and held keys; key events go in through RecordingTap::deliver, whose result is the
 * verdict: true swallows the event, false lets it pass. A table of timed steps covers the
 * decisions, and two further tests cover the bound on stored expectations and the start, stop and
 * re-enable handling.
 */
#include "app/remote/KeyboardEventSuppressor.h"

#include <gtest/gtest.h>

#include <variant>

#include "platform/core/ManualScheduler.h"

namespace farvox::remote {
namespace {

using foundation::RemoteButton;
using foundation::RemoteEventEdge;
using namespace std::chrono_literals;

// Keeps the handler given to install, so that a test can play the system and feed events straight
// into the suppressor.
class RecordingTap final : public KeyEventTap {
  public:
    bool install(Handler handler) override {
        if (refuse) {
            return false;
        }
        handler_ = std::move(handler);
        return true;
    }
    void remove() override { handler_ = nullptr; }
    void reenable() override { ++reenabled; }
    // Without a handler the result is false, so an event passes when no suppressor is attached; a
    // test that needs to tell the two apart checks installed().
    bool deliver(const TappedKeyEvent& event) { return handler_ && handler_(event); }
    bool installed() const { return static_cast<bool>(handler_); }

    // Makes install fail without storing the handler, as when the system denies the tap.
    bool refuse = false;
    int reenabled = 0;

  private:
    Handler handler_;
};

TappedKeyEvent keyDown(std::uint16_t code, bool repeat = false) {
    return {TappedEventType::keyDown, code, repeat};
}
TappedKeyEvent keyUp(std::uint16_t code) {
    return {TappedEventType::keyUp, code};
}
TappedKeyEvent systemKey(std::int32_t type, std::uint32_t state, bool repeat = false) {
    // Packs the key type into the upper 16 bits, the state into the second byte and the repeat
    // flag into bit 0. For example, type 1, state 0x0A and repeat give 0x10000 | 0x0A00 | 1 =
    // 0x10A01.
    return {.type = TappedEventType::systemDefined,
            .data = (static_cast<std::uint32_t>(type) << 16) | (state << 8) | (repeat ? 1 : 0)};
}
TappedKeyEvent own(TappedKeyEvent event) {
    event.ownEvent = true;
    return event;
}

// A step of a case: at `at` after the start, either the monitor announces an edge of a button or
// the tap sees an event, which the suppressor must swallow or pass.
struct Announce {
    RemoteButton button;
    RemoteEventEdge edge;
};
struct See {
    TappedKeyEvent event;
    bool swallowed;
};
struct Step {
    core::Duration at;
    std::variant<Announce, See> what;
};

constexpr auto down = RemoteEventEdge::down;
constexpr auto up = RemoteEventEdge::up;
constexpr std::uint16_t kReturn = 36;

TEST(KeyboardEventSuppressorTest, Decisions) {
    // Announcing a press leaves two traces: an expectation, which swallows one matching event, and
    // a held count, which swallows repeats for as long as the button is down. In the 0.18 s case
    // the expectation made at 0 ms is already dead at exactly 180 ms, so a fresh key-down passes;
    // the one made at 200 ms is equally dead at 380 ms, but a repeat is still swallowed through
    // the held count.
    const struct {
        const char* name;
        std::vector<Step> steps;
    } cases[] = {
        {"ok's Return is swallowed while held, its up on release",
         {{0ms, Announce{RemoteButton::ok, down}},
          {10ms, See{keyDown(kReturn), true}},
          {500ms, See{keyDown(kReturn, true), true}},
          {600ms, See{keyDown(kReturn, true), true}},
          {700ms, Announce{RemoteButton::ok, up}},
          {710ms, See{keyUp(kReturn), true}},
          {720ms, See{keyDown(kReturn, true), false}}}},
        {"an event nobody announced passes",
         {{0ms, See{keyDown(kReturn), false}}, {1ms, See{keyUp(kReturn), false}}}},
        {"our own event passes and leaves the expectation",
         {{0ms, Announce{RemoteButton::ok, down}},
          {1ms, See{own(keyDown(kReturn)), false}},
          {2ms, See{keyDown(kReturn), true}}}},
        {"an expectation lives 0.18 s, a held repeat is still swallowed",
         {{0ms, Announce{RemoteButton::left, down}},
          {180ms, See{keyDown(123), false}},
          {200ms, Announce{RemoteButton::right, down}},
          {380ms, See{keyDown(124, true), true}}}},
        {"two presses, two downs swallowed oldest first, one release leaves one held",
         {{0ms, Announce{RemoteButton::ok, down}},
          {1ms, Announce{RemoteButton::ok, down}},
          {2ms, See{keyDown(kReturn), true}},
          {3ms, See{keyDown(kReturn), true}},
          {4ms, Announce{RemoteButton::ok, up}},
          {300ms, See{keyDown(kReturn, true), true}}}},
        {"a fresh key-down from a keyboard passes and clears the held count",
         {{0ms, Announce{RemoteButton::ok, down}},
          {1ms, See{keyDown(kReturn), true}},
          {50ms, See{keyDown(kReturn), false}},
          {100ms, See{keyDown(kReturn, true), false}}}},
        {"a release removes an unconsumed down, so a late down passes",
         {{0ms, Announce{RemoteButton::up, down}},
          {1ms, Announce{RemoteButton::up, up}},
          {2ms, See{keyDown(126), false}},
          {3ms, See{keyUp(126), true}}}},
        {"the volume buttons expect media keys",
         {{0ms, Announce{RemoteButton::volumeUp, down}},
          {1ms, See{systemKey(0, 0x0A), true}},
          {300ms, See{systemKey(0, 0x0A, true), true}},
          {301ms, See{systemKey(1, 0x0A), false}},
          {400ms, Announce{RemoteButton::volumeUp, up}},
          {401ms, See{systemKey(0, 0x0B), true}}}},
        {"a media key in another state passes, a key-up never looks at held counts",
         {{0ms, Announce{RemoteButton::volumeDown, down}},
          {1ms, See{systemKey(1, 0x0C), false}},
          {2ms, Announce{RemoteButton::home, down}},
          {300ms, See{keyUp(115), false}}}},
        {"the tv button expects both of its keys",
         {{0ms, Announce{RemoteButton::tv, down}},
          {1ms, See{keyDown(50), true}},
          {2ms, See{keyDown(10), true}}}},
        {"the back button makes no expectation",
         {{0ms, Announce{RemoteButton::back, down}}, {1ms, See{keyDown(kReturn), false}}}},
        {"a keyboard event is no media key",
         {{0ms, Announce{RemoteButton::volumeUp, down}}, {1ms, See{keyDown(0), false}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own clock, tap and suppressor, so no expectation or held count
        // carries over into the next one. The suppressor keeps using the tap and the clock, so it
        // is declared last and destroyed first.
        core::ManualScheduler time;
        RecordingTap tap;
        KeyboardEventSuppressor suppressor(tap, time);
        ASSERT_TRUE(suppressor.start());
        const auto start = time.monotonicNow();
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            SCOPED_TRACE("step " + std::to_string(i));
            const Step& step = c.steps[i];
            // Step times are offsets from the start of the case, not from the previous step, so
            // they have to be listed in ascending order.
            time.advanceTo(start + step.at);
            if (const auto* announce = std::get_if<Announce>(&step.what)) {
                suppressor.suppress(announce->button, announce->edge);
            } else {
                const auto& see = std::get<See>(step.what);
                // The tap answers during the call, so the verdict reflects exactly the
                // announcements made by the steps before this one.
                EXPECT_EQ(tap.deliver(see.event), see.swallowed);
            }
        }
    }
}

// One Return release and 31 left releases fill the 32 places, and the right release is the 33rd.
// The clock stands still throughout, so nothing can expire and a missing entry can only have been
// pushed out.
TEST(KeyboardEventSuppressorTest, TheThirtyThirdExpectationPushesOutTheOldest) {
    core::ManualScheduler time;
    RecordingTap tap;
    KeyboardEventSuppressor suppressor(tap, time);
    suppressor.suppress(RemoteButton::ok, up);  // announced while stopped: kept
    for (int i = 0; i < 31; ++i) {
        suppressor.suppress(RemoteButton::left, up);
    }
    EXPECT_EQ(suppressor.pendingEvents().size(), 32u);
    // Releases without a press before them must leave the count at zero; if it went negative, a
    // later press would not count as held.
    EXPECT_EQ(suppressor.heldCount(foundation::RemoteKeyboardEvent{123}), 0);
    suppressor.suppress(RemoteButton::right, up);
    const auto pending = suppressor.pendingEvents();
    ASSERT_EQ(pending.size(), 32u);
    EXPECT_EQ(pending.front().event,
              foundation::RemoteNativeEvent{foundation::RemoteKeyboardEvent{123}});
    EXPECT_EQ(pending.back().event,
              foundation::RemoteNativeEvent{foundation::RemoteKeyboardEvent{124}});
    ASSERT_TRUE(suppressor.start());
    // Return's expectation was the oldest and is gone, so its key-up passes.
    EXPECT_FALSE(tap.deliver(keyUp(kReturn)));
}

TEST(KeyboardEventSuppressorTest, StartStopAndTheTapsNotices) {
    core::ManualScheduler time;
    RecordingTap tap;
    {
        KeyboardEventSuppressor suppressor(tap, time);
        tap.refuse = true;
        // A refused tap must leave the suppressor stopped, so that a later start can try again
        // from scratch.
        EXPECT_FALSE(suppressor.start());
        EXPECT_FALSE(suppressor.isRunning());
        tap.refuse = false;
        EXPECT_TRUE(suppressor.start());
        // Starting while already running is harmless and reports success.
        EXPECT_TRUE(suppressor.start());
        // Both notices that the tap was disabled are answered by enabling it again, and the
        // notices themselves are not swallowed.
        EXPECT_FALSE(tap.deliver({.type = TappedEventType::tapDisabledByTimeout}));
        EXPECT_FALSE(tap.deliver({.type = TappedEventType::tapDisabledByUserInput}));
        EXPECT_EQ(tap.reenabled, 2);

        // The press leaves both an expectation and a held count. Neither may survive stop and
        // start, or a real Return typed after the restart would be swallowed.
        suppressor.suppress(RemoteButton::ok, down);
        suppressor.stop();
        EXPECT_FALSE(tap.installed());
        EXPECT_TRUE(suppressor.start());
        EXPECT_TRUE(suppressor.pendingEvents().empty());
        EXPECT_EQ(suppressor.heldCount(foundation::RemoteKeyboardEvent{kReturn}), 0);
        EXPECT_FALSE(tap.deliver(keyDown(kReturn)));
    }
    // Destroyed while running: the tap is gone with it.
    EXPECT_FALSE(tap.installed());
}

}  // namespace
}  // namespace farvox::remote
