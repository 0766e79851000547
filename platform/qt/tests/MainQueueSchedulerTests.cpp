#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <atomic>
#include <thread>
#include <vector>

#include "platform/qt/MainQueueScheduler.h"

using namespace farvox;
using namespace std::chrono_literals;

namespace {

QCoreApplication& app() {
    static int argc = 1;
    static char name[] = "platform_qt_tests";
    static char* argv[] = {name, nullptr};
    // One application object per process, whichever test makes it first.
    static QCoreApplication* application =
        QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
    return application ? *application : *QCoreApplication::instance();
}

// Spins the event loop until `done` or a generous safety limit; the tests assert on order and
// thread, never on how long anything took.
template <typename Predicate>
bool spinUntil(Predicate done) {
    QElapsedTimer limit;
    limit.start();
    while (!done() && limit.elapsed() < 10'000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    }
    return done();
}

}  // namespace

TEST(MainQueueScheduler, DelayZeroTaskRunsOnTheEventLoopNotInsidePost) {
    app();
    qtplatform::MainQueueScheduler scheduler;
    bool ran = false;
    scheduler.post([&] { ran = true; });
    EXPECT_FALSE(ran);
    EXPECT_TRUE(spinUntil([&] { return ran; }));
}

TEST(MainQueueScheduler, OrdersByDueTimeThenPostingAndCancels) {
    app();
    qtplatform::MainQueueScheduler scheduler;
    std::vector<int> order;
    scheduler.postAfter(30ms, [&] { order.push_back(3); });
    scheduler.post([&] { order.push_back(1); });
    const auto cancelled = scheduler.postAfter(10ms, [&] { order.push_back(99); });
    scheduler.post([&] { order.push_back(2); });
    EXPECT_TRUE(scheduler.cancel(cancelled));
    EXPECT_TRUE(spinUntil([&] { return order.size() == 3; }));
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(scheduler.pendingCount(), 0u);
}

TEST(MainQueueScheduler, TasksPostedFromOtherThreadsRunOnTheMainThread) {
    app();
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
    for (auto& poster : posters) {
        poster.join();
    }
    EXPECT_TRUE(spinUntil([&] { return count == 200; }));
    EXPECT_TRUE(allOnMain);
}
