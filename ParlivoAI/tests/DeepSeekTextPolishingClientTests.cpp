/*
 * Checks a client that asks a chat completions endpoint to polish dictated text: the exact
 * request, the limits on context and terms, how replies become results or errors, and what is
 * logged. The fixture connects the client to a loopback HTTP server and to a manually driven
 * scheduler, so traffic is real while time moves when a test says so. A test sets the server's
 * response, calls start() or polish(), and reads the Outcome filled in by the completion callback.
 * Tests that advance the clock or cancel use start(), because polish() waits until the answer is
 * in.
 */
#include <gtest/gtest.h>

#include "ParlivoAI/DeepSeekTextPolishingClient.h"
#include "platform/core/Json.h"
#include "platform/core/ManualScheduler.h"
#include "platform/core/Text.h"
#include "platform/qt/testing/LoopbackHttpServer.h"
#include "platform/testsupport/qt/QtTestSupport.h"

using namespace farvox;
using namespace farvox::ai;
using namespace std::chrono_literals;
using PolishingErrorKind = DeepSeekTextPolishingError::Kind;
using farvox::qtplatform::testing::LoopbackHttpServer;

namespace {

// The model's answer is JSON text carried in a string inside the reply's own JSON, so the content
// is encoded twice. For {"refinedText":"x"} the client has to parse the body, take the first
// choice's message content, and parse that again.
std::string reply(const core::Json& content) {
    return core::toCompactJson(core::Json{
        {"id", "x"},
        {"choices",
         {{{"message", {{"role", "assistant"}, {"content", core::toCompactJson(content)}}}}}}});
}

// Puts the content in as raw text, which allows answers that reply() can't produce, such as plain
// words that are not JSON.
std::string replyWithContent(const std::string& content) {
    return core::toCompactJson(core::Json{{"choices", {{{"message", {{"content", content}}}}}}});
}

// The done flag separates an answer that has not come from one that has; the two other fields
// would both be empty before the callback runs.
struct Outcome {
    bool done = false;
    std::optional<std::string> refined;
    std::exception_ptr error;
};

// An exception_ptr can be inspected only by rethrowing it. Other exception types give nullopt,
// which the stall test uses to tell a transfer error from a polishing error. The pointer must not
// be null, because std::rethrow_exception requires a real exception.
std::optional<DeepSeekTextPolishingError> polishingError(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const DeepSeekTextPolishingError& e) {
        return e;
    } catch (...) {
    }
    return std::nullopt;
}

// Member order matters here. The client takes references to http and scheduler, writes to log and
// uses the server's address, so it is declared after them and destroyed before them.
class DeepSeekTextPolishingClientTest : public ::testing::Test {
  protected:
    // The callback writes through a reference, so the Outcome must outlive the request. The
    // returned handle lets a test call the request off.
    qtplatform::CancellableHandle start(const DeepSeekPolishInput& input, const std::string& key,
                                        Outcome& outcome) {
        return client.polish(input, key, [&outcome](auto refined, auto error) {
            outcome.done = true;
            outcome.refined = std::move(refined);
            outcome.error = error;
        });
    }

    Outcome polish(const DeepSeekPolishInput& input, const std::string& key = "sk-test") {
        Outcome outcome;
        auto handle = start(input, key, outcome);
        // The callback must not run inside the call, even for input refused at once, so a caller
        // can store the handle before it is told the result.
        EXPECT_FALSE(outcome.done) << "answered inside polish()";
        testsupport::waitUntil([&] {
            // Network events and scheduled tasks both have to run for an answer to arrive. Running
            // the due tasks does not move the clock, which is why these requests log elapsed_ms=0.
            scheduler.runUntilIdle();
            return outcome.done;
        });
        return outcome;
    }

    // The user message is the second of the two messages, and its content is JSON text inside the
    // JSON body, hence the two parses. It reads the latest request, so a test may polish several
    // times and check each in turn.
    core::Json sentPayload() const {
        const auto body = core::parseJson(server.requestBodies().back());
        return *core::parseJson(body->at("messages").at(1).at("content").get<std::string>());
    }

    // Declared first so that the Qt application exists before the server and the fetcher, which
    // rely on its event handling.
    QApplication& application = testsupport::testApplication();
    LoopbackHttpServer server;
    core::ManualScheduler scheduler;
    qtplatform::QtHttpFetcher http{scheduler};
    std::vector<std::string> log;
    DeepSeekTextPolishingClient client{http, scheduler,
                                       [this](const std::string& line) { log.push_back(line); },
                                       server.baseURL() + "/chat/completions"};
    // The dictation "hello world" has 11 characters, the source of input_chars=11 in the expected
    // log lines.
    DeepSeekPolishInput input{"Editor", "org.example.Editor", "before", "after", "hello world", {}};
};

