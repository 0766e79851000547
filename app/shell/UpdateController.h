#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/foundation/UpdatePreferences.h"
#include "app/shell/MenuModel.h"
#include "app/shell/ShellTypes.h"
#include "app/shell/UpdateFeedResolver.h"
#include "app/shell/UpdateInformationStore.h"
#include "app/shell/Updater.h"
#include "platform/core/LivenessGuard.h"
#include "platform/core/Logger.h"
#include "platform/core/Scheduler.h"

namespace farvox::shell {

// The feed the updater follows: the stable feed of the build, or the pre-release feed found in
// the release list while pre-release checks are on.
struct UpdateFeedSelection {
    std::optional<std::string> stableFeedURLString;
    std::optional<std::string> preReleaseFeedURL;
    // The stable feed's file name, or the standard one.
    std::string feedFileName() const;
};

// The application's side of updating: feed choice, the updater's start, the six-hourly
// pre-release refresh, update checks and the updater's answers, all on the main scheduler.
// At most one refresh or check runs; a new one calls off the one before.
class UpdateController final : public UpdaterDelegate {
  public:
    static constexpr std::chrono::seconds kRefreshInterval{21600};
    using UpdaterFactory = std::function<std::unique_ptr<Updater>(UpdaterDelegate&)>;

    struct Dependencies {
        foundation::UpdatePreferences& settings;
        UpdateInformationStore& information;
        ReleaseFeedFetching& feeds;
        core::Scheduler& scheduler;
        core::Logger& logger;
        UpdaterFactory makeUpdater;
        std::function<std::string()> localeIdentifier;
        VersionInfo version;
        std::function<Environment()> environment = processEnvironment;
        std::optional<std::string> stableFeedURLString;
    };

    explicit UpdateController(Dependencies dependencies);
    ~UpdateController() override;

    // At launch: follow the preference, arm the timer, then refresh the pre-release feed or
    // start the updater.
    void arm();
    // At termination: call off the running work and the timer.
    void tearDown();

    Updater& updater();  // created on first use, not started
    bool isUpdaterStarted() const { return updaterStarted_; }
    const UpdateFeedSelection& feedSelection() const { return selection_; }
    bool isRefreshTimerArmed() const { return refreshTimer_.isRunning(); }
    bool hasRunningTask() const { return task_ != nullptr; }

    void startUpdaterIfNeeded();
    void preReleasePreferenceChanged(bool enabled);
    void scheduleFeedRefreshTimer(bool enabled);
    void refreshPreReleaseFeed(bool resetsUpdateCycle);
    void runUpdateCheck(UpdateCheckPurpose purpose);

    // UpdaterDelegate
    std::optional<std::string> currentFeedURLString() override;
    void updateFound(const UpdateItem& item) override;
    void noUpdateFound() override;
    void noUpdateFound(const std::optional<UpdateItem>& latestItem) override;
    void updateCycleFinished(std::exception_ptr error) override;
    bool showsVersionHistory() override { return false; }

  private:
    void cancelTask();
    void showAvailable(const UpdateItem& item);
    std::string installedShortVersion() const;

    Dependencies deps_;
    UpdateFeedSelection selection_;
    std::unique_ptr<Updater> updater_;
    bool updaterStarted_ = false;
    qtplatform::CancellableHandle task_;
    std::uint64_t taskGeneration_ = 0;
    // The state before a running check set "checking"; put back when the check is called off.
    std::optional<UpdateInformationState> stateBeforeCheck_;
    core::RepeatingTimer refreshTimer_;
    core::Subscription preferenceSubscription_;
    bool lastPreference_ = false;
    core::LivenessGuard guard_;
};

}  // namespace farvox::shell
