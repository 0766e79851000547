// The model over the real kit with the built agent history server: a credential issued by
// hand works with the copied snippet, and stops working once revoked.
#include <gtest/gtest.h>

#include <QTest>

#include "app/agentaccess/tests/SectionTestSupport.h"
#include "platform/core/ChildProcess.h"
#include "platform/core/Json.h"

namespace farvox::agentaccess {
namespace {

core::ProcessResult serve(const core::Json& server, const std::filesystem::path& home) {
    core::ProcessRequest request;
    request.executable = server["command"].get<std::string>();
    request.arguments = server["args"].get<std::vector<std::string>>();
    auto environment = server["env"].get<std::map<std::string, std::string>>();
    environment["HOME"] = home.string();
    environment["XDG_DATA_HOME"] = (home / ".local/share").string();
    environment["XDG_CACHE_HOME"] = (home / ".cache").string();
    request.environment = environment;
    request.standardInput =
        "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"initialize\",\"params\":"
        "{\"protocolVersion\":\"2025-06-18\",\"capabilities\":{},"
        "\"clientInfo\":{\"name\":\"test\",\"version\":\"1\"}}}\n"
        "{\"jsonrpc\":\"2.0\",\"method\":\"notifications/initialized\"}\n"
        "{\"jsonrpc\":\"2.0\",\"id\":2,\"method\":\"tools/list\"}\n"
        "{\"jsonrpc\":\"2.0\",\"id\":3,\"method\":\"tools/call\",\"params\":"
        "{\"name\":\"list_transcript_apps\",\"arguments\":{}}}\n";
    request.timeout = core::seconds(30);
    return core::runProcess(request);
}

TEST(AgentAccessWithTheServer, ACopiedSnippetServesUntilTheCredentialIsRevokedOnThePage) {
    testing::SectionHarness h;
    h.models.helper = FARVOX_PARLIVO_MCP;
    h.models.store->setEnabled(false);
    h.models.makeModel();
    h.show();
    h.find<QAbstractButton>("agentAccessSwitch")->click();
    h.settle();
    QTest::keyClicks(h.find<QLineEdit>("agentAccessClientName"), "Script");
    h.settle();
    h.find<QAbstractButton>("agentAccessCreate")->click();
    h.settle();
    ASSERT_EQ(h.model().error(), std::nullopt);
    ASSERT_TRUE(h.model().generatedConfiguration());
    h.find<QAbstractButton>("agentAccessCopyStandard")->click();
    ASSERT_EQ(h.models.clipboard.writes.size(), 1u);
    const auto snippet = core::parseJson(h.models.clipboard.writes.front());
    ASSERT_TRUE(snippet);
    const auto server = (*snippet)["mcpServers"]["parlivo_history"];
    EXPECT_EQ(h.model().authorizationsNeedingReconnect(), std::set<core::Uuid>{});

    const auto served = serve(server, h.models.services.home.path());
    EXPECT_EQ(served.exitCode, 0) << served.standardError;
    EXPECT_NE(served.standardOutput.find("\"query_transcripts\""), std::string::npos);
    EXPECT_NE(served.standardOutput.find("\"id\":3,\"jsonrpc\":\"2.0\",\"result\""),
              std::string::npos)
        << served.standardOutput;

    auto* revoke = h.find<QAbstractButton>("agentAccessRevoke");
    ASSERT_NE(revoke, nullptr);
    revoke->click();
    h.settle();
    EXPECT_TRUE(h.model().authorizations().empty());
    const auto refused = serve(server, h.models.services.home.path());
    EXPECT_EQ(refused.standardOutput.find("\"query_transcripts\""), std::string::npos);
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(refused.standardError, "parlivo-mcp: Authorization is unavailable.\n");
}

}  // namespace
}  // namespace farvox::agentaccess
