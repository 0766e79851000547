/*
 * Runs the whole program in-process through runParlivoMCP, with temporary files as its descriptors
 * and a map as its environment. Each test prepares a ServerFixture, starts the server and then
 * compares the exit status, the two outputs and, in most cases, the audit lines left in the data
 * folder. Covered are refused command lines, failed starts, a normal session and an output closed
 * by the reader.
 */
#include <csignal>
#include <functional>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "ParlivoMCP/ParlivoMCPMain.h"
#include "ParlivoMCP/ParlivoMCPStdioServer.h"
#include "ServerFixture.h"

namespace farvox::mcp {
namespace {

using testing::ServerFixture;
using testing::TempFd;

struct RunResult {
    int status;
    std::string out;
    std::string err;
};

class MainTest : public ::testing::Test {
  protected:
    // Must stay above environment, whose initialiser reads the fixture's folder and credentials.
    ServerFixture fixture;
    std::map<std::string, std::string> environment{
        {"HOME", (fixture.scratch / "home").string()},
        {"XDG_DATA_HOME", (fixture.scratch / "share").string()},
        {"PARLIVO_MCP_CLIENT_ID", fixture.clientId},
        {"PARLIVO_MCP_ACCESS_TOKEN", fixture.token},
    };

    // Runs the program once to the end of the input. The arguments leave out the program name, so
    // an empty list means a bare command. Both outputs are read back from their files after the
    // call returns.
    RunResult run(std::vector<std::string> arguments, const std::string& input = "") {
        TempFd in(fixture.scratch / "in", input);
        TempFd out(fixture.scratch / "out");
        TempFd err(fixture.scratch / "err");
        ServerProcess process;
        process.arguments = std::move(arguments);
        // A name missing from the map yields nullopt, not an empty string, so erasing an entry
        // acts like an unset variable. The real environment is not consulted.
        process.environment = [this](const char* name) -> std::optional<std::string> {
            auto it = environment.find(name);
            return it == environment.end() ? std::nullopt : std::optional(it->second);
        };
        process.inputFd = in.fd();
        process.outputFd = out.fd();
        process.errorFd = err.fd();
        // The clock is always the one of the test's own fixture, even when the environment points
        // at the data folder of another.
        process.clock = &fixture.clock;
        const int status = runParlivoMCP(process);
        return {status, out.content(), err.content()};
    }
};

TEST_F(MainTest, AnythingButServeIsAUsageErrorThatTouchesNothing) {
    // Nothing may be read or written before the command line is accepted.
    environment.erase("XDG_DATA_HOME");
    // With XDG_DATA_HOME gone as well, the program is left without a usable data folder.
    environment["HOME"] = "/nonexistent";
    // Covers no argument, wrong case, an extra argument, another word and an empty string.
    for (const auto& arguments : std::vector<std::vector<std::string>>{
             {}, {"Serve"}, {"serve", "--x"}, {"help"}, {"SERVE"}, {""}}) {
        const auto result = run(arguments);
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.err, "Usage:\n  ParlivoMCP serve\n");
        EXPECT_EQ(result.out, "");
    }
    // Unlike a failed start, a usage error leaves no audit line.
    EXPECT_TRUE(fixture.auditLines().empty());
}

// A start that fails gives status 1, one line on the error output and one "denied" audit line
// holding the reason code.
TEST_F(MainTest, StartFailuresWriteOneFatalLine) {
    using Environment = std::map<std::string, std::string>;
    // arrange breaks one thing in an otherwise working setup; line is the exact error output and
    // reason the audited code.
    struct Case {
        std::function<void(ServerFixture&, Environment&)> arrange;
        const char* line;
        const char* reason;
    };
    const Case cases[] = {
        {[](ServerFixture&, Environment& env) { env.erase("PARLIVO_MCP_CLIENT_ID"); },
         "parlivo-mcp: Client credentials are invalid.\n", "invalid_credentials"},
        {[](ServerFixture& f, Environment& env) {
             // One trailing space is enough for a refusal, so the token is not trimmed.
             env["PARLIVO_MCP_ACCESS_TOKEN"] = f.token + " ";
         },
         "parlivo-mcp: Client credentials are invalid.\n", "invalid_credentials"},
        {[](ServerFixture& f, Environment&) { f.store().setEnabled(false); },
         "parlivo-mcp: Local Agent access is disabled.\n", "access_disabled"},
        {[](ServerFixture& f, Environment&) { f.store().revokeAuthorization(f.uuid); },
         "parlivo-mcp: Authorization is unavailable.\n", "authorization_unavailable"},
        {[](ServerFixture& f, Environment&) {
             // A lone brace is incomplete JSON, so the access file exists but cannot be parsed;
             // this ends in the general message.
             testsupport::writeFile(f.paths.accessRoot / "access.json", "{");
         },
         "parlivo-mcp: The local MCP request failed.\n", "request_failed"},
    };
    // A new fixture per case keeps the audit count at one and stops a disabled or revoked state
    // from reaching the next case. Setting the three variables again also restores what an earlier
    // case erased or altered.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        ServerFixture fresh;
        environment["XDG_DATA_HOME"] = (fresh.scratch / "share").string();
        environment["PARLIVO_MCP_CLIENT_ID"] = fresh.clientId;
        environment["PARLIVO_MCP_ACCESS_TOKEN"] = fresh.token;
        c.arrange(fresh, environment);
        // A valid ping is waiting in the input, so the empty output shows that no request is
        // served after a refused start. The exact match on the error output rules out the banner
        // too.
        const auto result = run({"serve"}, "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"ping\"}\n");
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, c.line);
        EXPECT_EQ(result.out, "");
        const auto lines = fresh.auditLines();
        // ASSERT, because the checks below index the first line.
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0]["tool"], "server_start");
        EXPECT_EQ(lines[0]["result"], "denied");
        EXPECT_EQ(lines[0]["reasonCode"], c.reason);
    }
}

