/*
 * Checks a serial queue that owns a thread: order, cancellation, thread name, Qt object affinity
 * and posting from several threads. Tasks write to plain locals of the test, so the test waits on
 * a promise or an empty sync before it reads them.
 */
#include "platform/qt/QtSerialQueue.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "platform/testsupport/qt/QtTestSupport.h"

using namespace farvox;
using namespace std::chrono_literals;

TEST(QtSerialQueue, RunsTasksInOrderOnItsOwnNamedThread) {
    testsupport::testApplication();
    qtplatform::QtSerialQueue queue("Farvox.phoneRemote");
    std::vector<int> order;
    std::atomic<bool> allOnQueue{true};
    std::string threadName;
    queue.postAfter(20ms, [&] { order.push_back(3); });
    const auto cancelled = queue.postAfter(10ms, [&] { order.push_back(99); });
    EXPECT_TRUE(queue.cancel(cancelled));
    for (int i = 1; i <= 2; ++i) {
        // `i` is copied because the task may run after the loop variable has changed or gone.
        queue.post([&, i] {
            order.push_back(i);
            allOnQueue = allOnQueue && queue.isCurrent();
            // Linux keeps 15 characters of a thread name plus the terminator, so the name reads
            // back as "Farvox.phoneRem".
            char name[16] = {};
            pthread_getname_np(pthread_self(), name, sizeof name);
            threadName = name;
        });
    }
    EXPECT_FALSE(queue.isCurrent());
    std::promise<void> third;
    queue.postAfter(30ms, [&] { third.set_value(); });
    ASSERT_EQ(third.get_future().wait_for(5s), std::future_status::ready);
    // The promise can wake the test while its task is still returning; this waits until the queue
    // has moved past it.
    queue.sync([] {});
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
    EXPECT_TRUE(allOnQueue);
    EXPECT_EQ(threadName, std::string("Farvox.phoneRemote").substr(0, 15));
}

// Qt objects made on the queue live there: a QTimer started inside a task fires on it.
TEST(QtSerialQueue, QtObjectsMadeInATaskLiveOnTheQueue) {
    testsupport::testApplication();
    qtplatform::QtSerialQueue queue("Farvox.test");
    std::promise<bool> fired;
    std::unique_ptr<QTimer> timer;
    queue.post([&] {
        timer = std::make_unique<QTimer>();
        timer->setSingleShot(true);
        // With no context object the lambda runs directly on the thread that emits timeout, so it
        // reports where the timer lives.
        QObject::connect(timer.get(), &QTimer::timeout,
                         [&] { fired.set_value(QThread::currentThread() == queue.thread()); });
        timer->start(1);
    });
    auto result = fired.get_future();
    ASSERT_EQ(result.wait_for(5s), std::future_status::ready);
    EXPECT_TRUE(result.get());
    // A QTimer has to be destroyed on its own thread, so the queue resets it before the pointer
    // goes out of scope here.
    queue.sync([&] { timer.reset(); });
}

TEST(QtSerialQueue, NothingRunsInsideThePostAndPostsFromManyThreadsAllRun) {
    testsupport::testApplication();
    qtplatform::QtSerialQueue queue("Farvox.test");
    std::atomic<int> count{0};
    queue.sync([&] {
        bool ran = false;
        queue.post([&] { ran = true; });
        EXPECT_FALSE(ran);
    });
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 250; ++i) {
                queue.post([&] { ++count; });
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    // After the joins all 4 x 250 posts are queued ahead of this empty task, so its return means
    // they have run.
    queue.sync([] {});
    EXPECT_EQ(count.load(), 1000);
}