// Compares the whole body as text, so a renamed key, another order or a stray space fails. Object
// keys come out in alphabetical order, and the literals below have to follow that order.
TEST_F(DeepSeekTextPolishingClientTest, SendsOnePostWithTheTwoHeadersAndTheExactBody) {
    server.set("/chat/completions", {200, reply({{"refinedText", "\nHello, world."}})});
    input.programmingTerms = {ProgrammingTerm{core::Uuid::random(),
                                              "feature/login",
                                              {"feature login"},
                                              ProgrammingTermKind::branch,
                                              true,
                                              true,
                                              true}};
    // The key is padded on purpose: the header checked below must carry it trimmed, since a line
    // break inside it would split the header.
    const auto outcome = polish(input, "  sk-secret \n");
    ASSERT_TRUE(outcome.refined) << "an error came back";
    EXPECT_EQ(*outcome.refined, "\nHello, world.");  // untrimmed, as the reply gave it

    ASSERT_EQ(server.requests().size(), 1u);
    const auto& head = server.requests().front();
    // Calling rfind with position 0 matches at the start alone, which makes this a prefix test on
    // the request line.
    EXPECT_EQ(head.rfind("POST /chat/completions HTTP/1.1\r\n", 0), 0u) << head;
    EXPECT_NE(head.find("\r\nContent-Type: application/json"), std::string::npos) << head;
    EXPECT_NE(head.find("\r\nAuthorization: Bearer sk-secret\r\n"), std::string::npos) << head;
    // The term's random identifier and its enabled flag do not appear here: the first stays local,
    // and the second decides whether the term is sent at all.
    const std::string payload =
        R"({"application":{"bundleIdentifier":"org.example.Editor","name":"Editor"},)"
        R"("currentDictation":"hello world","formattingPolicy":{"automaticList":false},)"
        R"("programmingContext":{"spokenSymbols":{"colon":["冒号","colon"],"dot":["点","dot"],)"
        R"("hyphen":["横杠","短横线","连字符","hyphen","dash"],"slash":["斜杠","正斜杠","slash","forward slash"],)"
        R"("underscore":["下划线","underscore"]},"terms":[{"canonicalText":"feature/login",)"
        R"("isCaseSensitive":true,"isProtected":true,"kind":"branch","spokenAliases":["feature login"]}]},)"
        R"("readOnlyContext":{"after":"after","before":"before"}})";
    // Encoding the payload once more turns it into a quoted, escaped string, the form in which it
    // travels as the user message.
    const std::string expectedBody =
        R"({"messages":[{"content":)" +
        core::toCompactJson(DeepSeekTextPolishingClient::systemPrompt()) +
        R"(,"role":"system"},{"content":)" + core::toCompactJson(payload) +
        R"(,"role":"user"}],"model":"deepseek-v4-flash","response_format":{"type":"json_object"},)"
        R"("stream":false,"temperature":0.1})";
    EXPECT_EQ(server.requestBodies().front(), expectedBody);
    EXPECT_EQ(DeepSeekTextPolishingClient::systemPrompt().find("\n\n\n"), std::string::npos);
    // The prompt has to show the reply shape, because the client refuses content that is not an
    // object with this single key.
    EXPECT_NE(DeepSeekTextPolishingClient::systemPrompt().find(R"({"refinedText":)"),
              std::string::npos);
}

TEST_F(DeepSeekTextPolishingClientTest, ContextsAreCutToAHundredCharactersEachSide) {
    server.set("/chat/completions", {200, reply({{"refinedText", "ok"}})});
    // 150 characters with the cut falling exactly between the two letters: the 100 nearest the
    // dictation are kept, so no "a" may remain.
    input.contextBefore = std::string(50, 'a') + std::string(100, 'b');
    input.contextAfter = std::string(30, 'c');
    polish(input);
    EXPECT_EQ(sentPayload()["readOnlyContext"]["before"], std::string(100, 'b'));
    EXPECT_EQ(sentPayload()["readOnlyContext"]["after"], std::string(30, 'c'));
    input.contextBefore = "";
    // Each flag is two code points and eight bytes but one visible character. 99 letters and one
    // flag make 100, so the second flag is dropped whole; counting code points or bytes would have
    // split a flag.
    input.contextAfter = std::string(99, 'x') + "🇨🇳🇨🇳";
    polish(input);
    EXPECT_EQ(sentPayload()["readOnlyContext"]["before"], "");
    EXPECT_EQ(sentPayload()["readOnlyContext"]["after"], std::string(99, 'x') + "🇨🇳");
}

