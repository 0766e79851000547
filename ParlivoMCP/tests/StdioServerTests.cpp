/*
 * Checks the stdio server at three levels: single request lines passed to handleLine, whole
 * sessions run by serve over descriptors, and the line reader alone. The fixture's client feeds a
 * service and the service feeds the server, so tool calls run against real files in a scratch
 * folder. Replies are mostly compared as exact text, which pins key order and escaping as well as
 * content. Audit lines are read back from disk to tell calls that reached the history from those
 * refused earlier.
 */
#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "ParlivoMCP/ParlivoMCPStdioServer.h"
#include "ParlivoMCP/ParlivoMCPTools.h"
#include "ServerFixture.h"
#include "platform/core/Json.h"

namespace farvox::mcp {
namespace {

using testing::ServerFixture;
using testing::TempFd;
const std::string kParseError(kParseErrorReply);

// The members depend on one another in declaration order: the service is built from the fixture's
// paths, credentials and clock, and the server from the service. Reordering them would use members
// before they are constructed.
class StdioServerTest : public ::testing::Test {
  protected:
    ServerFixture fixture;
    mcpkit::ParlivoMCPService service{fixture.paths, fixture.clientId, fixture.token,
                                      fixture.clock};
    ParlivoMCPStdioServer server{service};

    std::string reply(const std::string& line) {
        return server.handleLine(line).value_or("<none>");
    }
};

// The identifier comes back with its JSON type and value intact, be it a string, an object or a
// number beyond 32 bits. An explicit null still counts as an identifier and gets a reply, unlike a
// missing one. Params of an unexpected type do not disturb a ping.
TEST_F(StdioServerTest, PingEchoesTheIdExactly) {
    EXPECT_EQ(reply(R"({"jsonrpc":"2.0","id":7,"method":"ping"})"),
              R"({"id":7,"jsonrpc":"2.0","result":{}})");
    EXPECT_EQ(reply(R"({"jsonrpc":"2.0","id":null,"method":"ping"})"),
              R"({"id":null,"jsonrpc":"2.0","result":{}})");
    EXPECT_EQ(reply(R"({"jsonrpc":"2.0","id":"a/b","method":"ping","params":[1]})"),
              R"({"id":"a/b","jsonrpc":"2.0","result":{}})");
    EXPECT_EQ(reply(R"({"jsonrpc":"2.0","id":{"x":[1,2.5]},"method":"ping"})"),
              R"({"id":{"x":[1,2.5]},"jsonrpc":"2.0","result":{}})");
    EXPECT_EQ(reply(R"({"jsonrpc":"2.0","id":-12345678901234,"method":"ping"})"),
              R"({"id":-12345678901234,"jsonrpc":"2.0","result":{}})");
}

// A missing id alone decides this: unknown methods and tool calls that would fail are also met
// with silence, not with an error.
TEST_F(StdioServerTest, NotificationsAndEmptyLinesGetNoReply) {
    for (const char* line : {"", R"({"jsonrpc":"2.0","method":"ping"})",
                             R"({"jsonrpc":"2.0","method":"notifications/initialized"})",
                             R"({"jsonrpc":"2.0","method":"nope","params":{}})",
                             R"({"jsonrpc":"2.0","method":"tools/call","params":{"name":"x"}})"}) {
        EXPECT_FALSE(server.handleLine(line)) << line;
    }
}

TEST_F(StdioServerTest, AnythingButARequestEnvelopeIsAParseError) {
    // The first entry, a single space, is not an empty line and so is an error. Batches in an
    // array are refused even when the request inside is valid, and the version must be the string
    // 2.0, not the number. 1e400 is valid JSON syntax but exceeds the range of a double. The entry
    // with the explicit length 41 is a valid request of 40 characters plus a zero byte, which a
    // std::string built without the length would lose.
    const std::string lines[] = {
        " ",
        "{",
        "[]",
        R"([{"jsonrpc":"2.0","id":1,"method":"ping"}])",
        "42",
        "\"ping\"",
        "null",
        R"({"id":1,"method":"ping"})",
        R"({"jsonrpc":"1.0","id":1,"method":"ping"})",
        R"({"jsonrpc":2.0,"id":1,"method":"ping"})",
        R"({"jsonrpc":"2.0","id":1})",
        R"({"jsonrpc":"2.0","id":1,"method":7})",
        R"({"jsonrpc":"2.0","id":1e400,"method":"ping"})",
        std::string("{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"ping\"}\0", 41),
        R"({"jsonrpc":"2.0","id":1,"method":"ping"} trailing)",
    };
    for (const std::string& line : lines) {
        EXPECT_EQ(reply(line), kParseError) << line;
    }
    // Two thousand open brackets check that deep nesting ends in the normal error reply and not in
    // exhausted stack.
    EXPECT_EQ(reply(std::string(2000, '[')), kParseError);
}

// Invalid bytes are replaced before parsing takes effect, so a damaged string does not cost the
// whole request its reply.
TEST_F(StdioServerTest, BytesThatAreNotUtf8ReadAsReplacementCharacters) {
    struct Case {
        std::string line;
        const char* reply;
    };
    const Case cases[] = {
        {"{\"jsonrpc\":\"2.0\",\"id\":\"\xff\",\"method\":\"ping\"}",
         "{\"id\":\"\xef\xbf\xbd\",\"jsonrpc\":\"2.0\",\"result\":{}}"},
        {"{\"jsonrpc\":\"2.0\",\"id\":4,\"method\":\"ping\",\"params\":{\"x\":\"a\xc3\"}}",
         R"({"id":4,"jsonrpc":"2.0","result":{}})"},
        {"{\"jsonrpc\":\"2.0\",\"id\":5,\"method\":\"p\xe4ng\"}",
         R"({"error":{"code":-32601,"message":"Method not found"},"id":5,"jsonrpc":"2.0"})"},
        {"{\"jsonrpc\":\"2.0\",\"method\":\"ping\",\"x\":\"\xed\xa0\x80\"}", "<none>"},
        {"\xff", kParseErrorReply.data()},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(reply(c.line), c.reply) << c.line;
    }
}

// The three requests build on each other in one server. An unknown version is answered with
// 2025-11-25, a known one is echoed, and a later initialize without params keeps the 2025-06-18
// agreed before instead of falling back to 2025-11-25.
TEST_F(StdioServerTest, InitializeNegotiatesAKnownVersionAndKeepsIt) {
    EXPECT_EQ(
        reply(
            R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"1999-01-01"}})"),
        R"({"id":1,"jsonrpc":"2.0","result":{"capabilities":{"tools":{"listChanged":false}},)"
        R"("protocolVersion":"2025-11-25","serverInfo":{"name":"parlivo-far-vox-history",)"
        R"("version":"1.0.0"}}})");
    EXPECT_EQ(
        reply(
            R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18"}})"),
        R"({"id":1,"jsonrpc":"2.0","result":{"capabilities":{"tools":{"listChanged":false}},)"
        R"("protocolVersion":"2025-06-18","serverInfo":{"name":"parlivo-far-vox-history",)"
        R"("version":"1.0.0"}}})");
    EXPECT_NE(reply(R"({"jsonrpc":"2.0","id":2,"method":"initialize"})")
                  .find(R"("protocolVersion":"2025-06-18")"),
              std::string::npos);
    EXPECT_EQ(server.negotiatedProtocolVersion(), "2025-06-18");
}

