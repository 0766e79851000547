#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/automation/CmuxTerminalFocus.h"
#include "app/automation/TextInputFocuser.h"
#include "platform/core/LivenessGuard.h"
#include "platform/core/Logger.h"
#include "platform/core/Scheduler.h"
#include "platform/desktop/WindowSystem.h"

namespace farvox::automation {

inline constexpr core::Duration kCmuxAttemptSpacing = std::chrono::milliseconds(200);
inline constexpr int kCmuxMaximumAttempts = 4;

// The program a process runs, from /proc; empty when it cannot be read.
std::filesystem::path processExecutable(std::int32_t processId);

// One request to focus cmux's terminal as the chain carries it, shared by its attempts.
struct CmuxChainRequest {
    // Whether the request is still the newest of its gate.
    std::function<bool()> isLatest;
    std::int32_t processId = 0;  // cmux's
    int maximumAttempts = kCmuxMaximumAttempts;
    std::filesystem::path applicationExecutable;  // cmux's own program
    std::string bundleIdentifier;                 // how the log lines name cmux
    // Optional: told once whether the terminal took the focus, unless a newer request took
    // over. Runs on the focus queue; the caller hands it on to where it belongs.
    std::function<void(bool)> completion;
};

// The attempts to move the focus into cmux's current terminal, on the focus queue. An attempt
// that finds cmux in front asks its command-line tool and then the accessibility step; one that
// fails queues the next 200 ms later, up to the request's maximum. A request that is no longer
// the newest stops quietly.
class CmuxFocusChain final : public CmuxInputFocuser {
  public:
    struct Collaborators {
        core::Scheduler& focusQueue;
        desktop::WindowSystem& windows;  // which process is in front
        core::Logger& logger;
        ProcessRunner runner = runProcess;
        // Moves the accessibility focus into the terminal of the process; true when it did.
        std::function<bool(std::int32_t processId)> focusByAccessibility;
        std::optional<Environment> environment;  // for the tool's lookup; none: ours
        // The program of cmux's process, beside which its tool is looked for first.
        std::function<std::filesystem::path(std::int32_t processId)> executableOf =
            processExecutable;
    };

    explicit CmuxFocusChain(Collaborators collaborators);

    // The request's attempt, run on the calling thread (the focus queue): the request stays
    // current while it is the newest of its gate (a request without a gate always is).
    void focusCmuxInput(CmuxFocusRequest request) override;
    // One attempt, numbered from 0, run on the calling thread (the focus queue).
    void focusCmuxInput(const std::shared_ptr<const CmuxChainRequest>& request, int attempt);
    // The request is still the newest and cmux is in front.
    bool isFocusRequestCurrent(const CmuxChainRequest& request);

  private:
    bool isInFront(std::int32_t processId);
    void queueAttempt(const std::shared_ptr<const CmuxChainRequest>& request, int attempt);
    bool focusTerminal(const CmuxChainRequest& request);

    Collaborators collaborators_;
    core::LivenessGuard guard_;
};

}  // namespace farvox::automation
