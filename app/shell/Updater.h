#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/shell/UpdateFeedResolver.h"
#include "platform/core/Scheduler.h"
#include "platform/qt/HttpFetcher.h"

namespace farvox::shell {

// One entry of the update feed.
struct UpdateItem {
    std::string displayVersion;  // "1.4.0"
    std::string version;         // the build number, "42"
    std::optional<std::string> archiveURL;
    std::optional<std::string> description;
    std::optional<std::string> releasePageURL;
    friend bool operator==(const UpdateItem&, const UpdateItem&) = default;
};

// What the updater asks and tells the application.
class UpdaterDelegate {
  public:
    virtual ~UpdaterDelegate() = default;
    // The feed to read; none leaves the updater's own default (the stable feed).
    virtual std::optional<std::string> currentFeedURLString() = 0;
    virtual void updateFound(const UpdateItem& item) = 0;
    virtual void noUpdateFound() = 0;
    // No newer build; `latestItem` is the newest entry the feed listed, if any.
    virtual void noUpdateFound(const std::optional<UpdateItem>& latestItem) = 0;
    virtual void updateCycleFinished(std::exception_ptr error) = 0;
    virtual bool showsVersionHistory() = 0;
};

// The application's updater: it reads the feed, tells what is new and opens the release page.
// It never downloads or runs code.
class Updater {
  public:
    virtual ~Updater() = default;
    virtual void start() = 0;
    virtual void setAutomaticallyChecksForUpdates(bool enabled) = 0;
    virtual bool automaticallyChecksForUpdates() const = 0;
    virtual void resetUpdateCycleAfterShortDelay() = 0;
    virtual bool sessionInProgress() const = 0;
    // A check whose outcome the user sees (a dialog).
    virtual void checkForUpdates() = 0;
    // A background probe: the outcome only reaches the delegate.
    virtual void checkForUpdateInformation() = 0;
};

// The updater's dialogs.
class UpdateDialogs {
  public:
    virtual ~UpdateDialogs() = default;
    // Tells about the update; true when the user asked to open the release page.
    virtual bool offerUpdate(const UpdateItem& item, const std::string& installedVersion) = 0;
    virtual void tellUpToDate(const std::string& installedVersion) = 0;
    virtual void tellCheckFailed() = 0;
    virtual void openReleasePage(const std::string& url) = 0;
};

// The feed is a JSON document {"items":[{"version","displayVersion","archiveURL",
// "description","releasePageURL"}, ...]}; the item with the greatest build number counts.
// Feeds are read from https URLs, or from http on 127.0.0.1 (user-interface tests); release
// pages are opened only when they are https URLs.
class FeedUpdater final : public Updater {
  public:
    static constexpr std::size_t kMaximumFeedSize = 1024 * 1024;
    static constexpr std::chrono::hours kAutomaticCheckInterval{24};
    static constexpr std::chrono::seconds kResetDelay{1};

    FeedUpdater(UpdaterDelegate& delegate, qtplatform::HttpFetcher& http,
                core::Scheduler& scheduler, UpdateDialogs& dialogs, std::string installedVersion,
                std::string installedBuild, std::string defaultFeedURL);

    void start() override;
    void setAutomaticallyChecksForUpdates(bool enabled) override;
    bool automaticallyChecksForUpdates() const override { return automatic_; }
    void resetUpdateCycleAfterShortDelay() override;
    bool sessionInProgress() const override { return inProgress_; }
    void checkForUpdates() override { check(true); }
    void checkForUpdateInformation() override { check(false); }

    // Reads a feed document; nullopt when it is not one.
    static std::optional<std::vector<UpdateItem>> parseFeed(std::string_view body);
    static bool isAllowedFeedURL(const std::string& url);

  private:
    void check(bool userVisible);
    void armTimer();
    void finish(bool userVisible, std::optional<qtplatform::HttpResponse> response,
                std::exception_ptr error);

    UpdaterDelegate& delegate_;
    qtplatform::HttpFetcher& http_;
    core::Scheduler& scheduler_;
    UpdateDialogs& dialogs_;
    std::string installedVersion_;
    std::string installedBuild_;
    std::string defaultFeedURL_;
    bool started_ = false;
    bool automatic_ = true;
    bool inProgress_ = false;
    qtplatform::CancellableHandle transfer_;
    core::RepeatingTimer timer_;
    core::ScheduledTask resetTask_;
};

}  // namespace farvox::shell
