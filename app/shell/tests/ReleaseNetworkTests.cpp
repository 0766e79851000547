/*
 * Tests the release feed client, the release notes loader and the update information store over
 * real HTTP, with a loopback server giving the replies. Time belongs to a manual scheduler, so a
 * timeout passes only when a test advances it. A test first sets the reply for a path, then starts
 * a request, keeps its handle and polls until the completion has filled a local outcome. The
 * server's record of request heads shows what was sent, or that nothing was.
 */
#include <gtest/gtest.h>

#include "app/shell/UpdateFeedResolver.h"
#include "app/shell/UpdateInformationStore.h"
#include "platform/core/Json.h"
#include "platform/core/ManualScheduler.h"
#include "platform/qt/HttpFetcher.h"
#include "platform/qt/testing/LoopbackHttpServer.h"
#include "platform/testsupport/qt/QtTestSupport.h"

using namespace farvox;
using namespace farvox::shell;
using namespace std::chrono_literals;

namespace {

// A result with neither feed nor error can't be told from one still pending, so done is set by the
// completion itself.
struct Outcome {
    bool done = false;
    std::optional<ResolvedFeed> feed;
    std::exception_ptr error;
};

// The pre-release is both newer and first in the list, so only the caller's pre-release choice can
// lead to 2.2.0 being picked.
std::string releaseList(const std::string& base) {
    core::Json list = core::Json::array();
    list.push_back({{"draft", false},
                    {"prerelease", true},
                    {"tag_name", "v2.3.0"},
                    {"published_at", "2026-04-01T00:00:00Z"},
                    {"assets",
                     {{{"name", "appcast.json"},
                       {"browser_download_url", base + "/dl/v2.3.0/appcast.json"}}}}});
    list.push_back({{"draft", false},
                    {"prerelease", false},
                    {"tag_name", "v2.2.0"},
                    {"published_at", "2026-03-01T00:00:00Z"},
                    {"assets",
                     {{{"name", "appcast.json"},
                       {"browser_download_url", base + "/dl/v2.2.0/appcast.json"}}}}});
    return core::toCompactJson(list);
}

class ReleaseNetwork : public ::testing::Test {
  protected:
    ReleaseSource source() const { return {server.baseURL(), "quobel", "farvox", "127.0.0.1"}; }

    // The completion writes to the local outcome by reference, so client, handle and outcome all
    // stay in scope while it waits. The result of the wait is not checked here: if it gives up,
    // the outcome comes back with done false and no feed or error, and the caller's assertions
    // must catch that.
    Outcome fetch(bool preRelease, Environment environment = {}) {
        ReleaseFeedClient client(http, scheduler, source(), [environment] { return environment; });
        Outcome outcome;
        auto handle =
            client.fetchReleaseFeed("appcast.json", preRelease,
                                    [&](std::optional<ResolvedFeed> feed, std::exception_ptr e) {
                                        outcome.done = true;
                                        outcome.feed = std::move(feed);
                                        outcome.error = e;
                                    });
        testsupport::waitUntil([&] {
            scheduler.runUntilIdle();
            return outcome.done;
        });
        return outcome;
    }

    // Members are built in the order declared and destroyed in reverse. The application therefore
    // exists before the server and fetcher, and the scheduler outlives the fetcher that refers to
    // it.
    QApplication& application =
        testsupport::testApplication();  // before any Qt object of the fixture
    qtplatform::testing::LoopbackHttpServer server;
    core::ManualScheduler scheduler;
    qtplatform::QtHttpFetcher http{scheduler};
};

// Rethrowing is how the typed error is got out of the pointer, which must not be null. The error
// is returned by value; one of another type ends in the runtime_error below, which fails the test
// that asked.
template <typename Error>
Error errorAs(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const Error& e) {
        return e;
    } catch (...) {
    }
    throw std::runtime_error("unexpected error type");
}

// The query is part of the key under which replies are set, and the same string is compared with
// the request line, so a change of page size has to be made here too.
const std::string kListPath = "/repos/quobel/farvox/releases?per_page=30";

