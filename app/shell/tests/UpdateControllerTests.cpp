/*
 * Drives an UpdateController through its preference, its timer and its check calls, with fakes in
 * place of the network and the updater. A refresh or a check that needs a feed adds an entry to
 * feeds.calls, and the test answers it by index, so the numbering runs through both kinds in the
 * order they were started. The effects are then read from three places: the ordered list of
 * updater calls, the information store's state and the last log line. Time passes just when a test
 * advances the scheduler, which makes the refresh timer exact.
 */
#include <gtest/gtest.h>

#include "app/shell/UpdateController.h"
#include "app/shell/tests/Fakes.h"

using namespace farvox;
using namespace farvox::shell;
using namespace farvox::shell::testing;
using State = UpdateInformationState;
using namespace std::chrono_literals;

namespace {

// The update preference alone: every assignment is heard before it is stored, also a value
// equal to the current one.
struct FakeUpdatePreferences final : foundation::UpdatePreferences {
    bool value = false;
    // Mutable because the const accessor below hands out a reference through which listeners are
    // added.
    mutable core::Signal<const bool&> changes;
    const bool& checksForPreReleaseUpdates() const override { return value; }
    core::Signal<const bool&>& checksForPreReleaseUpdatesChanges() const override {
        return changes;
    }
    void setChecksForPreReleaseUpdates(bool newValue) override {
        // While listeners run, checksForPreReleaseUpdates() still returns the old value. On a
        // change from true to false, a listener that asks the preference sees true, so it has to
        // use the value it is passed.
        changes.notify(newValue);
        value = newValue;
    }
};

// Owns the fakes and the controller built on them. The controller is declared after what it uses
// and is therefore destroyed first, apart from the environment, which is read just when the
// controller asks.
struct UpdateHarness : ShellHarness {
    FakeUpdatePreferences preferences;
    FakeFeeds feeds;
    std::vector<std::string> updaterCalls;
    // Points at the updater the factory made, which belongs to whoever called the factory. It is
    // null until then, so a test may use it only once the updater has been made.
    FakeUpdater* updater = nullptr;
    std::unique_ptr<UpdateInformationStore> information;
    std::unique_ptr<UpdateController> controller;
    // Handed over through a function that copies it at each request, so a test can fill it in
    // after the controller is built.
    Environment environment;

    explicit UpdateHarness(bool preRelease, VersionInfo version = {"1.5.0", "20"}) {
        // Set before the controller exists, so it counts as the stored starting value and not as a
        // change.
        preferences.setChecksForPreReleaseUpdates(preRelease);
        information = std::make_unique<UpdateInformationStore>(
            [](const std::string&, auto) -> qtplatform::CancellableHandle { return nullptr; },
            "github.com");
        controller = std::make_unique<UpdateController>(UpdateController::Dependencies{
            preferences, *information, feeds, scheduler, logger,
            [this](UpdaterDelegate&) {
                // The updater writes into the harness's call list, so the calls stay readable
                // without reaching into the updater.
                auto made = std::make_unique<FakeUpdater>(updaterCalls);
                updater = made.get();
                return made;
            },
            [] { return std::string("en"); }, version, [this] { return environment; },
            std::string("https://github.com/quobel/farvox/releases/latest/download/appcast.json")});
    }
    // The version becomes the folder: feed("1.6.0") ends in "v1.6.0/appcast.json". Equal versions
    // give equal URLs, which the test of an unchanged feed relies on.
    ResolvedFeed feed(const std::string& version, bool preRelease = true) {
        return {"https://github.com/quobel/farvox/releases/download/v" + version + "/appcast.json",
                version, preRelease};
    }
};

}  // namespace