// Method names are matched with their case, so Ping is not ping.
TEST_F(StdioServerTest, UnknownMethodsGetMethodNotFound) {
    EXPECT_EQ(reply(R"({"jsonrpc":"2.0","id":3,"method":"Ping"})"),
              R"({"error":{"code":-32601,"message":"Method not found"},"id":3,"jsonrpc":"2.0"})");
    EXPECT_EQ(reply(R"({"jsonrpc":"2.0","id":"x","method":"resources/list"})"),
              R"({"error":{"code":-32601,"message":"Method not found"},"id":"x","jsonrpc":"2.0"})");
}

TEST_F(StdioServerTest, ToolsListCarriesTheDefinitions) {
    const auto answer =
        nlohmann::json::parse(reply(R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})"));
    // Checks only that the list is passed through unchanged; the wording of the definitions is
    // pinned in ToolsTests.cpp.
    EXPECT_EQ(answer["result"]["tools"], toolDefinitions());
}

// These failures travel as a normal result with isError set, not as a JSON-RPC error object.
// Params of the wrong type, absent params and a name that is not a string give the same message,
// while an unknown name has its own code. None of them leaves an audit line.
TEST_F(StdioServerTest, ToolCallsWithoutAUsableNameAreToolFailures) {
    const std::string invalid =
        R"({"content":[{"text":"{\"code\":\"invalid_request\",\"message\":\"Tool name is required.\"}","type":"text"}],"isError":true})";
    EXPECT_EQ(reply(R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":[1]})"),
              R"({"id":1,"jsonrpc":"2.0","result":)" + invalid + "}");
    EXPECT_EQ(reply(R"({"jsonrpc":"2.0","id":1,"method":"tools/call"})"),
              R"({"id":1,"jsonrpc":"2.0","result":)" + invalid + "}");
    EXPECT_EQ(reply(R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":5}})"),
              R"({"id":1,"jsonrpc":"2.0","result":)" + invalid + "}");
    EXPECT_EQ(
        reply(R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"delete_all"}})"),
        R"({"id":1,"jsonrpc":"2.0","result":{"content":[{"text":"{\"code\":\"unknown_tool\",\"message\":\"Tool is unavailable.\"}","type":"text"}],"isError":true}})");
    EXPECT_TRUE(fixture.auditLines().empty());
}