TEST_F(ReleaseNetwork, GoodListResolvesWithTheApiHeaders) {
    server.set(kListPath, {200, releaseList("https://github.com/quobel/farvox/releases/download")});
    const auto outcome = fetch(true);
    ASSERT_TRUE(outcome.feed);
    EXPECT_EQ(outcome.feed->version, "2.3.0");
    EXPECT_TRUE(outcome.feed->isPreRelease);
    // The same list without pre-releases skips the newer 2.3.0 entry.
    EXPECT_EQ(fetch(false).feed->version, "2.2.0");

    ASSERT_FALSE(server.requests().empty());
    const auto& head = server.requests().front();
    // Searching backwards from position 0 can match only at the start, so this is a prefix check
    // on the request line.
    EXPECT_EQ(head.rfind("GET " + kListPath + " HTTP/1.1", 0), 0u) << head;
    for (const char* header : {"Accept: application/vnd.github+json",
                               "X-GitHub-Api-Version: 2022-11-28", "User-Agent: Farvox"}) {
        EXPECT_NE(head.find(header), std::string::npos) << header << "\n" << head;
    }
    EXPECT_EQ(head.find("Authorization"), std::string::npos);
}

TEST_F(ReleaseNetwork, StatusOtherThan200IsAnInvalidResponse) {
    // 204 is a success code too, yet is refused. The body is a well-formed list each time, so the
    // status alone causes the error.
    for (int status : {403, 404, 204, 500}) {
        server.set(kListPath, {status, releaseList("https://x")});
        const auto outcome = fetch(true);
        ASSERT_TRUE(outcome.error) << status;
        EXPECT_EQ(errorAs<UpdateFeedResolutionError>(outcome.error).kind(),
                  UpdateFeedResolutionError::Kind::invalidResponse)
            << status;
    }
}

TEST_F(ReleaseNetwork, MalformedListPassesTheDecodingErrorOn) {
    // This is valid JSON whose entry lacks the tag and assets, so it is the shape that fails, not
    // the parsing.
    server.set(kListPath, {200, R"([{"draft":false}])"});
    const auto outcome = fetch(true);
    ASSERT_TRUE(outcome.error);
    // errorAs throws on any other type, which makes this the type check.
    EXPECT_NO_THROW(errorAs<ReleaseListDecodingError>(outcome.error));
    EXPECT_EQ(errorIdentity(outcome.error).domain, "Farvox.ReleaseListDecodingError");
}

TEST_F(ReleaseNetwork, StalledServerTimesOutAfterFifteenSeconds) {
    server.set(kListPath, {200, "", /*stall=*/true});
    ReleaseFeedClient client(http, scheduler, source(), [] { return Environment{}; });
    Outcome outcome;
    auto handle = client.fetchReleaseFeed(
        "appcast.json", true, [&](std::optional<ResolvedFeed> feed, std::exception_ptr e) {
            outcome.done = true;
            outcome.feed = feed;
            outcome.error = e;
        });
    // The clock moves only once the request has reached the server, so the timeout is measured on
    // a request in flight.
    ASSERT_TRUE(testsupport::waitUntil([&] { return !server.requests().empty(); }));
    // 14 s leaves the request pending and one more makes 15 s, which pins the limit from both
    // sides.
    scheduler.advance(14s);
    EXPECT_FALSE(outcome.done);
    scheduler.advance(1s);
    ASSERT_TRUE(outcome.done);
    const auto error = errorAs<qtplatform::NetworkTransferError>(outcome.error);
    EXPECT_EQ(error.kind(), qtplatform::NetworkTransferError::Kind::timedOut);
    EXPECT_EQ(errorIdentity(outcome.error).domain, "QNetworkReply");
}

