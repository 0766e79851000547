/*
 * Walks the accessibility tree of an application's windows, scores the text inputs it meets and
 * moves the keyboard focus to the best one. focusBestTextInput switches to the reader's thread,
 * takes the windows active first, collects and scores the inputs of each, and stops at the first
 * window whose best input accepts the focus. Reading the tree needs the reader, while scoring
 * works on plain copies and is static. The one thing remembered across calls is the set of
 * switched processes, which sits behind a mutex and decides only what is logged.
 */
#include "app/automation/AccessibilityTextFinder.h"

#include <algorithm>
#include <unordered_set>

#include "platform/core/Text.h"

namespace farvox::automation {

using desktop::AccessibleNode;
using desktop::AccessibleRole;
using desktop::Rect;

namespace {

const std::vector<std::string_view> kSensitiveWords{
    "password",    "passcode", "secret", "api key", "apikey", "token",
    "credit card", "密码",     "口令",   "密钥",    "令牌",   "银行卡"};
// One hit anywhere in a candidate's text, ancestor labels included, rules it out whatever else it
// matches. The text is case-folded before the search, so entries in all these lists must be
// lowercase.
const std::vector<std::string_view> kRejectedWords{
    "title",       "rename",   "api key",    "apikey",
    "token",       "password", "secret",     "command palette",
    "address bar", "approval", "permission", "code editor",
    "monaco",      "标题",     "重命名",     "密钥",
    "令牌",        "密码",     "审批",       "权限",
    "代码编辑器"};
const std::vector<std::string_view> kPreferredIdentifierWords{
    "composer",      "prompt-editor", "prompt_editor", "chat-input", "chat_input", "message-input",
    "message_input", "prompt input",  "message input", "消息输入",   "输入消息",   "发送消息"};
const std::vector<std::string_view> kConversationWords{
    "message", "prompt", "reply", "ask claude", "ask anything", "chat", "提问", "回复"};
const std::vector<std::string_view> kUtilityWords{
    "search", "find", "filter", "settings", "preferences", "terminal", "console", "shell",
    "xterm",  "搜索", "查找",   "筛选",     "设置",        "偏好",     "终端",    "控制台"};

// Skips empty parts so that no doubled spaces appear: "a", "" and "b" give "a b".
std::string joinNonEmpty(std::initializer_list<std::string_view> parts) {
    std::string joined;
    for (const auto part : parts) {
        if (!part.empty()) {
            if (!joined.empty()) {
                joined += ' ';
            }
            joined += part;
        }
    }
    return joined;
}

// One element waiting on the walk's stack, with what its parent already read of it.
struct PendingElement {
    AccessibleNode element;
    std::string context;
    bool selectedContext = false;
    std::optional<AccessibleRole> role;
    // Stays empty when the reader has no frame or when the walk skipped reading it for a leaf
    // whose order does not matter.
    std::optional<Rect> frame;
};

}  // namespace

std::string roleName(AccessibleRole role) {
    switch (role) {
        case AccessibleRole::textArea:
            return std::string(kTextAreaRole);
        case AccessibleRole::textField:
            return std::string(kTextFieldRole);
        case AccessibleRole::window:
            return std::string(kWindowRole);
        case AccessibleRole::application:
            return std::string(kApplicationRole);
        // Password fields get no name, and isTextInputRole leaves them out too, so the walk does
        // not collect them as candidates.
        case AccessibleRole::passwordText:
        case AccessibleRole::other:
            break;
    }
    return {};
}

std::string lowercased(std::string_view text) {
    return core::foldCase(text);
}

// Matches substrings, not whole words. An empty list gives false, while an empty word would match
// every text.
bool containsAny(std::string_view lowercasedText, const std::vector<std::string_view>& words) {
    return std::any_of(words.begin(), words.end(), [&](std::string_view word) {
        return lowercasedText.find(word) != std::string_view::npos;
    });
}

std::string lastCharacters(std::string_view text, std::size_t count) {
    // The size is in bytes and a character takes at least one, so a text this short cannot exceed
    // the count and needs no character counting.
    if (text.size() <= count) {
        return std::string(text);
    }
    const auto characters = core::graphemeCount(text);
    if (characters <= count) {
        return std::string(text);
    }
    // The length of the kept prefix is the byte offset where the tail starts. For "héllo" and a
    // count of 3, the first 2 of 5 characters take 3 bytes, and the rest is "llo".
    const auto dropped = core::truncateGraphemes(text, characters - count).size();
    return std::string(text.substr(dropped));
}

bool isTextInputRole(AccessibleRole role) {
    return role == AccessibleRole::textArea || role == AccessibleRole::textField;
}

// The comparisons are strict, so rectangles that only share an edge do not intersect: one spanning
// x 0 to 10 and one starting at 10 are apart.
bool intersects(const Rect& a, const Rect& b) {
    return a.hasArea() && b.hasArea() && a.x < b.x + b.width && b.x < a.x + a.width &&
           a.y < b.y + b.height && b.y < a.y + a.height;
}

AccessibilityTextFinder::AccessibilityTextFinder(desktop::AccessibilityReader& reader,
                                                 core::Logger& logger,
                                                 ApplicationIdentityLookup applicationIdentity)
    : reader_(reader), logger_(logger), applicationIdentity_(std::move(applicationIdentity)) {}

std::optional<std::string> AccessibilityTextFinder::identityOfProcess(
    std::int32_t processId) const {
    // An unset lookup and an empty identity both count as unknown, so callers have a single case
    // to handle.
    auto identity = applicationIdentity_ ? applicationIdentity_(processId) : std::nullopt;
    return identity && !identity->empty() ? identity : std::nullopt;
}

std::string AccessibilityTextFinder::applicationIdentity(std::int32_t processId) const {
    return identityOfProcess(processId).value_or("unknown");
}

std::vector<AccessibleNode> AccessibilityTextFinder::applicationWindows(const AccessibleNode& app) {
    std::vector<AccessibleNode> active;
    std::vector<AccessibleNode> rest;
    if (!app) {
        return active;
    }
    for (auto& child : reader_.children(app)) {
        // A window whose states cannot be read goes with the inactive ones instead of being
        // dropped.
        const auto states = reader_.states(child);
        (states && states->active ? active : rest).push_back(std::move(child));
    }
    active.insert(active.end(), std::make_move_iterator(rest.begin()),
                  std::make_move_iterator(rest.end()));
    return active;
}

std::string AccessibilityTextFinder::labelText(const AccessibleNode& element) {
    const auto labels = reader_.labels(element);
    if (!labels) {
        return {};
    }
    return joinNonEmpty(
        {labels->identifier, labels->name, labels->description, labels->help, labels->placeholder});
}

// The parts are sized so that a lower one cannot outweigh a higher one: position adds at most
// 110,000, against 1,000,000 for a text input. A button inside a root at y 0 with height 800, its
// middle at 600, gets 100,000 + 7,500 = 107,500.
int AccessibilityTextFinder::traversalOrderKey(std::optional<AccessibleRole> role,
                                               const std::optional<Rect>& frame,
                                               const std::optional<Rect>& rootFrame) {
    int key = role && isTextInputRole(*role) ? 1'000'000 : 0;
    // The area check also keeps the division by the root's height away from zero.
    if (frame && rootFrame && rootFrame->hasArea()) {
        if (intersects(*frame, *rootFrame)) {
            key += 100'000;
        }
        const double depth = (frame->midY() - rootFrame->y) / rootFrame->height;
        key += int(10'000 * std::clamp(depth, 0.0, 1.0));
    }
    return key;
}

std::vector<TextCandidateElement> AccessibilityTextFinder::collectTextCandidates(
    const AccessibleNode& root) {
    std::vector<TextCandidateElement> found;
    if (!root) {
        return found;
    }
    const auto rootFrame = reader_.frame(root);
    const auto rootStates = reader_.states(root);
    std::vector<PendingElement> stack{
        {root, labelText(root), rootStates && rootStates->selected, reader_.role(root), rootFrame}};
    // Elements are recognised by identity, so a tree that lists an element twice or loops back on
    // itself is still walked once per element.
    std::unordered_set<std::string> visited{root->identity()};
    std::size_t processed = 0;
    // Whether leaves that are no text inputs may go in any order among their siblings: each takes
    // one step of the walk and finds nothing, so their order only matters when the walk reaches
    // its limit, which it cannot when the reader knows the tree is smaller. They then need no
    // frame. Known once the root's children are read.
    std::optional<bool> leavesInAnyOrder;
    while (!stack.empty() && processed < kWalkLimit) {
        PendingElement item = std::move(stack.back());
        stack.pop_back();
        ++processed;
        const bool textInput = item.role && isTextInputRole(*item.role);
        std::vector<AccessibleNode> unvisited;
        for (auto& child : reader_.children(item.element)) {
            if (child && visited.insert(child->identity()).second) {
                unvisited.push_back(std::move(child));
            }
        }
        if (!leavesInAnyOrder) {
            const auto below = reader_.knownDescendantCount(root);
            // The root takes a step as well, hence the strict comparison: 4,999 descendants and
            // the root just fit into 5,000 steps. An unknown count gives false, and every child
            // then has its frame read.
            leavesInAnyOrder = below && *below < kWalkLimit;
        }
        // Labels and states only reach the candidates and the contexts handed down: a leaf that
        // is no text input needs neither, and most elements of a crowded window are such leaves.
        if (!textInput && unvisited.empty()) {
            continue;
        }
        // Unreadable labels become empty ones, so the input is still collected and can score by
        // role, context and frame.
        const auto labels = reader_.labels(item.element).value_or(desktop::AccessibleLabels{});
        const auto states = reader_.states(item.element);
        const std::string context =
            joinNonEmpty({item.context, labels.identifier, labels.name, labels.description,
                          labels.help, labels.placeholder});
        const bool selected = item.selectedContext || (states && states->selected);
        if (textInput) {
            // Unreadable states count as enabled but not as focused, so a missing answer does not
            // disqualify the input.
            found.push_back(
                {item.element,
                 {roleName(*item.role), labels.identifier, labels.name, labels.description,
                  labels.help, labels.placeholder, context, item.frame, !states || states->enabled,
                  states && states->focused, selected}});
        }
        std::vector<std::pair<int, PendingElement>> children;
        // Only the context handed down is cut, and it is cut at the front, so the labels of the
        // nearest ancestors survive in deep trees. The candidate above keeps its context whole.
        const std::string childContext = lastCharacters(context, kContextLimit);
        for (auto& child : unvisited) {
            PendingElement pending{std::move(child), childContext, selected, {}, {}};
            pending.role = reader_.role(pending.element);
            // An element with an unknown role counts as no text input here, and an unknown
            // descendant count keeps the element out of the shortcut.
            const bool anyOrder = *leavesInAnyOrder &&
                                  !(pending.role && isTextInputRole(*pending.role)) &&
                                  reader_.knownDescendantCount(pending.element) == 0u;
            if (!anyOrder) {
                pending.frame = reader_.frame(pending.element);
            }
            const int key = traversalOrderKey(pending.role, pending.frame, rootFrame);
            children.emplace_back(key, std::move(pending));
        }
        // Ascending order is needed because the stack is popped from the back: the highest key is
        // pushed last and explored next. Siblings with equal keys are therefore visited in reverse
        // of the reader's order.
        std::stable_sort(children.begin(), children.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        for (auto& [key, pending] : children) {
            stack.push_back(std::move(pending));
        }
    }
    return found;
}

// The context repeats the element's own labels when the candidate comes from the walk, which is
// harmless because words are only searched for, not counted.
std::string AccessibilityTextFinder::candidateText(const AccessibilityTextCandidate& candidate) {
    return lowercased(candidate.identifier + " " + candidate.title + " " + candidate.description +
                      " " + candidate.help + " " + candidate.placeholder + " " + candidate.context);
}

bool AccessibilityTextFinder::containsSensitiveWord(std::string_view text) {
    return containsAny(lowercased(text), kSensitiveWords);
}

// Returns no score for inputs that must not be taken, and otherwise adds up role, words and
// geometry. An unlabelled text area of 600 by 60 in a 1000 by 800 window, its middle at 700 below
// the window's top, gets 50 + 25 + 10 + 30 + 20 = 135.
std::optional<int> AccessibilityTextFinder::scoreTextCandidate(
    const AccessibilityTextCandidate& candidate, const std::optional<Rect>& windowFrame) {
    const bool area = candidate.role == kTextAreaRole;
    if (!candidate.enabled || (!area && candidate.role != kTextFieldRole)) {
        return std::nullopt;
    }
    const auto text = candidateText(candidate);
    if (containsAny(text, kRejectedWords)) {
        return std::nullopt;
    }
    const bool preferred = containsAny(text, kPreferredIdentifierWords);
    const bool conversation = containsAny(text, kConversationWords);
    const bool utility = containsAny(text, kUtilityWords);
    // A text area may qualify by role and geometry alone, but a single-line field needs at least
    // one known word.
    if (!area && !preferred && !conversation && !utility) {
        return std::nullopt;
    }
    int score = area ? 50 : 0;
    // Only the first matching group counts. "message-input" also contains "message" but gets 120,
    // not 190, and "search chat" gets the 70 for conversation, so a text field with it needs
    // geometry to reach the minimum of 80.
    score += preferred ? 120 : conversation ? 70 : utility ? 80 : 0;
    if (const auto& frame = candidate.frame) {
        score += frame->width >= 280 ? 25 : 0;
        score += frame->height >= 24 && frame->height <= 500 ? 10 : 0;
        if (windowFrame && windowFrame->hasArea()) {
            score += frame->width / windowFrame->width >= 0.45 ? 30 : 0;
            const double depth = (frame->midY() - windowFrame->y) / windowFrame->height;
            // Composers tend to sit low in a window: the lower part is rewarded, the top quarter
            // penalised, and the band between leaves the score alone.
            score += depth >= 0.55 ? 20 : depth <= 0.25 ? -15 : 0;
        }
    }
    return score >= kMinimumScore ? std::optional(score) : std::nullopt;
}

std::optional<std::size_t> AccessibilityTextFinder::bestTextCandidateIndex(
    const std::vector<AccessibilityTextCandidate>& candidates,
    const std::optional<Rect>& windowFrame) {
    std::optional<std::size_t> best;
    int bestScore = 0;
    for (std::size_t index = 0; index < candidates.size(); ++index) {
        const auto score = scoreTextCandidate(candidates[index], windowFrame);
        // Only a strictly higher score replaces the best, so on a tie the input visited first
        // wins.
        if (score && (!best || *score > bestScore)) {
            best = index;
            bestScore = *score;
        }
    }
    return best;
}

bool AccessibilityTextFinder::isElementFocused(const AccessibleNode& element, bool strict) {
    if (desktop::sameElement(reader_.focusedElement(), element)) {
        return true;
    }
    if (strict) {
        return false;
    }
    const auto states = reader_.states(element);
    return states && states->focused;
}

// The focus is read back after each step and decides the result. Pressing comes last because it
// can trigger an element's action, and an input that already has the focus is left untouched.
bool AccessibilityTextFinder::focusElement(const AccessibleNode& element, bool strict) {
    if (isElementFocused(element, strict)) {
        return true;
    }
    reader_.setFocus(element);
    if (isElementFocused(element, strict)) {
        return true;
    }
    reader_.press(element);
    return isElementFocused(element, strict);
}

bool AccessibilityTextFinder::focusBestTextInput(std::int32_t processId, bool logScan) {
    bool focused = false;
    // The lambda writes to a local of this call, so this relies on runOnReaderThread returning
    // only after the work is done.
    reader_.runOnReaderThread(
        [&] { focused = focusBestTextInputOnReaderThread(processId, logScan); });
    return focused;
}

bool AccessibilityTextFinder::focusBestTextInputOnReaderThread(std::int32_t processId,
                                                               bool logScan) {
    const auto windows = applicationWindows(reader_.application(processId));
    std::size_t candidateCount = 0;
    std::size_t eligible = 0;
    std::size_t excludedSensitive = 0;
    for (const auto& window : windows) {
        const auto found = collectTextCandidates(window);
        candidateCount += found.size();
        const auto windowFrame = reader_.frame(window);
        std::vector<AccessibilityTextCandidate> candidates;
        for (const auto& [element, candidate] : found) {
            if (scoreTextCandidate(candidate, windowFrame)) {
                ++eligible;
            } else if (containsSensitiveWord(candidateText(candidate))) {
                ++excludedSensitive;
            }
            // Rejected candidates are added too, so that indices into this list stay valid for
            // `found`.
            candidates.push_back(candidate);
        }
        const auto best = bestTextCandidateIndex(candidates, windowFrame);
        // When the best input refuses the focus, the search moves on to the next window and does
        // not try the runner-up.
        if (best && focusElement(found[*best].element, false)) {
            return true;
        }
    }
    if (logScan) {
        logger_.log("APP FOCUS scan bundle=" + applicationIdentity(processId) +
                    " windows=" + std::to_string(windows.size()) + " candidates=" +
                    std::to_string(candidateCount) + " eligible=" + std::to_string(eligible) +
                    " excluded_sensitive=" + std::to_string(excludedSensitive));
    }
    return false;
}

std::string AccessibilityTextFinder::accessibilityResultName(
    desktop::AccessibilitySwitchResult result) {
    using Result = desktop::AccessibilitySwitchResult;
    switch (result) {
        case Result::success:
            return "success";
        case Result::apiDisabled:
            return "api_disabled";
        case Result::notImplemented:
            return "not_implemented";
        case Result::attributeUnsupported:
            return "attribute_unsupported";
        case Result::cannotComplete:
            return "cannot_complete";
        case Result::invalidElement:
            return "invalid_element";
    }
    // Covers values outside the named results by writing out their number.
    return "error_" + std::to_string(int(result));
}

bool AccessibilityTextFinder::enableEnhancedAccessibility(std::int32_t processId,
                                                          const std::string& applicationIdentity,
                                                          int attempt) {
    const auto result = reader_.switchOnFullTree(processId);
    const bool success = result == desktop::AccessibilitySwitchResult::success;
    bool known = false;
    {
        // The lock covers only the set, so neither the request to the other process nor the
        // logging holds it.
        std::lock_guard lock(switchedMutex_);
        // Must be read before the insert below, or a first success would look like a repeated one.
        known = switchedProcesses_.count(processId) > 0;
        if (success) {
            if (switchedProcesses_.size() >= kSwitchedProcessLimit) {
                // Forgetting everything costs at most a repeated log line: the success that finds
                // 64 entries leaves the set holding just its own process.
                switchedProcesses_.clear();
            }
            switchedProcesses_.insert(processId);
        }
    }
    if (attempt == 0 || (success && !known)) {
        logger_.log("APP FOCUS manual_accessibility bundle=" + applicationIdentity + " attempt=" +
                    std::to_string(attempt) + " result=" + accessibilityResultName(result));
    }
    return success;
}

}  // namespace farvox::automation