TEST(UpdateController, LaunchWithPreReleaseOffStartsTheUpdaterAtOnce) {
    UpdateHarness h(false);
    h.controller->arm();
    // The automatic setting has to reach the updater before it starts, and comparing the whole
    // list also pins that order.
    EXPECT_EQ(h.updaterCalls, (std::vector<std::string>{"automatic on", "start"}));
    EXPECT_TRUE(h.feeds.calls.empty());
    EXPECT_FALSE(h.controller->isRefreshTimerArmed());
    EXPECT_EQ(h.controller->currentFeedURLString(),
              "https://github.com/quobel/farvox/releases/latest/download/appcast.json");
}

TEST(UpdateController, LaunchWithPreReleaseOnRefreshesAndArmsTheTimer) {
    UpdateHarness h(true);
    h.controller->arm();
    // With pre-releases on, the feed has to be found first. Even the successful answer below
    // leaves the updater unstarted until startUpdaterIfNeeded().
    EXPECT_TRUE(h.updaterCalls.empty());
    ASSERT_EQ(h.feeds.calls.size(), 1u);
    EXPECT_EQ(h.feeds.calls[0].fileName, "appcast.json");
    EXPECT_TRUE(h.feeds.calls[0].preRelease);
    h.feeds.succeed(0, h.feed("1.6.0"));
    EXPECT_EQ(h.logLines().back(), "UPDATE FEED prerelease_enabled=true resolved=true");
    EXPECT_EQ(h.controller->currentFeedURLString(), h.feed("1.6.0").url);

    // The timer's refresh with a different URL resets the cycle only once the updater runs.
    h.scheduler.advance(21600s);
    ASSERT_EQ(h.feeds.calls.size(), 2u);
    h.feeds.succeed(1, h.feed("1.7.0"));
    EXPECT_TRUE(h.updaterCalls.empty());
    h.controller->startUpdaterIfNeeded();
    // Automatic checks are off here, while a launch with pre-releases off turns them on.
    EXPECT_EQ(h.updaterCalls, (std::vector<std::string>{"automatic off", "start"}));
    h.scheduler.advance(21600s);
    h.feeds.succeed(2, h.feed("1.7.0"));  // same URL: no reset
    h.scheduler.advance(21600s);
    h.feeds.succeed(3, h.feed("1.8.0"));
    EXPECT_EQ(h.updaterCalls.back(), "reset");
    // The step from 1.6.0 to 1.7.0 came before the updater ran and the second 1.7.0 changed
    // nothing, so the step to 1.8.0 accounts for the single reset.
    EXPECT_EQ(std::count(h.updaterCalls.begin(), h.updaterCalls.end(), "reset"), 1);

    // A failed refresh falls back to the stable feed and logs the error.
    h.scheduler.advance(21600s);
    h.feeds.fail(4, UpdateFeedResolutionError::Kind::feedNotFound);
    // The code in the log follows the kind of error: 1 for a feed that was not found, and 0 for an
    // invalid response in a later test.
    EXPECT_EQ(h.logLines().back(),
              "UPDATE FEED prerelease_enabled=true resolved=false fallback=none "
              "error_domain=Farvox.UpdateFeedResolutionError error_code=1");
    EXPECT_EQ(*h.controller->currentFeedURLString(),
              "https://github.com/quobel/farvox/releases/latest/download/appcast.json");
}

