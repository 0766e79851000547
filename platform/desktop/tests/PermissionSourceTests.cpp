/*
 * Tests a permission source that reads on one queue and publishes changes on another. Two manual
 * schedulers stand for the queues and run only when told to, so each test can look at the state
 * between the reading and the publishing.
 */
#include "platform/desktop/PermissionSource.h"

#include <gtest/gtest.h>

#include "platform/core/ManualScheduler.h"

namespace farvox::desktop {
namespace {

using State = PermissionState;

TEST(QueuedPermissionSourceTest, ReadsOnTheWorkQueueAndPublishesChangesOnTheMainQueue) {
    core::ManualScheduler work;
    core::ManualScheduler main;
    // The second answer equals the first, so three readings give two publications: the first and
    // the third.
    std::vector<PermissionSnapshot> answers{
        {State::granted, State::denied, State::granted},
        {State::granted, State::denied, State::granted},
        {State::unavailable, State::granted, State::granted},
    };
    int reads = 0;
    // A fourth reading would throw, as at() checks the index.
    QueuedPermissionSource source([&] { return answers.at(reads++); }, work, main);
    std::vector<PermissionSnapshot> published;
    auto subscription = source.changed.connect(
        [&](const PermissionSnapshot& snapshot) { published.push_back(snapshot); });

    for (int round = 0; round < 3; ++round) {
        const auto before = published.size();
        source.refresh();
        EXPECT_EQ(reads, round);  // nothing is read on the caller's thread
        work.runUntilIdle();
        EXPECT_EQ(published.size(), before);  // published on the main queue only
        main.runUntilIdle();
    }
    EXPECT_EQ(published, (std::vector<PermissionSnapshot>{answers[0], answers[2]}));
    EXPECT_EQ(source.latest(), answers[2]);
}

TEST(QueuedPermissionSourceTest, NothingIsKnownBeforeTheFirstReadingNorPublishedAfterTheEnd) {
    core::ManualScheduler work;
    core::ManualScheduler main;
    int published = 0;
    {
        // The source ends with its block while a publication may still wait on the main queue.
        // Running that queue afterwards must neither reach the listener nor touch the destroyed
        // source.
        QueuedPermissionSource source([] { return PermissionSnapshot{}; }, work, main);
        EXPECT_EQ(source.latest(), std::nullopt);
        auto subscription = source.changed.connect([&](const auto&) { ++published; });
        source.refresh();
        work.runUntilIdle();
    }
    main.runUntilIdle();
    EXPECT_EQ(published, 0);
}

}  // namespace
}  // namespace farvox::desktop