// The service is built once, before any of the changes, so the differing answers show that access
// and authorization are checked on each call and not remembered from the start.
TEST_F(StdioServerTest, AccessChangesReachTheNextToolCall) {
    const std::string call =
        R"({"jsonrpc":"2.0","id":9,"method":"tools/call","params":{"name":"list_transcript_apps"}})";
    // A successful result leaves the isError key out altogether; it is not set to false.
    EXPECT_EQ(nlohmann::json::parse(reply(call))["result"].count("isError"), 0u);

    fixture.store().setEnabled(false);
    EXPECT_EQ(
        reply(call),
        R"({"id":9,"jsonrpc":"2.0","result":{"content":[{"text":"{\"code\":\"access_disabled\",\"message\":\"Local Agent access is disabled.\"}","type":"text"}],"isError":true}})");
    // Access has to be back on before the client is revoked, otherwise the next reply would still
    // be access_disabled and say nothing about the authorization.
    fixture.store().setEnabled(true);
    fixture.store().revokeAuthorization(fixture.uuid);
    EXPECT_EQ(
        reply(call),
        R"({"id":9,"jsonrpc":"2.0","result":{"content":[{"text":"{\"code\":\"authorization_unavailable\",\"message\":\"Authorization is unavailable.\"}","type":"text"}],"isError":true}})");
}

