/*
 * Tests QtHttpFetcher against a real HTTP server on the loopback interface, with its time-outs on
 * a hand-driven scheduler. Two sources of progress are therefore kept apart: network traffic moves
 * while waitUntil() processes Qt events, and time moves only when a test advances the scheduler.
 * Each request writes its result into an Outcome, which the tests check for the response, the
 * error, or the absence of both after a cancellation.
 */
#include <gtest/gtest.h>

#include <QNetworkReply>
#include <QTcpServer>

#include "platform/core/ManualScheduler.h"
#include "platform/qt/HttpFetcher.h"
#include "platform/qt/testing/LoopbackHttpServer.h"
#include "platform/testsupport/qt/QtTestSupport.h"

using namespace farvox;
using namespace farvox::qtplatform;
using namespace std::chrono_literals;

using farvox::qtplatform::testing::LoopbackHttpServer;
using farvox::testsupport::testApplication;

namespace {

// What the completion delivered. done tells "not called yet" from a call, as the other two are
// also empty before it.
struct Outcome {
    bool done = false;
    std::optional<HttpResponse> response;
    std::exception_ptr error;
};

class HttpFetcherTest : public ::testing::Test {
  protected:
    // Starts a request; `outcome` fills in when it completes.
    CancellableHandle start(HttpRequest request, Outcome& outcome) {
        // The completion writes through a reference, so the Outcome must outlive the handle. The
        // tests declare it first: the handle is then destroyed before it, which calls off a
        // transfer still running.
        return http.get(std::move(request),
                        [&outcome](std::optional<HttpResponse> response, std::exception_ptr error) {
                            outcome.done = true;
                            outcome.response = std::move(response);
                            outcome.error = error;
                        });
    }

    // Runs one request to its end. If the wait gives up, the outcome comes back with done still
    // false and without a response or an error.
    Outcome fetch(HttpRequest request) {
        Outcome outcome;
        // Held in a variable although it is not used again, since dropping the handle would cancel
        // the request.
        auto handle = start(std::move(request), outcome);
        testsupport::waitUntil([&] {
            // Needed for answers that come through the scheduler instead of the network, such as
            // those for non-HTTP addresses.
            scheduler.runUntilIdle();
            return outcome.done;
        });
        return outcome;
    }

    HttpRequest request(const std::string& path) const {
        HttpRequest request;
        request.url = server.baseURL() + path;
        return request;
    }

    QApplication& application = testApplication();  // before any Qt object of the fixture
    LoopbackHttpServer server;
    core::ManualScheduler scheduler;
    // Declared last and so destroyed first, while the scheduler it refers to still exists.
    QtHttpFetcher http{scheduler};
};

// Rethrowing is how the type behind an exception_ptr is reached. The pointer must not be null; any
// other exception type ends in the runtime_error, which fails the test.
NetworkTransferError transferError(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const NetworkTransferError& e) {
        return e;
    } catch (...) {
    }
    throw std::runtime_error("not a NetworkTransferError");
}

// A 404 counts as an answer, not as an error, whether it was scripted with a body or is the
// server's own reply to an unknown path.
TEST_F(HttpFetcherTest, AnswersWithStatusAndBodyAndSendsTheHeaders) {
    server.set("/found", {200, "hello"});
    server.set("/gone", {404, "not here"});
    struct Case {
        std::string path;
        int status;
        std::string body;
    };
    for (const auto& [path, status, body] : std::vector<Case>{
             {"/found", 200, "hello"}, {"/gone", 404, "not here"}, {"/unscripted", 404, ""}}) {
        auto asked = request(path);
        asked.headers = {{"User-Agent", "Farvox"}, {"Accept", "text/plain"}};
        const auto outcome = fetch(asked);
        ASSERT_TRUE(outcome.response) << path;
        EXPECT_FALSE(outcome.error) << path;
        EXPECT_EQ(outcome.response->statusCode, status) << path;
        EXPECT_EQ(outcome.response->body, body) << path;
        EXPECT_FALSE(outcome.response->bodyTooLarge) << path;
        const auto& head = server.requests().back();
        // Searching backwards from position 0 can match only at the very start, so this checks the
        // prefix of the request.
        EXPECT_EQ(head.rfind("GET " + path + " HTTP/1.1", 0), 0u) << head;
        EXPECT_NE(head.find("User-Agent: Farvox"), std::string::npos) << head;
        EXPECT_NE(head.find("Accept: text/plain"), std::string::npos) << head;
        EXPECT_EQ(head.find("Cookie"), std::string::npos) << head;
    }
}

