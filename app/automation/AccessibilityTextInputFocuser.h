#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

#include "app/automation/AccessibilityTextFinder.h"
#include "app/automation/FocusTargetFinder.h"
#include "app/automation/KeyboardInjector.h"
#include "app/automation/TextInputFocuser.h"
#include "platform/core/LivenessGuard.h"
#include "platform/core/Scheduler.h"
#include "platform/desktop/ApplicationCatalog.h"

namespace farvox::automation {

// The desktop-file ID of a process's application, as far as the catalog can tell: it names only
// this process and the application in front, so any other process is unknown.
ApplicationIdentityLookup catalogApplicationIdentity(desktop::ApplicationCatalog& catalog);

// WeChat's main window is clicked at these percentages of its width and height: right of the
// centre and near the bottom, where its message input lies.
inline constexpr double kWeChatClickXPercent = 68;
inline constexpr double kWeChatClickYPercent = 85;
inline constexpr double kWeChatMinimumWidth = 700;
inline constexpr double kWeChatMinimumHeight = 500;

// Opening and focusing applications over the accessibility tree: the text finder's composer
// search and full-tree request, the recorded targets of the target finder, and the click into
// WeChat's main window through the keyboard injector.
//
// isTrusted answers from a cached value so that it costs nothing on the main thread; each call
// queues one reading of the reader's availability on `refreshQueue` (at most one at a time), so
// a change shows by the next call after it. Only the very first call reads on the caller's
// thread, unless the reading queued at construction came first.
class AccessibilityTextInputFocuser final : public TextInputFocuser {
  public:
    struct Collaborators {
        AccessibilityTextFinder& finder;
        FocusTargetFinder& targets;
        KeyboardInjector& injector;
        core::Scheduler& refreshQueue;  // not the main queue
    };

    explicit AccessibilityTextInputFocuser(Collaborators collaborators);

    bool isTrusted() override;
    bool focusBestTextInput(std::int32_t processId, bool logScan) override;
    void enableEnhancedAccessibility(std::int32_t processId, const std::string& bundleIdentifier,
                                     int attempt) override;
    bool focusRecordedTarget(const foundation::AccessibilityFocusTarget& target,
                             std::int32_t processId) override;
    bool clickWeChatWindow(std::int32_t processId) override;

    // The point of WeChat's main window that is clicked; none when the application shows no
    // main window large enough.
    std::optional<desktop::Point> weChatClickPoint(std::int32_t processId);

  private:
    enum class Trust : std::uint8_t { unknown, untrusted, trusted };
    bool readTrust();
    void queueTrustRefresh();

    Collaborators c_;
    std::atomic<Trust> trust_{Trust::unknown};
    std::atomic<bool> refreshPending_{false};
    core::LivenessGuard guard_;
};

}  // namespace farvox::automation