// The override supplies the feed without the list being asked for; its version loses the leading
// v, so v3.0 becomes 3.0.
TEST_F(ReleaseNetwork, TestOverrideMakesNoRequest) {
    const auto outcome =
        fetch(true, {{"FARVOX_UI_TEST_MODE", "1"},
                     {"FARVOX_UI_TEST_FEED_URL", "http://127.0.0.1:9/appcast.json"},
                     {"FARVOX_UI_TEST_VERSION", "v3.0"}});
    ASSERT_TRUE(outcome.feed);
    EXPECT_EQ(outcome.feed->version, "3.0");
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(ReleaseNetwork, CancelledFetchNeverCompletes) {
    server.set(kListPath, {200, "", true});
    ReleaseFeedClient client(http, scheduler, source(), [] { return Environment{}; });
    bool called = false;
    auto handle = client.fetchReleaseFeed("appcast.json", true, [&](auto, auto) { called = true; });
    ASSERT_TRUE(testsupport::waitUntil([&] { return !server.requests().empty(); }));
    handle->cancel();
    // 20 s is past the 15 s timeout, so a timer that survived the cancel would show up as a call.
    scheduler.advance(20s);
    QCoreApplication::processEvents();
    EXPECT_FALSE(called);
}

namespace {

struct NotesOutcome {
    bool done = false;
    std::optional<std::string> text;
    std::exception_ptr error;
};

}  // namespace

TEST_F(ReleaseNetwork, NotesLoaderAcceptsOnlyBoundedUtf8With200) {
    const auto loader = makeReleaseNotesLoader(http);
    auto load = [&](const std::string& path) {
        NotesOutcome outcome;
        auto handle = loader(server.baseURL() + path, [&](auto text, auto error) {
            outcome.done = true;
            outcome.text = text;
            outcome.error = error;
        });
        testsupport::waitUntil([&] {
            scheduler.runUntilIdle();
            return outcome.done;
        });
        return outcome;
    };
    server.set("/ok.txt", {200, "- Faster pairing\n"});
    // 131072 bytes is 128 KiB, the largest size accepted; the next file is one byte over.
    server.set("/limit.txt", {200, std::string(131072, 'a')});
    server.set("/big.txt", {200, std::string(131073, 'a')});
    // In UTF-8 the byte E9 opens a three-byte sequence, and here the text ends right after it.
    server.set("/latin1.txt", {200, "caf\xE9"});
    server.set("/missing.txt", {404, "gone"});

    EXPECT_EQ(load("/ok.txt").text, "- Faster pairing\n");
    EXPECT_EQ(load("/limit.txt").text->size(), 131072u);
    for (const char* refused : {"/big.txt", "/latin1.txt", "/missing.txt"}) {
        const auto outcome = load(refused);
        ASSERT_TRUE(outcome.error) << refused;
        EXPECT_EQ(errorAs<UpdateFeedResolutionError>(outcome.error).kind(),
                  UpdateFeedResolutionError::Kind::invalidResponse);
    }
    for (const auto& head : server.requests()) {
        EXPECT_NE(head.find("User-Agent: Farvox"), std::string::npos);
    }
}

TEST_F(ReleaseNetwork, StoreShowsDownloadedNotesInTheChosenLanguage) {
    // The store only fetches from https on the release host; the loader here maps that address
    // onto the loopback server.
    const auto real = makeReleaseNotesLoader(http);
    std::vector<std::string> asked;
    int finished = 0;
    // Each address asked for is recorded before its host is cut off, so the checks below see what
    // the store itself requested.
    ReleaseNotesLoader loader = [&](const std::string& url, auto completion) {
        asked.push_back(url);
        const std::string prefix = "https://github.com";
        return real(server.baseURL() + url.substr(prefix.size()),
                    [&finished, completion](auto text, auto error) {
                        // A failed download leaves the state as it was, so this count is the only
                        // sign that the second one has ended.
                        ++finished;
                        completion(text, error);
                    });
    };
    server.set("/quobel/farvox/releases/download/v1.4.0/Far-Vox-1.4.0.zh.txt",
               {200, "# 1.4.0\n- 配对更快\n"});
    server.set("/quobel/farvox/releases/download/v1.4.0/Far-Vox-1.4.0.en.txt", {404, ""});
    UpdateInformationStore store(loader, "github.com");
    store.showAvailableUpdate("1.4.0", "42",
                              "https://github.com/quobel/farvox/releases/download/v1.4.0/"
                              "Farvox-1.4.0.tar.gz",
                              "- Faster pairing", "zh-Hans");
    // The notes passed in show at once, without their list marker, until the download replaces
    // them.
    EXPECT_EQ(store.state(),
              UpdateInformationState::availableUpdate({"1.4.0", "42", {"Faster pairing"}}));
    // The heading line of the downloaded file is dropped and only the bullet's text remains.
    ASSERT_TRUE(testsupport::waitUntil([&] {
        scheduler.runUntilIdle();
        return store.state().available.releaseNotes == std::vector<std::string>{"配对更快"};
    }));
    // The English file is missing: the notes shown stay.
    store.loadReleaseNotes(*store.pendingUpdate(), "en");
    ASSERT_TRUE(testsupport::waitUntil([&] { return finished == 2; }));
    EXPECT_EQ(store.state().available.releaseNotes, std::vector<std::string>{"配对更快"});
    // One request for each language: zh-Hans asked for the zh file, en for the en file.
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[1],
              "https://github.com/quobel/farvox/releases/download/v1.4.0/Far-Vox-1.4.0.en.txt");
}

}  // namespace
