/*
 * Decides which feed the updater reads and turns release-list answers and updater callbacks into
 * the state held by the information store. A check first fetches the release list; the updater is
 * asked only if that list offers an acceptable version, and its answer returns through the
 * delegate methods. Refreshes and checks share one task slot and one generation counter, so
 * starting either cancels the other and makes its late answer void. `arm` has to run once before
 * preference changes have an effect, and `tearDown` ends the subscription, timer and task.
 */
#include "app/shell/UpdateController.h"

#include <QUrl>
#include <charconv>

#include "app/shell/UpdateErrors.h"

namespace farvox::shell {

// Takes the last path segment of the stable URL, so a URL ending in "/feeds/beta.xml" gives
// "beta.xml". A missing or invalid URL, or one whose path ends in a slash, gives the standard
// name.
std::string UpdateFeedSelection::feedFileName() const {
    if (stableFeedURLString) {
        const QUrl url(QString::fromStdString(*stableFeedURLString));
        if (url.isValid()) {
            const auto name = url.fileName().toStdString();
            if (!name.empty()) {
                return name;
            }
        }
    }
    return std::string(UpdateFeedConstants::standardFeedFileName);
}

UpdateController::UpdateController(Dependencies dependencies)
    : deps_(std::move(dependencies)), refreshTimer_(deps_.scheduler) {
    selection_.stableFeedURLString = deps_.stableFeedURLString;
}

UpdateController::~UpdateController() {
    // The wrapped callbacks capture `this` and may still be queued on the scheduler, so the guard
    // is revoked before anything else is taken down.
    guard_.revoke();
    tearDown();
}

// The factory receives this controller as the delegate. Later calls return the same instance, and
// `startUpdaterIfNeeded` is what sets it running.
Updater& UpdateController::updater() {
    if (!updater_) {
        updater_ = deps_.makeUpdater(*this);
    }
    return *updater_;
}

void UpdateController::arm() {
    // Follow the preference: repeated values are dropped, the current one is not delivered,
    // and the reaction runs on the main queue.
    lastPreference_ = deps_.settings.checksForPreReleaseUpdates();
    // `lastPreference_` is filled in before connecting, so the first delivered value has something
    // to be compared with.
    preferenceSubscription_ =
        deps_.settings.checksForPreReleaseUpdatesChanges().connect([this](const bool& value) {
            if (value == lastPreference_) {
                return;
            }
            lastPreference_ = value;
            // Posting lets the change notification return before the reaction starts. Until the
            // posted call runs, the setting is already new while the generation is still old; the
            // fetch completions check the setting again for that reason.
            deps_.scheduler.post(
                guard_.wrap([this, value] { preReleasePreferenceChanged(value); }));
        });
    const bool preRelease = deps_.settings.checksForPreReleaseUpdates();
    scheduleFeedRefreshTimer(preRelease);
    // With pre-release checks on, the updater is left unstarted here; a successful check or
    // turning the preference off starts it later.
    if (preRelease) {
        refreshPreReleaseFeed(false);
    } else {
        startUpdaterIfNeeded();
    }
}

// Raising the generation voids a completion that was already under way when the handle was reset.
// Unlike `cancelTask`, this leaves the information store and `stateBeforeCheck_` as they are.
void UpdateController::tearDown() {
    task_.reset();
    ++taskGeneration_;
    refreshTimer_.stop();
    preferenceSubscription_.reset();
}

void UpdateController::startUpdaterIfNeeded() {
    if (updaterStarted_) {
        return;
    }
    // Set before `start` so the updater begins with the right mode: its own automatic checks run
    // only while pre-release checks are off, when the refresh timer is idle.
    updater().setAutomaticallyChecksForUpdates(!deps_.settings.checksForPreReleaseUpdates());
    updater().start();
    updaterStarted_ = true;
}

void UpdateController::cancelTask() {
    task_.reset();
    ++taskGeneration_;
    // A check called off before it finished must not leave the window at "checking".
    if (stateBeforeCheck_) {
        // Puts the old state back only while "checking" is still shown; a result published in the
        // meantime is kept.
        if (deps_.information.state().kind == UpdateInformationState::Kind::checking) {
            deps_.information.setState(*stateBeforeCheck_);
        }
        stateBeforeCheck_.reset();
    }
}

// The order matters: `cancelTask` may put an old state back, and the reset after it clears that
// too, since it belonged to the other feed. Turning the preference on leaves the fetch to the
// timer or the next check, while turning it off checks at once.
void UpdateController::preReleasePreferenceChanged(bool enabled) {
    cancelTask();
    selection_.preReleaseFeedURL.reset();
    deps_.information.reset();
    scheduleFeedRefreshTimer(enabled);
    // An updater that has not started needs no call here, because `startUpdaterIfNeeded` reads the
    // setting itself.
    if (updaterStarted_) {
        updater().setAutomaticallyChecksForUpdates(!enabled);
    }
    if (!enabled) {
        startUpdaterIfNeeded();
        updater().resetUpdateCycleAfterShortDelay();
        runUpdateCheck(UpdateCheckPurpose::information);
    }
}

void UpdateController::scheduleFeedRefreshTimer(bool enabled) {
    // Stopping first means a repeated call replaces the running timer.
    refreshTimer_.stop();
    if (enabled) {
        refreshTimer_.start(kRefreshInterval, guard_.wrap([this] { refreshPreReleaseFeed(true); }));
    }
}

void UpdateController::refreshPreReleaseFeed(bool resetsUpdateCycle) {
    cancelTask();
    // Read after `cancelTask` has raised it. If this refresh holds 4 and a later check raises the
    // counter to 5, the refresh's answer finds 4 != 5 and is dropped.
    const auto generation = taskGeneration_;
    task_ = deps_.feeds.fetchReleaseFeed(
        selection_.feedFileName(), true,
        [this, generation, resetsUpdateCycle](std::optional<ResolvedFeed> feed,
                                              std::exception_ptr error) {
            if (generation != taskGeneration_) {
                return;
            }
            if (feed) {
                // The preference may have been turned off while the list was loading, with the
                // posted reaction still waiting, so a matching generation alone is not enough.
                if (!deps_.settings.checksForPreReleaseUpdates()) {
                    return;
                }
                // Compared before the URL is overwritten. A periodic refresh that finds the same
                // feed leaves the updater's cycle alone.
                const bool changed = selection_.preReleaseFeedURL != std::optional(feed->url);
                selection_.preReleaseFeedURL = feed->url;
                deps_.logger.log("UPDATE FEED prerelease_enabled=true resolved=true");
                if (changed && resetsUpdateCycle && updaterStarted_) {
                    updater().resetUpdateCycleAfterShortDelay();
                }
                return;
            }
            // Forgetting the URL makes `currentFeedURLString` fall back to the stable feed, so a
            // started updater has its cycle reset on a periodic refresh.
            selection_.preReleaseFeedURL.reset();
            const auto identity = errorIdentity(error);
            deps_.logger.log("UPDATE FEED prerelease_enabled=true resolved=false fallback=none " +
                             core::errorLogFields(identity.domain, identity.code));
            if (updaterStarted_ && resetsUpdateCycle) {
                updater().resetUpdateCycleAfterShortDelay();
            }
        });
}

std::string UpdateController::installedShortVersion() const {
    return deps_.version.shortVersion.value_or("");
}

void UpdateController::runUpdateCheck(UpdateCheckPurpose purpose) {
    cancelTask();
    const auto generation = taskGeneration_;
    // Saved after `cancelTask`, which has by then put back the state from before a superseded
    // check; otherwise that check's "checking" would be saved as the state to return to.
    stateBeforeCheck_ = deps_.information.state();
    deps_.information.setState(UpdateInformationState::checking());
    const bool preRelease = deps_.settings.checksForPreReleaseUpdates();
    task_ = deps_.feeds.fetchReleaseFeed(
        selection_.feedFileName(), preRelease,
        [this, generation, purpose, preRelease](std::optional<ResolvedFeed> feed,
                                                std::exception_ptr error) {
            if (generation != taskGeneration_) {
                return;
            }
            // Moved into a local so that a later `cancelTask` cannot put back a state older than
            // this check's outcome.
            const auto before = stateBeforeCheck_;
            stateBeforeCheck_.reset();
            if (feed) {
                // The list was filtered for the other preference, so the answer is dropped and the
                // window returns to its earlier state.
                if (deps_.settings.checksForPreReleaseUpdates() != preRelease) {
                    if (before &&
                        deps_.information.state().kind == UpdateInformationState::Kind::checking) {
                        deps_.information.setState(*before);
                    }
                    return;
                }
                // The selection is updated before the updater is asked, so `currentFeedURLString`
                // already answers with the feed just found.
                if (preRelease) {
                    selection_.preReleaseFeedURL = feed->url;
                    deps_.logger.log("UPDATE CHECK prerelease_enabled=true resolved=true");
                } else {
                    selection_.preReleaseFeedURL.reset();
                    deps_.logger.log("UPDATE CHECK prerelease_enabled=false resolved=true");
                }
                if (UpdateInformationStore::isVersion(feed->version, installedShortVersion())) {
                    startUpdaterIfNeeded();
                    if (updater().sessionInProgress()) {
                        // The updater's own session shows the outcome; the window goes back to
                        // what it showed before.
                        if (before && deps_.information.state().kind ==
                                          UpdateInformationState::Kind::checking) {
                            deps_.information.setState(*before);
                        }
                        return;
                    }
                    if (purpose == UpdateCheckPurpose::userInitiated) {
                        updater().checkForUpdates();
                    } else {
                        // The updater now has to supply the outcome. `updateCycleFinished` relies
                        // on this state to recognise a cycle that failed without one.
                        deps_.information.setState(UpdateInformationState::checking());
                        updater().checkForUpdateInformation();
                    }
                } else {
                    startUpdaterIfNeeded();
                    deps_.information.markUpToDate();
                }
                return;
            }
            selection_.preReleaseFeedURL.reset();
            deps_.information.markUnavailable();
            const auto identity = errorIdentity(error);
            deps_.logger.log(std::string("UPDATE CHECK prerelease_enabled=") +
                             (preRelease ? "true" : "false") + " resolved=false user_alert=false " +
                             core::errorLogFields(identity.domain, identity.code));
        });
}

// The test override wins over both feeds, then comes the resolved pre-release URL, then the stable
// one. The result is empty when the build has no stable URL and nothing else applies.
std::optional<std::string> UpdateController::currentFeedURLString() {
    const bool preRelease = deps_.settings.checksForPreReleaseUpdates();
    if (const auto feed = UpdateFeedResolver::testOverride(deps_.environment(),
                                                           selection_.feedFileName(), preRelease)) {
        return feed->url;
    }
    if (preRelease && selection_.preReleaseFeedURL) {
        return selection_.preReleaseFeedURL;
    }
    return selection_.stableFeedURLString;
}

void UpdateController::showAvailable(const UpdateItem& item) {
    deps_.information.showAvailableUpdate(item.displayVersion, item.version, item.archiveURL,
                                          item.description, deps_.localeIdentifier());
}

void UpdateController::updateFound(const UpdateItem& item) {
    showAvailable(item);
}

void UpdateController::noUpdateFound() {
    deps_.information.markUpToDate();
}

namespace {
// Accepts a whole text that is one 64-bit decimal integer: "+12" gives 12 and "-5" gives -5, while
// "12a", "1.2" and overflowing values give nothing. The plus is stripped because `from_chars` does
// not accept it, and "+-5" is refused because the rest would otherwise parse as -5.
std::optional<std::int64_t> decimalInteger(const std::string& text) {
    std::string_view digits = text;
    if (!digits.empty() && digits.front() == '+') {
        digits.remove_prefix(1);
        if (!digits.empty() && digits.front() == '-') {
            return std::nullopt;
        }
    }
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size()) {
        return std::nullopt;
    }
    return value;
}
}  // namespace