TEST_F(StdioServerTest, HistoryToolsAnswerWithTextAndStructuredContent) {
    using testing::ServerFixture;
    // The first text holds a newline and a slash on purpose: the one must be escaped in the reply,
    // the other must not.
    fixture.writeDayFile(
        "com.example.notes-1f", "com.example.notes", "2025-01-02",
        {ServerFixture::record("0F8FAD5B-D9CB-469F-A165-70867728950E", 100.25,
                               "com.example.notes-1f", "com.example.notes", "2025-01-02",
                               "line one\nline/two"),
         ServerFixture::record("1F8FAD5B-D9CB-469F-A165-70867728950E", 200, "com.example.notes-1f",
                               "com.example.notes", "2025-01-02")});
    // The limit is written as 20.0, which counts as an integer because it has no fractional part.
    const std::string line = reply(
        R"({"jsonrpc":"2.0","id":"q","method":"tools/call","params":{"name":"query_transcripts","arguments":{"limit":20.0,"order":"ascending"}}})");
    // A newline ends a message on this transport, so those in the transcript and in the indented
    // text block must appear escaped.
    EXPECT_EQ(line.find('\n'), std::string::npos);
    const auto answer = nlohmann::json::parse(line);
    EXPECT_EQ(answer["id"], "q");
    const auto& result = answer["result"];
    EXPECT_FALSE(result.contains("isError"));
    const auto& page = result["structuredContent"];
    EXPECT_EQ(page["hasMore"], false);
    EXPECT_TRUE(page["nextCursor"].is_null());
    ASSERT_EQ(page["records"].size(), 2u);
    // The stored seconds become timestamps: 100.25 after 2001-01-01 is 00:01:40.250, and the start
    // two seconds earlier is 00:01:38.250. The transcript is returned as `text`, and stored fields
    // such as the session identifier and application key are left out.
    EXPECT_EQ(page["records"][0], (nlohmann::json{{"applicationName", "Notes"},
                                                  {"bundleIdentifier", "com.example.notes"},
                                                  {"endedAt", "2001-01-01T00:01:40.250Z"},
                                                  {"id", "0F8FAD5B-D9CB-469F-A165-70867728950E"},
                                                  {"localDateKey", "2025-01-02"},
                                                  {"source", "bluetooth_remote"},
                                                  {"startedAt", "2001-01-01T00:01:38.250Z"},
                                                  {"text", "line one\nline/two"},
                                                  {"timeZoneIdentifier", "Europe/Berlin"}}));
    const std::string text = result["content"][0]["text"];
    // The text block is the same page as structuredContent, printed with indentation, so clients
    // that read only text get equal data.
    EXPECT_EQ(text, core::toPrettyJson(page));
    EXPECT_NE(text.find("\n  \"hasMore\": false,\n  \"nextCursor\": null,"), std::string::npos);
    // The reply line carries "/" as it is.
    EXPECT_NE(line.find("line/two"), std::string::npos);

    // This tool tolerates an unknown argument, whereas query_transcripts refuses one.
    const auto apps = nlohmann::json::parse(reply(
        R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"list_transcript_apps","arguments":{"unknown":1}}})"));
    EXPECT_EQ(apps["result"]["structuredContent"]["applications"][0]["recordCount"], 2);

    // One audit line per call, in call order: the query first with its two records, then the
    // application list.
    const auto audit = fixture.auditLines();
    ASSERT_EQ(audit.size(), 2u);
    EXPECT_EQ(audit[0]["returnedRecordCount"], 2);
    EXPECT_EQ(audit[1]["tool"], "list_transcript_apps");
}

// Two stages can refuse a query and the client sees the same message from both. Arguments that
// cannot be turned into a query fail before the history is asked and leave no audit line; only the
// audit tells the stages apart.
TEST_F(StdioServerTest, RefusedArgumentsAreRequestFailuresWithoutAudit) {
    const std::string failed =
        R"({"content":[{"text":"{\"code\":\"request_failed\",\"message\":\"The local history request failed.\"}","type":"text"}],"isError":true})";
    for (const char* arguments :
         {R"({"limit":true})", R"({"limit":"20"})", R"({"limit":20.5})", R"({"order":"newest"})",
          R"({"bundleIdentifiers":"a"})", R"({"other":1})"}) {
        EXPECT_EQ(
            reply(
                std::string(
                    R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"query_transcripts","arguments":)") +
                arguments + "}}"),
            R"({"id":1,"jsonrpc":"2.0","result":)" + failed + "}")
            << arguments;
    }
    EXPECT_TRUE(fixture.auditLines().empty());
    // A limit the store refuses is audited as an error.
    EXPECT_EQ(
        reply(
            R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"query_transcripts","arguments":{"limit":0}}})"),
        R"({"id":1,"jsonrpc":"2.0","result":)" + failed + "}");
    const auto audit = fixture.auditLines();
    ASSERT_EQ(audit.size(), 1u);
    EXPECT_EQ(audit[0]["result"], "error");
}

