/*
 * Runs a real FeedUpdater against an HTTP server on the loopback interface and checks what it
 * tells its delegate and which dialogs it raises. Both collaborators record strings, so each test
 * compares whole sequences. Time moves only through the ManualScheduler, while replies arrive
 * through real sockets, so a test that expects one has to wait for it. The feed address must be
 * set on the delegate before a check starts.
 */
#include <gtest/gtest.h>

#include "app/shell/Updater.h"
#include "platform/core/ManualScheduler.h"
#include "platform/qt/testing/LoopbackHttpServer.h"
#include "platform/testsupport/qt/QtTestSupport.h"

using namespace farvox;
using namespace farvox::shell;

namespace {

struct RecordingDelegate final : UpdaterDelegate {
    std::optional<std::string> feed;
    std::vector<std::string> events;
    std::optional<std::string> currentFeedURLString() override { return feed; }
    void updateFound(const UpdateItem& item) override { events.push_back("found " + item.version); }
    void noUpdateFound() override { events.push_back("none"); }
    // Writes the latest build after "none", or "-" if there is none, so it cannot be confused with
    // the overload above, which records a bare "none".
    void noUpdateFound(const std::optional<UpdateItem>& latest) override {
        events.push_back("none " + (latest ? latest->version : std::string("-")));
    }
    void updateCycleFinished(std::exception_ptr error) override {
        events.push_back(error ? "finished with error" : "finished");
    }
    bool showsVersionHistory() override { return false; }
};

struct RecordingDialogs final : UpdateDialogs {
    bool acceptOffer = true;
    std::vector<std::string> shown;
    // Records display versions where the delegate records build versions: the same update reads
    // "offer 1.6.0 over 1.5.0" here and "found 21" there.
    bool offerUpdate(const UpdateItem& item, const std::string& installed) override {
        shown.push_back("offer " + item.displayVersion + " over " + installed);
        return acceptOffer;
    }
    void tellUpToDate(const std::string&) override { shown.push_back("up to date"); }
    void tellCheckFailed() override { shown.push_back("failed"); }
    void openReleasePage(const std::string& url) override { shown.push_back("open " + url); }
};

struct UpdaterHarness {
    QApplication& application = testsupport::testApplication();
    qtplatform::testing::LoopbackHttpServer server;
    core::ManualScheduler scheduler;
    qtplatform::QtHttpFetcher http{scheduler};
    RecordingDelegate delegate;
    RecordingDialogs dialogs;
    // Declared last because it is built from the members above. The installed build is 20, so
    // build 21 is offered and build 20 is not.
    FeedUpdater updater{delegate, http, scheduler, dialogs, "1.5.0", "20", "https://unused/"};

    void runCheck(bool userVisible) {
        // Remembered so that a "finished" left by an earlier check does not end the wait. The
        // comparison with it also keeps back() from being called on an empty vector.
        const auto before = delegate.events.size();
        userVisible ? updater.checkForUpdates() : updater.checkForUpdateInformation();
        testsupport::waitUntil([&] {
            // Work queued on the manual scheduler runs only when asked to, so it is drained on
            // each pass of the wait.
            scheduler.runUntilIdle();
            return delegate.events.size() > before &&
                   delegate.events.back().rfind("finished", 0) == 0;
        });
    }
};

const char* kFeed = R"({"items":[
  {"version":"21","displayVersion":"1.6.0","archiveURL":"https://github.com/a.tgz",
   "releasePageURL":"https://github.com/quobel/farvox/releases/tag/v1.6.0"},
  {"version":"19","displayVersion":"1.4.0"}]})";

}  // namespace

TEST(FeedUpdater, OffersTheNewestBuildAndOpensOnlyItsReleasePage) {
    UpdaterHarness h;
    h.server.set("/appcast.json", {200, kFeed});
    h.delegate.feed = h.server.baseURL() + "/appcast.json";
    h.runCheck(true);
    EXPECT_EQ(h.delegate.events, (std::vector<std::string>{"found 21", "finished"}));
    EXPECT_EQ(h.dialogs.shown, (std::vector<std::string>{
                                   "offer 1.6.0 over 1.5.0",
                                   "open https://github.com/quobel/farvox/releases/tag/v1.6.0"}));
    EXPECT_FALSE(h.updater.sessionInProgress());
}

TEST(FeedUpdater, NoNewerBuildAndFailures) {
    UpdaterHarness h;
    h.server.set("/old.json", {200, R"({"items":[{"version":"20","displayVersion":"1.5.0"}]})"});
    h.server.set("/bad.json", {200, "not a feed"});
    h.delegate.feed = h.server.baseURL() + "/old.json";
    h.runCheck(false);
    // The feed's only build equals the installed one, yet it is still passed on as the latest,
    // hence "none 20" and not "none -".
    EXPECT_EQ(h.delegate.events, (std::vector<std::string>{"none 20", "finished"}));
    EXPECT_TRUE(h.dialogs.shown.empty());

    h.delegate.events.clear();
    h.delegate.feed = h.server.baseURL() + "/bad.json";
    h.runCheck(true);
    EXPECT_EQ(h.delegate.events, (std::vector<std::string>{"finished with error"}));
    EXPECT_EQ(h.dialogs.shown, (std::vector<std::string>{"failed"}));

    // Feeds are read only from https, or from http on 127.0.0.1.
    h.delegate.events.clear();
    h.delegate.feed = "http://example.com/appcast.json";
    // Called without runCheck(): the error is expected by the time the call returns, with no wait
    // for the network.
    h.updater.checkForUpdateInformation();
    EXPECT_EQ(h.delegate.events, (std::vector<std::string>{"finished with error"}));
    EXPECT_FALSE(FeedUpdater::isAllowedFeedURL("file:///etc/passwd"));
    EXPECT_TRUE(FeedUpdater::isAllowedFeedURL("https://github.com/x/appcast.json"));
}

TEST(FeedUpdater, AutomaticChecksFollowTheSwitch) {
    UpdaterHarness h;
    h.server.set("/appcast.json", {200, kFeed});
    h.delegate.feed = h.server.baseURL() + "/appcast.json";
    h.updater.setAutomaticallyChecksForUpdates(false);
    h.updater.start();
    h.scheduler.advance(std::chrono::hours(48));
    EXPECT_TRUE(h.server.requests().empty());
    // Switched on after start(), without a second start(): one more day on the scheduler must be
    // enough to bring a check.
    h.updater.setAutomaticallyChecksForUpdates(true);
    h.scheduler.advance(std::chrono::hours(24));
    EXPECT_TRUE(testsupport::waitUntil([&] { return !h.delegate.events.empty(); }));
    EXPECT_TRUE(h.dialogs.shown.empty());  // background checks show nothing
}
