/*
 * Answers questions about the focused text field by asking the accessibility reader afresh on each
 * call, and keeps no copy of what it hears. A caller gets a process id from
 * frontmostApplication(), turns it into an element identity with focusedElement(), and passes that
 * identity to the remaining calls. The getters and the settable checks go through read(), which
 * yields nothing once another element has the focus; the two setters hand the identity to the
 * reader together with the change.
 */
#include "ParlivoAI/AccessibilityPolishFieldAccess.h"

#include "platform/desktop/AccessibilityReader.h"
#include "platform/desktop/ApplicationCatalog.h"

namespace farvox::ai {

namespace {

// The focused element when it is `element`.
std::optional<desktop::FocusedElement> read(desktop::AccessibilityReader& reader,
                                            const std::string& element) {
    // One read gives the identity and the other fields together, so what a method returns belongs
    // to the element whose identity was checked.
    auto focused = reader.readFocusedElement();
    if (!focused || focused->identity != element) {
        return std::nullopt;
    }
    return focused;
}

}  // namespace

AccessibilityPolishFieldAccess::AccessibilityPolishFieldAccess(
    desktop::AccessibilityReader& reader, desktop::ApplicationCatalog& applications)
    : reader_(reader), applications_(applications) {}

std::optional<PolishApplication> AccessibilityPolishFieldAccess::frontmostApplication() {
    // The focused field is read through the application's process: none without one.
    const auto running = applications_.frontmostApplication();
    if (!running || !running->processId) {
        return std::nullopt;
    }
    PolishApplication application;
    application.processId = *running->processId;
    // An application without an identity is still returned, with an empty bundle identifier and no
    // name looked up, since the process id is enough to go on to its field.
    application.bundleIdentifier = running->identity.value_or("");
    if (running->identity) {
        if (const auto installed = applications_.installedApplication(*running->identity)) {
            application.name = installed->name;
        }
    }
    return application;
}

std::optional<std::string> AccessibilityPolishFieldAccess::focusedElement(std::int32_t processId) {
    const auto focused = reader_.readFocusedElement();
    // The focus may have moved to another process since frontmostApplication() was asked; that
    // process's element is not passed off as the requested one.
    if (!focused || focused->processId != processId) {
        return std::nullopt;
    }
    return focused->identity;
}

std::optional<std::string> AccessibilityPolishFieldAccess::role(const std::string& element) {
    const auto focused = read(reader_, element);
    return focused ? std::optional(focused->role) : std::nullopt;
}

std::optional<std::string> AccessibilityPolishFieldAccess::subrole(const std::string& element) {
    const auto focused = read(reader_, element);
    return focused ? std::optional(focused->subrole) : std::nullopt;
}

std::optional<std::string> AccessibilityPolishFieldAccess::value(const std::string& element) {
    const auto focused = read(reader_, element);
    // Nothing has two meanings here: the element lost the focus, or it has the focus but offers no
    // text.
    return focused ? focused->text : std::nullopt;
}

std::optional<Utf16Range> AccessibilityPolishFieldAccess::selectedRange(
    const std::string& element) {
    const auto focused = read(reader_, element);
    // The numbers are signed here and unsigned in the result: without this test a location of -1
    // would become the largest std::size_t. A caret, such as location 5 with length 0, passes.
    if (!focused || !focused->selection || focused->selection->location < 0 ||
        focused->selection->length < 0) {
        return std::nullopt;
    }
    return Utf16Range{static_cast<std::size_t>(focused->selection->location),
                      static_cast<std::size_t>(focused->selection->length)};
}

bool AccessibilityPolishFieldAccess::isSelectedRangeSettable(const std::string& element) {
    const auto focused = read(reader_, element);
    return focused && focused->text && focused->selection;
}

bool AccessibilityPolishFieldAccess::isSelectedTextSettable(const std::string& element) {
    const auto focused = read(reader_, element);
    // Unknown answers weigh differently: an unset editable counts as not editable, while an unset
    // protectedContent does not stand in the way.
    return focused && focused->text && focused->editable.value_or(false) &&
           !focused->protectedContent.value_or(false);
}

bool AccessibilityPolishFieldAccess::setSelectedRange(const std::string& element,
                                                      Utf16Range range) {
    return reader_.selectFocusedText(element, {static_cast<std::int64_t>(range.location),
                                               static_cast<std::int64_t>(range.length)});
}

bool AccessibilityPolishFieldAccess::setSelectedText(const std::string& element,
                                                     const std::string& text) {
    return reader_.replaceFocusedSelection(element, text);
}

}  // namespace farvox::ai
