#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "macro-platform/FocusProfile.h"
#include "platform/core/Clock.h"
#include "platform/desktop/AccessibilityReader.h"
#include "platform/desktop/ApplicationCatalog.h"
#include "platform/desktop/WindowSystem.h"

namespace farvox::macro {

// The outcome of focusing a learned field.
struct FocusOperationResult {
    bool isSuccessful = false;
    // Why focusing failed; none on success.
    std::optional<FocusProfileInvalidationReason> reason;
    // The best candidate's score, whenever one was scored.
    std::optional<std::int64_t> bestScore;
    friend bool operator==(const FocusOperationResult&, const FocusOperationResult&) = default;
};

// Why the focused field could not be learned.
class FocusLearningError : public std::exception {
  public:
    enum class Kind {
        applicationMismatch,
        unsupportedFocusedRole,
        accessibilityPermissionDenied,
        noFocusedElement,
        disabledElement,
        sensitiveTargetRejected,
    };

    static FocusLearningError applicationMismatch(std::string expected,
                                                  std::optional<std::string> actual);
    static FocusLearningError unsupportedFocusedRole(std::string role);
    static FocusLearningError accessibilityPermissionDenied();
    static FocusLearningError noFocusedElement();
    static FocusLearningError disabledElement();
    static FocusLearningError sensitiveTargetRejected();

    Kind kind() const { return kind_; }
    // The application expected; the role text of unsupportedFocusedRole.
    const std::string& text() const { return text_; }
    // The application found, for applicationMismatch.
    const std::optional<std::string>& actual() const { return actual_; }
    const std::string& description() const { return description_; }
    const char* what() const noexcept override { return description_.c_str(); }

    friend bool operator==(const FocusLearningError& a, const FocusLearningError& b) {
        return a.kind_ == b.kind_ && a.text_ == b.text_ && a.actual_ == b.actual_;
    }

  private:
    FocusLearningError(Kind kind, std::string description)
        : kind_(kind), description_(std::move(description)) {}
    Kind kind_;
    std::string text_;
    std::optional<std::string> actual_;
    std::string description_;
};

// Learns the text input that has the keyboard focus, and later finds that input again among
// its application's windows and gives it the focus. Reads the desktop's accessibility trees;
// keeps no state between calls, so one controller serves any number of callers at once. Every
// call may block on other applications; a search ends at the first call that its application
// leaves unanswered, and when `cancellation` is requested.
class AccessibilityFocusController {
  public:
    // At most this many elements are examined in one window.
    static constexpr std::size_t maximumTraversalCount = 4000;
    // A field's context comes from at most this many ancestors.
    static constexpr std::size_t maximumAncestorCount = 8;
    // Contexts are cut to their last this many characters.
    static constexpr std::size_t maximumContextLength = 512;
    // The best candidate must lead the second by more than this to be focused.
    static constexpr std::int64_t ambiguityMargin = 39;

    // `clock` dates what learning makes.
    AccessibilityFocusController(desktop::AccessibilityReader& reader,
                                 desktop::ApplicationCatalog& applications,
                                 desktop::WindowSystem& windows, const core::Clock& clock);

    // Whether the desktop's accessibility can be used; asks nothing of the user.
    bool isAccessibilityTrusted();
    // The same test: the desktop has no prompt that grants the permission.
    bool requestAccessibilityPermission();

    // The focused field as a new profile of the application `bundleIdentifier` (a desktop-file
    // ID). A replaced profile gives its revision (plus one) and its creation time. Stores
    // nothing. Throws FocusLearningError.
    LearnedFocusProfile learnFocusedTarget(
        const std::string& id, const std::string& displayName, const std::string& bundleIdentifier,
        const std::optional<LearnedFocusProfile>& replacing = {});

    // Finds the profile's field in its running application and focuses it; with
    // `activateApplication` its windows are raised first. Never throws.
    FocusOperationResult focus(const LearnedFocusProfile& profile, bool activateApplication,
                               std::stop_token cancellation = {});

  private:
    struct Candidate {
        desktop::AccessibleNode element;
        FocusTargetFingerprint fingerprint;
        bool isEnabled = true;
    };

    FocusOperationResult focusOnReaderThread(const LearnedFocusProfile& profile,
                                             bool activateApplication,
                                             const std::stop_token& cancellation);
    // The field's fingerprint from its own labels and role; an empty context is replaced by
    // `fallbackContext`.
    FocusTargetFingerprint fingerprint(const desktop::AccessibleNode& field,
                                       const desktop::AccessibleLabels& labels, std::string role,
                                       const std::string& fallbackContext);
    std::string labelText(const desktop::AccessibleNode& node);
    std::vector<desktop::AccessibleNode> searchWindows(const desktop::AccessibleNode& application);
    // The window's candidates in the order found; none when the walk was cut short because an
    // application stopped answering or the caller gave up.
    std::optional<std::vector<Candidate>> collectCandidates(const desktop::AccessibleNode& window,
                                                            const std::stop_token& cancellation);
    void raiseWindows(std::int32_t processId);
    bool focusAndConfirm(const desktop::AccessibleNode& field);
    bool isFocusConfirmed(const desktop::AccessibleNode& field);

    desktop::AccessibilityReader& reader_;
    desktop::ApplicationCatalog& applications_;
    desktop::WindowSystem& windows_;
    const core::Clock& clock_;
};

// The name a role is stored under: "AXTextField", "AXTextArea", "AXSecureTextField",
// "AXWindow", "AXApplication", or empty for the other roles.
std::string focusRoleText(desktop::AccessibleRole role);

// The field's rectangle relative to its window's; none unless both are known and the window has
// an area.
std::optional<NormalizedFocusFrame> normalizedFocusFrame(
    const std::optional<desktop::Rect>& field, const std::optional<desktop::Rect>& window);

}  // namespace farvox::macro
