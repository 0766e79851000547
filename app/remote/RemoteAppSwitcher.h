#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app/automation/AppSwitcherSession.h"
#include "app/foundation/RemoteButton.h"
#include "app/remote/RemoteButtonControls.h"
#include "platform/core/Logger.h"
#include "platform/core/Scheduler.h"

namespace farvox::remote {

// The application switcher as one remote's HID monitor runs it. The first press of a button
// bound to the switcher holds the command key and types Tab; later presses type Tab again, left
// and right move the selection, ok releases the command key as a confirmed end and back as an
// unconfirmed one. A session nobody steps for 15 s ends by itself, and so does one whose
// frontmost application changes by other means. Whichever way it ends, the command key this
// session pressed is released exactly once, also after a key that could not be posted.
//
// Main thread only: the monitor's button handling calls it, its timers run on the monitor's
// scheduler, and they die with it.
class RemoteAppSwitcher final : public RemoteAppSwitcherControl {
  public:
    static constexpr core::Duration kTimeout = std::chrono::milliseconds(15000);
    static constexpr core::Duration kFrontmostCheckInterval = std::chrono::milliseconds(500);
    static constexpr core::Duration kConfirmationProbeDelay = std::chrono::milliseconds(300);

    // The identifier of the frontmost application, none when there is none or it has none.
    using FrontmostBundleIdentifier = std::function<std::optional<std::string>()>;

    RemoteAppSwitcher(automation::AppSwitcherSession session, core::Scheduler& scheduler,
                      FrontmostBundleIdentifier frontmostBundleIdentifier,
                      core::Logger& diagnosticLogger);
    // An active session releases its command key first, as an input reset does.
    ~RemoteAppSwitcher();
    RemoteAppSwitcher(const RemoteAppSwitcher&) = delete;
    RemoteAppSwitcher& operator=(const RemoteAppSwitcher&) = delete;

    // Starts the session, or types Tab again in a running one; true when the keys were posted.
    bool begin(foundation::RemoteButton button, foundation::ButtonTrigger trigger) override;
    // Offers a new press to a running session: true when the switcher took the button (up,
    // left, ok, right, down and back), false for every other button.
    bool handleButton(foundation::RemoteButton button) override;
    // Ends the session: releases the command key when it is held and, when confirmed, logs the
    // application that was chosen 300 ms later. Other code ends it with the reasons
    // "unrelated_button_<button>" and "unrelated_action_<action>".
    void end(std::string_view reason, bool confirmed) override;
    // The monitor's input reset: releases the command key when it is held and forgets every
    // timer and the origin.
    void resetInput() override;

    bool isActive() const override { return session_.isActive; }
    const automation::AppSwitcherSession& session() const { return session_; }
    // The application that was frontmost when the running session started.
    const std::optional<std::string>& originBundleIdentifier() const { return origin_; }

  private:
    bool post(std::uint16_t keyCode, bool down, std::uint64_t flags);
    bool tap(std::uint16_t keyCode);
    void restartTimeout();
    void startWatch();
    void checkFrontmost();
    void handleTimeout();
    void logSelection();
    void log(const std::string& line) { logger_.log(line); }

    automation::AppSwitcherSession session_;
    core::Scheduler& scheduler_;
    FrontmostBundleIdentifier frontmost_;
    core::Logger& logger_;
    std::optional<std::string> origin_;
    core::ScheduledTask timeout_;
    core::RepeatingTimer frontmostMonitor_;
    core::ScheduledTask confirmationProbe_;
};

}  // namespace farvox::remote