// ---- the loop over descriptors -----------------------------------------------------------------

class ServeTest : public StdioServerTest {
  protected:
    // Runs one whole session over files and returns what was written to output and error. The call
    // returns because a regular file reaches its end; the contents are read while the descriptors
    // are still open.
    std::pair<std::string, std::string> serve(const std::string& input) {
        TempFd in(fixture.scratch / "in", input);
        TempFd out(fixture.scratch / "out");
        TempFd err(fixture.scratch / "err");
        server.serve(in.fd(), out.fd(), err.fd());
        return {out.content(), err.content()};
    }
};

// Seven input lines give four replies: the two empty lines and the notification are silent. The
// line with only a carriage return counts as empty because the return is stripped first. The last
// request has no newline and is still answered.
TEST_F(ServeTest, AnswersLinesInOrderWithTheBannerAlone) {
    const auto [out, err] = serve(
        "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"ping\"}\n"
        "\n"
        "{\"jsonrpc\":\"2.0\",\"method\":\"ping\"}\n"
        "{\"jsonrpc\":\"2.0\",\"id\":2,\"method\":\"ping\"}\r\n"
        "\r\n"
        "garbage\n"
        "{\"jsonrpc\":\"2.0\",\"id\":3,\"method\":\"ping\"}");
    EXPECT_EQ(out,
              "{\"id\":1,\"jsonrpc\":\"2.0\",\"result\":{}}\n"
              "{\"id\":2,\"jsonrpc\":\"2.0\",\"result\":{}}\n" +
                  kParseError + "\n{\"id\":3,\"jsonrpc\":\"2.0\",\"result\":{}}\n");
    // The banner is spelled out here, so a change to kBanner is noticed; the other tests compare
    // with the constant itself.
    EXPECT_EQ(err, "OrunaParlivo history MCP server is running on stdio.\n");
}

TEST_F(ServeTest, AnEmptyInputEndsAtOnce) {
    const auto [out, err] = serve("");
    EXPECT_EQ(out, "");
    EXPECT_EQ(err, std::string(kBanner));
}

TEST_F(ServeTest, HugeLinesAreParseErrorsAndTheLoopGoesOn) {
    const std::string ping = "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"ping\"}";
    // A request padded to exactly the limit is still read.
    const std::string atLimit = "{\"jsonrpc\":\"2.0\",\"id\":2,\"method\":\"ping\",\"pad\":\"" +
                                std::string(kMaxRequestLineBytes - 50, 'x') + "\"}";
    // With N as the limit, the text before the padding has 47 characters, so atLimit is 47 + (N -
    // 50) + 2 = N - 1 long. This step cuts off the closing two characters, adds the one x that is
    // short and closes the object again.
    const std::string padded = atLimit.substr(0, atLimit.size() - 2) +
                               std::string(kMaxRequestLineBytes - atLimit.size(), 'x') + "\"}";
    ASSERT_EQ(padded.size(), kMaxRequestLineBytes);
    const std::string huge(3 * kMaxRequestLineBytes, 'y');
    // The third line carries a carriage return beyond the limit and is still answered, so the line
    // ending does not count. The fourth is one byte too long. The last is overlong and ends
    // without a newline, yet gets its own error.
    const auto [out, err] =
        serve(huge + "\n" + ping + "\n" + padded + "\r\n" + padded + "z\n" + huge);
    EXPECT_EQ(out, kParseError + "\n{\"id\":1,\"jsonrpc\":\"2.0\",\"result\":{}}\n" +
                       "{\"id\":2,\"jsonrpc\":\"2.0\",\"result\":{}}\n" + kParseError + "\n" +
                       kParseError + "\n");
}

