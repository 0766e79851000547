/*
 * Tests the ways of running work later: a scheduler whose clock moves only when told to, a timer
 * and a task handle built on it, and a queue with its own thread. Signals and their subscriptions
 * are covered too. The manual scheduler runs tasks inside advance or runUntilIdle on the calling
 * thread, so its results are exact. The queue tests call drain or sync before reading what a task
 * wrote, and the last two swap in an idler that records how long the queue means to rest.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/core/ManualScheduler.h"
#include "platform/core/SerialQueue.h"
#include "platform/core/Signal.h"

using namespace farvox::core;
using namespace std::chrono_literals;

TEST(ManualScheduler, DelayZeroTaskNeverRunsInsidePost) {
    ManualScheduler scheduler;
    bool ran = false;
    scheduler.post([&] { ran = true; });
    EXPECT_FALSE(ran);
    EXPECT_EQ(scheduler.runUntilIdle(), 1u);
    EXPECT_TRUE(ran);
}

TEST(ManualScheduler, RunsByDueTimeThenPostingOrderAndMovesTheClock) {
    ManualScheduler scheduler;
    const auto start = scheduler.monotonicNow();
    std::vector<std::string> order;
    std::vector<Duration> times;
    auto record = [&](std::string name) {
        return [&, name] {
            order.push_back(name);
            times.push_back(scheduler.monotonicNow() - start);
        };
    };
    scheduler.postAfter(2s, record("b"));
    scheduler.postAfter(1s, record("a1"));
    scheduler.postAfter(1s, record("a2"));
    scheduler.postAfter(3s, record("c"));
    // The task due exactly at the 2s mark is included, so a1, a2 and b run and c stays pending.
    // While a task runs, the clock shows its due time, not the end of the advance: a1 sees 1s,
    // although the call goes on to 2s.
    EXPECT_EQ(scheduler.advance(2s), 3u);
    EXPECT_EQ(order, (std::vector<std::string>{"a1", "a2", "b"}));
    EXPECT_EQ(times, (std::vector<Duration>{1s, 1s, 2s}));
    EXPECT_EQ(scheduler.monotonicNow() - start, 2s);
    EXPECT_EQ(scheduler.pendingCount(), 1u);
}

TEST(ManualScheduler, TaskPostedForNowFromATaskRunsInTheSameAdvance) {
    ManualScheduler scheduler;
    int count = 0;
    scheduler.postAfter(1s, [&] {
        ++count;
        scheduler.post([&] { ++count; });
        // Counted from the running task's time, so it is due at 1s + 5s = 6s, which the second
        // advance just reaches.
        scheduler.postAfter(5s, [&] { ++count; });
    });
    scheduler.advance(1s);
    EXPECT_EQ(count, 2);
    scheduler.advance(5s);
    EXPECT_EQ(count, 3);
}

TEST(ManualScheduler, CancelRemovesOnlyPendingTasks) {
    ManualScheduler scheduler;
    bool ran = false;
    const auto id = scheduler.postAfter(1s, [&] { ran = true; });
    EXPECT_TRUE(scheduler.cancel(id));
    // The first cancel used up the id, so the second finds nothing and answers false.
    EXPECT_FALSE(scheduler.cancel(id));
    scheduler.advance(2s);
    EXPECT_FALSE(ran);
}

TEST(ManualScheduler, WallTimeMovesWithMonotonicTimeUnlessSetApart) {
    ManualScheduler scheduler;
    const auto wall = scheduler.now();
    scheduler.advance(90s);
    EXPECT_EQ(scheduler.now() - wall, 90s);
    // Setting the wall clock shifts it once; later advances carry on from the new value.
    scheduler.setWallTime(wall - 1h);
    EXPECT_EQ(scheduler.now(), wall - 1h);
    scheduler.advance(1s);
    EXPECT_EQ(scheduler.now(), wall - 1h + 1s);
}

TEST(RepeatingTimer, FiresEveryIntervalUntilStoppedFromItsOwnCallback) {
    ManualScheduler scheduler;
    RepeatingTimer timer(scheduler);
    int fired = 0;
    timer.start(500ms, [&] {
        // Calls come at 500ms, 1s and 1.5s. Stopping from within the third must also keep the
        // timer from arming itself again, hence the check for zero pending tasks although 8.5s of
        // the advance remain.
        if (++fired == 3) {
            timer.stop();
        }
    });
    scheduler.advance(10s);
    EXPECT_EQ(fired, 3);
    EXPECT_FALSE(timer.isRunning());
    EXPECT_EQ(scheduler.pendingCount(), 0u);
}

TEST(ScheduledTask, DestructionCancels) {
    ManualScheduler scheduler;
    bool ran = false;
    {
        // The handle takes over the id and cancels it when the block ends, before the clock
        // reaches 1s.
        ScheduledTask task(scheduler, scheduler.postAfter(1s, [&] { ran = true; }));
    }
    scheduler.advance(2s);
    EXPECT_FALSE(ran);
}

TEST(SerialQueue, RunsTasksInOrderOnItsOwnNamedThread) {
    SerialQueue queue("Farvox.test");
    // Needs no lock: the tasks write it one after another on the queue's thread, and the test
    // reads it only after drain.
    std::vector<int> seen;
    std::atomic<bool> onQueue{true};
    for (int i = 0; i < 100; ++i) {
        queue.post([&, i] {
            seen.push_back(i);
            // Linux limits a thread name to 16 bytes with its terminator, so a longer queue name
            // could not be compared whole here.
            char name[16] = {};
            pthread_getname_np(pthread_self(), name, sizeof name);
            if (std::string(name) != "Farvox.test" || !queue.isCurrent()) {
                onQueue = false;
            }
        });
    }
    queue.drain();
    ASSERT_EQ(seen.size(), 100u);
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(seen[i], i);
    }
    EXPECT_TRUE(onQueue);
    EXPECT_FALSE(queue.isCurrent());
}

TEST(SerialQueue, DelayZeroTaskNeverRunsInsidePostEvenFromTheQueue) {
    SerialQueue queue("Farvox.test");
    // Starts as true so that the test fails if the body given to sync never runs.
    bool ranInside = true;
    queue.sync([&] {
        bool ran = false;
        queue.post([&ran] { ran = true; });
        ranInside = ran;
    });
    queue.drain();
    EXPECT_FALSE(ranInside);
}

TEST(SerialQueue, CancelledDelayedTaskNeverRuns) {
    SerialQueue queue("Farvox.test");
    std::atomic<bool> ran{false};
    const auto id = queue.postAfter(10min, [&] { ran = true; });
    EXPECT_TRUE(queue.cancel(id));
    queue.drain();
    EXPECT_FALSE(ran);
}

TEST(Signal, DisconnectDuringNotifyAndSubscriptionOutlivingSignal) {
    Subscription late;
    {
        Signal<int> signal;
        std::vector<std::string> calls;
        // Declared ahead of the first subscription because that callback captures it by reference
        // and resets it.
        Subscription second;
        Subscription first = signal.connect([&](int v) {
            calls.push_back("first" + std::to_string(v));
            second.reset();
        });
        second = signal.connect([&](int v) { calls.push_back("second" + std::to_string(v)); });
        // The first callback drops the second in mid-round, and the second is then skipped in that
        // same round. On notify(2) the reset meets an already empty subscription and does nothing.
        signal.notify(1);
        signal.notify(2);
        EXPECT_EQ(calls, (std::vector<std::string>{"first1", "first2"}));
        EXPECT_EQ(signal.connectionCount(), 1u);
        late = signal.connect([](int) {});
        EXPECT_TRUE(late.isConnected());
    }
    EXPECT_FALSE(late.isConnected());
    // Resetting after the signal is gone must be harmless, as a subscription may outlive its
    // signal.
    late.reset();
}

TEST(SerialQueue, SyncResultHandsBackTheValueOrRethrowsOnTheCaller) {
    SerialQueue queue("Farvox.test");
    // The answer 42 proves two things at once: the function ran on the queue's thread, and its
    // value came back to the caller.
    EXPECT_EQ(queue.syncResult([&] { return queue.isCurrent() ? 42 : -1; }), 42);
    EXPECT_THROW(queue.syncResult([]() -> int { throw std::runtime_error("no"); }),
                 std::runtime_error);
    bool ran = false;
    queue.syncResult([&] { ran = true; });
    EXPECT_TRUE(ran);
}

namespace {

// A queue's rest that only a post ends, like a thread waiting on its descriptors: notes the
// time-out of every wait.
class RecordingIdler final : public QueueIdler {
  public:
    void idle(std::optional<Duration> timeout) override {
        std::unique_lock lock(mutex_);
        timeouts_.push_back(timeout);
        changed_.notify_all();
        // The time-out is recorded but not obeyed; only wake ends the wait. Since the flag stays
        // set until a rest consumes it, a wake that arrives before idle is not lost: the next idle
        // returns at once.
        changed_.wait(lock, [&] { return woken_; });
        woken_ = false;
    }
    void wake() override {
        const std::lock_guard lock(mutex_);
        woken_ = true;
        changed_.notify_all();
    }

    // Waits until the queue rests with this time-out.
    bool waitForIdle(std::optional<Duration> timeout) {
        std::unique_lock lock(mutex_);
        // A set flag means the latest rest is already ending, so its time-out does not count.
        // After 20s without a match the answer is false, which fails the test instead of hanging
        // it.
        return changed_.wait_for(lock, 20s, [&] {
            return !timeouts_.empty() && timeouts_.back() == timeout && !woken_;
        });
    }
    std::vector<std::optional<Duration>> timeouts() {
        // Hands out a copy made under the lock, so the caller can loop over it while the queue's
        // thread adds entries.
        const std::lock_guard lock(mutex_);
        return timeouts_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::optional<Duration>> timeouts_;
    bool woken_ = false;
};

}  // namespace

TEST(SerialQueue, AQueueWithNothingToDoRestsInItsIdlerWithoutATimeOutUntilAPost) {
    auto owned = std::make_unique<RecordingIdler>();
    // Keeps a way to reach the idler after its ownership moves to the queue; valid only while the
    // queue holds it.
    auto& idler = *owned;
    SerialQueue queue("Farvox.test", std::move(owned));
    ASSERT_TRUE(idler.waitForIdle(std::nullopt));
    std::atomic<bool> ran{false};
    queue.post([&] { ran = true; });
    queue.drain();
    EXPECT_TRUE(ran);
    ASSERT_TRUE(idler.waitForIdle(std::nullopt));
    for (const auto& timeout : idler.timeouts()) {
        EXPECT_EQ(timeout, std::nullopt) << "an idle queue never wakes on a timer";
    }
}  // destroying the queue ends its rest

TEST(SerialQueue, ADelayedTaskBoundsTheRestAndRunsOnceDue) {
    // Declared before the queue, so it is destroyed after the queue that refers to it.
    ManualScheduler clock;
    auto owned = std::make_unique<RecordingIdler>();
    auto& idler = *owned;
    SerialQueue queue("Farvox.test", std::move(owned), clock);
    std::atomic<bool> ran{false};
    queue.postAfter(2s, [&] { ran = true; });
    ASSERT_TRUE(idler.waitForIdle(Duration(2s)));
    clock.advance(1500ms);
    queue.drain();
    EXPECT_FALSE(ran);
    // After the drain the queue rests anew with what is left of the delay: 2s - 1500ms = 500ms.
    ASSERT_TRUE(idler.waitForIdle(Duration(500ms)));
    clock.advance(500ms);
    queue.drain();
    EXPECT_TRUE(ran);
    // With the delayed task done, nothing bounds the rest any more.
    ASSERT_TRUE(idler.waitForIdle(std::nullopt));
}
