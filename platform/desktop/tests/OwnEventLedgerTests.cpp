/*
 * Tests the ledger that tells key events the program posted itself from the user's own. A test
 * notes a posting by code and direction, moves a manual clock, then claims a sighting and checks
 * whether the ledger takes it for a posted event. Guards added to the ledger are called around a
 * post, and their answers decide whether the noted event can be claimed at all. Each test gets a
 * fresh clock and ledger from the fixture.
 */
#include "platform/desktop/OwnEventLedger.h"

#include "platform/desktop/KeyEventPoster.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/core/ManualScheduler.h"

namespace farvox::desktop {
namespace {

using namespace std::chrono_literals;

class OwnEventLedgerTest : public ::testing::Test {
  protected:
    // Declared before the ledger, which reads it: members are built in this order and destroyed in
    // reverse, so the clock outlives its user.
    core::ManualScheduler time;
    OwnEventLedger ledger{time};
};

TEST_F(OwnEventLedgerTest, RecognisesEachPostedEventOnceByCodeAndDirection) {
    ledger.notePosted(29, true);
    ledger.notePosted(46, true);
    ledger.notePosted(46, false);
    time.advance(5ms);
    const auto seen = time.monotonicNow();

    // The clock moved 5 ms since the posting, so 10 ms back is 5 ms before it. The refusal must
    // also leave the entry in place, since the same event is claimed successfully below.
    EXPECT_FALSE(ledger.claim(46, true, core::MonotonicTime{seen.sinceBoot - 10ms}))
        << "seen before it was posted";
    EXPECT_FALSE(ledger.claim(29, false, seen)) << "the other direction";
    EXPECT_FALSE(ledger.claim(30, true, seen)) << "another key";
    EXPECT_TRUE(ledger.claim(46, true, seen));
    EXPECT_FALSE(ledger.claim(46, true, seen)) << "already used up";
    EXPECT_TRUE(ledger.claim(46, false, seen));
    // Noted first but claimed last: claims of different keys need not follow the order of posting.
    EXPECT_TRUE(ledger.claim(29, true, seen));
}

TEST_F(OwnEventLedgerTest, TellsWhoPostedAnEventAndNeverClaimsUnmarkedOnes) {
    // A posting noted without a marker counts as the application's own, as the first claimMarker
    // below shows.
    ledger.notePosted(30, true);
    ledger.notePosted(30, true, kMacroEventMarker);
    ledger.notePosted(31, true, kNoEventMarker);
    const auto seen = time.monotonicNow();
    EXPECT_EQ(ledger.claimMarker(30, true, seen), kApplicationEventMarker) << "oldest first";
    EXPECT_EQ(ledger.claimMarker(30, true, seen), kMacroEventMarker);
    EXPECT_EQ(ledger.claimMarker(30, true, seen), std::nullopt);
    EXPECT_FALSE(ledger.claim(31, true, seen)) << "posted as the user's";
}

TEST_F(OwnEventLedgerTest, ForgetsEventsOlderThanTheRecognitionWindow) {
    ledger.notePosted(30, true);
    const auto postedAt = time.monotonicNow();
    time.advance(OwnEventLedger::kRecognitionWindow);
    ledger.notePosted(31, true);
    // The window includes its end: an event exactly kRecognitionWindow old is still ours, while
    // one millisecond more, as tried below, loses it.
    EXPECT_TRUE(ledger.claim(30, true, time.monotonicNow())) << "at the window's end";

    ledger.notePosted(30, true);
    time.advance(OwnEventLedger::kRecognitionWindow + 1ms);
    EXPECT_FALSE(ledger.claim(30, true, time.monotonicNow()));
    // Key 31 was noted a full window after postedAt and has aged past its own window by now. An
    // earlier sighting time does not bring it back.
    EXPECT_FALSE(ledger.claim(31, true, postedAt + 1s)) << "forgotten, even for an early sighting";
}

TEST_F(OwnEventLedgerTest, KeepsOnlyTheNewestEventsWhenNothingClaimsThem) {
    // Notes one event more than fits, with codes 0 to kCapacity, so code 0, the oldest, is pushed
    // out and code 1 is the oldest left. The clock stands still, so age plays no part.
    for (std::size_t i = 0; i < OwnEventLedger::kCapacity + 1; ++i) {
        ledger.notePosted(static_cast<std::uint16_t>(i), true);
    }
    const auto now = time.monotonicNow();
    EXPECT_FALSE(ledger.claim(0, true, now));
    EXPECT_TRUE(ledger.claim(1, true, now));
    EXPECT_TRUE(ledger.claim(static_cast<std::uint16_t>(OwnEventLedger::kCapacity), true, now));
}

TEST_F(OwnEventLedgerTest, RunsItsGuardsAroundEachPostUntilTheyAreRemoved) {
    struct Guard final : KeyPostingGuard {
        Guard(std::string name, std::string& log) : name(std::move(name)), log(log) {}
        bool willPostKeys(EventMarker marker) override {
            log += name + " before " + std::to_string(marker) + ", ";
            return true;
        }
        void didPostKeys() override { log += name + " after, "; }
        std::string name;
        std::string& log;
    };
    std::string log;
    Guard first("first", log);
    Guard second("second", log);
    ledger.addPostingGuard(first);
    ledger.addPostingGuard(second);
    ledger.willPost(kApplicationEventMarker);
    ledger.didPost();
    ledger.removePostingGuard(first);
    ledger.willPost(kMacroEventMarker);
    ledger.didPost();
    // Guards run in the order they were added, after a post as well as before it, not in reverse
    // on the way out. Once removed, the first one adds nothing for the second post.
    EXPECT_EQ(log, "first before " + std::to_string(kApplicationEventMarker) + ", second before " +
                       std::to_string(kApplicationEventMarker) +
                       ", first after, second after, second before " +
                       std::to_string(kMacroEventMarker) + ", second after, ");
}

// Only a posted event a watcher is still waiting to see is ours: one that went where the watchers
// do not look, or was posted before any watched, leaves a like press to the user.
TEST_F(OwnEventLedgerTest, WaitsOnlyForEventsAWatcherWillSee) {
    struct Guard final : KeyPostingGuard {
        bool willPostKeys(EventMarker) override { return sees; }
        void didPostKeys() override {}
        bool sees = true;
    };
    // Posts as a real poster does: the answer of willPost is handed to notePosted, so the entry
    // carries whether a watcher will see it.
    const auto post = [&](std::uint16_t code) {
        const auto watch = ledger.willPost(kApplicationEventMarker);
        ledger.notePosted(code, true, kApplicationEventMarker, watch);
        ledger.didPost();
        return watch;
    };
    using Watch = OwnEventLedger::Watch;

    EXPECT_EQ(post(16), Watch::unwatched) << "Q with nobody watching";
    Guard looking;
    Guard elsewhere;
    elsewhere.sees = false;
    // Adding a guard now must not change the entry already noted as unwatched.
    ledger.addPostingGuard(elsewhere);
    EXPECT_FALSE(ledger.claim(16, true, time.monotonicNow()))
        << "delivered before the watcher came";

    EXPECT_EQ(post(16), Watch::elsewhere);
    EXPECT_FALSE(ledger.claim(16, true, time.monotonicNow())) << "delivered elsewhere";

    ledger.addPostingGuard(looking);
    // The guard that answers false was added first, so one true answer is enough, whatever the
    // others say.
    EXPECT_EQ(post(16), Watch::awaited) << "one of the watchers sees it";
    EXPECT_TRUE(ledger.claim(16, true, time.monotonicNow()));
    // Code 16 was posted three times, but the unwatched and elsewhere postings left nothing to
    // claim, so one claim uses up all there is.
    EXPECT_FALSE(ledger.claim(16, true, time.monotonicNow())) << "seen once, then the user's";

    EXPECT_EQ(post(17), Watch::awaited);
    // With the last guard gone, even an event noted as awaited is no longer claimable, though no
    // time has passed.
    ledger.removePostingGuard(looking);
    ledger.removePostingGuard(elsewhere);
    EXPECT_FALSE(ledger.claim(17, true, time.monotonicNow())) << "nobody waits any more";
}

}  // namespace
}  // namespace farvox::desktop
