/*
 * Offers the focusing of text inputs as one object that passes requests on to its collaborators,
 * keeps a cached answer on whether accessibility is available, and can click into a chat window by
 * position. The cache is filled on first need or from the refresh queue.
 */
#include "app/automation/AccessibilityTextInputFocuser.h"

#include <vector>

namespace farvox::automation {

// The lookup keeps a reference, so the catalog must outlive it. It knows only this application and
// the frontmost one; any other process yields none.
ApplicationIdentityLookup catalogApplicationIdentity(desktop::ApplicationCatalog& catalog) {
    return [&catalog](std::int32_t processId) -> std::optional<std::string> {
        if (const auto own = catalog.ownApplication(); own.processId == processId) {
            return own.identity;
        }
        if (const auto front = catalog.frontmostApplication();
            front && front->processId == processId) {
            return front->identity;
        }
        return std::nullopt;
    };
}

AccessibilityTextInputFocuser::AccessibilityTextInputFocuser(Collaborators collaborators)
    : c_(collaborators) {
    queueTrustRefresh();
}

bool AccessibilityTextInputFocuser::readTrust() {
    const bool trusted = c_.finder.reader().isAvailable();
    trust_.store(trusted ? Trust::trusted : Trust::untrusted);
    return trusted;
}

void AccessibilityTextInputFocuser::queueTrustRefresh() {
    // Requests made while a refresh is waiting collapse into that one.
    if (refreshPending_.exchange(true)) {
        return;
    }
    c_.refreshQueue.post(guard_.wrap([this] {
        // Cleared before reading, so a request arriving during the read queues another refresh and
        // is not lost.
        refreshPending_.store(false);
        readTrust();
    }));
}

// Reads directly only while nothing is known. After that it returns the cached answer at once, so
// a change shows up in a later call, after the queued refresh has run.
bool AccessibilityTextInputFocuser::isTrusted() {
    const auto known = trust_.load();
    if (known == Trust::unknown) {
        return readTrust();
    }
    queueTrustRefresh();
    return known == Trust::trusted;
}

bool AccessibilityTextInputFocuser::focusBestTextInput(std::int32_t processId, bool logScan) {
    return c_.finder.focusBestTextInput(processId, logScan);
}

void AccessibilityTextInputFocuser::enableEnhancedAccessibility(std::int32_t processId,
                                                                const std::string& bundleIdentifier,
                                                                int attempt) {
    c_.finder.enableEnhancedAccessibility(processId, bundleIdentifier, attempt);
}

bool AccessibilityTextInputFocuser::focusRecordedTarget(
    const foundation::AccessibilityFocusTarget& target, std::int32_t processId) {
    return c_.targets.focusRecordedTarget(target, processId);
}

std::optional<desktop::Point> AccessibilityTextInputFocuser::weChatClickPoint(
    std::int32_t processId) {
    auto& reader = c_.finder.reader();
    std::vector<TitledWindow> windows;
    reader.runOnReaderThread([&] {
        for (const auto& window : c_.finder.applicationWindows(reader.application(processId))) {
            const auto frame = reader.frame(window);
            if (!frame) {
                continue;
            }
            const auto labels = reader.labels(window);
            // A window without readable labels stays in the list with an empty title, whereas one
            // without a frame is useless for a click.
            windows.push_back({labels ? labels->name : std::string(), *frame});
        }
    });
    const auto frame = FocusTargetFinder::weChatMainWindowFrame(windows);
    if (!frame || frame->width < kWeChatMinimumWidth || frame->height < kWeChatMinimumHeight) {
        return std::nullopt;
    }
    // Adding the frame's origin turns the share into a position: x 100, width 800 and 50 percent
    // would give 500.
    return desktop::Point{frame->x + frame->width * kWeChatClickXPercent / 100,
                          frame->y + frame->height * kWeChatClickYPercent / 100};
}

bool AccessibilityTextInputFocuser::clickWeChatWindow(std::int32_t processId) {
    const auto point = weChatClickPoint(processId);
    return point && c_.injector.postClick(*point);
}

}  // namespace farvox::automation