TEST(UpdateController, TurningPreReleaseOffResetsEverything) {
    UpdateHarness h(true);
    h.controller->arm();
    h.feeds.succeed(0, h.feed("1.6.0"));
    h.information->markUpToDate();
    h.preferences.setChecksForPreReleaseUpdates(false);
    h.scheduler.runUntilIdle();
    EXPECT_FALSE(h.controller->isRefreshTimerArmed());
    EXPECT_FALSE(h.controller->feedSelection().preReleaseFeedURL);
    // The updater had not been started while pre-releases were on. Turning them off starts it with
    // automatic checks, and the reset comes last because the feed has changed.
    EXPECT_EQ(h.updaterCalls, (std::vector<std::string>{"automatic on", "start", "reset"}));
    ASSERT_EQ(h.feeds.calls.size(), 2u);  // one information check
    EXPECT_FALSE(h.feeds.calls[1].preRelease);
    EXPECT_EQ(h.information->state(), State::checking());
    // The feed offers 1.5.0, the installed version, so the store becomes up to date without an
    // answer from the updater.
    h.feeds.succeed(1, h.feed("1.5.0", false));
    EXPECT_EQ(h.information->state(), State::upToDate());
    EXPECT_EQ(h.logLines().back(), "UPDATE CHECK prerelease_enabled=false resolved=true");
    // Setting the same value again does nothing.
    h.preferences.setChecksForPreReleaseUpdates(false);
    h.scheduler.runUntilIdle();
    EXPECT_EQ(h.feeds.calls.size(), 2u);
}

TEST(UpdateController, CheckOutcomes) {
    {
        UpdateHarness h(false);
        h.controller->arm();
        // A check the user asked for ends in the updater's "check" call, while one for information
        // ends in "probe".
        h.controller->runUpdateCheck(UpdateCheckPurpose::userInitiated);
        h.feeds.succeed(0, h.feed("1.6.0", false));
        EXPECT_EQ(h.updaterCalls.back(), "check");
    }
    {
        UpdateHarness h(false);
        h.controller->arm();
        h.controller->runUpdateCheck(UpdateCheckPurpose::information);
        h.feeds.succeed(0, h.feed("1.6.0", false));
        EXPECT_EQ(h.updaterCalls.back(), "probe");
        // Finding a feed for 1.6.0 doesn't settle the result. The state stays at checking until
        // the updater reports, and here the report is an error.
        EXPECT_EQ(h.information->state(), State::checking());
        h.controller->updateCycleFinished(std::make_exception_ptr(std::runtime_error("x")));
        EXPECT_EQ(h.information->state(), State::unavailable());
    }
    {
        // This controller was never armed, so the check's own request has index 0. Its failure
        // goes straight to the store.
        UpdateHarness h(true);
        h.controller->runUpdateCheck(UpdateCheckPurpose::information);
        h.feeds.fail(0, UpdateFeedResolutionError::Kind::invalidResponse);
        EXPECT_EQ(h.information->state(), State::unavailable());
        EXPECT_EQ(h.logLines().back(),
                  "UPDATE CHECK prerelease_enabled=true resolved=false user_alert=false "
                  "error_domain=Farvox.UpdateFeedResolutionError error_code=0");
    }
}

TEST(UpdateController, ACheckCalledOffByARefreshDoesNotStayChecking) {
    UpdateHarness h(true);
    h.controller->arm();
    h.feeds.succeed(0, h.feed("1.6.0"));
    // Gives the store a settled state, to which it has to return when the check is called off.
    h.information->markUpToDate();
    h.controller->runUpdateCheck(UpdateCheckPurpose::information);
    EXPECT_EQ(h.information->state(), State::checking());
    h.scheduler.advance(21600s);  // the timer's refresh calls the check off
    // Index 0 was the refresh at launch and 1 is the check. The timer's refresh then takes 2,
    // which makes the explicit refresh below number 3.
    EXPECT_TRUE(*h.feeds.calls[1].cancelled);
    EXPECT_EQ(h.information->state(), State::upToDate());
    h.feeds.succeed(1, h.feed("9.0.0"));  // a late answer changes nothing
    EXPECT_EQ(h.information->state(), State::upToDate());

    // And a check started during a refresh calls the refresh off.
    h.controller->refreshPreReleaseFeed(true);
    h.controller->runUpdateCheck(UpdateCheckPurpose::information);
    EXPECT_TRUE(*h.feeds.calls[3].cancelled);
}