// Two limits apply in list order: at most 50 enabled terms, and at most 8192 bytes for their
// encodings added up. Whichever is met first ends the list.
TEST_F(DeepSeekTextPolishingClientTest, TermsAreLimitedByCountAndEncodedBytes) {
    const auto term = [](std::string canonical, bool enabled = true) {
        return ProgrammingTerm{core::Uuid::random(),
                               std::move(canonical),
                               {"a"},
                               ProgrammingTermKind::path,
                               true,
                               true,
                               enabled};
    };
    // The disabled term stands first to show that it takes none of the 50 places: the result runs
    // from t0 to t49.
    std::vector<ProgrammingTerm> many{term("off", false)};
    for (int i = 0; i < 60; ++i) {
        many.push_back(term("t" + std::to_string(i)));
    }
    const auto first50 = DeepSeekTextPolishingClient::termPayloads(many);
    ASSERT_EQ(first50.size(), 50u);
    EXPECT_EQ(first50.front()["canonicalText"], "t0");
    EXPECT_EQ(first50.back()["canonicalText"], "t49");

    // Each payload's escaped encoding: the fixed keys plus the canonical text, "/" counted twice.
    const auto sizeOf = [](const std::string& canonical) {
        const auto compact = core::toCompactJson(
            DeepSeekTextPolishingClient::termPayloads({ProgrammingTerm{core::Uuid::random(),
                                                                       canonical,
                                                                       {"a"},
                                                                       ProgrammingTermKind::path,
                                                                       true,
                                                                       true,
                                                                       true}})
                .front());
        return compact.size() +
               static_cast<std::size_t>(std::count(canonical.begin(), canonical.end(), '/'));
    };
    const std::string big(4000, 'x');
    // Everything but the canonical text is the same for each term, so this overhead h applies to
    // both. The second text gets 8192 - (4000 + h) - h characters, and the two encodings then sum
    // to exactly 8192.
    const std::size_t overhead = sizeOf(big) - big.size();
    // Two terms that fill the budget exactly, then a small one that no longer fits.
    const std::string second(8192 - sizeOf(big) - overhead, 'y');
    auto fits = DeepSeekTextPolishingClient::termPayloads({term(big), term(second)});
    EXPECT_EQ(fits.size(), 2u);
    // Swapping one "y" for a slash keeps the length but counts one byte more, so the sum becomes
    // 8193.
    const std::string slashed = std::string(second.size() - 1, 'y') + "/";  // one byte more
    // The "z" would still fit beside the first term, yet it is left out as well. The list stops at
    // the first term that is too large instead of skipping it.
    auto cut = DeepSeekTextPolishingClient::termPayloads({term(big), term(slashed), term("z")});
    ASSERT_EQ(cut.size(), 1u) << "a term over the budget ends the list";
    // Slashes are sent plain.
    server.set("/chat/completions", {200, reply({{"refinedText", "ok"}})});
    input.programmingTerms = {term("a/b")};
    polish(input);
    // The payload is a string inside the body, so its quotes appear escaped in the raw request
    // while the slash does not. Doubling the slash affects the size count alone.
    EXPECT_NE(server.requestBodies().back().find(R"(\"canonicalText\":\"a/b\")"),
              std::string::npos);
}

