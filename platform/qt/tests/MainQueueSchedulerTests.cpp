/*
 * Checks that tasks posted to a main-queue scheduler wait for the Qt event loop, run in order of
 * due time, and can be cancelled or posted from other threads. The tasks run on the very thread
 * that waits for them, so nothing happens until waitUntil lets the loop turn.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/qt/MainQueueScheduler.h"
#include "platform/testsupport/qt/QtTestSupport.h"

using namespace farvox;
using namespace std::chrono_literals;

TEST(MainQueueScheduler, DelayZeroTaskRunsOnTheEventLoopNotInsidePost) {
    testsupport::testApplication();
    qtplatform::MainQueueScheduler scheduler;
    bool ran = false;
    scheduler.post([&] { ran = true; });
    EXPECT_FALSE(ran);
    EXPECT_TRUE(testsupport::waitUntil([&] { return ran; }));
}

TEST(MainQueueScheduler, OrdersByDueTimeThenPostingAndCancels) {
    testsupport::testApplication();
    qtplatform::MainQueueScheduler scheduler;
    std::vector<int> order;
    scheduler.postAfter(30ms, [&] { order.push_back(3); });
    scheduler.post([&] { order.push_back(1); });
    const auto cancelled = scheduler.postAfter(10ms, [&] { order.push_back(99); });
    scheduler.post([&] { order.push_back(2); });
    // The loop has not turned yet, so 99 is still pending here even if its 10 ms have passed. Left
    // in, it would bring the size to 3 as {1, 2, 99} and fail the order check.
    EXPECT_TRUE(scheduler.cancel(cancelled));
    EXPECT_TRUE(testsupport::waitUntil([&] { return order.size() == 3; }));
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(scheduler.pendingCount(), 0u);
}

TEST(MainQueueScheduler, TasksPostedFromOtherThreadsRunOnTheMainThread) {
    testsupport::testApplication();
    qtplatform::MainQueueScheduler scheduler;
    std::atomic<int> count{0};
    std::atomic<bool> allOnMain{true};
    const auto mainThread = std::this_thread::get_id();
    std::vector<std::thread> posters;
    for (int t = 0; t < 4; ++t) {
        posters.emplace_back([&] {
            for (int i = 0; i < 50; ++i) {
                scheduler.post([&] {
                    if (std::this_thread::get_id() != mainThread) {
                        allOnMain = false;
                    }
                    ++count;
                });
            }
        });
    }
    // The main thread is blocked in these joins, so post must return without waiting for its task;
    // the 4 x 50 tasks run afterwards, in waitUntil.
    for (auto& poster : posters) {
        poster.join();
    }
    EXPECT_TRUE(testsupport::waitUntil([&] { return count == 200; }));
    EXPECT_TRUE(allOnMain);
}
