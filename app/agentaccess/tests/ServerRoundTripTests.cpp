// The model over the real kit with the built agent history server: a credential issued by
// hand works with the copied snippet, and stops working once revoked.
#include <gtest/gtest.h>

#include <QTest>

#include <toml++/toml.h>

#include "app/agentaccess/tests/ModelTestSupport.h"
#include "app/agentaccess/tests/SectionTestSupport.h"
#include "platform/core/ChildProcess.h"
#include "platform/core/Json.h"
#include "platform/core/XdgPaths.h"

namespace farvox::agentaccess {
namespace {

// One JSON message per line. The notification has no id and gets no reply, so the tool call is the
// request to look for, under id 2.
constexpr std::string_view kInitializeAndList =
    "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"initialize\",\"params\":"
    "{\"protocolVersion\":\"2025-06-18\",\"capabilities\":{},"
    "\"clientInfo\":{\"name\":\"test\",\"version\":\"1\"}}}\n"
    "{\"jsonrpc\":\"2.0\",\"method\":\"notifications/initialized\"}\n"
    "{\"jsonrpc\":\"2.0\",\"id\":2,\"method\":\"tools/call\",\"params\":"
    "{\"name\":\"list_transcript_apps\",\"arguments\":{}}}\n";

// Runs the server from one parsed entry of the snippet and feeds it a whole session at once.
// Standard input then ends, and the test expects the server to exit by itself.
core::ProcessResult serve(const core::Json& server, const std::filesystem::path& home) {
    core::ProcessRequest request;
    request.executable = server["command"].get<std::string>();
    request.arguments = server["args"].get<std::vector<std::string>>();
    auto environment = server["env"].get<std::map<std::string, std::string>>();
    // These replace whatever the entry says for the same names, so the server looks for its data
    // below the test's home folder and not the developer's own.
    environment["HOME"] = home.string();
    environment["XDG_DATA_HOME"] = (home / ".local/share").string();
    environment["XDG_CACHE_HOME"] = (home / ".cache").string();
    request.environment = environment;
    // Unlike the shorter session above, this one also asks for the tool list as id 2, which makes
    // the tool call id 3.
    request.standardInput =
        "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"initialize\",\"params\":"
        "{\"protocolVersion\":\"2025-06-18\",\"capabilities\":{},"
        "\"clientInfo\":{\"name\":\"test\",\"version\":\"1\"}}}\n"
        "{\"jsonrpc\":\"2.0\",\"method\":\"notifications/initialized\"}\n"
        "{\"jsonrpc\":\"2.0\",\"id\":2,\"method\":\"tools/list\"}\n"
        "{\"jsonrpc\":\"2.0\",\"id\":3,\"method\":\"tools/call\",\"params\":"
        "{\"name\":\"list_transcript_apps\",\"arguments\":{}}}\n";
    // Bounds the wait if the server does not exit at the end of its input.
    request.timeout = core::seconds(30);
    return core::runProcess(request);
}

// Goes through the page as a user would: switch on, type a name, create, copy. The copied text is
// then run against the real server, before and after the revoke button is clicked.
TEST(AgentAccessWithTheServer, ACopiedSnippetServesUntilTheCredentialIsRevokedOnThePage) {
    testing::SectionHarness h;
    h.models.helper = FARVOX_PARLIVO_MCP;
    // The harness turns access on when it is built. It is turned off here so that the click on the
    // switch has something to do.
    h.models.store->setEnabled(false);
    // Must come after the helper is set and before show(), which moves the model into the section.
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

    // The entry comes from the clipboard text and not from the model, so what is tested is what a
    // user would paste.
    const auto served = serve(server, h.models.services.home.path());
    EXPECT_EQ(served.exitCode, 0) << served.standardError;
    EXPECT_NE(served.standardOutput.find("\"query_transcripts\""), std::string::npos);
    // The match includes "result" right after the id, so an error reply to the tool call does not
    // pass.
    EXPECT_NE(served.standardOutput.find("\"id\":3,\"jsonrpc\":\"2.0\",\"result\""),
              std::string::npos)
        << served.standardOutput;

    auto* revoke = h.find<QAbstractButton>("agentAccessRevoke");
    ASSERT_NE(revoke, nullptr);
    revoke->click();
    h.settle();
    EXPECT_TRUE(h.model().authorizations().empty());
    // The same entry is used again unchanged, so the revocation is the one difference between the
    // two runs. The server now ends with code 1 and lists no tools.
    const auto refused = serve(server, h.models.services.home.path());
    EXPECT_EQ(refused.standardOutput.find("\"query_transcripts\""), std::string::npos);
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(refused.standardError, "parlivo-mcp: Authorization is unavailable.\n");
}

// The server as an agent application starts it from its entry: nothing of Farvox's environment
// reaches it, only HOME, PATH and the entry's own variables (what Codex passes on).
core::ProcessResult serveAsStarted(const std::vector<std::string>& command,
                                   std::map<std::string, std::string> environment,
                                   const std::filesystem::path& home) {
    // The first element of the command is the program and the rest are its arguments; at(0) throws
    // on an empty command. The environment is a copy, so the additions below do not reach the
    // caller's entry.
    core::ProcessRequest request;
    request.executable = command.at(0);
    request.arguments.assign(command.begin() + 1, command.end());
    environment["HOME"] = home.string();
    environment["PATH"] = "/usr/bin:/bin";
    request.environment = environment;
    request.standardInput = std::string(kInitializeAndList);
    request.timeout = core::seconds(30);
    return core::runProcess(request);
}

// Puts the history in home/data instead of the default home/.local/share and connects four
// applications. Each written entry is read back in its application's own format and started with a
// bare environment, so the server can learn the folder from the entry alone.
TEST(AgentAccessWithTheServer, EveryConnectedEntryFindsAHistoryOutsideTheDefaultDataFolder) {
    testing::ModelHarness h(FARVOX_PARLIVO_MCP);
    const auto home = h.services.home.path();
    const auto dataHome = home / "data";
    // Answers for two variables and reports the others as unset, so the real environment of the
    // test run has no influence.
    const auto xdg =
        core::XdgPaths::fromEnvironment([&](const char* name) -> std::optional<std::string> {
            if (std::string_view(name) == "HOME") {
                return home.string();
            }
            if (std::string_view(name) == "XDG_DATA_HOME") {
                return dataHome.string();
            }
            return std::nullopt;
        });
    // The store is built on the same paths that are written into the entries. If the two differed,
    // the server would look for credentials where none were issued.
    h.accessRoot = mcpkit::ParlivoMCPPaths::defaults(xdg).accessRoot;
    h.store = std::make_shared<mcpkit::ParlivoMCPAuthorizationStore>(h.accessRoot, h.main);
    h.store->setEnabled(true);
    h.services.service.serverEnvironment =
        mcpkit::ParlivoMCPIntegrationConfig::locatingEnvironment(xdg);
    h.services.installClaude();
    // Comes after the store, the service environment and the Claude tool are in place, so the
    // model is built from them.
    h.makeModel();
    for (const auto kind : {MCPClientKind::codex, MCPClientKind::claudeCode, MCPClientKind::cursor,
                            MCPClientKind::openCode}) {
        // One at a time: a connection asked for while another runs is refused.
        h.model->connect(kind);
        h.settle();
        ASSERT_EQ(h.model->error(), std::nullopt) << rawValue(kind);
    }

    using Environment = std::map<std::string, std::string>;
    // One application's entry in a common form, with the program first in command, as
    // serveAsStarted expects it.
    struct Entry {
        std::string client;
        std::vector<std::string> command;
        Environment environment;
    };
    std::vector<Entry> entries;
    const toml::table codex = toml::parse(testsupport::readFile(home / ".codex/config.toml"));
    const auto& codexServer = *codex["mcp_servers"]["parlivo_history"].as_table();
    Entry codexEntry{"codex", {codexServer["command"].value_or(std::string())}, {}};
    codexServer["args"].as_array()->for_each(
        [&](const toml::value<std::string>& argument) { codexEntry.command.push_back(*argument); });
    codexServer["env"].as_table()->for_each(
        [&](const toml::key& name, const toml::value<std::string>& value) {
            codexEntry.environment[std::string(name.str())] = *value;
        });
    entries.push_back(codexEntry);
    // Claude Code is set up through its command-line tool, so its entry is taken from the recorded
    // calls: the last argument of the second one.
    const auto claude = core::parseJsonOrThrow(h.services.calls().at(1).back());
    const auto cursor = core::parseJsonOrThrow(
        testsupport::readFile(home / ".cursor/mcp.json"))["mcpServers"]["parlivo_history"];
    // OpenCode names things differently: the entry is under "mcp", its variables are in
    // "environment", and "command" already holds program and arguments together.
    const auto openCode = core::parseJsonOrThrow(
        testsupport::readFile(home / ".config/opencode/opencode.json"))["mcp"]["parlivo_history"];
    for (const auto& [client, server] :
         {std::pair{"claude", claude}, std::pair{"cursor", cursor}}) {
        // Claude Code and Cursor keep the program and its arguments apart, so they are joined
        // here.
        auto command = std::vector<std::string>{server["command"].get<std::string>()};
        for (const auto& argument : server["args"]) {
            command.push_back(argument.get<std::string>());
        }
        entries.push_back({client, command, server["env"].get<Environment>()});
    }
    entries.push_back({"opencode", openCode["command"].get<std::vector<std::string>>(),
                       openCode["environment"].get<Environment>()});

    for (const auto& entry : entries) {
        SCOPED_TRACE(entry.client);
        // serveAsStarted sets HOME and PATH but not this variable, so its value can reach the
        // server from the entry alone.
        EXPECT_EQ(entry.environment.at("XDG_DATA_HOME"), dataHome.string());
        const auto served = serveAsStarted(entry.command, entry.environment, home);
        EXPECT_EQ(served.exitCode, 0) << served.standardError;
        // The tool call is id 2 in this session, not 3 as in serve().
        EXPECT_NE(served.standardOutput.find("\"id\":2,\"jsonrpc\":\"2.0\",\"result\""),
                  std::string::npos)
            << served.standardOutput;
    }

    // The snippets of a credential issued by hand carry it too.
    h.model->setClientName("Script");
    // Needs no settle(): a credential issued by hand is ready when the call returns.
    h.model->createAuthorization();
    ASSERT_TRUE(h.model->generatedConfiguration());
    EXPECT_EQ(h.model->generatedConfiguration()->environment().at("XDG_DATA_HOME"),
              dataHome.string());
    EXPECT_NE(h.model->generatedConfiguration()->codexTOML().find("XDG_DATA_HOME = "),
              std::string::npos);
}

}  // namespace
}  // namespace farvox::agentaccess
