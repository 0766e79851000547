/*
 * Plays the part of a desktop's application list from tables a test fills in: what is installed,
 * what runs, which is in front and which is our own. Opening an application updates these tables
 * at once and logs what happened, but its completion is posted to the scheduler, so a test decides
 * when the answer arrives. One mutex guards the tables and is released before the completion is
 * posted.
 */
#include "platform/fake/FakeApplicationCatalog.h"

#include <algorithm>

namespace farvox::fake {

std::vector<desktop::InstalledApplication> FakeApplicationCatalog::installedApplications() {
    std::lock_guard lock(mutex_);
    return installed_;
}

std::optional<desktop::InstalledApplication> FakeApplicationCatalog::installedApplication(
    const std::string& desktopId) {
    std::lock_guard lock(mutex_);
    // The first match wins, as install does not look for an id already present.
    const auto found = std::find_if(installed_.begin(), installed_.end(), [&](const auto& entry) {
        return entry.desktopId == desktopId;
    });
    if (found == installed_.end()) {
        return std::nullopt;
    }
    return *found;
}

desktop::RunningApplication FakeApplicationCatalog::ownApplication() {
    std::lock_guard lock(mutex_);
    return own_;
}

std::optional<desktop::RunningApplication> FakeApplicationCatalog::frontmostApplication() {
    std::lock_guard lock(mutex_);
    return frontmost_;
}

std::optional<desktop::RunningApplication> FakeApplicationCatalog::runningApplication(
    std::int32_t processId) {
    std::lock_guard lock(mutex_);
    // Our own process is checked first, as it need not be in running_. If it has no process id,
    // the comparison is false for every number.
    if (processId == own_.processId) {
        return own_;
    }
    for (const auto& [desktopId, running] : running_) {
        if (running == processId) {
            return desktop::RunningApplication{processId, desktopId};
        }
    }
    return std::nullopt;
}

std::vector<desktop::RunningApplication> FakeApplicationCatalog::runningApplications(
    const std::string& desktopId) {
    std::lock_guard lock(mutex_);
    // Gives at most one application. A known process is preferred to a mark of running without
    // one, so the mark matters only while running_ has no entry for the id.
    if (own_.identity == desktopId) {
        return {own_};
    }
    if (const auto found = running_.find(desktopId); found != running_.end()) {
        return {desktop::RunningApplication{found->second, desktopId}};
    }
    if (runningWithoutProcess_.contains(desktopId)) {
        return {desktop::RunningApplication{std::nullopt, desktopId}};
    }
    return {};
}

void FakeApplicationCatalog::open(const std::string& desktopId, OpenCompletion completion) {
    desktop::OpenApplicationResult result;
    {
        // The block ends the lock before posting, so a completion may call the catalogue again
        // without locking the mutex twice. The result is settled here: changes made before the
        // completion runs do not alter it.
        std::lock_guard lock(mutex_);
        result = openLocked(desktopId);
    }
    scheduler_.post([completion = std::move(completion), result] {
        if (completion) {
            completion(result);
        }
    });
}

// Needs the mutex held. The cases are tried in order: our own application, not installed, a
// scripted failure, then activating or starting.
desktop::OpenApplicationResult FakeApplicationCatalog::openLocked(const std::string& desktopId) {
    if (own_.identity == desktopId) {
        // Our own application need not be installed, and frontmost_ stays as it is. Without a
        // process id the log says pid=0, while the result carries none.
        requests_.push_back("activate " + desktopId +
                            " pid=" + std::to_string(own_.processId.value_or(0)));
        return {own_.processId, std::nullopt};
    }
    const bool installed = std::any_of(installed_.begin(), installed_.end(),
                                       [&](const auto& e) { return e.desktopId == desktopId; });
    // Comes before the scripted failures, so a failure set for an application that is not
    // installed stays pending. One marked as running but not installed is missing too.
    if (!installed) {
        requests_.push_back("missing " + desktopId);
        return {std::nullopt,
                desktop::OpenApplicationError{"farvox.applications", 1, "no such application"}};
    }
    if (const auto failure = failures_.find(desktopId); failure != failures_.end()) {
        requests_.push_back("fail " + desktopId);
        // The error is copied into the result before the erase destroys it. Erasing makes the
        // failure happen once: the next open goes through.
        desktop::OpenApplicationResult result{std::nullopt, failure->second};
        failures_.erase(failure);
        return result;
    }
    std::int32_t processId = 0;
    if (const auto running = running_.find(desktopId); running != running_.end()) {
        processId = running->second;
        requests_.push_back("activate " + desktopId + " pid=" + std::to_string(processId));
    } else {
        // The new id is remembered, so opening the same application twice logs "start" and then
        // "activate" with the same pid.
        processId = nextProcessId_++;
        running_[desktopId] = processId;
        requests_.push_back("start " + desktopId + " pid=" + std::to_string(processId));
    }
    // Applies to a started and to an already running application alike, but not to the refused
    // opens above.
    if (openingActivates_) {
        frontmost_ = desktop::RunningApplication{processId, desktopId};
    }
    return {processId, std::nullopt};
}

void FakeApplicationCatalog::install(const std::string& desktopId, const std::string& name) {
    std::lock_guard lock(mutex_);
    installed_.push_back({desktopId, name});
}

// Replaces an earlier process id for the application. It neither installs it nor brings it to the
// front.
void FakeApplicationCatalog::setRunning(const std::string& desktopId, std::int32_t processId) {
    std::lock_guard lock(mutex_);
    running_[desktopId] = processId;
}

void FakeApplicationCatalog::setRunningWithoutProcess(const std::string& desktopId) {
    std::lock_guard lock(mutex_);
    runningWithoutProcess_.insert(desktopId);
}

void FakeApplicationCatalog::setOwnApplication(desktop::RunningApplication own) {
    std::lock_guard lock(mutex_);
    own_ = std::move(own);
}

void FakeApplicationCatalog::setFrontmost(std::optional<desktop::RunningApplication> frontmost) {
    std::lock_guard lock(mutex_);
    frontmost_ = std::move(frontmost);
}

void FakeApplicationCatalog::failNextOpen(const std::string& desktopId,
                                          desktop::OpenApplicationError error) {
    std::lock_guard lock(mutex_);
    // Setting another error before the next open replaces this one.
    failures_[desktopId] = std::move(error);
}

void FakeApplicationCatalog::setOpeningActivates(bool activates) {
    std::lock_guard lock(mutex_);
    openingActivates_ = activates;
}

std::vector<std::string> FakeApplicationCatalog::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

// Knows only the processes in running_, not our own application or one marked as running without a
// process.
std::optional<std::int32_t> FakeApplicationCatalog::runningProcess(
    const std::string& desktopId) const {
    std::lock_guard lock(mutex_);
    const auto found = running_.find(desktopId);
    if (found == running_.end()) {
        return std::nullopt;
    }
    return found->second;
}

}  // namespace farvox::fake
