/*
 * Runs update checks, started by a timer or on request: it picks the feed address, fetches the
 * document, finds the entry with the greatest build number and compares it with the installed
 * build. A single flag admits one check at a time, from the request until its outcome has been
 * reported. The delegate hears the outcome of background and user-visible checks alike; dialogs
 * appear only for the latter. A check that is not turned away by the flag ends with
 * updateCycleFinished(), with an error or with null.
 */
#include "app/shell/Updater.h"

#include <QUrl>
#include <charconv>

#include "app/shell/UpdateErrors.h"
#include "platform/core/Json.h"

namespace farvox::shell {

// Delegate, fetcher, scheduler and dialogs are held by reference and must outlive the updater.
FeedUpdater::FeedUpdater(UpdaterDelegate& delegate, qtplatform::HttpFetcher& http,
                         core::Scheduler& scheduler, UpdateDialogs& dialogs,
                         std::string installedVersion, std::string installedBuild,
                         std::string defaultFeedURL)
    : delegate_(delegate),
      http_(http),
      scheduler_(scheduler),
      dialogs_(dialogs),
      installedVersion_(std::move(installedVersion)),
      installedBuild_(std::move(installedBuild)),
      defaultFeedURL_(std::move(defaultFeedURL)),
      timer_(scheduler) {}

void FeedUpdater::start() {
    if (started_) {
        return;
    }
    started_ = true;
    armTimer();
}

void FeedUpdater::setAutomaticallyChecksForUpdates(bool enabled) {
    // Before start() this only records the choice, since armTimer() needs both flags. Afterwards
    // each call restarts the interval, even when the value is unchanged.
    automatic_ = enabled;
    armTimer();
}

void FeedUpdater::armTimer() {
    timer_.stop();
    if (started_ && automatic_) {
        timer_.start(kAutomaticCheckInterval, [this] { check(false); });
    }
}

void FeedUpdater::resetUpdateCycleAfterShortDelay() {
    // Re-arming stops the running timer and starts a new 24-hour interval, counted from the end of
    // this delay. With automatic checks off it only leaves the timer stopped.
    resetTask_ = core::ScheduledTask(scheduler_, scheduler_.postAfter(kResetDelay, [this] {
        resetTask_ = {};
        armTimer();
    }));
}

bool FeedUpdater::isAllowedFeedURL(const std::string& text) {
    const QUrl url(QString::fromStdString(text), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()) {
        return false;
    }
    return url.scheme() == "https" || (url.scheme() == "http" && url.host() == "127.0.0.1");
}

std::optional<std::vector<UpdateItem>> FeedUpdater::parseFeed(std::string_view body) {
    const auto json = core::parseJson(body);
    if (!json || !json->is_object()) {
        return std::nullopt;
    }
    // An empty "items" array is a valid feed and gives an empty list, which finish() reports as no
    // update and not as a failure.
    const auto items = json->find("items");
    if (items == json->end() || !items->is_array()) {
        return std::nullopt;
    }
    auto optionalText = [](const core::Json& object,
                           const char* key) -> std::optional<std::string> {
        const auto it = object.find(key);
        if (it == object.end() || !it->is_string()) {
            return std::nullopt;
        }
        return it->get<std::string>();
    };
    std::vector<UpdateItem> result;
    for (const auto& entry : *items) {
        if (!entry.is_object()) {
            return std::nullopt;
        }
        auto version = optionalText(entry, "version");
        auto displayVersion = optionalText(entry, "displayVersion");
        // One entry without both texts rejects the whole feed, whereas a missing or non-text
        // optional member just stays empty. Whether the build is a number is left to finish().
        if (!version || !displayVersion) {
            return std::nullopt;
        }
        // The order follows the fields of UpdateItem, display version first; both are strings, so
        // a swap would compile unnoticed.
        result.push_back({*displayVersion, *version, optionalText(entry, "archiveURL"),
                          optionalText(entry, "description"),
                          optionalText(entry, "releasePageURL")});
    }
    return result;
}

void FeedUpdater::check(bool userVisible) {
    // A call during a running check is dropped, with neither a dialog nor a delegate call, even if
    // the user asked for it.
    if (inProgress_) {
        return;
    }
    const auto feedURL = delegate_.currentFeedURLString().value_or(defaultFeedURL_);
    // Refused before inProgress_ is set, so the delegate is told of the failure while check() is
    // still running and no request is made.
    if (!isAllowedFeedURL(feedURL)) {
        const auto error = std::make_exception_ptr(
            UpdateFeedResolutionError(UpdateFeedResolutionError::Kind::invalidResponse));
        if (userVisible) {
            dialogs_.tellCheckFailed();
        }
        delegate_.updateCycleFinished(error);
        return;
    }
    inProgress_ = true;
    qtplatform::HttpRequest request;
    request.url = feedURL;
    request.headers = {{"User-Agent", "Farvox"}};
    request.maximumBodySize = kMaximumFeedSize;
    transfer_ = http_.get(std::move(request),
                          [this, userVisible](std::optional<qtplatform::HttpResponse> response,
                                              std::exception_ptr error) {
                              finish(userVisible, std::move(response), error);
                          });
}

namespace {
std::optional<long long> buildNumber(const std::string& text) {
    long long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // "42" gives 42; "", "42b", "1.4" and numbers beyond the range of long long give nullopt.
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}
}  // namespace

void FeedUpdater::finish(bool userVisible, std::optional<qtplatform::HttpResponse> response,
                         std::exception_ptr error) {
    transfer_.reset();
    std::optional<std::vector<UpdateItem>> items;
    if (!error) {
        if (response && response->statusCode == 200 && !response->bodyTooLarge) {
            items = parseFeed(response->body);
        }
        // From here on either error is set or items holds a list, which is what allows *items to
        // be read below.
        if (!items) {
            error = std::make_exception_ptr(
                UpdateFeedResolutionError(UpdateFeedResolutionError::Kind::invalidResponse));
        }
    }
    if (error) {
        if (userVisible) {
            dialogs_.tellCheckFailed();
        }
        // Cleared before the delegate is called, so that sessionInProgress() is already false
        // there and a new check can be started from the callback.
        inProgress_ = false;
        delegate_.updateCycleFinished(error);
        return;
    }
    std::optional<UpdateItem> latest;
    std::optional<long long> latestBuild;
    for (const auto& item : *items) {
        const auto build = buildNumber(item.version);
        // Entries without a numeric build are passed over, and on a tie the earlier one stays:
        // builds "41", "x", "43", "43" select the first "43".
        if (build && (!latestBuild || *build > *latestBuild)) {
            latest = item;
            latestBuild = build;
        }
    }
    const auto installed = buildNumber(installedBuild_);
    // Only a strictly greater build counts: with 42 installed, 43 is offered and 42 is not. An
    // installed build that is not a number also leads to noUpdateFound().
    if (latest && installed && *latestBuild > *installed) {
        delegate_.updateFound(*latest);
        // The offer is made before the page is looked for, so the user learns of an update that
        // has no release page. The delegate has been told by then, while inProgress_ is still set.
        if (userVisible && dialogs_.offerUpdate(*latest, installedVersion_) &&
            latest->releasePageURL) {
            const QUrl page(QString::fromStdString(*latest->releasePageURL), QUrl::StrictMode);
            // The address comes from the feed, so anything but https is ignored without a message.
            if (page.isValid() && page.scheme() == "https") {
                dialogs_.openReleasePage(*latest->releasePageURL);
            }
        }
    } else {
        delegate_.noUpdateFound(latest);
        if (userVisible) {
            dialogs_.tellUpToDate(installedVersion_);
        }
    }
    inProgress_ = false;
    delegate_.updateCycleFinished(nullptr);
}

}  // namespace farvox::shell
