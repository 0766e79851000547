/*
 * Runs the attempts that put the focus into a cmux terminal. The public entry turns the caller's
 * request into a shared, unchanging one; each attempt then checks that it is still the newest and
 * that the process owns the front window, tries the terminal steps, and queues the next attempt if
 * they fail. The completion is called at most once, and not at all after a newer request is seen.
 */
#include "app/automation/CmuxFocusChain.h"

#include <string>
#include <system_error>

namespace farvox::automation {

std::filesystem::path processExecutable(std::int32_t processId) {
    // With an error code, read_symlink does not throw: a process that has ended or may not be
    // inspected gives an empty path.
    std::error_code error;
    auto path = std::filesystem::read_symlink("/proc/" + std::to_string(processId) + "/exe", error);
    return error ? std::filesystem::path() : path;
}

CmuxFocusChain::CmuxFocusChain(Collaborators collaborators)
    : collaborators_(std::move(collaborators)) {}

bool CmuxFocusChain::isInFront(std::int32_t processId) {
    const auto frontmost = collaborators_.windows.frontmostWindow();
    return frontmost && frontmost->processId == processId;
}

bool CmuxFocusChain::isFocusRequestCurrent(const CmuxChainRequest& request) {
    return request.isLatest() && isInFront(request.processId);
}

void CmuxFocusChain::queueAttempt(const std::shared_ptr<const CmuxChainRequest>& request,
                                  int attempt) {
    collaborators_.focusQueue.postAfter(kCmuxAttemptSpacing, guard_.wrap([this, request, attempt] {
        focusCmuxInput(request, attempt);
    }));
}

// The steps refer to the request by reference, so they may be used only during this call. They can
// ask midway whether the request still holds, which also fails once another window comes to the
// front.
bool CmuxFocusChain::focusTerminal(const CmuxChainRequest& request) {
    CmuxTerminalFocusSteps steps;
    steps.applicationExecutable = request.applicationExecutable;
    steps.environment = collaborators_.environment;
    steps.runner = collaborators_.runner;
    steps.isRequestCurrent = [this, &request] { return isFocusRequestCurrent(request); };
    steps.focusByAccessibility = [this, &request] {
        return collaborators_.focusByAccessibility(request.processId);
    };
    return focusCmuxTerminal(steps, collaborators_.logger);
}

void CmuxFocusChain::focusCmuxInput(CmuxFocusRequest request) {
    auto chained = std::make_shared<CmuxChainRequest>();
    chained->isLatest = [gate = request.gate, id = request.requestId] {
        // A request without a gate cannot be superseded and always counts as the newest.
        return !gate || gate->isLatest(id);
    };
    chained->processId = request.processId;
    chained->maximumAttempts = request.maximumAttempts;
    if (collaborators_.executableOf) {
        chained->applicationExecutable = collaborators_.executableOf(request.processId);
    }
    chained->bundleIdentifier = std::string(kCmuxBundleIdentifier);
    chained->completion = std::move(request.completion);
    focusCmuxInput(chained, request.attempt);
}

void CmuxFocusChain::focusCmuxInput(const std::shared_ptr<const CmuxChainRequest>& request,
                                    int attempt) {
    if (!request->isLatest()) {
        return;
    }
    const int next = attempt + 1;
    const auto complete = [&](bool focused) {
        if (request->completion) {
            request->completion(focused);
        }
    };
    if (!isInFront(request->processId)) {
        // Waiting for the window uses up attempts as well: with a maximum of 4, attempt 3 is the
        // last and reports false.
        if (next < request->maximumAttempts) {
            queueAttempt(request, next);
        } else {
            complete(false);
        }
        return;
    }
    if (focusTerminal(*request)) {
        collaborators_.logger.log("APP FOCUS succeeded bundle=" + request->bundleIdentifier +
                                  " method=cmux_api_accessibility");
        complete(true);
    } else if (next < request->maximumAttempts) {
        // The terminal steps may have failed because a newer request arrived, so the last attempt
        // tests this again before it logs and reports a failure.
        queueAttempt(request, next);
    } else if (request->isLatest()) {
        collaborators_.logger.log("APP FOCUS failed bundle=" + request->bundleIdentifier +
                                  " method=cmux_accessibility reason=terminal_not_focused");
        complete(false);
    }
}

}  // namespace farvox::automation