// Each way a reply can be wrong maps to a kind of error, and each request leaves exactly one log
// line. A case without an error expects the text to come through.
TEST_F(DeepSeekTextPolishingClientTest, ReplyOutcomesAndTheirLogLines) {
    struct Case {
        std::string name;
        LoopbackHttpServer::Response response;
        std::optional<DeepSeekTextPolishingError> error;
    };
    // The 401 reply carries a well-formed body to show that the status decides before the content
    // is looked at. One extra key is enough to refuse an answer, while a blank value has its own
    // kind, emptyResult, distinct from a malformed one.
    const std::vector<Case> cases{
        {"401",
         {401, reply({{"refinedText", "x"}})},
         DeepSeekTextPolishingError(PolishingErrorKind::httpStatus, 401)},
        {"500", {500, ""}, DeepSeekTextPolishingError(PolishingErrorKind::httpStatus, 500)},
        {"200 empty body",
         {200, ""},
         DeepSeekTextPolishingError(PolishingErrorKind::invalidResponse)},
        {"not an object",
         {200, "[1]"},
         DeepSeekTextPolishingError(PolishingErrorKind::invalidResponse)},
        {"no choices",
         {200, R"({"choices":[]})"},
         DeepSeekTextPolishingError(PolishingErrorKind::invalidResponse)},
        {"no message",
         {200, R"({"choices":[{}]})"},
         DeepSeekTextPolishingError(PolishingErrorKind::invalidResponse)},
        {"content not a string",
         {200, R"({"choices":[{"message":{"content":1}}]})"},
         DeepSeekTextPolishingError(PolishingErrorKind::invalidResponse)},
        {"plain text content",
         {200, replyWithContent("Hello")},
         DeepSeekTextPolishingError(PolishingErrorKind::invalidResponse)},
        {"array content",
         {200, replyWithContent("[]")},
         DeepSeekTextPolishingError(PolishingErrorKind::invalidResponse)},
        {"one more key",
         {200, reply({{"refinedText", "x"}, {"note", "y"}})},
         DeepSeekTextPolishingError(PolishingErrorKind::invalidResponse)},
        {"number value",
         {200, reply({{"refinedText", 5}})},
         DeepSeekTextPolishingError(PolishingErrorKind::invalidResponse)},
        {"whitespace value",
         {200, reply({{"refinedText", " \n "}})},
         DeepSeekTextPolishingError(PolishingErrorKind::emptyResult)},
        {"unsafe",
         {200, reply({{"refinedText", "```"}})},
         DeepSeekTextPolishingError(PolishingErrorKind::unsafeResult)},
        {"good", {200, reply({{"refinedText", "Hello, world."}})}, std::nullopt},
    };
    for (const auto& c : cases) {
        server.set("/chat/completions", c.response);
        // Clearing the log for each case lets the next check prove one line per request instead of
        // a running total.
        log.clear();
        const auto outcome = polish(input);
        ASSERT_TRUE(outcome.done) << c.name;
        ASSERT_EQ(log.size(), 1u) << c.name;
        if (c.error) {
            EXPECT_FALSE(outcome.refined) << c.name;
            const auto error = polishingError(outcome.error);
            ASSERT_TRUE(error) << c.name;
            EXPECT_EQ(*error, *c.error) << c.name;
            // The line gives the error's type name but neither its kind nor the HTTP status, so
            // the same text fits all the failing cases.
            EXPECT_EQ(
                log[0],
                "POST_DICTATION request=failed prompt=post_dictation_polish_v1 input_chars=11 "
                "error=DeepSeekTextPolishingError")
                << c.name;
        } else {
            EXPECT_EQ(outcome.refined, "Hello, world.");
            // "Hello, world." has 13 characters. The elapsed time is 0 because nothing advanced
            // the manual clock.
            EXPECT_EQ(
                log[0],
                "POST_DICTATION request=success prompt=post_dictation_polish_v1 input_chars=11 "
                "output_chars=13 elapsed_ms=0");
        }
    }
}

// These inputs fail before a request exists: a key that is blank once trimmed, and dictation with
// a byte that is not valid UTF-8 and so can't be encoded as JSON. The refusal still arrives
// through the callback, after polish() has returned.
TEST_F(DeepSeekTextPolishingClientTest, ABlankKeyOrUnencodableTextIsRefusedUnsentAndUnlogged) {
    struct Case {
        std::string key;
        std::string dictation;
        PolishingErrorKind kind;
    };
    for (const auto& c :
         std::vector<Case>{{" \n\t", "hi", PolishingErrorKind::invalidAPIKey},
                           {"", "hi", PolishingErrorKind::invalidAPIKey},
                           {"sk", "bad \xFF byte", PolishingErrorKind::requestEncodingFailed}}) {
        input.currentDictation = c.dictation;
        const auto outcome = polish(input, c.key);
        ASSERT_TRUE(outcome.done);
        EXPECT_EQ(polishingError(outcome.error)->kind(), c.kind);
    }
    // Checked after the loop, so one stray request or log line from any of the three cases is
    // enough to fail.
    EXPECT_TRUE(server.requests().empty());
    EXPECT_TRUE(log.empty());
}

TEST_F(DeepSeekTextPolishingClientTest, ElapsedTimeComesFromTheInjectedClock) {
    server.set("/chat/completions", {200, reply({{"refinedText", "Hi."}})});
    input.currentDictation = "hi";
    Outcome outcome;
    auto handle = start(input, "sk", outcome);
    // The clock moves before network events are handled again, so the reply is seen at 1700 ms.
    // The wait below leaves the scheduler alone, and the logged time stays exact.
    scheduler.advance(1700ms);
    testsupport::waitUntil([&] { return outcome.done; });
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0],
              "POST_DICTATION request=success prompt=post_dictation_polish_v1 input_chars=2 "
              "output_chars=3 elapsed_ms=1700");
}

