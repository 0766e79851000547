/*
 * Checks that opening an application in the fake catalog reports back through the scheduler, not
 * from inside open(), and that an application already started is activated instead of started
 * again.
 */
#include "platform/fake/FakeApplicationCatalog.h"

#include <gtest/gtest.h>

#include "platform/core/ManualScheduler.h"

namespace farvox::fake {
namespace {

using Strings = std::vector<std::string>;

TEST(FakeApplicationCatalogTest, OpeningStartsOnceThenActivatesAndCompletesLater) {
    core::ManualScheduler time;
    FakeApplicationCatalog catalog{time};
    catalog.install("org.example.Notes", "Notes");
    std::vector<desktop::OpenApplicationResult> results;
    const auto record = [&](desktop::OpenApplicationResult result) { results.push_back(result); };
    catalog.open("org.example.Notes", record);
    // Asked before the first opening has reported back, yet it already counts as started: both
    // results carry process 4000.
    catalog.open("org.example.Notes", record);
    catalog.open("org.example.Missing", record);
    EXPECT_TRUE(results.empty());
    time.runUntilIdle();
    ASSERT_EQ(results.size(), 3u);
    EXPECT_EQ(results[0].processId, 4000);
    EXPECT_EQ(results[1].processId, 4000);
    EXPECT_TRUE(results[2].error);
    EXPECT_EQ(catalog.requests(),
              (Strings{"start org.example.Notes pid=4000", "activate org.example.Notes pid=4000",
                       "missing org.example.Missing"}));
    // The failed opening came last and leaves the frontmost application as it was.
    EXPECT_EQ(catalog.frontmostApplication(),
              (desktop::RunningApplication{4000, std::string("org.example.Notes")}));
}

}  // namespace
}  // namespace farvox::fake
