#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/foundation/AppLogger.h"
#include "platform/desktop/AccessibilityReader.h"

namespace farvox::automation {

// The role names stored with recorded targets and compared by the finders.
inline constexpr std::string_view kTextAreaRole = "AXTextArea";
inline constexpr std::string_view kTextFieldRole = "AXTextField";
inline constexpr std::string_view kWindowRole = "AXWindow";
inline constexpr std::string_view kApplicationRole = "AXApplication";

// The stored name of a role: text areas, text fields, windows and applications have one, every
// other role (password fields among them) is "".
std::string roleName(desktop::AccessibleRole role);

// A text input met on a walk of an accessibility tree, with what the finders judge it by.
struct AccessibilityTextCandidate {
    std::string role;  // kTextAreaRole or kTextFieldRole
    std::string identifier;
    std::string title;
    std::string description;
    std::string help;
    std::string placeholder;
    // The labels of the element's ancestors and its own, joined with one space.
    std::string context;
    std::optional<desktop::Rect> frame;
    bool enabled = true;
    bool focused = false;
    // The element or one of its ancestors on the walk is selected.
    bool selectedContext = false;
    friend bool operator==(const AccessibilityTextCandidate&,
                           const AccessibilityTextCandidate&) = default;
};

struct TextCandidateElement {
    desktop::AccessibleNode element;
    AccessibilityTextCandidate candidate;
};

// The process's application identity for log lines; none when unknown.
using ApplicationIdentityLookup = std::function<std::optional<std::string>(std::int32_t processId)>;

// Finds the main text input of an application it knows nothing about (the message composer of
// a chat or agent application) through the accessibility tree and puts the keyboard focus into
// it. Every call is synchronous and reads the live tree of another process; it never posts key
// or mouse events. Keeps no state between calls.
class AccessibilityTextFinder {
  public:
    // At most this many elements are processed on one walk.
    static constexpr std::size_t kWalkLimit = 5000;
    // Contexts handed down to children keep this many characters at their end.
    static constexpr std::size_t kContextLimit = 512;
    // The lowest score a candidate is taken with.
    static constexpr int kMinimumScore = 80;

    AccessibilityTextFinder(desktop::AccessibilityReader& reader, core::Logger& logger,
                            ApplicationIdentityLookup applicationIdentity);

    // Puts the focus into the application's most likely message input; true when a text input
    // was focused. When none was and `logScan` holds, logs what the scan found. The entry point
    // for the application-opening chains: safe to call from any thread, it runs on the reader's.
    bool focusBestTextInput(std::int32_t processId, bool logScan);

    // Asks the application to build its full accessibility tree, for the applications that build
    // it only for assistive technologies that ask; true when the request succeeded. Logs the
    // outcome of attempt 0, and of later attempts only a first success for the process.
    bool enableEnhancedAccessibility(std::int32_t processId, const std::string& applicationIdentity,
                                     int attempt);
    // The log name of a switch result ("success", "api_disabled", ...).
    static std::string accessibilityResultName(desktop::AccessibilitySwitchResult result);
    // At most this many processes are remembered as switched on; the set then starts over.
    static constexpr std::size_t kSwitchedProcessLimit = 64;

    // The application's windows: the active one first, then the rest in the application's order.
    std::vector<desktop::AccessibleNode> applicationWindows(const desktop::AccessibleNode& app);
    // Every text input under `root`, in the order the bounded depth-first walk visits them.
    std::vector<TextCandidateElement> collectTextCandidates(const desktop::AccessibleNode& root);
    // The element's non-empty labels (identifier, title, description, help, placeholder), joined
    // with one space.
    std::string labelText(const desktop::AccessibleNode& element);
    // Whether the element has the desktop's focus or, unless `strict`, says it is focused.
    bool isElementFocused(const desktop::AccessibleNode& element, bool strict);
    // Asks for the focus, then presses the element when that was not enough.
    bool focusElement(const desktop::AccessibleNode& element, bool strict);

    // Pure parts of the judgement.
    static std::string candidateText(const AccessibilityTextCandidate& candidate);
    static bool containsSensitiveWord(std::string_view text);
    static std::optional<int> scoreTextCandidate(const AccessibilityTextCandidate& candidate,
                                                 const std::optional<desktop::Rect>& windowFrame);
    static std::optional<std::size_t> bestTextCandidateIndex(
        const std::vector<AccessibilityTextCandidate>& candidates,
        const std::optional<desktop::Rect>& windowFrame);
    // Children with higher keys are explored first: text inputs, then elements inside the root,
    // then lower ones.
    static int traversalOrderKey(std::optional<desktop::AccessibleRole> role,
                                 const std::optional<desktop::Rect>& frame,
                                 const std::optional<desktop::Rect>& rootFrame);

    desktop::AccessibilityReader& reader() { return reader_; }
    // The identity of the process's application: none when unknown, "unknown" for log lines.
    std::optional<std::string> identityOfProcess(std::int32_t processId) const;
    std::string applicationIdentity(std::int32_t processId) const;

  private:
    bool focusBestTextInputOnReaderThread(std::int32_t processId, bool logScan);

    desktop::AccessibilityReader& reader_;
    core::Logger& logger_;
    ApplicationIdentityLookup applicationIdentity_;
    // The processes switched on since the set last started over; only keeps repeated success
    // lines out of the log.
    std::mutex switchedMutex_;
    std::set<std::int32_t> switchedProcesses_;
};

// Text helpers shared by the finders.
std::string lowercased(std::string_view text);
bool containsAny(std::string_view lowercasedText, const std::vector<std::string_view>& words);
// The last `count` characters of the text.
std::string lastCharacters(std::string_view text, std::size_t count);
bool isTextInputRole(desktop::AccessibleRole role);
bool intersects(const desktop::Rect& a, const desktop::Rect& b);

}  // namespace farvox::automation
