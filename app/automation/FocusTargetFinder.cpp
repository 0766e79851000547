/*
 * Finds the input to focus by scoring accessibility elements, for recorded inputs and for terminal
 * views, and picks WeChat's main window by title and size. Capturing describes the focused input
 * by its labels, surrounding text and relative position; focusing later scores the candidates of
 * the application's windows against that description and acts only on a clear winner. The public
 * instance methods hand their work to the reader's thread, while the static functions hold the
 * matching rules and touch no accessibility object. The terminal path can end in a posted key when
 * no view accepts the focus.
 */
#include "app/automation/FocusTargetFinder.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cmath>

#include "platform/core/Text.h"

namespace farvox::automation {

using desktop::AccessibleNode;
using desktop::AccessibleRole;
using desktop::Rect;
using foundation::AccessibilityFocusTarget;
using foundation::NormalizedAccessibilityFrame;

// All three members are references and the reader is the finder's own, so the finder and the
// injector must outlive this object.
FocusTargetFinder::FocusTargetFinder(AccessibilityTextFinder& finder, KeyboardInjector& injector)
    : finder_(finder), reader_(finder.reader()), injector_(injector) {}

// Blank text matches nothing, not even other blank text, so fields empty on both sides earn no
// score. Containment counts in either direction once the shorter text has four graphemes: "Mail"
// matches "mail body", while "To" matches just "to".
bool FocusTargetFinder::textsMatch(std::string_view a, std::string_view b) {
    const auto left = lowercased(core::trimWhiteSpace(a));
    const auto right = lowercased(core::trimWhiteSpace(b));
    if (left.empty() || right.empty()) {
        return false;
    }
    if (left == right) {
        return true;
    }
    if (std::min(core::graphemeCount(left), core::graphemeCount(right)) < 4) {
        return false;
    }
    return left.find(right) != std::string::npos || right.find(left) != std::string::npos;
}

// "Reply to a Bob!" gives "reply", "to" and "bob": the single "a" is dropped as too short. The set
// removes repeats, so a word said twice weighs no more in contextSimilarity.
std::set<std::string> FocusTargetFinder::contextTokens(std::string_view text) {
    const auto lower = lowercased(text);
    std::set<std::string> tokens;
    std::string piece;
    const auto flush = [&] {
        if (core::graphemeCount(piece) >= 2) {
            tokens.insert(piece);
        }
        piece.clear();
    };
    std::int32_t offset = 0;
    const auto length = std::int32_t(lower.size());
    while (offset < length) {
        const std::int32_t start = offset;
        UChar32 character;
        U8_NEXT(lower.data(), offset, length, character);
        // U8_NEXT advances the offset and gives a negative value for malformed UTF-8, which ends a
        // token like punctuation does. The bytes from start to offset are one whole character.
        if (character >= 0 && u_isalnum(character)) {
            piece.append(lower, std::size_t(start), std::size_t(offset - start));
        } else {
            flush();
        }
    }
    flush();
    return tokens;
}

double FocusTargetFinder::contextSimilarity(std::string_view a, std::string_view b) {
    const auto left = contextTokens(a);
    const auto right = contextTokens(b);
    if (left.empty() || right.empty()) {
        return 0;
    }
    const auto shared = std::count_if(left.begin(), left.end(),
                                      [&](const std::string& token) { return right.count(token); });
    // Dividing by the larger set keeps a short context from matching a long one fully: two shared
    // tokens out of 2 and 4 give 0.5.
    return double(shared) / double(std::max(left.size(), right.size()));
}

// Fractions of the window survive its being moved or resized: an element at x 300 in a window at x
// 100 that is 800 wide gets 0.25. The area check guards the divisions.
std::optional<NormalizedAccessibilityFrame> FocusTargetFinder::normalizedFrame(
    const std::optional<Rect>& element, const std::optional<Rect>& window) {
    if (!element || !window || !window->hasArea()) {
        return std::nullopt;
    }
    return NormalizedAccessibilityFrame{
        (element->x - window->x) / window->width, (element->y - window->y) / window->height,
        element->width / window->width, element->height / window->height};
}

std::optional<int> FocusTargetFinder::scoreRecordedTarget(
    const AccessibilityTextCandidate& candidate, const AccessibilityFocusTarget& target,
    std::string_view windowTitle, const std::optional<Rect>& windowFrame) {
    // These are hard conditions, checked before any score: a disabled, differently typed or
    // sensitive candidate cannot make up for it with good matches.
    if (!candidate.enabled || candidate.role != target.role ||
        AccessibilityTextFinder::containsSensitiveWord(
            AccessibilityTextFinder::candidateText(candidate))) {
        return std::nullopt;
    }
    int score = 0;
    bool fieldMatched = false;
    // The identifier outweighs the visible labels and passes the minimum of 180 alone. A title
    // match gives 140 and needs support, for example 100 from the window title, to reach 240.
    for (const auto& [mine, recorded, weight] :
         {std::tuple{&candidate.identifier, &target.identifier, 500},
          std::tuple{&candidate.placeholder, &target.placeholder, 220},
          std::tuple{&candidate.title, &target.title, 140},
          std::tuple{&candidate.description, &target.description, 140},
          std::tuple{&candidate.help, &target.help, 100}}) {
        if (textsMatch(*mine, *recorded)) {
            score += weight;
            fieldMatched = true;
        }
    }
    score += textsMatch(windowTitle, target.windowTitle) ? 100 : 0;
    const double similarity = contextSimilarity(candidate.context, target.context);
    score += int(180 * similarity);
    if (target.normalizedFrame) {
        if (const auto mine = normalizedFrame(candidate.frame, windowFrame)) {
            const auto& theirs = *target.normalizedFrame;
            // The four differences are added up as fractions of the window. A total of 0.25 gives
            // 120 - 30 = 90 points, and a total of 1 or more gives none but takes nothing away.
            const double distance = std::abs(mine->x - theirs.x) + std::abs(mine->y - theirs.y) +
                                    std::abs(mine->width - theirs.width) +
                                    std::abs(mine->height - theirs.height);
            score += std::max(0, 120 - int(distance * 120));
        }
    }
    // Window title and position together can reach 220, which is above the minimum, yet say
    // nothing about the input itself. A matching field or at least half of the context is
    // therefore required as well.
    const bool qualifies = similarity >= 0.5 || fieldMatched;
    if (!qualifies || score < kMinimumMatchScore) {
        return std::nullopt;
    }
    return score;
}

std::optional<std::size_t> FocusTargetFinder::terminalContentAreaIndex(
    const std::vector<AccessibilityTextCandidate>& candidates,
    const std::optional<Rect>& windowFrame) {
    std::optional<std::size_t> best;
    int bestScore = 0;
    for (std::size_t index = 0; index < candidates.size(); ++index) {
        const auto& candidate = candidates[index];
        if (!candidate.enabled || candidate.role != kTextAreaRole ||
            AccessibilityTextFinder::candidateText(candidate).find("terminal content area") ==
                std::string::npos) {
            continue;
        }
        // The tiers lie at least 500 apart and the frame adds at most 200, so size and visibility
        // decide only between candidates of the same tier. An 800 by 600 frame adds 48 for its
        // size.
        int score = candidate.selectedContext && candidate.focused ? 1700
                    : candidate.selectedContext                    ? 700
                    : candidate.focused                            ? 1200
                                                                   : 200;
        if (const auto& frame = candidate.frame) {
            score += std::min(int(frame->width * frame->height / 10'000), 100);
            score += windowFrame && intersects(*windowFrame, *frame) ? 100 : 0;
        }
        // The strict comparison keeps the earlier candidate when scores are equal.
        if (!best || score > bestScore) {
            best = index;
            bestScore = score;
        }
    }
    return best;
}

// Position is tested before the role, so a text input to the right of the terminal gets the first
// key. One that starts exactly at the terminal's right edge counts as beside it. Zero is a real
// key here; "post nothing" is the empty optional, so callers must test the optional and not its
// value.
std::optional<std::uint16_t> FocusTargetFinder::terminalRecoveryKey(
    const std::optional<std::string>& focusedRole, const std::optional<Rect>& focusedFrame,
    const std::optional<Rect>& terminalFrame) {
    if (focusedFrame && terminalFrame &&
        focusedFrame->x >= terminalFrame->x + terminalFrame->width) {
        return 14;
    }
    if (focusedRole && (*focusedRole == kTextAreaRole || *focusedRole == kTextFieldRole)) {
        return 0;
    }
    return std::nullopt;
}

// Titles must match exactly, and 700 by 500 is still large enough. Among several matches the
// largest area wins, and the first one on a tie.
std::optional<Rect> FocusTargetFinder::weChatMainWindowFrame(
    const std::vector<TitledWindow>& windows) {
    std::optional<Rect> best;
    for (const auto& window : windows) {
        if ((window.title != "微信" && window.title != "WeChat") || window.frame.width < 700 ||
            window.frame.height < 500) {
            continue;
        }
        const double area = window.frame.width * window.frame.height;
        if (!best || area > best->width * best->height) {
            best = window.frame;
        }
    }
    return best;
}

// A null window or unreadable labels give an empty title, which textsMatch treats as no match.
std::string FocusTargetFinder::windowTitle(const AccessibleNode& window) {
    const auto labels = window ? reader_.labels(window) : std::nullopt;
    return labels ? labels->name : std::string();
}

std::optional<AccessibilityFocusTarget> FocusTargetFinder::captureFocusedAccessibilityTarget(
    const std::string& applicationIdentity) {
    std::optional<AccessibilityFocusTarget> target;
    // The result is written through a reference to a local variable, so this relies on the reader
    // running the function to its end before returning.
    reader_.runOnReaderThread([&] { target = captureOnReaderThread(applicationIdentity); });
    return target;
}

std::optional<AccessibilityFocusTarget> FocusTargetFinder::captureOnReaderThread(
    const std::string& applicationIdentity) {
    if (!reader_.isAvailable()) {
        return std::nullopt;
    }
    const auto element = reader_.focusedElement();
    const auto processId = element ? reader_.processId(element) : std::nullopt;
    // An unreadable process ends the capture before its identity is looked up, and an input of
    // another application is not recorded.
    if (!processId || finder_.identityOfProcess(*processId) != applicationIdentity) {
        return std::nullopt;
    }
    const auto role = reader_.role(element);
    const auto states = reader_.states(element);
    // Unreadable states do not reject the input; only states that say it is disabled do.
    if (!role || !isTextInputRole(*role) || (states && !states->enabled)) {
        return std::nullopt;
    }
    // The walk up stops after the window, known by its role or as the element's window.
    auto window = reader_.window(element);
    std::vector<std::string> contexts;
    AccessibleNode windowAncestor;
    auto ancestor = reader_.parent(element);
    for (int visited = 0; ancestor && visited < kAncestorLimit; ++visited) {
        // The label is taken before the window test, so the window's own label belongs to the
        // context too. Labels are gathered from the innermost ancestor outwards.
        if (auto label = finder_.labelText(ancestor); !label.empty()) {
            contexts.push_back(std::move(label));
        }
        if (reader_.role(ancestor) == AccessibleRole::window ||
            desktop::sameElement(ancestor, window)) {
            windowAncestor = ancestor;
            break;
        }
        ancestor = reader_.parent(ancestor);
    }
    std::string context;
    for (const auto& label : contexts) {
        context += (context.empty() ? "" : " ") + label;
    }
    // The window the reader reports is preferred; the ancestor found on the walk stands in when
    // there is none. Without either, the target has no title and no normalized frame.
    window = window ? window : windowAncestor;
    const auto labels = reader_.labels(element).value_or(desktop::AccessibleLabels{});
    AccessibilityFocusTarget target{
        roleName(*role),
        labels.identifier,
        labels.name,
        labels.description,
        labels.help,
        labels.placeholder,
        lastCharacters(context, AccessibilityTextFinder::kContextLimit),
        windowTitle(window),
        normalizedFrame(reader_.frame(element), window ? reader_.frame(window) : std::nullopt)};
    // The check covers the surrounding text as well as the input's own labels, so a sensitive word
    // in an ancestor's label prevents recording. A target whose texts are all blank is refused
    // too, as scoreRecordedTarget would have no field or context to qualify it.
    const std::string text = target.identifier + " " + target.title + " " + target.description +
                             " " + target.help + " " + target.placeholder + " " + target.context;
    if (AccessibilityTextFinder::containsSensitiveWord(text) ||
        core::trimWhiteSpace(text).empty()) {
        return std::nullopt;
    }
    return target;
}

bool FocusTargetFinder::focusRecordedTarget(const AccessibilityFocusTarget& target,
                                            std::int32_t processId) {
    bool focused = false;
    reader_.runOnReaderThread(
        [&] { focused = focusRecordedTargetOnReaderThread(target, processId); });
    return focused;
}

bool FocusTargetFinder::focusRecordedTargetOnReaderThread(const AccessibilityFocusTarget& target,
                                                          std::int32_t processId) {
    // Matches are gathered over all windows before one is chosen, because a rival in another
    // window must count as ambiguity too.
    std::vector<std::pair<AccessibleNode, int>> matches;
    for (const auto& window : finder_.applicationWindows(reader_.application(processId))) {
        const auto windowFrame = reader_.frame(window);
        const auto title = windowTitle(window);
        for (const auto& [element, candidate] : finder_.collectTextCandidates(window)) {
            if (const auto score = scoreRecordedTarget(candidate, target, title, windowFrame)) {
                matches.emplace_back(element, *score);
            }
        }
    }
    std::stable_sort(matches.begin(), matches.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    // With scores of 300 and 261 the lead is 39 and nothing is focused; with 260 it is 40 and the
    // first is taken. A single match needs no lead.
    if (matches.empty() ||
        (matches.size() >= 2 && matches[0].second - matches[1].second < kAmbiguityMargin)) {
        return false;
    }
    return finder_.focusElement(matches[0].first, true);
}

bool FocusTargetFinder::focusTerminalContentArea(std::int32_t processId) {
    bool focused = false;
    reader_.runOnReaderThread([&] { focused = focusTerminalOnReaderThread(processId); });
    return focused;
}

bool FocusTargetFinder::focusTerminalOnReaderThread(std::int32_t processId) {
    std::optional<Rect> terminalFrame;
    bool remembered = false;
    for (const auto& window : finder_.applicationWindows(reader_.application(processId))) {
        const auto found = finder_.collectTextCandidates(window);
        std::vector<AccessibilityTextCandidate> candidates;
        for (const auto& entry : found) {
            // Copied in the same order, so the index picked from `candidates` also addresses
            // `found`.
            candidates.push_back(entry.candidate);
        }
        const auto picked = terminalContentAreaIndex(candidates, reader_.frame(window));
        if (!picked) {
            continue;
        }
        // Keeps the frame of the first picked terminal that has one, for the recovery below. A
        // pick without a frame leaves the place open for the next window.
        if (!remembered) {
            terminalFrame = candidates[*picked].frame;
            remembered = terminalFrame.has_value();
        }
        if (finder_.focusElement(found[*picked].element, true)) {
            return true;
        }
    }
    const auto focused = reader_.focusedElement();
    const auto focusedProcess = focused ? reader_.processId(focused) : std::nullopt;
    // Focus in another process is treated as no focus: role and frame then stay empty,
    // terminalRecoveryKey answers none, and no key is typed into a foreign application.
    const auto inApplication = focusedProcess == processId ? focused : nullptr;
    std::optional<std::string> role;
    if (const auto read = inApplication ? reader_.role(inApplication) : std::nullopt) {
        role = roleName(*read);
    }
    const auto frame = inApplication ? reader_.frame(inApplication) : std::nullopt;
    if (const auto key = terminalRecoveryKey(role, frame, terminalFrame)) {
        injector_.postKeyCombo(*key, kRecoveryKeyFlags);
    }
    // False even after the key was posted, since posting does not show that the terminal took the
    // focus.
    return false;
}

}  // namespace farvox::automation