// Checks both sides of the limit: 4096 bytes pass whole and unmarked, while 4097 are cut to 4096
// and marked, with the status kept.
TEST_F(HttpFetcherTest, BodyBeyondTheLimitIsCutOff) {
    server.set("/at-limit", {200, std::string(4096, 'a')});
    server.set("/over-limit", {200, std::string(4097, 'b')});
    auto atLimit = request("/at-limit");
    atLimit.maximumBodySize = 4096;
    const auto kept = fetch(atLimit);
    ASSERT_TRUE(kept.response);
    EXPECT_FALSE(kept.response->bodyTooLarge);
    EXPECT_EQ(kept.response->body.size(), 4096u);

    auto overLimit = request("/over-limit");
    overLimit.maximumBodySize = 4096;
    const auto cut = fetch(overLimit);
    ASSERT_TRUE(cut.response);
    EXPECT_TRUE(cut.response->bodyTooLarge);
    EXPECT_EQ(cut.response->statusCode, 200);
    EXPECT_EQ(cut.response->body, std::string(4096, 'b'));
}

TEST_F(HttpFetcherTest, NonHttpAddressesGetNoResponseAndSendNothing) {
    // The first two have another scheme, the third is no absolute address, and the last two have
    // the right scheme but no host.
    for (const std::string url : {"ftp://127.0.0.1/file", "file:///etc/hostname", "not a url",
                                  "http://", "https:///path"}) {
        HttpRequest asked;
        asked.url = url;
        Outcome outcome;
        auto handle = start(asked, outcome);
        // Checked before the scheduler runs, as the answer must not come inside the call that
        // asked for it.
        EXPECT_FALSE(outcome.done) << url << ": answered inside get()";
        scheduler.runUntilIdle();
        ASSERT_TRUE(outcome.done) << url;
        ASSERT_TRUE(outcome.response) << url;
        // Status 0 without an error is how "no HTTP response" is told from a failed transfer.
        EXPECT_EQ(outcome.response->statusCode, 0) << url;
        EXPECT_FALSE(outcome.error) << url;
    }
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(HttpFetcherTest, RefusedConnectionIsAConnectionFailure) {
    // Listening and closing again yields a port number on which nothing listens any more, so
    // connecting to it is refused.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
    const auto port = closed.serverPort();
    closed.close();
    HttpRequest asked;
    asked.url = "http://127.0.0.1:" + std::to_string(port) + "/";
    const auto outcome = fetch(asked);
    ASSERT_TRUE(outcome.error);
    EXPECT_FALSE(outcome.response);
    const auto error = transferError(outcome.error);
    EXPECT_EQ(error.kind(), NetworkTransferError::Kind::connectionFailed);
    EXPECT_EQ(error.networkErrorCode(), static_cast<int>(QNetworkReply::ConnectionRefusedError));
}

TEST_F(HttpFetcherTest, StalledTransferTimesOutOnTheInjectedScheduler) {
    server.set("/stall", {200, "", /*stall=*/true});
    auto asked = request("/stall");
    asked.timeout = 7s;
    Outcome outcome;
    auto handle = start(asked, outcome);
    // Lets the request really reach the server first. The hand-driven clock stands still during
    // this wait, so the full 7 s are still ahead.
    ASSERT_TRUE(testsupport::waitUntil([&] { return !server.requests().empty(); }));
    // At 6999 ms nothing may happen yet; the next millisecond reaches the limit exactly and must
    // end the transfer.
    scheduler.advance(7s - 1ms);
    EXPECT_FALSE(outcome.done);
    scheduler.advance(1ms);
    ASSERT_TRUE(outcome.done);
    EXPECT_FALSE(outcome.response);
    const auto error = transferError(outcome.error);
    EXPECT_EQ(error.kind(), NetworkTransferError::Kind::timedOut);
    EXPECT_EQ(error.networkErrorCode(), static_cast<int>(QNetworkReply::TimeoutError));
}

// Cancelling the handle and destroying it must have the same effect, so both run through the same
// checks.
TEST_F(HttpFetcherTest, CancelledOrDroppedTransfersNeverComplete) {
    server.set("/stall", {200, "", true});
    for (const bool dropHandle : {false, true}) {
        // The server keeps the requests of the first round, so the second must wait for the count
        // to rise from 1 to 2, not just for a non-empty list.
        const auto before = server.requests().size();
        Outcome outcome;
        auto handle = start(request("/stall"), outcome);
        ASSERT_TRUE(testsupport::waitUntil([&] { return server.requests().size() > before; }));
        if (dropHandle) {
            handle.reset();
        } else {
            handle->cancel();
        }
        // The time-out went with the transfer.
        EXPECT_EQ(scheduler.pendingCount(), 0u);
        // Neither passing time nor network events still waiting may call the completion now.
        scheduler.advance(60s);
        QCoreApplication::processEvents();
        EXPECT_FALSE(outcome.done) << (dropHandle ? "dropped" : "cancelled");
    }
}

// The size limit applies to the reply and not to the body sent: 7 of the reply's 16 bytes are
// kept, which is "created".
TEST_F(HttpFetcherTest, PostSendsTheBodyAndItsHeadersAndCapsTheReply) {
    server.set("/submit", {201, "created and more"});
    auto asked = request("/submit");
    asked.headers = {{"Content-Type", "application/json"}};
    asked.maximumBodySize = 7;
    Outcome outcome;
    // The non-ASCII letter takes more than one byte in UTF-8, so the comparison at the end also
    // shows that the body goes out byte for byte.
    auto handle =
        http.post(asked, R"({"a":"ü/"})",
                  [&outcome](std::optional<HttpResponse> response, std::exception_ptr error) {
                      outcome.done = true;
                      outcome.response = std::move(response);
                      outcome.error = error;
                  });
    EXPECT_FALSE(outcome.done);
    ASSERT_TRUE(testsupport::waitUntil([&] {
        scheduler.runUntilIdle();
        return outcome.done;
    }));
    ASSERT_TRUE(outcome.response);
    EXPECT_EQ(outcome.response->statusCode, 201);
    EXPECT_EQ(outcome.response->body, "created");
    EXPECT_TRUE(outcome.response->bodyTooLarge);
    const auto& head = server.requests().back();
    EXPECT_EQ(head.rfind("POST /submit HTTP/1.1", 0), 0u) << head;
    EXPECT_NE(head.find("Content-Type: application/json"), std::string::npos) << head;
    EXPECT_EQ(server.requestBodies().back(), R"({"a":"ü/"})");
}

// Looks at a cancellation from the server's side: the connection itself must close, and not just
// the callback stay silent.
TEST_F(HttpFetcherTest, CallingOffAStalledPostClosesItsConnection) {
    server.set("/stall", {200, "", true});
    Outcome outcome;
    auto handle =
        http.post(request("/stall"), "x", [&outcome](auto, auto) { outcome.done = true; });
    ASSERT_TRUE(testsupport::waitUntil([&] { return !server.requests().empty(); }));
    // The server has the request and the connection is still open, so the closure counted below
    // comes from the cancel.
    EXPECT_EQ(server.unansweredClosures(), 0);
    handle->cancel();
    // The closing reaches the server's socket through later events, so it has to be waited for. A
    // stalled request was never marked as answered, which is why it is counted.
    ASSERT_TRUE(testsupport::waitUntil([&] { return server.unansweredClosures() == 1; }));
    EXPECT_FALSE(outcome.done);
}

}  // namespace
