#pragma once

#include <functional>
#include <optional>
#include <string>

#include "platform/core/Clock.h"
#include "platform/core/Scheduler.h"
#include "platform/desktop/ApplicationCatalog.h"

namespace farvox::macrofarvox {

// Which application is in front, and word of each change of it. Applications are named by
// their identity (desktop-file ID); none when the front window names no application.
class FarvoxFrontmostApplicationMonitoring {
  public:
    using Callback = std::function<void(std::optional<std::string>)>;
    virtual ~FarvoxFrontmostApplicationMonitoring() = default;
    // The application in front now.
    virtual std::optional<std::string> currentBundleIdentifier() = 0;
    // Stops an earlier observation, then calls `callback` on the main scheduler with each new
    // frontmost application.
    virtual void start(Callback callback) = 0;
    virtual void stop() = 0;
};

// Follows the desktop's frontmost application by asking the application catalog on the main
// scheduler at a short interval; a change is reported once, at the first look that sees it.
class CatalogFrontmostApplicationMonitor final : public FarvoxFrontmostApplicationMonitoring {
  public:
    static constexpr core::Duration defaultInterval = std::chrono::milliseconds{250};

    CatalogFrontmostApplicationMonitor(desktop::ApplicationCatalog& catalog,
                                       core::Scheduler& mainScheduler,
                                       core::Duration interval = defaultInterval);
    ~CatalogFrontmostApplicationMonitor() override;

    std::optional<std::string> currentBundleIdentifier() override;
    void start(Callback callback) override;
    void stop() override;
    bool isRunning() const { return timer_.isRunning(); }

  private:
    void look();

    desktop::ApplicationCatalog& catalog_;
    core::Duration interval_;
    core::RepeatingTimer timer_;
    Callback callback_;
    std::optional<std::string> last_;
};

}  // namespace farvox::macrofarvox
