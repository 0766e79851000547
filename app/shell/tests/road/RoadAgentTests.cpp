// The scenario's reading side on its own: a client that the agent-access store issues reads the
// history through `ParlivoMCP serve`, and an empty history is an empty page, not an error.
#include <gtest/gtest.h>

#include "app/shell/tests/road/RoadScenario.h"

namespace farvox::road {
namespace {

TEST(RoadAgent, AnIssuedClientReadsTheHistoryThroughParlivoMCP) {
    RoadScenario road;
    const auto page = road.historyPage();
    ASSERT_TRUE(page.is_object()) << page.dump();
    ASSERT_TRUE(page.contains("records")) << page.dump();
    EXPECT_TRUE(page["records"].empty());
    EXPECT_FALSE(page.value("hasMore", true));
    EXPECT_TRUE(road.newestRecord().is_null());
}

}  // namespace
}  // namespace farvox::road
