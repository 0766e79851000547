/*
 * Drives the desktop's switcher by posting key states: the command key goes down in begin() and
 * stays down while Tab and arrow taps step the selection. session_.isActive stands for that held
 * key, and each path that releases it leaves the flag false, so end() after a confirmation posts
 * nothing more. Confirmation, back, a failed key, the idle timeout and a changed frontmost
 * application all meet in end(); resetInput() is the separate way out, which starts no probe and
 * cancels a waiting one.
 */
#include "app/remote/RemoteAppSwitcher.h"

#include <utility>

namespace farvox::remote {

using automation::kAppSwitcherCommandKeyCode;
using automation::kAppSwitcherFlags;
using automation::kAppSwitcherLeftArrowKeyCode;
using automation::kAppSwitcherRightArrowKeyCode;
using automation::kAppSwitcherTabKeyCode;
using foundation::RemoteButton;

namespace {}  // namespace

RemoteAppSwitcher::RemoteAppSwitcher(automation::AppSwitcherSession session,
                                     core::Scheduler& scheduler,
                                     FrontmostBundleIdentifier frontmostBundleIdentifier,
                                     core::Logger& diagnosticLogger)
    : session_(std::move(session)),
      scheduler_(scheduler),
      frontmost_(std::move(frontmostBundleIdentifier)),
      logger_(diagnosticLogger),
      frontmostMonitor_(scheduler) {}

RemoteAppSwitcher::~RemoteAppSwitcher() {
    // The timer callbacks capture this, so they have to be cancelled before the members go.
    resetInput();
}

bool RemoteAppSwitcher::post(std::uint16_t keyCode, bool down, std::uint64_t flags) {
    // Without a poster each post counts as failed, so no session can start.
    return session_.keyStatePoster && session_.keyStatePoster(keyCode, down, flags);
}

bool RemoteAppSwitcher::tap(std::uint16_t keyCode) {
    // The key-up is posted even when the key-down failed, so nothing stays down.
    const bool wentDown = post(keyCode, true, kAppSwitcherFlags);
    const bool wentUp = post(keyCode, false, kAppSwitcherFlags);
    return wentDown && wentUp;
}

bool RemoteAppSwitcher::begin(RemoteButton button, foundation::ButtonTrigger trigger) {
    const bool wasActive = session_.isActive;
    if (!wasActive) {
        // Taken before the first key is posted, so that it names the application in front before
        // the switcher was asked for.
        origin_ = frontmost_ ? frontmost_() : std::nullopt;
    }
    bool success = false;
    if (wasActive) {
        success = tap(kAppSwitcherTabKeyCode);
    } else if (post(kAppSwitcherCommandKeyCode, true, kAppSwitcherFlags)) {
        success = tap(kAppSwitcherTabKeyCode);
        if (success) {
            session_.isActive = true;
        } else {
            // The command key is down but no session will own it, so it is released here; end()
            // would skip it because isActive is still false.
            post(kAppSwitcherCommandKeyCode, false, 0);
        }
    }
    log("HID APP SWITCHER button=" + std::string(core::rawValue(button)) +
        " trigger=" + std::string(core::rawValue(trigger)) +
        " phase=" + (wasActive ? "tab" : "start") + " success=" + core::logBool(success));
    if (success) {
        if (wasActive) {
            restartTimeout();
        } else {
            startWatch();
        }
    } else if (wasActive) {
        // The session was running, so end() releases the command key and stops the timers.
        end("tab_failed", false);
    } else {
        origin_.reset();
    }
    return success;
}

bool RemoteAppSwitcher::handleButton(RemoteButton button) {
    switch (button) {
        case RemoteButton::left:
        case RemoteButton::right: {
            // Without an active session no key is posted; the press counts as failed, goes through
            // end() and is still taken.
            const bool success = session_.isActive &&
                                 tap(button == RemoteButton::left ? kAppSwitcherLeftArrowKeyCode
                                                                  : kAppSwitcherRightArrowKeyCode);
            log("HID APP SWITCHER button=" + std::string(core::rawValue(button)) +
                " phase=navigate success=" + core::logBool(success));
            if (success) {
                restartTimeout();
            } else {
                end("navigate_failed", false);
            }
            return true;
        }
        case RemoteButton::ok: {
            bool confirmed = true;
            if (session_.isActive) {
                confirmed = post(kAppSwitcherCommandKeyCode, false, 0);
                // Released or not, the command key is this session's no longer: the end must
                // not post a second key-up.
                session_.isActive = false;
            }
            end(confirmed ? "confirmed" : "confirm_failed", confirmed);
            return true;
        }
        case RemoteButton::back:
            end("back", false);
            return true;
        case RemoteButton::up:
        case RemoteButton::down:
            // The press is taken without posting a key, and the timeout is not restarted: up and
            // down do not keep a session alive.
            log("HID APP SWITCHER button=" + std::string(core::rawValue(button)) +
                " phase=navigate success=true direction=unsupported");
            return true;
        default:
            return false;
    }
}

void RemoteAppSwitcher::end(std::string_view reason, bool confirmed) {
    timeout_.cancel();
    frontmostMonitor_.stop();
    if (session_.isActive) {
        // Cleared before posting, so that the release is not tried again even when the post fails.
        session_.isActive = false;
        post(kAppSwitcherCommandKeyCode, false, 0);
    }
    log("HID APP SWITCHER ended reason=" + std::string(reason) +
        " confirmed=" + core::logBool(confirmed));
    if (confirmed) {
        confirmationProbe_ = core::ScheduledTask(
            scheduler_, scheduler_.postAfter(kConfirmationProbeDelay, [this] { logSelection(); }));
    }
    origin_.reset();
}

void RemoteAppSwitcher::resetInput() {
    if (session_.isActive) {
        session_.isActive = false;
        post(kAppSwitcherCommandKeyCode, false, 0);
        log("HID APP SWITCHER cancelled reason=input_reset");
    }
    timeout_.cancel();
    frontmostMonitor_.stop();
    confirmationProbe_.cancel();
    origin_.reset();
}

void RemoteAppSwitcher::restartTimeout() {
    // Each step moves the deadline: a session started at 0 s and stepped at 10 s runs out at 25 s.
    timeout_ = core::ScheduledTask(scheduler_,
                                   scheduler_.postAfter(kTimeout, [this] { handleTimeout(); }));
}

void RemoteAppSwitcher::startWatch() {
    restartTimeout();
    // A probe still waiting from a confirmation less than 300 ms ago would otherwise log its
    // selection in the middle of the new session.
    confirmationProbe_.cancel();
    frontmostMonitor_.stop();
    frontmostMonitor_.start(kFrontmostCheckInterval, [this] { checkFrontmost(); });
}

void RemoteAppSwitcher::checkFrontmost() {
    // With no origin there is nothing to compare, so this watch does not end such a session; an
    // unknown current application is passed over below in the same way.
    if (!session_.isActive || !origin_) {
        return;
    }
    const auto current = frontmost_ ? frontmost_() : std::nullopt;
    if (current && *current != *origin_) {
        end("frontmost_changed", false);
    }
}

void RemoteAppSwitcher::handleTimeout() {
    // This task has just fired, so its handle is emptied before end() cancels timeout_.
    timeout_ = core::ScheduledTask();
    if (session_.isActive) {
        end("timeout", false);
    }
}

void RemoteAppSwitcher::logSelection() {
    confirmationProbe_ = core::ScheduledTask();
    const auto selected = frontmost_ ? frontmost_() : std::nullopt;
    log("HID APP SWITCHER selection bundle_id=" + selected.value_or("unknown"));
}

}  // namespace farvox::remote
