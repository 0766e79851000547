/*
 * Tests that LivenessGuard turns wrapped callbacks into no-ops once it is revoked or destroyed,
 * and that Coalescer folds several requests into one later run on a ManualScheduler, which runs
 * work only when told to.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "platform/core/Coalescer.h"
#include "platform/core/LivenessGuard.h"
#include "platform/core/ManualScheduler.h"

namespace farvox::core {
namespace {

TEST(LivenessGuardTests, WrappedCallbackRunsOnlyWhileTheOwnerLives) {
    int calls = 0;
    // Declared outside the block so that it outlives the guard.
    std::function<void(int)> callback;
    {
        auto guard = std::make_unique<LivenessGuard>();
        callback = guard->wrap([&calls](int by) { calls += by; });
        callback(2);
        EXPECT_EQ(calls, 2);
    }
    callback(5);
    EXPECT_EQ(calls, 2);
}

TEST(LivenessGuardTests, RevokeKillsEarlierCallbacksOnly) {
    LivenessGuard guard;
    int early = 0;
    int late = 0;
    auto first = guard.wrap([&early] { ++early; });
    const auto oldToken = guard.token();
    guard.revoke();
    auto second = guard.wrap([&late] { ++late; });
    first();
    second();
    EXPECT_EQ(early, 0);
    EXPECT_EQ(late, 1);
    EXPECT_FALSE(oldToken.alive());
    EXPECT_TRUE(guard.token().alive());
    // A default-made token belongs to no guard and counts as dead.
    EXPECT_FALSE(LivenessGuard::Token().alive());
}

TEST(CoalescerTests, ABurstOfRequestsRunsTheWorkOnceLater) {
    ManualScheduler scheduler;
    int runs = 0;
    Coalescer coalescer(scheduler, [&runs] { ++runs; });
    coalescer.request();
    coalescer.request();
    coalescer.request();
    EXPECT_EQ(runs, 0);
    EXPECT_TRUE(coalescer.isQueued());
    scheduler.runUntilIdle();
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(coalescer.isQueued());
    coalescer.request();
    scheduler.runUntilIdle();
    EXPECT_EQ(runs, 2);
}

TEST(CoalescerTests, ARequestFromInsideTheWorkRunsAgain) {
    ManualScheduler scheduler;
    int runs = 0;
    std::optional<Coalescer> coalescer;
    coalescer.emplace(scheduler, [&] {
        // The queued mark has to be cleared before the work starts, or this request would be
        // swallowed and runs would stay at 1. Asking on the first run only lets runUntilIdle()
        // finish.
        if (++runs == 1) {
            coalescer->request();
        }
    });
    coalescer->request();
    scheduler.runUntilIdle();
    EXPECT_EQ(runs, 2);
}

TEST(CoalescerTests, DestroyingTheCoalescerDropsAPendingRun) {
    // The scheduler outlives the coalescer, so it still gets its turn after the destruction.
    ManualScheduler scheduler;
    int runs = 0;
    {
        Coalescer coalescer(scheduler, [&runs] { ++runs; });
        coalescer.request();
    }
    scheduler.runUntilIdle();
    EXPECT_EQ(runs, 0);
}

}  // namespace
}  // namespace farvox::core
