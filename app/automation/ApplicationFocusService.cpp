/*
 * Turns a button's request into an opened application and a queued chain of focus attempts. An
 * open call takes a request number and asks the catalog to open the entry; the result callback
 * then picks the chain: the accessibility search, the custom profile's strategy or the separate
 * cmux chain. Focusing the frontmost application skips the opening and goes straight to a chain.
 * Opening and input focusing count their requests on separate gates, so neither cancels the other.
 * Callbacks and queued steps hold a plain pointer to the service, which must outlive them.
 */
#include "app/automation/ApplicationFocusService.h"

#include "app/foundation/ButtonAction.h"

namespace farvox::automation {

namespace {

using namespace std::chrono_literals;

// Attempts are numbered 0 to 11 with 250 ms between them, so the last one starts at least 11 * 250
// = 2750 ms after the first.
constexpr int kAccessibilityAttempts = 12;
constexpr auto kAccessibilitySpacing = 250ms;
// Eight attempts have seven gaps, so a custom chain goes on for at least 7 * 200 = 1400 ms before
// it gives up.
constexpr int kCustomAttempts = 8;
constexpr auto kCustomSpacing = 200ms;
constexpr int kCmuxAttempts = 4;
constexpr auto kCmuxFirstDelay = 100ms;
// Shift, control, option, command and the secondary fn flag; caps lock is never posted.
constexpr std::uint64_t kCustomShortcutFlagMask = 0x20000 | 0x40000 | 0x80000 | 0x100000 | 0x800000;

std::string errorFields(const desktop::OpenApplicationError& error) {
    return core::errorLogFields(error.domain, error.code, "error");
}

}  // namespace

ApplicationFocusService::ApplicationFocusService(Collaborators collaborators) : c_(collaborators) {}

std::optional<std::string> ApplicationFocusService::applicationURL(
    const std::string& bundleIdentifier) {
    // This application is looked up as the running instance, not through the alias table. The
    // result is never none: without a known identity, the identifier that was passed in is
    // returned.
    if (bundleIdentifier == foundation::kOwnApplicationIdentifier) {
        const auto own = c_.catalog.ownApplication();
        return own.identity.value_or(bundleIdentifier);
    }
    return c_.aliases.installedDesktopId(bundleIdentifier, c_.catalog);
}

std::optional<std::string> ApplicationFocusService::customApplicationURL(
    const foundation::CustomApplicationProfile& profile) {
    return c_.aliases.installedDesktopId(profile.bundleIdentifier, c_.catalog);
}

bool ApplicationFocusService::openFixedApplication(int index) {
    // The number is taken before the application is looked up, so even a press that ends in false
    // stops the focus chain of an earlier one.
    const auto requestId = applicationFocusGate_.beginRequest();
    const std::string identifier(foundation::applicationActionBundleIdentifier(index));
    // An index without an identifier gives an empty string, which is treated like an application
    // that is not installed.
    const auto application = identifier.empty() ? std::nullopt : applicationURL(identifier);
    if (!application) {
        return false;
    }
    c_.catalog.open(*application, [this, index, application = *application,
                                   requestId](desktop::OpenApplicationResult result) {
        handleApplicationOpened(result, index, application, requestId);
    });
    return true;
}

bool ApplicationFocusService::openCustomApplication(
    const foundation::CustomApplicationProfile& profile) {
    const auto requestId = applicationFocusGate_.beginRequest();
    const auto application = customApplicationURL(profile);
    if (!application) {
        return false;
    }
    c_.catalog.open(*application,
                    [this, profile, requestId](desktop::OpenApplicationResult result) {
                        handleCustomApplicationOpened(result, profile, requestId);
                    });
    return true;
}

void ApplicationFocusService::handleApplicationOpened(const desktop::OpenApplicationResult& result,
                                                      int index, const std::string& application,
                                                      std::int64_t requestId) {
    const std::string bundle(foundation::applicationActionBundleIdentifier(index));
    if (result.error) {
        c_.logger.log("APP ACTION failed bundle=" + bundle + " " + errorFields(*result.error));
        return;
    }
    c_.logger.log("APP ACTION opened bundle=" + bundle);
    // The other fixed applications are only opened. Without a process ID there is nothing to
    // compare with the application in front, so no chain starts either.
    if ((index == kCodexIndex || index == kClaudeIndex || index == kCmuxIndex) &&
        result.processId) {
        scheduleApplicationFocus(application, index, *result.processId, requestId);
    }
}

void ApplicationFocusService::handleCustomApplicationOpened(
    const desktop::OpenApplicationResult& result,
    const foundation::CustomApplicationProfile& profile, std::int64_t requestId) {
    const auto& bundle = profile.bundleIdentifier;
    if (result.error) {
        c_.logger.log("APP ACTION failed bundle=" + bundle + " custom=true " +
                      errorFields(*result.error));
        return;
    }
    c_.logger.log("APP ACTION opened bundle=" + bundle + " custom=true");
    if (profile.focusStrategy == foundation::CustomApplicationFocusStrategy::none ||
        !result.processId) {
        return;
    }
    // The first attempt is posted without a delay. The gate is not tested here because the attempt
    // itself does that before anything else.
    c_.focusQueue.post(
        [this, attempt = CustomAttempt{requestId, profile, *result.processId, 0, kCustomAttempts}] {
            focusCustomApplication(attempt);
        });
}

void ApplicationFocusService::scheduleApplicationFocus(const std::string& application, int index,
                                                       std::int32_t processId,
                                                       std::int64_t requestId) {
    // Opening finishes later than the request was made, so a newer button press may already have
    // taken over by now.
    if (!applicationFocusGate_.isLatest(requestId)) {
        return;
    }
    if (index == kCmuxIndex) {
        scheduleCmuxFocus(applicationFocusGate_, requestId, processId, application, {});
        return;
    }
    AccessibilityAttempt attempt{&applicationFocusGate_,
                                 requestId,
                                 processId,
                                 std::string(foundation::applicationActionBundleIdentifier(index)),
                                 {},
                                 0};
    c_.focusQueue.post([this, attempt] { focusByAccessibility(attempt); });
}

void ApplicationFocusService::scheduleCmuxFocus(ApplicationFocusRequestGate& gate,
                                                std::int64_t requestId, std::int32_t processId,
                                                const std::string& application,
                                                std::function<void(bool)> completion) {
    if (!c_.cmux) {
        return;
    }
    // The chain starts at attempt 0 and may make four attempts. The completion moves into the
    // request, so from here on only the cmux chain can call it.
    CmuxFocusRequest request{&gate,         requestId,   0,          processId,
                             kCmuxAttempts, application, kCmuxIndex, std::move(completion)};
    c_.focusQueue.postAfter(kCmuxFirstDelay, [this, request] { c_.cmux->focusCmuxInput(request); });
}

// Both early returns come before a request number is taken, so a refused call leaves an earlier
// input focus chain running.
bool ApplicationFocusService::performApplicationAction(std::function<void(bool)> completion) {
    if (!c_.accessibility.isTrusted()) {
        return false;
    }
    // Focusing a field goes through the accessibility tree of the application's process.
    const auto frontmost = c_.catalog.frontmostApplication();
    if (!frontmost || !frontmost->processId) {
        return false;
    }
    const auto requestId = inputFocusGate_.beginRequest();
    // An empty completion stays empty instead of being wrapped, because the chains test it to
    // decide whether there is anyone to tell.
    auto deliver = completion
                       ? deliveringOnMainQueue(inputFocusGate_, requestId, std::move(completion))
                       : std::function<void(bool)>{};
    const auto bundle = fixedIdentifierOf(*frontmost);
    if (bundle == kCmuxIdentifier) {
        // If no desktop entry for cmux is installed, control falls through to the general
        // accessibility search. The completion is moved only inside this branch, so it is still
        // intact for that search.
        if (const auto cmux = applicationURL(kCmuxIdentifier)) {
            scheduleCmuxFocus(inputFocusGate_, requestId, *frontmost->processId, *cmux,
                              std::move(deliver));
            return true;
        }
    }
    AccessibilityAttempt attempt{&inputFocusGate_, requestId,          *frontmost->processId,
                                 bundle,           std::move(deliver), 0};
    c_.focusQueue.post([this, attempt] { focusByAccessibility(attempt); });
    return true;
}

// One attempt of a custom chain. It ends on success, on missing trust while the application is in
// front, or when superseded; otherwise it queues a copy of itself with the next number.
void ApplicationFocusService::focusCustomApplication(CustomAttempt attempt) {
    if (!applicationFocusGate_.isLatest(attempt.requestId)) {
        return;
    }
    const auto& profile = attempt.profile;
    const auto& bundle = profile.bundleIdentifier;
    const bool trusted = c_.accessibility.isTrusted();
    using Strategy = foundation::CustomApplicationFocusStrategy;
    // Requested on every attempt, even before the application is in front, so that its
    // accessibility tree can be ready when the target is looked for.
    if (trusted && profile.focusStrategy == Strategy::recordedAccessibility) {
        c_.accessibility.enableEnhancedAccessibility(attempt.processId, bundle, attempt.attempt);
    }
    // The shortcut goes to whatever has the keyboard, so nothing is sent until this process is in
    // front. Waiting for that uses up attempts too.
    if (isFrontmost(attempt.processId)) {
        if (!trusted) {
            c_.logger.log("APP FOCUS skipped bundle=" + bundle +
                          " method=custom reason=not_trusted");
            return;
        }
        // A shortcut is posted once and ends the chain, since a repeat could undo its effect.
        // Modifier bits outside the mask are dropped. A profile of this strategy without a
        // shortcut goes on to the retry below.
        if (profile.focusStrategy == Strategy::keyboardShortcut && profile.focusShortcut) {
            c_.injector.postKeyCombo(
                profile.focusShortcut->keyCode,
                profile.focusShortcut->modifierFlagsRawValue & kCustomShortcutFlagMask);
            c_.logger.log("APP FOCUS succeeded bundle=" + bundle + " method=custom_shortcut");
            return;
        }
        if (profile.focusStrategy == Strategy::recordedAccessibility &&
            profile.accessibilityTarget &&
            c_.accessibility.focusRecordedTarget(*profile.accessibilityTarget, attempt.processId)) {
            c_.logger.log("APP FOCUS succeeded bundle=" + bundle + " method=custom_accessibility");
            return;
        }
    }
    const int next = attempt.attempt + 1;
    // With a maximum of 8, attempt 6 queues attempt 7, and attempt 7 gets next = 8 and ends the
    // chain.
    if (next < attempt.maximumAttempts) {
        attempt.attempt = next;
        c_.focusQueue.postAfter(kCustomSpacing,
                                [this, attempt] { focusCustomApplication(attempt); });
    } else if (applicationFocusGate_.isLatest(attempt.requestId)) {
        c_.logger.log("APP FOCUS failed bundle=" + bundle +
                      " method=custom reason=target_not_focused");
    }
}

// One attempt of the accessibility chain, shared by both gates; the attempt carries a pointer to
// the gate it belongs to. A superseded attempt returns without calling the completion.
void ApplicationFocusService::focusByAccessibility(AccessibilityAttempt attempt) {
    if (!attempt.gate->isLatest(attempt.requestId)) {
        return;
    }
    const auto& bundle = attempt.bundleIdentifier;
    const auto finish = [&](bool focused) {
        if (attempt.completion) {
            attempt.completion(focused);
        }
    };
    const bool frontmost = isFrontmost(attempt.processId);
    const bool trusted = c_.accessibility.isTrusted();
    // Missing trust ends the chain only once the application is in front; until then the attempts
    // go on, and trust is asked for again each time.
    if (frontmost && !trusted) {
        c_.logger.log("APP FOCUS skipped bundle=" + bundle +
                      " method=accessibility reason=not_trusted");
        return finish(false);
    }
    // The click is tried on attempt 0 alone. If WeChat is not yet in front then, the later
    // attempts rely on the search. Trust is certain at this point, because the check above has
    // returned otherwise.
    if (attempt.attempt == 0 && bundle == kWeChatIdentifier && frontmost) {
        // The click into the message area needs the pointer, which not every desktop lends
        // (Wayland); the accessibility search below still runs.
        if (!c_.injector.canPostPointerEvents()) {
            c_.logger.log("APP FOCUS skipped bundle=" + bundle +
                          " method=wechat_window_click reason=no_pointer_events");
        } else if (c_.accessibility.clickWeChatWindow(attempt.processId)) {
            c_.logger.log("APP FOCUS succeeded bundle=" + bundle + " method=wechat_window_click");
            return finish(true);
        }
    }
    if (trusted) {
        c_.accessibility.enableEnhancedAccessibility(attempt.processId, bundle, attempt.attempt);
    }
    if (frontmost && trusted) {
        // The scan is logged for attempts 0 and 11 only, which keeps the ten between them out of
        // the log.
        const bool logScan = attempt.attempt == 0 || attempt.attempt == kAccessibilityAttempts - 1;
        if (c_.accessibility.focusBestTextInput(attempt.processId, logScan)) {
            c_.logger.log("APP FOCUS succeeded bundle=" + bundle + " method=accessibility");
            return finish(true);
        }
    }
    const int next = attempt.attempt + 1;
    if (next >= kAccessibilityAttempts) {
        // The search above takes time, so the gate is tested once more: a failure that a newer
        // request has overtaken is neither logged nor reported.
        if (attempt.gate->isLatest(attempt.requestId)) {
            c_.logger.log("APP FOCUS failed bundle=" + bundle +
                          " method=accessibility reason=composer_not_found");
            finish(false);
        }
        return;
    }
    attempt.attempt = next;
    c_.focusQueue.postAfter(kAccessibilitySpacing,
                            [this, attempt] { focusByAccessibility(attempt); });
}

// Wraps a completion so that the gate is tested on the main queue, just before the call. A request
// made between the end of the chain and the delivery therefore still suppresses the old result.
std::function<void(bool)> ApplicationFocusService::deliveringOnMainQueue(
    ApplicationFocusRequestGate& gate, std::int64_t requestId,
    std::function<void(bool)> completion) {
    return [this, &gate, requestId, completion = std::move(completion)](bool focused) {
        c_.mainQueue.post([&gate, requestId, completion, focused] {
            if (gate.isLatest(requestId)) {
                completion(focused);
            }
        });
    };
}

bool ApplicationFocusService::isFrontmost(std::int32_t processId) {
    const auto frontmost = c_.catalog.frontmostApplication();
    // The front process ID is optional, and an empty optional equals no number, so a frontmost
    // application without a known process never matches.
    return frontmost && frontmost->processId == processId;
}

std::string ApplicationFocusService::fixedIdentifierOf(
    const desktop::RunningApplication& application) const {
    if (!application.identity) {
        // This text ends up in the log lines and as the identifier passed to the accessibility
        // calls; it matches neither the cmux nor the WeChat identifier.
        return "unknown";
    }
    return c_.aliases.identifierForDesktopId(*application.identity);
}

}  // namespace farvox::automation