// The response with its last field set to true leaves the request unanswered, so the time limit is
// what ends it.
TEST_F(DeepSeekTextPolishingClientTest, AStallEndsAtTwentySecondsOfVirtualTime) {
    server.set("/chat/completions", {200, "", true});
    Outcome outcome;
    auto handle = start(input, "sk", outcome);
    // Waits until the request has reached the server, so the limit acts on an open exchange and
    // not on one that has yet to start.
    ASSERT_TRUE(testsupport::waitUntil([&] { return !server.requests().empty(); }));
    // Stops at 19,999 ms, one step short of the limit, to show that the request does not end
    // early. The next millisecond must end it within the advance() call itself.
    scheduler.advance(20s - 1ms);
    EXPECT_FALSE(outcome.done);
    scheduler.advance(1ms);
    ASSERT_TRUE(outcome.done);
    // The limit surfaces as the transport's own error type, not as a polishing error, and the log
    // names that type.
    EXPECT_FALSE(polishingError(outcome.error));
    EXPECT_THROW(std::rethrow_exception(outcome.error), qtplatform::NetworkTransferError);
    EXPECT_EQ(log, std::vector<std::string>{
                       "POST_DICTATION request=failed prompt=post_dictation_polish_v1 "
                       "input_chars=11 error=NetworkTransferError"});
}

TEST_F(DeepSeekTextPolishingClientTest, CallingOffClosesTheConnectionLogsOnceAndNeverCompletes) {
    server.set("/chat/completions", {200, "", true});
    Outcome outcome;
    auto handle = start(input, "sk", outcome);
    ASSERT_TRUE(testsupport::waitUntil([&] { return !server.requests().empty(); }));
    handle->cancel();
    handle.reset();
    // Seen from the server's side: the connection must really close, not merely be ignored by the
    // client.
    ASSERT_TRUE(testsupport::waitUntil([&] { return server.unansweredClosures() == 1; }));
    // Goes far past the 20 s limit, so a timer left running after the cancel would complete the
    // request or add a second log line.
    scheduler.advance(60s);
    EXPECT_FALSE(outcome.done);
    EXPECT_EQ(log.size(), 1u);
}

// Each piece of private text carries the marker SECRET, so one search covers them all. The
// application's name and the spoken alias are unmarked and are not covered by this check.
TEST_F(DeepSeekTextPolishingClientTest, LogLinesNeverCarryTextContextTermsKeyOrReply) {
    input = {"App",
             "org.example.App",
             "SECRETBEFORE",
             "SECRETAFTER",
             "SECRETDICTATION",
             {ProgrammingTerm{core::Uuid::random(),
                              "SECRETTERM",
                              {"alias"},
                              ProgrammingTermKind::path,
                              true,
                              true,
                              true}}};
    server.set("/chat/completions", {200, reply({{"refinedText", "SECRETREPLY"}})});
    polish(input, "SECRETKEY");
    // The second request fails with a marked body, so the failure line is tested as well as the
    // success line.
    server.set("/chat/completions", {500, "SECRETBODY"});
    polish(input, "SECRETKEY");
    // Without this count an empty log would pass the loop below unchecked.
    ASSERT_EQ(log.size(), 2u);
    for (const auto& line : log) {
        EXPECT_EQ(line.find("SECRET"), std::string::npos) << line;
    }
}

// The address is judged in the constructor, so a bad one throws before any request is made. A null
// log function is accepted there too.
TEST(DeepSeekTextPolishingEndpointTest, OnlyHttpsOrLoopbackHttpIsAccepted) {
    core::ManualScheduler scheduler;
    qtplatform::QtHttpFetcher http{scheduler};
    EXPECT_EQ(defaultPolishingEndpoint().rfind("https://", 0), 0u);
    for (const std::string endpoint :
         {"https://api.example.com/chat/completions", "http://127.0.0.1:8080/chat/completions"}) {
        EXPECT_NO_THROW(DeepSeekTextPolishingClient(http, scheduler, nullptr, endpoint))
            << endpoint;
    }
    for (const std::string endpoint :
         {"http://api.example.com/chat/completions", "http://localhost/x", "ftp://127.0.0.1/x",
          "nonsense", "https://user:pw@api.example.com/x"}) {
        EXPECT_THROW(DeepSeekTextPolishingClient(http, scheduler, nullptr, endpoint),
                     std::invalid_argument)
            << endpoint;
    }
}

}  // namespace
