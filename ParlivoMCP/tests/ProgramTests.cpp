// The built program itself: argv, the real environment and standard streams.
#include <gtest/gtest.h>

#include "ParlivoMCP/ParlivoMCPStdioServer.h"
#include "ServerFixture.h"
#include "platform/core/ChildProcess.h"

namespace farvox::mcp {
namespace {

using testing::ServerFixture;

// Runs the binary from the build tree as a child process and hands back how it ended, its exit
// code and both output streams. The timeout bounds the wait, so a server that keeps waiting for
// input cannot hang the test run.
core::ProcessResult runProgram(std::vector<std::string> arguments,
                               std::map<std::string, std::string> environment,
                               std::string input = "") {
    core::ProcessRequest request;
    request.executable = FARVOX_BINARY_DIR "/libexec/farvox/ParlivoMCP";
    request.arguments = std::move(arguments);
    request.environment = std::move(environment);
    request.standardInput = std::move(input);
    request.timeout = core::seconds(60);
    return core::runProcess(request);
}

TEST(ParlivoMCPProgram, ExitStatusesAndStreams) {
    ServerFixture fixture;
    // The same folder in which the fixture issued its client, so the child finds that client
    // through XDG_DATA_HOME.
    const std::string dataHome = (fixture.scratch / "share").string();

    const auto usage = runProgram({"serve", "extra"}, {});
    EXPECT_EQ(usage.ending, core::ProcessResult::Ending::exited);
    EXPECT_EQ(usage.exitCode, 2);
    EXPECT_EQ(usage.standardError, "Usage:\n  ParlivoMCP serve\n");
    EXPECT_EQ(usage.standardOutput, "");

    // Without the two client variables the program stops before the banner: standard error holds
    // the message alone.
    const auto noClient = runProgram({"serve"}, {{"XDG_DATA_HOME", dataHome}, {"HOME", dataHome}});
    EXPECT_EQ(noClient.exitCode, 1);
    EXPECT_EQ(noClient.standardError, "parlivo-mcp: Client credentials are invalid.\n");
    EXPECT_EQ(noClient.standardOutput, "");

    // The input ends after the single ping, and that end of input is what lets the server leave
    // with status 0.
    const auto served = runProgram({"serve"},
                                   {{"XDG_DATA_HOME", dataHome},
                                    {"HOME", dataHome},
                                    {"PARLIVO_MCP_CLIENT_ID", fixture.clientId},
                                    {"PARLIVO_MCP_ACCESS_TOKEN", fixture.token}},
                                   "{\"jsonrpc\":\"2.0\",\"id\":7,\"method\":\"ping\"}\n");
    EXPECT_EQ(served.exitCode, 0);
    EXPECT_EQ(served.standardError, std::string(kBanner));
    EXPECT_EQ(served.standardOutput, "{\"id\":7,\"jsonrpc\":\"2.0\",\"result\":{}}\n");
    // The fixture itself leaves no audit lines and no tool was called, so both lines stem from
    // running the program.
    EXPECT_EQ(fixture.auditLines().size(), 2u);
}

}  // namespace
}  // namespace farvox::mcp
