#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/desktop/FocusedElement.h"
#include "platform/desktop/Geometry.h"

namespace farvox::desktop {

// One element of another application's accessibility tree. Handles are cheap to copy and keep
// the element reachable; two handles stand for the same element when their identities are equal.
class AccessibleElement {
  public:
    virtual ~AccessibleElement() = default;
    // Unique among the elements of the desktop while the element lives.
    virtual const std::string& identity() const = 0;
};
using AccessibleNode = std::shared_ptr<const AccessibleElement>;

inline bool sameElement(const AccessibleNode& a, const AccessibleNode& b) {
    return a && b && a->identity() == b->identity();
}

// What an element is, as far as finding text inputs needs to know. A password field is its own
// role, so that nothing mistakes it for an input to type into.
enum class AccessibleRole { other, application, window, textArea, textField, passwordText };

// The texts an element describes itself with; empty when it has none.
struct AccessibleLabels {
    std::string identifier;
    std::string name;
    std::string description;
    std::string help;
    std::string placeholder;
    friend bool operator==(const AccessibleLabels&, const AccessibleLabels&) = default;
};

struct AccessibleStates {
    bool enabled = true;
    bool focused = false;
    bool selected = false;
    // The window is the one the user works in.
    bool active = false;
    friend bool operator==(const AccessibleStates&, const AccessibleStates&) = default;
};

// A range of characters in an element's text, in characters (code points) from its start.
struct TextRange {
    int start = 0;
    int end = 0;
    friend bool operator==(const TextRange&, const TextRange&) = default;
};

// How a request to switch on the applications' full accessibility trees ended.
enum class AccessibilitySwitchResult {
    success,
    apiDisabled,           // the desktop has no accessibility service
    notImplemented,        // the service does not offer the switch
    attributeUnsupported,  // the service refused the setting
    cannotComplete,        // the service did not answer
    invalidElement,        // no such application
};

// Reads the accessibility trees of the desktop's applications and asks their elements to take
// the focus. Every read that fails (the element is gone, the application does not answer, the
// tree is not readable) gives the empty answer; nothing throws. The calls are synchronous and
// talk to other processes, so they are slow; callers that make many of them run their work
// through runOnReaderThread, where each call costs no thread switch. Thread-safe.
class AccessibilityReader {
  public:
    virtual ~AccessibilityReader() = default;

    // Whether the desktop's accessibility is on and synthetic input can reach its applications:
    // the condition for every other call to mean anything.
    virtual bool isAvailable() = 0;
    // Runs `work` on the reader's own thread and returns once it has run. Calls made inside it,
    // nested blocks included, run directly.
    virtual void runOnReaderThread(const std::function<void()>& work) = 0;

    // The application element of a process; none when it has none on the accessibility bus.
    virtual AccessibleNode application(std::int32_t processId) = 0;
    // The element that has the keyboard focus anywhere on the desktop.
    virtual AccessibleNode focusedElement() = 0;

    virtual std::optional<AccessibleRole> role(const AccessibleNode& node) = 0;
    virtual std::optional<AccessibleLabels> labels(const AccessibleNode& node) = 0;
    virtual std::optional<AccessibleStates> states(const AccessibleNode& node) = 0;
    // The element's extents on the desktop; none when unknown.
    virtual std::optional<Rect> frame(const AccessibleNode& node) = 0;
    virtual std::vector<AccessibleNode> children(const AccessibleNode& node) = 0;
    // How many elements are below the element (its children, theirs, and so on), where the
    // reader already knows it without asking the application; none otherwise. 0 for a leaf.
    virtual std::optional<std::size_t> knownDescendantCount(const AccessibleNode&) {
        return std::nullopt;
    }
    virtual AccessibleNode parent(const AccessibleNode& node) = 0;
    // The top-level window that holds the element.
    virtual AccessibleNode window(const AccessibleNode& node) = 0;
    virtual std::optional<std::int32_t> processId(const AccessibleNode& node) = 0;
    // Whether a call about the element went unanswered within the reader's time limit: its
    // application has stopped answering, and walks of its tree had better end.
    virtual bool stoppedAnswering(const AccessibleNode&) { return false; }

    // Asks the element to take the keyboard focus; false when the request was refused.
    virtual bool setFocus(const AccessibleNode& node) = 0;
    // Performs the element's press (or click) action; false when it has none.
    virtual bool press(const AccessibleNode& node) = 0;
    // Asks that the process (and, where the desktop has one switch for all, every application)
    // build its full accessibility tree. Applications build it in their own time.
    virtual AccessibilitySwitchResult switchOnFullTree(std::int32_t processId) = 0;

    // The element's whole text; none when it has no text.
    virtual std::optional<std::string> text(const AccessibleNode& node) = 0;
    virtual std::optional<int> caretOffset(const AccessibleNode& node) = 0;
    // The first selected range; none when nothing is selected.
    virtual std::optional<TextRange> selection(const AccessibleNode& node) = 0;

    // The element that has the keyboard focus, read whole, when it still has it now; none when
    // the desktop's accessibility is off or no element has the focus.
    virtual std::optional<FocusedElement> readFocusedElement() = 0;

    // Changing the focused element's text, only while the element with the focus is still the
    // one whose FocusedElement::identity is given; false otherwise, when the element refuses,
    // or where the reader cannot change texts. Selects `range` (a caret when it is empty).
    virtual bool selectFocusedText(const std::string& identity, Utf16Range range) {
        (void)identity, (void)range;
        return false;
    }
    // Replaces the selected text (at the caret when nothing is selected) with `text`; the caret
    // ends after it.
    virtual bool replaceFocusedSelection(const std::string& identity, const std::string& text) {
        (void)identity, (void)text;
        return false;
    }
};

}  // namespace farvox::desktop