TEST_F(ServeTest, AClosedOutputEndsServingWithAnError) {
    // Writing to a pipe without a reader raises SIGPIPE, which by default kills the process;
    // ignored, the write fails with an error that serve can throw.
    std::signal(SIGPIPE, SIG_IGN);
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    ::close(pipeFds[0]);
    TempFd in(fixture.scratch / "in", "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"ping\"}\n");
    TempFd err(fixture.scratch / "err");
    EXPECT_THROW(server.serve(in.fd(), pipeFds[1], err.fd()), std::system_error);
    ::close(pipeFds[1]);
}

TEST_F(ServeTest, ANonBlockingInputIsWaitedFor) {
    // The agent sends each request only after the reply to the one before, so the server finds
    // the input empty between requests and must wait instead of failing.
    int input[2];
    int output[2];
    ASSERT_EQ(::pipe(input), 0);
    ASSERT_EQ(::pipe(output), 0);
    // Only the server's reading end is non-blocking; an empty pipe then makes read fail at once
    // instead of waiting.
    ASSERT_EQ(::fcntl(input[0], F_SETFL, ::fcntl(input[0], F_GETFL) | O_NONBLOCK), 0);
    TempFd err(fixture.scratch / "err");
    std::string replies;
    // Plays the client in lockstep: it writes a request, then reads byte by byte up to the newline
    // before sending the next. Closing its writing end after the third reply is what ends the
    // server's loop.
    std::thread agent([&] {
        for (int id = 1; id <= 3; ++id) {
            const std::string request =
                "{\"jsonrpc\":\"2.0\",\"id\":" + std::to_string(id) + ",\"method\":\"ping\"}\n";
            EXPECT_EQ(::write(input[1], request.data(), request.size()),
                      static_cast<ssize_t>(request.size()));
            char c = 0;
            while (::read(output[0], &c, 1) == 1) {
                replies.push_back(c);
                if (c == '\n') {
                    break;
                }
            }
        }
        ::close(input[1]);
    });
    EXPECT_NO_THROW(server.serve(input[0], output[1], err.fd()));
    ::close(output[1]);  // ends the agent's wait should the server have stopped early
    // The thread fills `replies`, so the text may be compared only after the join. The reading end
    // of the input also stays open until then, so that a late write by the agent still has a
    // reader.
    agent.join();
    ::close(input[0]);
    ::close(output[0]);
    EXPECT_EQ(replies,
              "{\"id\":1,\"jsonrpc\":\"2.0\",\"result\":{}}\n"
              "{\"id\":2,\"jsonrpc\":\"2.0\",\"result\":{}}\n"
              "{\"id\":3,\"jsonrpc\":\"2.0\",\"result\":{}}\n");
}

// Uses a limit of 9 bytes to reach the edges with short input. Nine y with a carriage return make
// ten bytes but pass, because the return is not counted; ten x are too long. An overlong line is
// reported once and the next line is read from its start, and the unfinished twelve z are reported
// before the end.
TEST(RequestLineReader, SplitsLinesAcrossReadsAndSkipsOverlongOnes) {
    testsupport::ScratchFolder scratch;
    const std::string input = "a\r\nbb\n" + std::string(10, 'x') + "\nccc\n\n" +
                              std::string(9, 'y') + "\r\n" + std::string(12, 'z');
    TempFd in(scratch / "in", input);
    RequestLineReader reader(in.fd(), 9);
    std::string line;
    using Status = RequestLineReader::Status;
    std::vector<std::pair<Status, std::string>> seen;
    while (true) {
        const auto status = reader.next(line);
        if (status == Status::end) {
            break;
        }
        // The text is compared only for complete lines; what `line` holds after an overlong one is
        // left open.
        seen.emplace_back(status, status == Status::line ? line : "");
    }
    const std::vector<std::pair<Status, std::string>> expected = {
        {Status::line, "a"},   {Status::line, "bb"}, {Status::tooLong, ""},
        {Status::line, "ccc"}, {Status::line, ""},   {Status::line, std::string(9, 'y')},
        {Status::tooLong, ""},
    };
    EXPECT_EQ(seen, expected);
}

}  // namespace
}  // namespace farvox::mcp
