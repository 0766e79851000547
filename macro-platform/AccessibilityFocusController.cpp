/*
 * Turns the focused text input into a profile, and later walks an application's accessibility tree
 * to find the input that fits the profile best and focus it. Learning runs a chain of checks, then
 * builds one fingerprint. Focusing raises the windows if asked, then does the rest as a single job
 * on the reader thread: list the windows, collect candidates from each, score them, focus the
 * winner and read its state back. Both paths build fingerprints with the same method, so that a
 * stored one and a found one can be compared. Learning reports failure by throwing, focusing by a
 * reason in its result.
 */
#include "macro-platform/AccessibilityFocusController.h"

#include <algorithm>
#include <unordered_set>
#include <utility>

#include "macro-platform/MacroText.h"

namespace farvox::macro {

using desktop::AccessibleNode;
using desktop::AccessibleRole;

namespace {

// Empty pieces are skipped without leaving a double space: {"a", "", "b"} gives "a b". When
// nothing but empty pieces comes in, the result is empty, which callers use as the sign that there
// is no text.
std::string joined(const std::vector<std::string>& pieces) {
    std::string text;
    for (const auto& piece : pieces) {
        if (piece.empty()) {
            continue;
        }
        if (!text.empty()) {
            text += ' ';
        }
        text += piece;
    }
    return text;
}

// A role that could not be read compares unequal to both values and so is no text input. Password
// fields are left out too, which keeps them from becoming candidates.
bool isTextInput(const std::optional<AccessibleRole>& role) {
    return role == AccessibleRole::textField || role == AccessibleRole::textArea;
}

// The placeholder is left out: this text serves as context, while a field's own placeholder is
// compared separately when scoring.
std::string labelTextOf(const desktop::AccessibleLabels& labels) {
    return joined({labels.identifier, labels.name, labels.description, labels.help});
}

}  // namespace

FocusLearningError FocusLearningError::applicationMismatch(std::string expected,
                                                           std::optional<std::string> actual) {
    // The message copies both names here, before the moves below empty them. Equality of errors
    // compares kind and names but not this message.
    FocusLearningError error(
        Kind::applicationMismatch,
        "当前输入框属于 " + actual.value_or("未知 App") + "，不是 " + expected);
    error.text_ = std::move(expected);
    error.actual_ = std::move(actual);
    return error;
}

FocusLearningError FocusLearningError::unsupportedFocusedRole(std::string role) {
    FocusLearningError error(Kind::unsupportedFocusedRole,
                             "当前焦点不是可学习的文本输入框：" + role);
    error.text_ = std::move(role);
    return error;
}

FocusLearningError FocusLearningError::accessibilityPermissionDenied() {
    return {Kind::accessibilityPermissionDenied, "尚未授予辅助功能权限"};
}

FocusLearningError FocusLearningError::noFocusedElement() {
    return {Kind::noFocusedElement, "没有检测到已聚焦的输入框"};
}

FocusLearningError FocusLearningError::disabledElement() {
    return {Kind::disabledElement, "当前输入框不可用"};
}

FocusLearningError FocusLearningError::sensitiveTargetRejected() {
    return {Kind::sensitiveTargetRejected, "不能学习搜索、设置、密码、Token 等敏感输入框"};
}

std::string focusRoleText(AccessibleRole role) {
    switch (role) {
        case AccessibleRole::textField:
            return desktop::kTextFieldRole;
        case AccessibleRole::textArea:
            return desktop::kTextAreaRole;
        case AccessibleRole::passwordText:
            return desktop::kSecureTextFieldRole;
        case AccessibleRole::window:
            return "AXWindow";
        case AccessibleRole::application:
            return "AXApplication";
        case AccessibleRole::other:
            break;
    }
    return "";
}

std::optional<NormalizedFocusFrame> normalizedFocusFrame(
    const std::optional<desktop::Rect>& field, const std::optional<desktop::Rect>& window) {
    // Without an area the divisions below could divide by zero.
    if (!field || !window || !window->hasArea()) {
        return std::nullopt;
    }
    // Fractions of the window survive moving it, and resizing that scales the field along. A
    // 400x50 field at (300, 150) in an 800x500 window at (100, 50) gives (0.25, 0.2, 0.5, 0.1).
    // Nothing is clamped: a field reaching outside its window gives values below 0 or above 1.
    return NormalizedFocusFrame{(field->x - window->x) / window->width,
                                (field->y - window->y) / window->height,
                                field->width / window->width, field->height / window->height};
}

AccessibilityFocusController::AccessibilityFocusController(
    desktop::AccessibilityReader& reader, desktop::ApplicationCatalog& applications,
    desktop::WindowSystem& windows, const core::Clock& clock)
    : reader_(reader), applications_(applications), windows_(windows), clock_(clock) {}

bool AccessibilityFocusController::isAccessibilityTrusted() {
    return reader_.isAvailable();
}

bool AccessibilityFocusController::requestAccessibilityPermission() {
    return reader_.isAvailable();
}

LearnedFocusProfile AccessibilityFocusController::learnFocusedTarget(
    const std::string& id, const std::string& displayName, const std::string& bundleIdentifier,
    const std::optional<LearnedFocusProfile>& replacing) {
    if (!isAccessibilityTrusted()) {
        throw FocusLearningError::accessibilityPermissionDenied();
    }
    // The description of the focus and the element itself come from two calls; both are needed,
    // the first for the checks and labels, the second as the starting point for the walk up to the
    // window.
    const auto focused = reader_.readFocusedElement();
    const auto node = focused ? reader_.focusedElement() : nullptr;
    if (!focused || !node || focused->processId <= 0) {
        throw FocusLearningError::noFocusedElement();
    }
    const auto application = applications_.runningApplication(focused->processId);
    const auto actual = application ? application->identity : std::nullopt;
    // An application whose identity is unknown holds no value here, which differs from any
    // expected string and so counts as a mismatch.
    if (actual != bundleIdentifier) {
        throw FocusLearningError::applicationMismatch(bundleIdentifier, actual);
    }
    // A password field's role is neither of these, so it is never learned, whatever its label.
    if (focused->role != desktop::kTextAreaRole && focused->role != desktop::kTextFieldRole) {
        throw FocusLearningError::unsupportedFocusedRole(focused->role);
    }
    if (focused->enabled == false) {
        throw FocusLearningError::disabledElement();
    }
    const desktop::AccessibleLabels labels{focused->identifier, focused->title,
                                           focused->description, focused->help,
                                           focused->placeholder};
    FocusTargetFingerprint target;
    // The reference capture relies on the job having finished when this call returns, since the
    // next statement reads the target. The fallback context is empty: with no labelled ancestor
    // the learned context stays empty, and context then adds nothing to later scores.
    reader_.runOnReaderThread([&] { target = fingerprint(node, labels, focused->role, ""); });
    if (!FocusProfileMatcher::isSafeToLearn(target)) {
        throw FocusLearningError::sensitiveTargetRejected();
    }
    // Read once, so a first revision has equal creation and update times. The test record of a
    // replaced profile is not carried over, as it belongs to the earlier target.
    const auto now = clock_.now();
    LearnedFocusProfile profile;
    profile.id = id;
    profile.displayName = displayName;
    profile.bundleIdentifier = bundleIdentifier;
    profile.revision = replacing ? replacing->revision + 1 : 1;
    profile.createdAt = replacing ? replacing->createdAt : now;
    profile.updatedAt = now;
    profile.target = std::move(target);
    return profile;
}

FocusOperationResult AccessibilityFocusController::focus(const LearnedFocusProfile& profile,
                                                         bool activateApplication,
                                                         std::stop_token cancellation) {
    if (!isAccessibilityTrusted()) {
        return {false, FocusProfileInvalidationReason::accessibilityPermissionDenied, {}};
    }
    const auto running = applications_.runningApplications(profile.bundleIdentifier);
    // When several instances run, the first one listed is the one searched, and its process must
    // be known.
    if (running.empty() || !running.front().processId) {
        return {false, FocusProfileInvalidationReason::applicationNotRunning, {}};
    }
    const auto processId = *running.front().processId;
    if (activateApplication) {
        raiseWindows(processId);
    }
    FocusOperationResult result;
    reader_.runOnReaderThread([&] {
        struct Scored {
            AccessibleNode element;
            std::int64_t score;
        };
        // Candidates of all windows compete in one list, so the same kind of field open in two
        // windows can end as ambiguous rather than as a pick of the first.
        std::vector<Scored> scored;
        const auto application = reader_.application(processId);
        for (const auto& window :
             application ? searchWindows(application) : std::vector<AccessibleNode>{}) {
            const auto candidates = collectCandidates(window, cancellation);
            // A walk cut short in one window also discards what earlier windows gave: a partial
            // list could make a mediocre field look like the clear winner.
            if (!candidates) {
                result = {false, FocusProfileInvalidationReason::noCandidateMatched, {}};
                return;
            }
            for (const auto& candidate : *candidates) {
                if (const auto score = FocusProfileMatcher::score(
                        {candidate.fingerprint, candidate.isEnabled}, profile.target)) {
                    scored.push_back({candidate.element, *score});
                }
            }
        }
        // Best score first; equal scores keep the order in which they were found.
        std::stable_sort(scored.begin(), scored.end(),
                         [](const Scored& a, const Scored& b) { return a.score > b.score; });
        if (scored.empty()) {
            result = {false, FocusProfileInvalidationReason::noCandidateMatched, {}};
        } else if (scored.size() > 1 && scored[0].score - scored[1].score <= ambiguityMargin) {
            // With the margin at 39, scores of 500 and 461 are refused and 500 and 460 are not.
            // Two fields that differ in position alone show why: an exact frame earns 120 points
            // and one that is off by 0.25 in total earns 90, a lead of 30 that is too small to act
            // on.
            result = {false, FocusProfileInvalidationReason::ambiguousCandidates, scored[0].score};
        } else if (focusAndConfirm(scored[0].element)) {
            result = {true, std::nullopt, scored[0].score};
        } else {
            result = {false, FocusProfileInvalidationReason::focusCouldNotBeConfirmed,
                      scored[0].score};
        }
    });
    return result;
}

std::string AccessibilityFocusController::labelText(const AccessibleNode& node) {
    const auto labels = reader_.labels(node);
    return labels ? labelTextOf(*labels) : "";
}

FocusTargetFingerprint AccessibilityFocusController::fingerprint(
    const AccessibleNode& field, const desktop::AccessibleLabels& labels, std::string role,
    const std::string& fallbackContext) {
    auto window = reader_.window(field);
    std::vector<std::string> pieces;
    auto ancestor = reader_.parent(field);
    // Climbs from the nearest ancestor outwards and stops at the window, whose own label is still
    // included. The limit also ends the climb if the parent links form a loop.
    for (std::size_t visited = 0; ancestor && visited < maximumAncestorCount; ++visited) {
        if (auto text = labelText(ancestor); !text.empty()) {
            pieces.push_back(std::move(text));
        }
        if (reader_.role(ancestor) == AccessibleRole::window) {
            // The window the reader names for the field takes precedence; the ancestor is used
            // when it names none.
            if (!window) {
                window = ancestor;
            }
            break;
        }
        ancestor = reader_.parent(ancestor);
    }
    FocusTargetFingerprint result;
    result.role = std::move(role);
    result.identifier = labels.identifier;
    result.title = labels.name;
    result.elementDescription = labels.description;
    result.help = labels.help;
    result.placeholder = labels.placeholder;
    // The nearest ancestor comes first in the text, so cutting to the end drops the nearest labels
    // and keeps the outer ones. Order matters for nothing else, because contexts are compared as
    // sets of words.
    result.context = text::lastGraphemes(joined(pieces), maximumContextLength);
    if (result.context.empty()) {
        result.context = fallbackContext;
    }
    // Without a window the title and the frame stay unset, and neither earns points.
    if (window) {
        const auto windowLabels = reader_.labels(window);
        result.windowTitle = windowLabels ? windowLabels->name : "";
        result.normalizedFrame = normalizedFocusFrame(reader_.frame(field), reader_.frame(window));
    }
    return result;
}

// The application's active frame stands for both its focused and its main window; its top-level
// children follow.
std::vector<AccessibleNode> AccessibilityFocusController::searchWindows(
    const AccessibleNode& application) {
    const auto topLevel = reader_.children(application);
    std::vector<AccessibleNode> windows;
    for (const auto& window : topLevel) {
        const auto states = reader_.states(window);
        if (states && states->active) {
            windows.push_back(window);
            break;
        }
    }
    // Adds the rest without listing the active window twice: children A, B (active), C give B, A,
    // C. With no active child the original order stands.
    for (const auto& window : topLevel) {
        if (std::none_of(windows.begin(), windows.end(), [&](const AccessibleNode& listed) {
                return sameElement(listed, window);
            })) {
            windows.push_back(window);
        }
    }
    return windows;
}

// Walks the window depth first with an explicit stack. Each entry carries the labels gathered on
// the way down, which stand in as context for a field whose ancestors yield no text.
std::optional<std::vector<AccessibilityFocusController::Candidate>>
AccessibilityFocusController::collectCandidates(const AccessibleNode& window,
                                                const std::stop_token& cancellation) {
    struct Pending {
        AccessibleNode element;
        std::string context;
    };
    std::vector<Candidate> candidates;
    const std::string windowLabel = labelText(window);
    std::vector<Pending> stack{{window, windowLabel}};
    // Elements are marked when discovered, not when examined, so one that is reachable by two
    // paths is stacked once and a cycle cannot keep the walk going.
    std::unordered_set<std::string> visited{window->identity()};
    std::size_t examined = 0;
    while (!stack.empty()) {
        Pending entry = std::move(stack.back());
        stack.pop_back();
        // Reaching the limit keeps the candidates found so far, unlike cancellation or a silent
        // application, which give none.
        if (examined >= maximumTraversalCount) {
            break;
        }
        if (cancellation.stop_requested()) {
            return std::nullopt;
        }
        const auto role = reader_.role(entry.element);
        // The desktop gives one list of children; each element is read once.
        const auto children = reader_.children(entry.element);
        // Asked after the two reads above, because an application that went silent during them
        // could otherwise pass for an element without children.
        if (reader_.stoppedAnswering(entry.element)) {
            return std::nullopt;
        }
        std::vector<AccessibleNode> newChildren;
        for (const auto& child : children) {
            if (child && visited.insert(child->identity()).second) {
                newChildren.push_back(child);
            }
        }
        ++examined;
        // The element's own label only matters to a candidate and to the children it passes its
        // context to: the many leaves of a window are never asked for theirs.
        const bool candidate = isTextInput(role);
        if (!candidate && newChildren.empty()) {
            continue;
        }
        // The first element examined is the window, whose label was read before the loop and is
        // reused instead of being asked for again.
        const auto labels = examined == 1 ? std::nullopt : reader_.labels(entry.element);
        const std::string label = examined == 1 ? windowLabel : labels ? labelTextOf(*labels) : "";
        const std::string combined =
            text::lastGraphemes(joined({entry.context, label}), maximumContextLength);
        if (candidate) {
            const auto states = reader_.states(entry.element);
            // Unreadable labels become empty ones, which match no field; such a candidate can
            // still score by window title, context and frame. Unreadable states count as enabled,
            // while a field known to be disabled is turned away in scoring.
            candidates.push_back(
                {entry.element,
                 fingerprint(entry.element, labels.value_or(desktop::AccessibleLabels{}),
                             focusRoleText(*role), combined),
                 !states || states->enabled});
        }
        // The stack hands out the last child first, so siblings are examined in reverse order.
        for (auto& child : newChildren) {
            stack.push_back({std::move(child), combined});
        }
    }
    return candidates;
}

// Raised back to front, so that the window in front stays in front.
void AccessibilityFocusController::raiseWindows(std::int32_t processId) {
    // If the windows cannot be listed nothing is raised, and the search goes on regardless.
    const auto listed = windows_.onScreenWindows();
    if (!listed) {
        return;
    }
    for (auto window = listed->rbegin(); window != listed->rend(); ++window) {
        if (window->ownerProcessId == processId) {
            windows_.activateWindow(window->window);
        }
    }
}

// Goes from the mildest step to the strongest: a field that already has the focus is left
// untouched, and it is pressed only if the focus request did not take. The outcome is judged by
// the field's state, not by what the requests return.
bool AccessibilityFocusController::focusAndConfirm(const AccessibleNode& field) {
    if (isFocusConfirmed(field)) {
        return true;
    }
    // One request stands for both the field's and the application's focus.
    reader_.setFocus(field);
    if (isFocusConfirmed(field)) {
        return true;
    }
    reader_.press(field);
    return isFocusConfirmed(field);
}

// The application tells which of its elements holds its keyboard focus by that element's state.
bool AccessibilityFocusController::isFocusConfirmed(const AccessibleNode& field) {
    // A state that cannot be read counts as not focused.
    const auto states = reader_.states(field);
    return states && states->focused;
}

}  // namespace farvox::macro
