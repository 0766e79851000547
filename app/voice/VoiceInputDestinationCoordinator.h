#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "app/remote/VoiceFnTapScheduledTask.h"
#include "app/voice/VoiceInputDestination.h"
#include "platform/core/LivenessGuard.h"
#include "platform/core/Logger.h"

namespace farvox::automation {
class ApplicationAliases;
}
namespace farvox::foundation {
struct ConfiguredButtonAction;
struct CustomApplicationProfile;
}  // namespace farvox::foundation

namespace farvox::voice {

// Reads the focused element for the destination wait. Without accessibility trust, or with
// nothing focused, the answer carries the frontmost application alone (every other field at its
// default), which is never a destination. Called on the main thread every poll.
class VoiceInputDestinationSnapshotReader {
  public:
    virtual ~VoiceInputDestinationSnapshotReader() = default;
    virtual VoiceInputDestinationSnapshot readDestinationSnapshot() = 0;
};

// The words that rule a field out (its identifier, name, description, help or placeholder
// contains one after lower-casing): passwords, secrets, search and filter boxes, settings.
std::span<const std::string_view> sensitiveDestinationWords();

// An enabled, editable, unprotected text field, text area or combo box whose describing texts
// hold none of the sensitive words.
bool isSafeEditableDestination(const VoiceInputDestinationSnapshot& snapshot);

// What a button action lets a following voice session wait for: the application that an
// open-application action opens (the custom application's identifier with a profile), a
// shortcut for a custom shortcut that has one; none for every other action.
std::optional<VoiceInputDestinationIntent> knownApplicationBundleIdentifier(
    const foundation::ConfiguredButtonAction& action,
    const foundation::CustomApplicationProfile* profile);

// Tracks the one destination a button action is about to move the focus to, and tells a voice
// session that asks whether it may start: at once when a safe field of the expected application
// has the focus, else after polling the focus until it has, the focus went elsewhere, or the
// request's time ran out. Applications are compared through the alias table, so a fixed
// identifier matches the desktop entries that stand for it. Main thread only; its steps run
// through the scheduler and do nothing once their request is gone.
class VoiceInputDestinationCoordinator {
  public:
    struct PendingRequest {
        std::uint64_t id = 0;
        VoiceInputDestinationIntent intent;
        std::optional<std::string> initialBundleIdentifier;
        std::string initialFocusIdentity;
        bool initialWasSafeEditable = false;
        std::optional<std::string> adoptedShortcutBundleIdentifier;
        bool observedExpectedApplication = false;
        std::function<void(VoiceInputDestinationWaitResult)> waiter;
    };

    // The model's values: polls every 0.05 s, a request lives 5.0 s.
    VoiceInputDestinationCoordinator(double pollIntervalSeconds, double maximumWaitSeconds,
                                     remote::VoiceFnTapScheduler schedule,
                                     VoiceInputDestinationSnapshotReader& reader,
                                     std::function<void(VoiceInputDestinationState)> onStateChange,
                                     core::Logger& logger,
                                     const automation::ApplicationAliases& aliases);
    VoiceInputDestinationCoordinator(const VoiceInputDestinationCoordinator&) = delete;
    VoiceInputDestinationCoordinator& operator=(const VoiceInputDestinationCoordinator&) = delete;

    // Registers the destination of the action about to run (ending a pending one as superseded)
    // and returns its request number, counting from 1.
    std::uint64_t prepare(const VoiceInputDestinationIntent& intent);
    // Whether a voice session may start now; when it must wait, `completion` is called once
    // with the outcome (never for an immediate or cancelled answer).
    VoiceInputDestinationWait request(
        std::function<void(VoiceInputDestinationWaitResult)> completion);
    // Ends the pending request; nothing without one.
    void finish(const VoiceInputDestinationWaitResult& result);

    const std::optional<PendingRequest>& pendingRequest() const { return pendingRequest_; }

  private:
    VoiceInputDestinationState evaluate(const VoiceInputDestinationSnapshot& snapshot,
                                        PendingRequest& request) const;
    bool sameApplication(const std::string& a, const std::string& b) const;
    void startPolling();
    void poll(std::uint64_t id);

    double pollInterval_;
    double maximumWait_;
    remote::VoiceFnTapScheduler schedule_;
    VoiceInputDestinationSnapshotReader& reader_;
    std::function<void(VoiceInputDestinationState)> onStateChange_;
    core::Logger& logger_;
    const automation::ApplicationAliases& aliases_;
    std::uint64_t generation_ = 0;
    std::optional<PendingRequest> pendingRequest_;
    std::optional<remote::VoiceFnTapScheduledTask> timeoutTask_;
    std::optional<remote::VoiceFnTapScheduledTask> pollTask_;
    core::LivenessGuard guard_;
};

}  // namespace farvox::voice
