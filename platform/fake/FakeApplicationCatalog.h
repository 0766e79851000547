#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/core/Scheduler.h"
#include "platform/desktop/ApplicationCatalog.h"

namespace farvox::fake {

// An in-memory desktop of installed and running applications. Opening an installed entry that is
// not running starts it with the next process id; opening a running one brings it to the front.
// Completions are posted on the injected scheduler.
class FakeApplicationCatalog final : public desktop::ApplicationCatalog {
  public:
    explicit FakeApplicationCatalog(core::Scheduler& scheduler) : scheduler_(scheduler) {}

    // desktop::ApplicationCatalog
    std::vector<desktop::InstalledApplication> installedApplications() override;
    std::optional<desktop::InstalledApplication> installedApplication(
        const std::string& desktopId) override;
    desktop::RunningApplication ownApplication() override;
    std::optional<desktop::RunningApplication> frontmostApplication() override;
    // The entry set running with the process, or this application.
    std::optional<desktop::RunningApplication> runningApplication(std::int32_t processId) override;
    std::vector<desktop::RunningApplication> runningApplications(
        const std::string& desktopId) override;
    void open(const std::string& desktopId, OpenCompletion completion) override;

    // Script.
    void install(const std::string& desktopId, const std::string& name = {});
    void setRunning(const std::string& desktopId, std::int32_t processId);
    // The entry runs, but the desktop does not name its process.
    void setRunningWithoutProcess(const std::string& desktopId);
    void setOwnApplication(desktop::RunningApplication own);
    void setFrontmost(std::optional<desktop::RunningApplication> frontmost);
    // The next opening of this entry fails with the error.
    void failNextOpen(const std::string& desktopId, desktop::OpenApplicationError error);
    // Whether opening brings the application to the front (default true).
    void setOpeningActivates(bool activates);

    // Record: "start <id> pid=<pid>", "activate <id> pid=<pid>", "fail <id>", "missing <id>".
    std::vector<std::string> requests() const;
    // The process running an entry, if any.
    std::optional<std::int32_t> runningProcess(const std::string& desktopId) const;

  private:
    desktop::OpenApplicationResult openLocked(const std::string& desktopId);

    core::Scheduler& scheduler_;
    mutable std::mutex mutex_;
    std::vector<desktop::InstalledApplication> installed_;
    std::map<std::string, std::int32_t> running_;
    std::set<std::string> runningWithoutProcess_;
    std::map<std::string, desktop::OpenApplicationError> failures_;
    desktop::RunningApplication own_{1, std::string("com.quobel.Farvox")};
    std::optional<desktop::RunningApplication> frontmost_;
    bool openingActivates_ = true;
    std::int32_t nextProcessId_ = 4000;
    std::vector<std::string> requests_;
};

}  // namespace farvox::fake
