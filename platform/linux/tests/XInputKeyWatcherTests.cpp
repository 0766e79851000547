// The key watcher on a private Xvfb, with keys posted through XTest.
#include "platform/linux/XInputKeyWatcher.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/core/Clock.h"
#include "platform/core/ManualScheduler.h"
#include "platform/linux/XcbKeyEventPoster.h"
#include "platform/linux/tests/X11TestDesktop.h"

namespace farvox::linux_desktop {
namespace {

using ::testing::ElementsAre;
using testing::waitUntil;
using testing::X11TestDesktop;

constexpr std::uint16_t kF18 = 188;
constexpr std::uint16_t kA = 30;
constexpr std::uint16_t kLeftShift = 42;

// Members are destroyed in reverse order, so the desktop and the queue outlive the poster and the
// watcher that were made with them.
class XInputKeyWatcherTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!X11TestDesktop::available()) {
            // A skip in SetUp also keeps the test body from running, so no test sees the members
            // still unset.
            GTEST_SKIP() << "no DISPLAY: not a graphical test session";
        }
        desktop_.emplace(false);
        ASSERT_EQ(desktop_->error(), "");
        poster_ = makeXcbKeyEventPoster(core::SystemClock::shared(), desktop_->display());
        watcher_ = makeXInputKeyWatcher(queue_, desktop_->display());
        ASSERT_TRUE(poster_);
    }

    void post(std::uint16_t code, bool down) {
        const desktop::KeyEvent event{code, down};
        // A failed ASSERT here ends only this helper: the test is marked as failed but its body
        // goes on.
        ASSERT_TRUE(poster_->postKeys({&event, 1}));
    }
    // Turns the main queue until `count` reports have arrived.
    bool waitForReports(std::size_t count) {
        return waitUntil([&] {
            queue_.runUntilIdle();
            // More reports than asked for also end the wait; the exact comparison in the tests is
            // what catches a surplus.
            return reports_.size() >= count;
        });
    }

    std::optional<X11TestDesktop> desktop_;
    core::ManualScheduler queue_;
    std::unique_ptr<desktop::KeyEventPoster> poster_;
    std::unique_ptr<desktop::KeyWatcher> watcher_;
    std::vector<std::string> reports_;
};

TEST_F(XInputKeyWatcherTest, ReportsTheWatchedKeyAloneDownThenUp) {
    const auto token =
        watcher_->watch(kF18, [&](bool down) { reports_.push_back(down ? "down" : "up"); });
    // This has to stop the test on failure, because the token is dereferenced below.
    ASSERT_TRUE(token);
    // Other keys first: had they been reported, they would arrive before the watched one.
    post(kA, true);
    post(kA, false);
    post(kLeftShift, true);
    post(kLeftShift, false);
    post(kF18, true);
    post(kF18, false);
    ASSERT_TRUE(waitForReports(2));
    EXPECT_THAT(reports_, ElementsAre("down", "up"));

    // Once unwatched nothing more is reported, also for what was already on its way.
    post(kF18, true);
    watcher_->unwatch(*token);
    post(kF18, false);
    // Two reports are already there, so waitForReports(2) would prove nothing; the queue is turned
    // directly instead.
    queue_.runUntilIdle();
    EXPECT_THAT(reports_, ElementsAre("down", "up"));
}

// Both watches are on the same key and differ only in the text they record, so a report through
// the stopped one would show as "1 down" or "1 up".
TEST_F(XInputKeyWatcherTest, AWatchCanStartAgainAfterTheLastOneStopped) {
    auto first =
        watcher_->watch(kF18, [&](bool down) { reports_.push_back(down ? "1 down" : "1 up"); });
    ASSERT_TRUE(first);
    watcher_->unwatch(*first);
    ASSERT_TRUE(
        watcher_->watch(kF18, [&](bool down) { reports_.push_back(down ? "2 down" : "2 up"); }));
    post(kF18, true);
    post(kF18, false);
    ASSERT_TRUE(waitForReports(2));
    EXPECT_THAT(reports_, ElementsAre("2 down", "2 up"));
}

// A plain TEST without the fixture, so it runs without a graphical session too. Making the watcher
// still gives an object; the missing display shows only in the empty result of watch().
TEST(XInputKeyWatcher, WithoutADisplayNothingIsWatched) {
    core::ManualScheduler queue;
    auto watcher = makeXInputKeyWatcher(queue, ":9999");
    EXPECT_FALSE(watcher->watch(kF18, [](bool) {}));
}

}  // namespace
}  // namespace farvox::linux_desktop
