/*
 * Checks how the integration service finds agent applications and runs their command-line tools,
 * using small shell scripts in a scratch home as the tools. Detection is tested first, then the
 * process runner by itself, then the Claude Code operations that are built on both. The fake
 * claude tool logs its arguments before it computes its status, so the tests can compare the exact
 * calls even when the tool fails or is ended by the time limit.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <system_error>

#include "app/agentaccess/tests/AgentAccessTestSupport.h"
#include "app/automation/ApplicationAliases.h"
#include "platform/core/Json.h"

namespace farvox::agentaccess {
namespace {

using testing::failureOf;
using testing::sampleConfig;
using testing::ServiceHarness;
using testing::writeScript;
using Kind = MCPClientIntegrationError::Kind;

TEST(ClientKinds, RawValuesNamesAndIdentifiers) {
    EXPECT_EQ(rawValue(MCPClientKind::claudeCode), "claude-code");
    EXPECT_EQ(rawValue(MCPClientKind::openCode), "opencode");
    EXPECT_EQ(displayName(MCPClientKind::claudeCode), "Claude Code");
    // The round trip through the raw value covers each kind in the list, so a new kind without a
    // way back from its text fails here.
    for (const auto kind : kAllMCPClientKinds) {
        EXPECT_EQ(clientKindFromRawValue(rawValue(kind)), kind);
        // Every application identifier has its place in the alias table.
        EXPECT_TRUE(automation::ApplicationAliases::shared().isFixedIdentifier(
            std::string(iconApplicationIdentifier(kind))));
    }
    // A capitalised name is not a raw value: the lookup answers none instead of falling back to
    // some kind.
    EXPECT_EQ(clientKindFromRawValue("Codex"), std::nullopt);
}

TEST(ClientDetection, InstalledByApplicationOrTool) {
    struct Case {
        std::string name;
        std::set<std::string> applications;
        std::vector<std::string> tools;
        // The loop below looks at whether a kind is in this map and not at its bool. To expect a
        // kind to be unavailable, leave it out.
        std::map<MCPClientKind, bool> available;
        std::map<MCPClientKind, std::optional<std::string>> icon;
    };
    const std::string codexApp = "com.openai.codex";
    const std::string claudeApp = "com.anthropic.claudefordesktop";
    // Claude Code counts as installed by its tool alone, while its desktop application still
    // supplies the icon. For the other kinds the application is enough, and for Codex the tool is
    // too. The icon therefore does not follow from availability: a tool without its application is
    // available and has no icon.
    const Case cases[] = {
        {"nothing", {}, {}, {}, {}},
        {"codex application only",
         {codexApp},
         {},
         {{MCPClientKind::codex, true}},
         {{MCPClientKind::codex, codexApp}}},
        {"codex tool only", {}, {"codex"}, {{MCPClientKind::codex, true}}, {}},
        {"claude application alone does not count",
         {claudeApp},
         {},
         {},
         {{MCPClientKind::claudeCode, claudeApp}}},
        {"claude tool", {}, {"claude"}, {{MCPClientKind::claudeCode, true}}, {}},
        {"cursor and opencode by application",
         {"com.todesktop.230313mzl4w4u92", "ai.opencode.desktop"},
         {"cursor", "opencode"},
         {{MCPClientKind::cursor, true}, {MCPClientKind::openCode, true}},
         {{MCPClientKind::cursor, "com.todesktop.230313mzl4w4u92"},
          {MCPClientKind::openCode, "ai.opencode.desktop"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ServiceHarness h;
        // Replaces the three desktop applications that the harness starts with, which would
        // otherwise make the "nothing" case find clients.
        h.installed = c.applications;
        for (const auto& tool : c.tools) {
            writeScript(h.toolFolder() / tool, "exit 0\n");
        }
        // Going through the whole list of kinds also proves that what one case installs does not
        // make another client look installed.
        for (const auto kind : kAllMCPClientKinds) {
            EXPECT_EQ(h.service.isAvailable(kind), c.available.count(kind) > 0) << rawValue(kind);
            const auto icon = c.icon.find(kind);
            EXPECT_EQ(h.service.applicationIcon(kind),
                      icon == c.icon.end() ? std::nullopt : icon->second);
        }
    }
}

TEST(ClientDetection, ToolsOnlyInTheFixedFoldersInOrderAndOnlyExecutableFiles) {
    testsupport::ScratchFolder root;
    const auto first = root / "first";
    const auto second = root / "second";
    writeScript(second / "claude", "exit 0\n");
    EXPECT_EQ(MCPClientIntegrationService::findExecutable("claude", {first, second}),
              second / "claude");
    // The same name now exists in both folders, and the earlier folder in the list must win.
    writeScript(first / "claude", "exit 0\n");
    EXPECT_EQ(MCPClientIntegrationService::findExecutable("claude", {first, second}),
              first / "claude");
    ::chmod((first / "claude").c_str(), 0644);
    // A folder usually carries execute bits too, so the execute permission alone must not make
    // this one pass for a tool.
    std::filesystem::create_directories(second / "codex");
    EXPECT_EQ(MCPClientIntegrationService::findExecutable("claude", {first, second}),
              second / "claude");
    EXPECT_EQ(MCPClientIntegrationService::findExecutable("codex", {first, second}), std::nullopt);
    // Joined to the first folder, this name would lead to the executable in the second one. The
    // answer is none, so a name cannot lead out of the listed folders.
    EXPECT_EQ(MCPClientIntegrationService::findExecutable("../second/claude", {first}),
              std::nullopt);

    // The list depends on nothing but the home that is passed in, and its order decides which of
    // several installed copies is used.
    const auto folders = MCPClientIntegrationService::defaultToolFolders("/home/u");
    EXPECT_EQ(folders, (std::vector<std::filesystem::path>{"/home/linuxbrew/.linuxbrew/bin",
                                                           "/usr/local/bin", "/home/u/.local/bin",
                                                           "/home/u/.volta/bin", "/usr/bin"}));
}

TEST(CommandRunner, StatusesTimeLimitAndStartFailures) {
    testsupport::ScratchFolder root;
    writeScript(root / "three", "exit 3\n");
    EXPECT_EQ(MCPClientIntegrationService::runCommand(root / "three", {}), 3);

    // Ignores SIGTERM: ended by SIGKILL after the grace, reaped, and reported as -1.
    writeScript(root / "stubborn", "trap '' TERM\necho $$ > \"$1\"\nwhile :; do :; done\n");
    // The script writes its own process number here, and its loop uses shell builtins only, so the
    // number is that of the very process the runner has to end.
    const auto pidFile = root / "pid";
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(MCPClientIntegrationService::runCommand(root / "stubborn", {pidFile.string()},
                                                      std::chrono::milliseconds(300),
                                                      std::chrono::milliseconds(200)),
              -1);
    // The limit and the grace add up to 500 ms. The bound of five seconds leaves room for a slow
    // machine and still catches a runner that waits for the endless loop.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    const pid_t pid = std::stoi(testsupport::readFile(pidFile));
    // Signal 0 sends nothing and only asks whether the process exists. One that was killed but not
    // reaped would still be found, so ESRCH proves both.
    EXPECT_EQ(::kill(pid, 0), -1);
    EXPECT_EQ(errno, ESRCH);

    // A tool that cannot be started throws, which keeps it apart from a tool that ran and returned
    // a failing status.
    EXPECT_THROW(MCPClientIntegrationService::runCommand(root / "missing", {}), std::system_error);
    testsupport::writeFile(root / "plain", "not a program");
    EXPECT_THROW(MCPClientIntegrationService::runCommand(root / "plain", {}), std::system_error);
}

TEST(CommandRunner, TheToolSeesOnlyTheStandardStreams) {
    testsupport::ScratchFolder root;
    const auto listing = root / "fds";
    // With exec, ls takes the place of the shell, so the listing shows the descriptors of the
    // started process itself.
    writeScript(root / "lister", "exec ls /proc/self/fd > \"" + listing.string() + "\"\n");
    // A descriptor of ours that was left inheritable.
    const int opened = ::open("/dev/null", O_RDONLY);
    // The copy made by dup2 does not carry the close-on-exec flag, so a runner that closes nothing
    // would pass 57 on and it would show in the listing.
    const int leaked = ::dup2(opened, 57);
    ::close(opened);
    ASSERT_EQ(MCPClientIntegrationService::runCommand(root / "lister", {}), 0);
    ::close(leaked);
    // The three streams, and the folder that ls holds open while it lists it.
    EXPECT_EQ(testsupport::readFile(listing), "0\n1\n2\n3\n");
}

TEST(ClaudeCode, RunsTheToolWithTheExactArgumentVectors) {
    ServiceHarness h;
    h.installClaude();
    h.service.preflight(MCPClientKind::claudeCode);
    h.service.addClaudeCodeServer(sampleConfig());
    h.service.removeConfiguration(MCPClientKind::claudeCode);
    // The JSON is compact with its members in alphabetical order. The client identifier comes out
    // in lower case although the sample was parsed from upper case.
    const std::string json =
        "{\"args\":[\"serve\"],\"command\":\"/opt/farvox/libexec/farvox/ParlivoMCP\","
        "\"env\":{\"PARLIVO_MCP_ACCESS_TOKEN\":\"" +
        std::string(testing::kToken) +
        "\",\"PARLIVO_MCP_CLIENT_ID\":\"6f1c2b7e-0d3a-4e55-9c1b-2a6d8e4f0a11\"},"
        "\"type\":\"stdio\"}";
    EXPECT_EQ(h.calls(), (std::vector<std::vector<std::string>>{
                             {"--version"},
                             {"mcp", "add-json", "--scope", "user", "parlivo_history", json},
                             {"mcp", "remove", "--scope", "user", "parlivo_history"}}));
}

TEST(ClaudeCode, FailuresOfTheTool) {
    {
        ServiceHarness h;
        EXPECT_EQ(failureOf([&] { h.service.preflight(MCPClientKind::claudeCode); }),
                  Kind::clientUnavailable);
        EXPECT_EQ(failureOf([&] { h.service.addClaudeCodeServer(sampleConfig()); }),
                  Kind::clientUnavailable);
    }
    {
        ServiceHarness h;
        h.installClaude("exit 1");
        EXPECT_EQ(failureOf([&] { h.service.preflight(MCPClientKind::claudeCode); }),
                  Kind::clientCommandUnavailable);
        EXPECT_EQ(failureOf([&] { h.service.addClaudeCodeServer(sampleConfig()); }),
                  Kind::commandFailed);
        EXPECT_EQ(failureOf([&] { h.service.removeConfiguration(MCPClientKind::claudeCode); }),
                  Kind::commandFailed);
        // One run for each of the three operations: an addition that the tool itself refuses is
        // not followed by a removal, unlike one that times out.
        EXPECT_EQ(h.calls().size(), 3u);
    }
}

TEST(ClaudeCode, AnAdditionThatTimesOutIsTakenOutAgain) {
    ServiceHarness h;
    // The harness reads the limit at each run, so setting it after construction works.
    h.timeLimit = std::chrono::milliseconds(300);
    // For "mcp add-json" the second argument matches and sleep replaces the shell, so the time
    // limit ends sleep directly. For "mcp remove" the test fails and the script goes on to exit 0.
    h.installClaude("[ \"$2\" = add-json ] && exec sleep 30\nexit 0");
    EXPECT_EQ(failureOf([&] { h.service.addClaudeCodeServer(sampleConfig()); }),
              Kind::commandFailed);
    const auto calls = h.calls();
    // The timed-out tool may already have stored the entry, so a removal must follow it. The
    // assertion stops the test here because the lines below index both runs.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0][1], "add-json");
    EXPECT_EQ(calls[1],
              (std::vector<std::string>{"mcp", "remove", "--scope", "user", "parlivo_history"}));
}

}  // namespace
}  // namespace farvox::agentaccess
