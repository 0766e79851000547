#pragma once

#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/desktop/AccessibilityReader.h"

namespace farvox::fake {

// An in-memory desktop of accessibility trees: applications with their windows and elements,
// each with the attributes a test gives it. It counts the reads made of it, can refuse every read
// of an element, and lets each element answer a focus request its own way.
class FakeAccessibilityTree final : public desktop::AccessibilityReader {
  public:
    using NodeId = std::size_t;

    // How an element answers the requests to take the focus.
    enum class FocusPolicy { acceptsFocus, needsPress, ignores };

    struct Node {
        desktop::AccessibleRole role = desktop::AccessibleRole::other;
        desktop::AccessibleLabels labels;
        desktop::AccessibleStates states;
        std::optional<desktop::Rect> frame;
        FocusPolicy focusPolicy = FocusPolicy::acceptsFocus;
        std::optional<std::string> text;
        int caret = 0;
        std::optional<desktop::TextRange> selection;
        // Every read of the element fails, as when its application stops answering.
        bool unreadable = false;
        // Reads of the element fail as they do when its application stopped answering, and the
        // tree says so of it.
        bool notAnswering = false;
        // What a reading of the element as the focused one tells besides the above: its role's
        // name when it is not the one `role` gives ("AXComboBox", "push button"), its subrole,
        // and its editable and protected states (none: not told).
        std::string roleName;
        std::string subrole;
        std::optional<bool> editable;
        std::optional<bool> protectedContent;
        // Requests to select or replace its text are refused.
        bool refusesTextChanges = false;
    };

    // desktop::AccessibilityReader
    bool isAvailable() override;
    void runOnReaderThread(const std::function<void()>& work) override;
    desktop::AccessibleNode application(std::int32_t processId) override;
    desktop::AccessibleNode focusedElement() override;
    std::optional<desktop::AccessibleRole> role(const desktop::AccessibleNode& node) override;
    std::optional<desktop::AccessibleLabels> labels(const desktop::AccessibleNode& node) override;
    std::optional<desktop::AccessibleStates> states(const desktop::AccessibleNode& node) override;
    std::optional<desktop::Rect> frame(const desktop::AccessibleNode& node) override;
    std::vector<desktop::AccessibleNode> children(const desktop::AccessibleNode& node) override;
    // Only once told it knows them, and without counting a read.
    std::optional<std::size_t> knownDescendantCount(const desktop::AccessibleNode& node) override;
    desktop::AccessibleNode parent(const desktop::AccessibleNode& node) override;
    desktop::AccessibleNode window(const desktop::AccessibleNode& node) override;
    std::optional<std::int32_t> processId(const desktop::AccessibleNode& node) override;
    bool stoppedAnswering(const desktop::AccessibleNode& node) override;
    bool setFocus(const desktop::AccessibleNode& node) override;
    bool press(const desktop::AccessibleNode& node) override;
    desktop::AccessibilitySwitchResult switchOnFullTree(std::int32_t processId) override;
    std::optional<std::string> text(const desktop::AccessibleNode& node) override;
    std::optional<int> caretOffset(const desktop::AccessibleNode& node) override;
    std::optional<desktop::TextRange> selection(const desktop::AccessibleNode& node) override;
    // The focused element's identity is "<process>:<element number>"; its text offsets (caret
    // and selection, in code points) come back in UTF-16 units.
    std::optional<desktop::FocusedElement> readFocusedElement() override;
    // On the focused element's text, kept in code points: a selection of length 0 is the caret.
    bool selectFocusedText(const std::string& identity, desktop::Utf16Range range) override;
    bool replaceFocusedSelection(const std::string& identity, const std::string& text) override;

    // Script. An application is a root; every other element has the parent it is added under
    // and may be listed as a child of further elements too.
    NodeId addApplication(std::int32_t processId);
    NodeId add(NodeId parent, Node node);
    void alsoChildOf(NodeId parent, NodeId child);
    Node& node(NodeId id);
    // The element with the focus, and each element's focused state with it.
    void setFocused(std::optional<NodeId> id);
    void setAvailable(bool available);
    // Whether the tree tells how many elements are below an element, as a reader that read the
    // tree ahead does.
    void setKnowsDescendantCounts(bool knows);
    // What the next requests to switch on full trees answer.
    void setSwitchResult(desktop::AccessibilitySwitchResult result);
    desktop::AccessibleNode handle(NodeId id) const;
    std::optional<NodeId> idOf(const desktop::AccessibleNode& node) const;

    // Record: reads of any kind, the children lists read (one per element expanded), the frames
    // read, and the requests in order ("focus 7", "press 7", "full_tree 42", "select 7",
    // "replace 7").
    std::size_t reads() const;
    std::size_t childrenReads() const;
    std::size_t frameReads() const;
    std::vector<std::string> requests() const;
    // The elements whose children lists were read, in the order read.
    std::vector<NodeId> expanded() const;
    void resetCounters();

  private:
    struct Entry {
        Node node;
        std::optional<NodeId> parent;
        std::vector<NodeId> children;
        std::int32_t processId = 0;
    };
    // The entry a read may use, counting the read; none when it fails.
    const Entry* readable(const desktop::AccessibleNode& node);
    // The focused entry when it still has `identity` and takes text changes, counting a request.
    Entry* changeable(const std::string& identity, const char* request);
    void focusLocked(NodeId id);

    mutable std::mutex mutex_;
    std::vector<Entry> entries_;
    std::optional<NodeId> focused_;
    bool available_ = true;
    bool knowsDescendantCounts_ = false;
    desktop::AccessibilitySwitchResult switchResult_ = desktop::AccessibilitySwitchResult::success;
    std::size_t reads_ = 0;
    std::size_t childrenReads_ = 0;
    std::size_t frameReads_ = 0;
    std::vector<std::string> requests_;
    std::vector<NodeId> expanded_;
};

// An element of `role` named `name`, at `frame` if given: the usual start of a test tree's node.
inline FakeAccessibilityTree::Node element(desktop::AccessibleRole role, std::string name,
                                           std::optional<desktop::Rect> frame = std::nullopt) {
    FakeAccessibilityTree::Node node;
    node.role = role;
    node.labels.name = std::move(name);
    node.frame = frame;
    return node;
}

}  // namespace farvox::fake
