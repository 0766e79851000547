/*
 * Checks that the audio fakes deliver their callbacks through the manual scheduler, and that
 * stopping the notices or closing a stream discards those still waiting. A callback's effect, or
 * its absence, can therefore be judged only after runUntilIdle().
 */
#include <gtest/gtest.h>

#include "platform/core/ManualScheduler.h"
#include "platform/fake/FakeAudioChangeNotices.h"
#include "platform/fake/FakeAudioOutput.h"

namespace farvox::fake {
namespace {

using desktop::AudioChange;

TEST(FakeAudioChangeNotices, PostsBatchesWhileWatchingAndAnswersRefusals) {
    core::ManualScheduler scheduler;
    FakeAudioChangeNotices notices(scheduler);
    // Scripted before start(), because the refusal shows in what start() returns: the given status
    // for this change and 0 for the others.
    notices.refuseWatch(AudioChange::defaultInput, 13);
    std::vector<std::vector<AudioChange>> batches;
    const auto watches =
        notices.start([&](const std::vector<AudioChange>& batch) { batches.push_back(batch); });
    EXPECT_EQ(watches, (std::vector<desktop::AudioChangeNotices::Watch>{
                           {AudioChange::devices, 0},
                           {AudioChange::defaultInput, 13},
                           {AudioChange::defaultOutput, 0},
                           {AudioChange::defaultSystemOutput, 0},
                       }));
    notices.report({AudioChange::defaultOutput, AudioChange::defaultSystemOutput});
    EXPECT_TRUE(batches.empty());  // posted, never inside report()
    scheduler.runUntilIdle();
    // Changes reported together arrive as one batch, in the order given.
    EXPECT_EQ(batches, (std::vector<std::vector<AudioChange>>{
                           {AudioChange::defaultOutput, AudioChange::defaultSystemOutput}}));
    notices.report({AudioChange::devices});
    notices.stop();  // a batch posted before the stop is not delivered after it
    scheduler.runUntilIdle();
    EXPECT_EQ(batches.size(), 1u);
    EXPECT_EQ(desktop::audioChangeName(AudioChange::defaultSystemOutput), "default_system_output");
}

TEST(FakeAudioOutput, NoticesOfAClosedStreamAreDropped) {
    core::ManualScheduler scheduler;
    FakeAudioOutput output(scheduler);
    int played = 0;
    int changes = 0;
    auto opened = output.open({.id = 1, .uid = "sink"}, [&] { ++changes; });
    // std::get throws if open() answered with something other than a stream, which fails the test
    // here.
    auto stream = std::move(std::get<std::unique_ptr<desktop::AudioOutputStream>>(opened));
    ASSERT_TRUE(stream->play());
    const std::vector<float> samples(10, 0.5f);
    stream->enqueue(samples, [&] { ++played; });
    stream->enqueue(samples, [&] { ++played; });
    // Plays one of the two queued buffers; its notice now waits in the scheduler.
    EXPECT_EQ(output.playQueued(1), 1u);
    output.changeConfiguration();
    // Must come before the scheduler runs: the notice of the played buffer and that of the
    // configuration change are both still pending.
    stream.reset();
    scheduler.runUntilIdle();
    EXPECT_EQ(played, 0);
    EXPECT_EQ(changes, 0);
    // The output keeps the samples after the stream is gone: 10 of the 20 enqueued, from the one
    // buffer played.
    EXPECT_EQ(output.playedSamples().size(), 10u);
    EXPECT_EQ(output.log(), (std::vector<std::string>{"open sink", "play", "close"}));
}

}  // namespace
}  // namespace farvox::fake