TEST(UpdateController, SessionInProgressLeavesTheWindowAsItWas) {
    UpdateHarness h(false);
    h.controller->arm();
    h.updater->inSession = true;
    h.information->markUnavailable();
    h.controller->runUpdateCheck(UpdateCheckPurpose::userInitiated);
    h.feeds.succeed(0, h.feed("1.6.0", false));
    // "start" is still the last call, so a session already in progress kept the check from
    // reaching the updater.
    EXPECT_EQ(h.updaterCalls.back(), "start");
    EXPECT_EQ(h.information->state(), State::unavailable());
}

TEST(UpdateController, PreferenceChangeDropsARunningCheck) {
    UpdateHarness h(false);
    h.controller->arm();
    h.controller->runUpdateCheck(UpdateCheckPurpose::information);
    h.preferences.setChecksForPreReleaseUpdates(true);
    h.scheduler.runUntilIdle();
    EXPECT_TRUE(*h.feeds.calls[0].cancelled);
    // No earlier result existed, so the store goes back to idle and not to a finished state. The
    // cancelled request is number 0 because a launch with pre-releases off asks for no feed.
    EXPECT_EQ(h.information->state(), State::idle());
    EXPECT_TRUE(h.controller->isRefreshTimerArmed());
    EXPECT_EQ(h.updater->automatic, false);
}

TEST(UpdateController, UpdaterAnswers) {
    UpdateHarness h(false, {"1.5.0", "20"});
    // The version is higher than the installed 1.5.0 but build 19 is below 20, so the updater
    // turns it down. The controller still shows it as available, with the list mark taken off the
    // note.
    const UpdateItem newerLowerBuild{"1.6.0", "19", std::nullopt, "- Notes", std::nullopt};
    h.controller->noUpdateFound(newerLowerBuild);
    EXPECT_EQ(h.information->state(), State::availableUpdate({"1.6.0", "19", {"Notes"}}));
    EXPECT_EQ(h.logLines().back(),
              "UPDATE CHECK semantic_version_newer_build_rejected display_version=1.6.0 "
              "candidate_build=19 installed_build=20");
    // Each item misses a condition of that exception: a build equal to the installed one, a build
    // that isn't a number, a version that isn't newer, and an empty build.
    for (const auto& item :
         std::vector<UpdateItem>{{"1.6.0", "20"}, {"1.6.0", "x"}, {"1.5.0", "3"}, {"1.6.0", ""}}) {
        h.controller->noUpdateFound(item);
        EXPECT_EQ(h.information->state(), State::upToDate()) << item.version;
    }
    h.controller->updateFound({"2.0.0", "30", std::nullopt, std::nullopt, std::nullopt});
    EXPECT_EQ(h.information->state(), State::availableUpdate({"2.0.0", "30", {}}));
    h.controller->noUpdateFound(std::nullopt);
    EXPECT_EQ(h.information->state(), State::upToDate());
    EXPECT_FALSE(h.controller->showsVersionHistory());
    // An error at the end of the cycle makes the state unavailable while a check is open. Here an
    // answer has already come, so it stays.
    h.controller->updateCycleFinished(std::make_exception_ptr(std::runtime_error("x")));
    EXPECT_EQ(h.information->state(), State::upToDate());
}

TEST(UpdateController, TestFeedOnlyWithPreReleaseChecks) {
    UpdateHarness h(true);
    h.environment = {{"FARVOX_UI_TEST_MODE", "1"},
                     {"FARVOX_UI_TEST_FEED_URL", "http://127.0.0.1:4000/appcast.json"},
                     {"FARVOX_UI_TEST_VERSION", "9.0"}};
    EXPECT_EQ(h.controller->currentFeedURLString(), "http://127.0.0.1:4000/appcast.json");
    // The URL is read without running the scheduler in between, so the override has to stop
    // applying as soon as the preference is off.
    h.preferences.setChecksForPreReleaseUpdates(false);
    EXPECT_EQ(h.controller->currentFeedURLString(),
              "https://github.com/quobel/farvox/releases/latest/download/appcast.json");
}
