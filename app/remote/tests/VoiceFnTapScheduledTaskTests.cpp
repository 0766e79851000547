/*
 * Checks that a step put on the main queue runs once, at its deadline and not inside the
 * scheduling call, and that it can be cancelled. The queue's clock moves only when a test advances
 * it, so nothing really waits.
 */
#include "app/remote/VoiceFnTapScheduledTask.h"

#include <gtest/gtest.h>

#include "platform/core/ManualScheduler.h"

namespace farvox::remote {
namespace {

TEST(ScheduleOnMainQueueTest, ZeroDelayRunsOnALaterTurn) {
    core::ManualScheduler queue;
    int runs = 0;
    scheduleOnMainQueue(queue, 0.0, [&] { ++runs; });
    EXPECT_EQ(runs, 0);
    queue.runUntilIdle();
    EXPECT_EQ(runs, 1);
}

TEST(ScheduleOnMainQueueTest, RunsOnceAtItsDeadline) {
    core::ManualScheduler queue;
    std::vector<double> runTimes;
    const auto start = queue.monotonicNow();
    auto schedule = mainQueueStepScheduler(queue);
    // The later step is scheduled first, so the order of `runTimes` shows that deadlines decide.
    schedule(0.12, [&] { runTimes.push_back(core::toSeconds(queue.monotonicNow() - start)); });
    schedule(0.05, [&] { runTimes.push_back(core::toSeconds(queue.monotonicNow() - start)); });
    queue.advance(core::seconds(0.049));
    EXPECT_TRUE(runTimes.empty());
    // One jump passes both deadlines, yet each step sees the clock at its own: 0.05 and 0.12, not
    // 1.049.
    queue.advance(core::seconds(1.0));
    ASSERT_EQ(runTimes.size(), 2u);
    EXPECT_NEAR(runTimes[0], 0.05, 1e-9);
    EXPECT_NEAR(runTimes[1], 0.12, 1e-9);
}

TEST(ScheduleOnMainQueueTest, CancellationBeforeTheDeadlineKeepsTheStepFromRunning) {
    core::ManualScheduler queue;
    int runs = 0;
    auto task = scheduleOnMainQueue(queue, 0.5, [&] { ++runs; });
    queue.advance(core::seconds(0.25));
    task.cancellation();
    // Cancelling twice is allowed and changes nothing.
    task.cancellation();
    queue.advance(core::seconds(1.0));
    EXPECT_EQ(runs, 0);
    EXPECT_EQ(queue.pendingCount(), 0u);

    auto ran = scheduleOnMainQueue(queue, 0.0, [&] { ++runs; });
    queue.runUntilIdle();
    ran.cancellation();  // after it ran: nothing changes
    queue.advance(core::seconds(1.0));
    EXPECT_EQ(runs, 1);
}

}  // namespace
}  // namespace farvox::remote
