#include <gtest/gtest.h>

#include "app/agentaccess/AgentAccessServices.h"
#include "app/agentaccess/tests/AgentAccessTestSupport.h"
#include "platform/core/ManualScheduler.h"

namespace farvox::agentaccess {
namespace {

TEST(AgentAccessServices, TheServerLiesBesideTheProgramWithLinksResolved) {
    testsupport::ScratchFolder root;
    testing::writeScript(root / "prefix/libexec/farvox/ParlivoMCP", "exit 0\n");
    std::filesystem::create_directories(root / "prefix/bin");
    std::filesystem::create_directory_symlink(root / "prefix", root / "current");
    const auto real = std::filesystem::canonical(root / "prefix/libexec/farvox/ParlivoMCP");
    EXPECT_EQ(serverBesideProgram(root / "current/bin/Farvox"), real);
    EXPECT_EQ(serverBesideProgram(root / "prefix/bin/Farvox"), real);
    // Not there: the plain path, still without dot components.
    EXPECT_EQ(serverBesideProgram("/nowhere/bin/Farvox"), "/nowhere/libexec/farvox/ParlivoMCP");
}

TEST(AgentAccessServices, ModelsShareTheStoreInTheAccessFolder) {
    testsupport::ScratchFolder root;
    core::ManualScheduler main;
    AgentAccessServices services({root / "access", root / "home", [&] { return root / "x"; }},
                                 nullptr, main);
    auto first = services.makeModel();
    auto second = services.makeModel();
    first->setEnabled(true);
    second->load();
    EXPECT_TRUE(second->isEnabled());
    EXPECT_TRUE(std::filesystem::exists(root / "access/access.json"));
    EXPECT_FALSE(second->integrationService().isAvailable(MCPClientKind::cursor));
}

}  // namespace
}  // namespace farvox::agentaccess