TEST_F(MainTest, AGoodStartServesUntilTheInputEnds) {
    // Empty input ends the session at once, which is a success, and the banner is still written.
    const auto idle = run({"serve"});
    EXPECT_EQ(idle.status, 0);
    EXPECT_EQ(idle.err, std::string(kBanner));
    EXPECT_EQ(idle.out, "");

    const auto busy = run({"serve"}, "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"ping\"}\n");
    EXPECT_EQ(busy.status, 0);
    EXPECT_EQ(busy.out, "{\"id\":1,\"jsonrpc\":\"2.0\",\"result\":{}}\n");

    // Both runs share one fixture, so the two lines are one per start; the ping adds none.
    const auto lines = fixture.auditLines();
    ASSERT_EQ(lines.size(), 2u);
    // Comparing the whole object also proves that an allowed start has no reasonCode.
    EXPECT_EQ(lines[0], (nlohmann::json{{"clientId", fixture.clientId},
                                        {"occurredAt", "2025-06-01T08:30:00.250Z"},
                                        {"result", "allowed"},
                                        {"tool", "server_start"}}));
}

TEST_F(MainTest, AClosedOutputIsAFatalError) {
    // By default, writing to a pipe without a reader kills the process with SIGPIPE. Ignored, the
    // write fails with an error the server can report. The setting stays in force for the rest of
    // the test process.
    std::signal(SIGPIPE, SIG_IGN);
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    ::close(pipeFds[0]);
    // The input needs a request that is answered, since without a reply nothing would be written
    // to the closed pipe.
    TempFd in(fixture.scratch / "in", "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"ping\"}\n");
    TempFd err(fixture.scratch / "err");
    // Set up by hand because run() always sends the output to a file.
    ServerProcess process;
    process.arguments = {"serve"};
    process.environment = [this](const char* name) -> std::optional<std::string> {
        auto it = environment.find(name);
        return it == environment.end() ? std::nullopt : std::optional(it->second);
    };
    process.inputFd = in.fd();
    process.outputFd = pipeFds[1];
    process.errorFd = err.fd();
    EXPECT_EQ(runParlivoMCP(process), 1);
    // The banner comes first, as it goes to the error output before any line is read; the failure
    // shows only with the first reply.
    EXPECT_EQ(err.content(), std::string(kBanner) + "parlivo-mcp: The local MCP request failed.\n");
    ::close(pipeFds[1]);
}

}  // namespace
}  // namespace farvox::mcp
