/*
 * Checks how the agent-access services are wired: where the server is found relative to the
 * program, that models made by one services object see the same stored access state, and how the
 * standard integration service turns HOME, XDG_DATA_HOME and CODEX_HOME into paths. The files made
 * here lie in scratch folders, and the environment is changed through scoped overrides.
 */
#include <gtest/gtest.h>

#include <optional>

#include "app/agentaccess/AgentAccessServices.h"
#include "app/agentaccess/tests/AgentAccessTestSupport.h"
#include "platform/core/ManualScheduler.h"
#include "platform/testsupport/EnvironmentOverride.h"

namespace farvox::agentaccess {
namespace {

TEST(AgentAccessServices, TheServerLiesBesideTheProgramWithLinksResolved) {
    testsupport::ScratchFolder root;
    testing::writeScript(root / "prefix/libexec/farvox/ParlivoMCP", "exit 0\n");
    std::filesystem::create_directories(root / "prefix/bin");
    std::filesystem::create_directory_symlink(root / "prefix", root / "current");
    // Both calls must give this one canonical path, whether the program was started through the
    // link "current" or through "prefix" itself.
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
    // The second model was made before the switch was turned on, so what it reports after this
    // load comes from the shared state and not from its creation.
    second->load();
    EXPECT_TRUE(second->isEnabled());
    EXPECT_TRUE(std::filesystem::exists(root / "access/access.json"));
    EXPECT_FALSE(second->integrationService().isAvailable(MCPClientKind::cursor));
}

TEST(AgentAccessServices, TheStandardServiceFollowsCodexHomeAndTheDataFolder) {
    using testsupport::EnvironmentOverride;
    {
        // The overrides are named objects so that they last to the end of the block, past the
        // creation of the service.
        const EnvironmentOverride home("HOME", "/home/ana");
        const EnvironmentOverride data("XDG_DATA_HOME", "/srv/ana/share");
        const EnvironmentOverride codex("CODEX_HOME", "/srv/ana/codex");
        const auto service = MCPClientIntegrationService::standard("/home/ana", nullptr);
        EXPECT_EQ(service.codexConfigurationPath(), "/srv/ana/codex/config.toml");
        EXPECT_EQ(service.serverEnvironment,
                  (std::map<std::string, std::string>{{"XDG_DATA_HOME", "/srv/ana/share"}}));
    }
    const EnvironmentOverride home("HOME", "/home/ana");
    // This is the default data folder under the home, so the server needs no variable to find it
    // and the environment stays empty.
    const EnvironmentOverride data("XDG_DATA_HOME", "/home/ana/.local/share");
    const EnvironmentOverride codex("CODEX_HOME", std::nullopt);
    const auto service = MCPClientIntegrationService::standard("/home/ana", nullptr);
    EXPECT_EQ(service.codexConfigurationPath(), "/home/ana/.codex/config.toml");
    EXPECT_TRUE(service.serverEnvironment.empty());
}

}  // namespace
}  // namespace farvox::agentaccess
