/*
 * Keeps a scripted desktop of accessible elements in memory and answers an accessibility reader's
 * calls from it. Elements live in one vector and are only ever appended, so an element's index is
 * its lasting id; handles given to callers carry just that id and are turned back into it on each
 * call. Most reads pass through one check that counts them and decides whether they fail, while
 * focus and text requests are logged for tests to inspect. One mutex guards the state, and the
 * private helpers that use the state expect their caller to hold it already.
 */
#include "platform/fake/FakeAccessibilityTree.h"

#include <set>
#include <stdexcept>

namespace farvox::fake {

using desktop::AccessibleNode;

namespace {

// The handle callers hold. It stores only the id, so it sees later changes to the element. Its
// identity, such as "fake:3", differs in form from the "42:3" that readFocusedElement gives for
// element 3 of process 42.
class FakeElement final : public desktop::AccessibleElement {
  public:
    explicit FakeElement(std::size_t id) : id_(id), identity_("fake:" + std::to_string(id)) {}
    const std::string& identity() const override { return identity_; }
    std::size_t id() const { return id_; }

  private:
    std::size_t id_;
    std::string identity_;
};

}  // namespace

bool FakeAccessibilityTree::isAvailable() {
    std::lock_guard lock(mutex_);
    return available_;
}

void FakeAccessibilityTree::runOnReaderThread(const std::function<void()>& work) {
    // Runs at once on the caller's thread, and without the mutex: the work is free to call the
    // reading methods, which lock it themselves, and a std::mutex must not be locked twice by one
    // thread.
    work();
}

AccessibleNode FakeAccessibilityTree::application(std::int32_t processId) {
    std::lock_guard lock(mutex_);
    ++reads_;
    // Only a root can match, and the earliest one added wins if several share the process id.
    for (NodeId id = 0; id < entries_.size(); ++id) {
        const auto& entry = entries_[id];
        if (!entry.parent && entry.processId == processId &&
            entry.node.role == desktop::AccessibleRole::application) {
            return handle(id);
        }
    }
    return nullptr;
}

AccessibleNode FakeAccessibilityTree::focusedElement() {
    std::lock_guard lock(mutex_);
    ++reads_;
    return focused_ ? handle(*focused_) : nullptr;
}

// Needs the mutex held. The read is counted before the checks, so failed reads count too. The
// result points into entries_, so it must not be kept after the lock is released, as adding an
// element may move the entries.
const FakeAccessibilityTree::Entry* FakeAccessibilityTree::readable(const AccessibleNode& node) {
    ++reads_;
    const auto id = idOf(node);
    if (!available_ || !id || *id >= entries_.size() || entries_[*id].node.unreadable ||
        entries_[*id].node.notAnswering) {
        return nullptr;
    }
    return &entries_[*id];
}

std::optional<desktop::AccessibleRole> FakeAccessibilityTree::role(const AccessibleNode& node) {
    std::lock_guard lock(mutex_);
    const auto* entry = readable(node);
    return entry ? std::optional(entry->node.role) : std::nullopt;
}

std::optional<desktop::AccessibleLabels> FakeAccessibilityTree::labels(const AccessibleNode& node) {
    std::lock_guard lock(mutex_);
    const auto* entry = readable(node);
    return entry ? std::optional(entry->node.labels) : std::nullopt;
}

std::optional<desktop::AccessibleStates> FakeAccessibilityTree::states(const AccessibleNode& node) {
    std::lock_guard lock(mutex_);
    const auto* entry = readable(node);
    return entry ? std::optional(entry->node.states) : std::nullopt;
}

std::optional<desktop::Rect> FakeAccessibilityTree::frame(const AccessibleNode& node) {
    std::lock_guard lock(mutex_);
    const auto* entry = readable(node);
    // Counted even when the read fails, unlike childrenReads_, which rises only for a list really
    // given.
    ++frameReads_;
    return entry ? entry->node.frame : std::nullopt;
}

std::vector<AccessibleNode> FakeAccessibilityTree::children(const AccessibleNode& node) {
    std::lock_guard lock(mutex_);
    const auto* entry = readable(node);
    std::vector<AccessibleNode> result;
    if (entry) {
        ++childrenReads_;
        // The id is present here, because readable gives no entry for a handle without one.
        expanded_.push_back(*idOf(node));
        for (const auto child : entry->children) {
            // A new handle is made on each call, so two readings of one element give different
            // pointers; compare elements by identity or id.
            result.push_back(handle(child));
        }
    }
    return result;
}

std::optional<std::size_t> FakeAccessibilityTree::knownDescendantCount(const AccessibleNode& node) {
    std::lock_guard lock(mutex_);
    const auto id = idOf(node);
    if (!knowsDescendantCounts_ || !id || *id >= entries_.size()) {
        return std::nullopt;
    }
    // The vector serves as a queue that grows while it is walked, hence the index instead of
    // iterators, which push_back could invalidate. The set counts an element listed under several
    // parents once and ends the walk if lists form a loop. With A and B below the element and C
    // listed under both, C is queued from A and refused from B, giving 3.
    std::vector<NodeId> below{entries_[*id].children};
    std::set<NodeId> seen(below.begin(), below.end());
    for (std::size_t index = 0; index < below.size(); ++index) {
        for (const auto child : entries_[below[index]].children) {
            if (seen.insert(child).second) {
                below.push_back(child);
            }
        }
    }
    return seen.size();
}

AccessibleNode FakeAccessibilityTree::parent(const AccessibleNode& node) {
    std::lock_guard lock(mutex_);
    const auto* entry = readable(node);
    // This is the parent the element was added under; alsoChildOf does not change it.
    return entry && entry->parent ? handle(*entry->parent) : nullptr;
}

AccessibleNode FakeAccessibilityTree::window(const AccessibleNode& node) {
    std::lock_guard lock(mutex_);
    const auto* entry = readable(node);
    // Starts at the parent, so a window is not its own window. The climb counts as one read and
    // checks only the starting element for readability. It ends, since add requires an existing
    // parent and so each parent's id is lower than its child's.
    while (entry && entry->parent) {
        const auto id = *entry->parent;
        entry = &entries_[id];
        if (entry->node.role == desktop::AccessibleRole::window) {
            return handle(id);
        }
    }
    return nullptr;
}

std::optional<std::int32_t> FakeAccessibilityTree::processId(const AccessibleNode& node) {
    std::lock_guard lock(mutex_);
    const auto* entry = readable(node);
    return entry ? std::optional(entry->processId) : std::nullopt;
}

bool FakeAccessibilityTree::stoppedAnswering(const AccessibleNode& node) {
    std::lock_guard lock(mutex_);
    const auto id = idOf(node);
    // Looks at the entry directly, since readable would give nothing for just the elements this
    // asks about and would count a read.
    return id && *id < entries_.size() && entries_[*id].node.notAnswering;
}

bool FakeAccessibilityTree::setFocus(const AccessibleNode& node) {
    std::lock_guard lock(mutex_);
    const auto id = idOf(node);
    if (!id || *id >= entries_.size()) {
        return false;
    }
    // Logged before the policy is looked at, so refused requests appear in the record as well.
    requests_.push_back("focus " + std::to_string(*id));
    switch (entries_[*id].node.focusPolicy) {
        case FocusPolicy::acceptsFocus:
            focusLocked(*id);
            return true;
        case FocusPolicy::needsPress:
            // Reports success without moving the focus, as a control that must be pressed would. A
            // caller learns the difference only by reading the focus afterwards.
            return true;
        case FocusPolicy::ignores:
            return false;
    }
    // Reached only if the policy holds a value outside the enumeration.
    return false;
}

bool FakeAccessibilityTree::press(const AccessibleNode& node) {
    std::lock_guard lock(mutex_);
    const auto id = idOf(node);
    if (!id || *id >= entries_.size()) {
        return false;
    }
    requests_.push_back("press " + std::to_string(*id));
    // Both other policies take the focus from a press, including needsPress, which setFocus leaves
    // unfocused.
    if (entries_[*id].node.focusPolicy == FocusPolicy::ignores) {
        return false;
    }
    focusLocked(*id);
    return true;
}

// Only logs the request and gives the scripted answer; the tree stays as it was.
desktop::AccessibilitySwitchResult FakeAccessibilityTree::switchOnFullTree(std::int32_t processId) {
    std::lock_guard lock(mutex_);
    requests_.push_back("full_tree " + std::to_string(processId));
    return switchResult_;
}

void FakeAccessibilityTree::setSwitchResult(desktop::AccessibilitySwitchResult result) {
    std::lock_guard lock(mutex_);
    switchResult_ = result;
}

std::optional<std::string> FakeAccessibilityTree::text(const AccessibleNode& node) {
    std::lock_guard lock(mutex_);
    const auto* entry = readable(node);
    return entry ? entry->node.text : std::nullopt;
}

std::optional<int> FakeAccessibilityTree::caretOffset(const AccessibleNode& node) {
    std::lock_guard lock(mutex_);
    const auto* entry = readable(node);
    // An element without text has no caret, whatever number its node holds.
    return entry && entry->node.text ? std::optional(entry->node.caret) : std::nullopt;
}

std::optional<desktop::TextRange> FakeAccessibilityTree::selection(const AccessibleNode& node) {
    std::lock_guard lock(mutex_);
    const auto* entry = readable(node);
    return entry ? entry->node.selection : std::nullopt;
}

namespace {

std::string roleName(desktop::AccessibleRole role) {
    switch (role) {
        case desktop::AccessibleRole::textField:
            return desktop::kTextFieldRole;
        case desktop::AccessibleRole::textArea:
            return desktop::kTextAreaRole;
        case desktop::AccessibleRole::passwordText:
            return desktop::kSecureTextFieldRole;
        case desktop::AccessibleRole::application:
            return "application";
        case desktop::AccessibleRole::window:
            return "frame";
        case desktop::AccessibleRole::other:
            break;
    }
    return "unknown";
}

}  // namespace

std::optional<desktop::FocusedElement> FakeAccessibilityTree::readFocusedElement() {
    std::lock_guard lock(mutex_);
    ++reads_;
    if (!available_ || !focused_ || entries_[*focused_].node.unreadable) {
        return std::nullopt;
    }
    const auto& entry = entries_[*focused_];
    const auto& node = entry.node;
    desktop::FocusedElement element;
    element.processId = entry.processId;
    element.identity = std::to_string(entry.processId) + ":" + std::to_string(*focused_);
    // A role name set on the node wins, so a test can give a platform's own name that the
    // enumeration cannot express.
    element.role = node.roleName.empty() ? roleName(node.role) : node.roleName;
    element.subrole = node.subrole;
    element.enabled = node.states.enabled;
    element.editable = node.editable;
    element.protectedContent = node.protectedContent;
    element.text = node.text;
    // The node counts in code points, the result in UTF-16 units. With one character beyond U+FFFF
    // after an "a", a caret at 2 becomes 3, as that character takes two units. Without a
    // selection, the caret is given as an empty range.
    if (node.text) {
        element.selection =
            node.selection ? desktop::utf16RangeOfCodePoints(*node.text, node.selection->start,
                                                             node.selection->end)
                           : desktop::utf16RangeOfCodePoints(*node.text, node.caret, node.caret);
    }
    element.identifier = node.labels.identifier;
    element.title = node.labels.name;
    element.description = node.labels.description;
    element.help = node.labels.help;
    element.placeholder = node.labels.placeholder;
    return element;
}

// Needs the mutex held. The request is logged before the identity is compared, under the number of
// the element that has the focus, so a request meant for an element that lost it is recorded and
// then refused. With no focus or an unavailable tree nothing is logged.
FakeAccessibilityTree::Entry* FakeAccessibilityTree::changeable(const std::string& identity,
                                                                const char* request) {
    if (!available_ || !focused_) {
        return nullptr;
    }
    auto& entry = entries_[*focused_];
    requests_.push_back(std::string(request) + " " + std::to_string(*focused_));
    const bool same = identity == std::to_string(entry.processId) + ":" + std::to_string(*focused_);
    return same && !entry.node.unreadable && !entry.node.refusesTextChanges && entry.node.text
               ? &entry
               : nullptr;
}

bool FakeAccessibilityTree::selectFocusedText(const std::string& identity,
                                              desktop::Utf16Range range) {
    std::lock_guard lock(mutex_);
    auto* entry = changeable(identity, "select");
    const auto points =
        entry ? desktop::codePointsOfUtf16Range(*entry->node.text, range) : std::nullopt;
    if (!points) {
        return false;
    }
    // The caret goes to the end of the range, and an empty range is stored as no selection.
    // Selecting code points 1 to 3 gives caret 3 and selection 1 to 3; selecting 2 to 2 gives only
    // caret 2.
    entry->node.caret = static_cast<int>(points->second);
    entry->node.selection =
        points->first == points->second
            ? std::nullopt
            : std::optional(desktop::TextRange{static_cast<int>(points->first),
                                               static_cast<int>(points->second)});
    return true;
}

bool FakeAccessibilityTree::replaceFocusedSelection(const std::string& identity,
                                                    const std::string& text) {
    std::lock_guard lock(mutex_);
    auto* entry = changeable(identity, "replace");
    if (!entry) {
        return false;
    }
    auto& node = entry->node;
    // Without a selection the range is empty at the caret, so the text is inserted there.
    const auto range = node.selection.value_or(desktop::TextRange{node.caret, node.caret});
    // The converted range is not used further; the conversion serves as the check that the offsets
    // fit the text.
    const auto units = desktop::utf16RangeOfCodePoints(*node.text, range.start, range.end);
    if (!units) {
        return false;
    }
    // Byte offsets of the code point range.
    const auto byteOffset = [&](int codePoint) {
        std::size_t index = 0;
        for (int seen = 0; index < node.text->size(); ++index) {
            if ((static_cast<unsigned char>((*node.text)[index]) & 0xC0) != 0x80 &&
                seen++ == codePoint) {
                break;
            }
        }
        return index;
    };
    const auto from = byteOffset(range.start);
    // Both offsets are taken before the text changes, as the lambda reads the node's current text.
    const auto to = byteOffset(range.end);
    node.text = node.text->substr(0, from) + text + node.text->substr(to);
    // Counts code points, not bytes, to place the caret. Replacing 1 to 2 of "abc" with "né" gives
    // "anéc": three bytes went in but two code points, so the caret is 1 + 2 = 3.
    int inserted = 0;
    for (const char byte : text) {
        inserted += (static_cast<unsigned char>(byte) & 0xC0) != 0x80 ? 1 : 0;
    }
    node.selection.reset();
    node.caret = range.start + inserted;
    return true;
}

FakeAccessibilityTree::NodeId FakeAccessibilityTree::addApplication(std::int32_t processId) {
    std::lock_guard lock(mutex_);
    Entry entry;
    entry.node.role = desktop::AccessibleRole::application;
    entry.processId = processId;
    entries_.push_back(std::move(entry));
    return entries_.size() - 1;
}

FakeAccessibilityTree::NodeId FakeAccessibilityTree::add(NodeId parent, Node node) {
    std::lock_guard lock(mutex_);
    if (parent >= entries_.size()) {
        throw std::out_of_range("no such parent element");
    }
    // The new element takes its parent's process. Below, the parent is looked up by index again,
    // as growing the vector may have moved it.
    entries_.push_back({std::move(node), parent, {}, entries_[parent].processId});
    const NodeId id = entries_.size() - 1;
    entries_[parent].children.push_back(id);
    return id;
}

// Adds a second listing only: the child keeps its parent and process. An unknown parent throws
// std::out_of_range.
void FakeAccessibilityTree::alsoChildOf(NodeId parent, NodeId child) {
    std::lock_guard lock(mutex_);
    entries_.at(parent).children.push_back(child);
}

// Throws for an unknown id. The reference holds only until the next element is added, and changes
// through it happen outside the lock.
FakeAccessibilityTree::Node& FakeAccessibilityTree::node(NodeId id) {
    std::lock_guard lock(mutex_);
    return entries_.at(id).node;
}

// Moves the focus without logging a request, so a test's own setup stays out of the record.
void FakeAccessibilityTree::setFocused(std::optional<NodeId> id) {
    std::lock_guard lock(mutex_);
    if (id) {
        focusLocked(*id);
    } else if (focused_) {
        entries_[*focused_].node.states.focused = false;
        focused_.reset();
    }
}

void FakeAccessibilityTree::focusLocked(NodeId id) {
    // The old flag is cleared before the new one is set; the other way round, focusing the element
    // that already has the focus would leave its flag false.
    if (focused_) {
        entries_[*focused_].node.states.focused = false;
    }
    focused_ = id;
    entries_[id].node.states.focused = true;
}

void FakeAccessibilityTree::setAvailable(bool available) {
    std::lock_guard lock(mutex_);
    available_ = available;
}

void FakeAccessibilityTree::setKnowsDescendantCounts(bool knows) {
    std::lock_guard lock(mutex_);
    knowsDescendantCounts_ = knows;
}

AccessibleNode FakeAccessibilityTree::handle(NodeId id) const {
    return std::make_shared<FakeElement>(id);
}

std::optional<FakeAccessibilityTree::NodeId> FakeAccessibilityTree::idOf(
    const AccessibleNode& node) const {
    // An empty handle or another reader's element gives none. The id is not checked against
    // entries_ here, so callers compare it themselves.
    const auto* element = dynamic_cast<const FakeElement*>(node.get());
    return element ? std::optional(element->id()) : std::nullopt;
}

std::size_t FakeAccessibilityTree::reads() const {
    std::lock_guard lock(mutex_);
    return reads_;
}

std::vector<FakeAccessibilityTree::NodeId> FakeAccessibilityTree::expanded() const {
    std::lock_guard lock(mutex_);
    return expanded_;
}

std::size_t FakeAccessibilityTree::childrenReads() const {
    std::lock_guard lock(mutex_);
    return childrenReads_;
}

std::size_t FakeAccessibilityTree::frameReads() const {
    std::lock_guard lock(mutex_);
    return frameReads_;
}

std::vector<std::string> FakeAccessibilityTree::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

// Clears the record only; elements, focus and scripted answers stay.
void FakeAccessibilityTree::resetCounters() {
    std::lock_guard lock(mutex_);
    reads_ = 0;
    childrenReads_ = 0;
    frameReads_ = 0;
    requests_.clear();
    expanded_.clear();
}

}  // namespace farvox::fake
