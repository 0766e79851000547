#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/automation/AccessibilityTextFinder.h"
#include "app/automation/KeyboardInjector.h"
#include "app/foundation/CustomApplicationProfile.h"

namespace farvox::automation {

// A window that may be WeChat's main window: its title and frame.
struct TitledWindow {
    std::string title;
    desktop::Rect frame;
};

// The finders for applications that need more than the generic composer search: a text input
// the user recorded once and that is matched again later, the terminal view of a terminal
// application, and WeChat's main window. Built on the text finder's walk and focusing; keeps no
// state between calls.
class FocusTargetFinder {
  public:
    // At most this many ancestors give a recorded input its context.
    static constexpr int kAncestorLimit = 8;
    // A recorded target needs this score to match.
    static constexpr int kMinimumMatchScore = 180;
    // The best match must lead the second by this much.
    static constexpr int kAmbiguityMargin = 40;
    // Modifier flags of the recovery key: command and shift.
    static constexpr std::uint64_t kRecoveryKeyFlags = 0x120000;

    FocusTargetFinder(AccessibilityTextFinder& finder, KeyboardInjector& injector);

    // The text input that has the focus, when it belongs to the application with this identity,
    // is enabled and is not a sensitive field. Runs on the reader's thread.
    std::optional<foundation::AccessibilityFocusTarget> captureFocusedAccessibilityTarget(
        const std::string& applicationIdentity);
    // Focuses the application's input that matches the target clearly best; false when none
    // matches, two match about as well, or the focus is refused.
    bool focusRecordedTarget(const foundation::AccessibilityFocusTarget& target,
                             std::int32_t processId);
    // Focuses the application's terminal view; when none takes the focus, may post the key that
    // moves the focus back to it. True only when a terminal view was focused.
    bool focusTerminalContentArea(std::int32_t processId);

    static bool textsMatch(std::string_view a, std::string_view b);
    static std::set<std::string> contextTokens(std::string_view text);
    static double contextSimilarity(std::string_view a, std::string_view b);
    static std::optional<foundation::NormalizedAccessibilityFrame> normalizedFrame(
        const std::optional<desktop::Rect>& element, const std::optional<desktop::Rect>& window);
    static std::optional<int> scoreRecordedTarget(
        const AccessibilityTextCandidate& candidate,
        const foundation::AccessibilityFocusTarget& target, std::string_view windowTitle,
        const std::optional<desktop::Rect>& windowFrame);
    static std::optional<std::size_t> terminalContentAreaIndex(
        const std::vector<AccessibilityTextCandidate>& candidates,
        const std::optional<desktop::Rect>& windowFrame);
    static std::optional<std::uint16_t> terminalRecoveryKey(
        const std::optional<std::string>& focusedRole,
        const std::optional<desktop::Rect>& focusedFrame,
        const std::optional<desktop::Rect>& terminalFrame);
    static std::optional<desktop::Rect> weChatMainWindowFrame(
        const std::vector<TitledWindow>& windows);

  private:
    std::optional<foundation::AccessibilityFocusTarget> captureOnReaderThread(
        const std::string& applicationIdentity);
    bool focusRecordedTargetOnReaderThread(const foundation::AccessibilityFocusTarget& target,
                                           std::int32_t processId);
    bool focusTerminalOnReaderThread(std::int32_t processId);
    std::string windowTitle(const desktop::AccessibleNode& window);

    AccessibilityTextFinder& finder_;
    desktop::AccessibilityReader& reader_;
    KeyboardInjector& injector_;
};

}  // namespace farvox::automation