void UpdateController::noUpdateFound(const std::optional<UpdateItem>& latestItem) {
    if (!latestItem || !deps_.version.shortVersion || !deps_.version.build) {
        deps_.information.markUpToDate();
        return;
    }
    const auto candidate = decimalInteger(latestItem->version);
    const auto installed = decimalInteger(*deps_.version.build);
    // Builds that are not plain integers, such as "1.4.2", cannot be ordered here and count as up
    // to date.
    if (!candidate || !installed) {
        deps_.information.markUpToDate();
        return;
    }
    if (*candidate < *installed && UpdateInformationStore::isVersion(latestItem->displayVersion,
                                                                     *deps_.version.shortVersion)) {
        showAvailable(*latestItem);
        deps_.logger.log("UPDATE CHECK semantic_version_newer_build_rejected display_version=" +
                         latestItem->displayVersion + " candidate_build=" + latestItem->version +
                         " installed_build=" + *deps_.version.build);
        return;
    }
    deps_.information.markUpToDate();
}

void UpdateController::updateCycleFinished(std::exception_ptr error) {
    // An error after a result was published leaves that result in place; only a check still
    // waiting becomes unavailable.
    if (error && deps_.information.state().kind == UpdateInformationState::Kind::checking) {
        deps_.information.markUnavailable();
    }
}

}  // namespace farvox::shell
