/*
 * Turns the desktop's focused element into a transcript snapshot and names the application in
 * front. The reader asks for the frontmost application first, then for the focused element, and
 * gives up unless both have the same process. The snapshot builder checks text and selection and
 * stores the safety verdict as a flag, so an unsafe field still yields a snapshot and callers must
 * look at the flag.
 */
#include "app/history/FocusedTextReader.h"

#include <algorithm>

#include "platform/core/Text.h"

namespace farvox::history {

namespace {

bool isTextRole(std::string_view role) {
    return role == desktop::kTextAreaRole || role == desktop::kTextFieldRole ||
           role == desktop::kComboBoxRole;
}

}  // namespace

std::string descriptiveText(const desktop::FocusedElement& element) {
    std::string joined;
    // Joining lets a term match across neighbouring parts: the identifier "api" followed by the
    // title "key" gives "api key".
    for (const auto* part : {&element.identifier, &element.title, &element.description,
                             &element.help, &element.placeholder}) {
        if (!part->empty()) {
            joined += (joined.empty() ? "" : " ") + *part;
        }
    }
    return joined;
}

bool isSafeEditableDestination(const desktop::FocusedElement& element) {
    const bool textRole = isTextRole(element.role);
    // An element that reports itself editable is still refused without a text role, because the
    // role is also tested on its own.
    if (!element.enabled.value_or(true) || !element.editable.value_or(textRole) ||
        element.protectedContent.value_or(false) || !textRole ||
        element.subrole == desktop::kSecureTextFieldRole) {
        return false;
    }
    // Only the description is folded, so the terms themselves must already be in lower case. They
    // match inside words too: the title "Research" contains "search" and makes the field unsafe.
    const std::string described = core::foldCase(descriptiveText(element));
    return std::none_of(
        kTranscriptCaptureSensitiveTerms.begin(), kTranscriptCaptureSensitiveTerms.end(),
        [&](std::string_view term) { return described.find(term) != std::string::npos; });
}

std::optional<TranscriptCaptureSnapshot> makeTranscriptCaptureSnapshot(
    const desktop::FocusedElement& element, std::string applicationName,
    std::string bundleIdentifier) {
    if (!element.text || !element.selection) {
        return std::nullopt;
    }
    const auto& selection = *element.selection;
    // The end may equal the text's length: with 5 units a caret at 5 passes, while location 3 with
    // length 3 ends at 6 and is refused.
    if (selection.location < 0 || selection.length < 0 ||
        selection.location + selection.length > std::int64_t(core::utf16Length(*element.text))) {
        return std::nullopt;
    }
    return TranscriptCaptureSnapshot{element.identity,
                                     std::move(applicationName),
                                     std::move(bundleIdentifier),
                                     *element.text,
                                     selection,
                                     isSafeEditableDestination(element)};
}

DesktopFocusedTextReader::DesktopFocusedTextReader(desktop::AccessibilityReader& accessibility,
                                                   desktop::ApplicationCatalog& applications)
    : accessibility_(accessibility), applications_(applications) {}

std::optional<TranscriptCaptureSnapshot> DesktopFocusedTextReader::readFocusedTextSnapshot() {
    // A field of a window behind the frontmost one is never read, even when it still reports the
    // focus.
    const auto frontmost = applications_.frontmostApplication();
    if (!frontmost) {
        return std::nullopt;
    }
    const auto element = accessibility_.readFocusedElement();
    if (!element || element->processId != frontmost->processId) {
        return std::nullopt;
    }
    // A missing identity does not stop the reading; the snapshot then carries an empty identifier
    // and an empty name.
    const std::string bundleIdentifier = frontmost->identity.value_or("");
    std::string name;
    if (!bundleIdentifier.empty()) {
        if (const auto installed = applications_.installedApplication(bundleIdentifier)) {
            name = installed->name;
        }
    }
    // An application without a desktop entry is named by its identity (its window's class).
    if (core::trimWhiteSpace(name).empty()) {
        name = core::trimWhiteSpace(bundleIdentifier);
    }
    return makeTranscriptCaptureSnapshot(*element, std::move(name), bundleIdentifier);
}

std::optional<RecordingApplication> frontmostBundleIdentifier(
    desktop::ApplicationCatalog& applications, const std::optional<std::string>& excluded) {
    const auto frontmost = applications.frontmostApplication();
    if (!frontmost || !frontmost->identity) {
        return std::nullopt;
    }
    const std::string identifier = core::trimWhiteSpace(*frontmost->identity);
    // Unlike the reader above, this gives no result without a usable identity. The exclusion is
    // compared with the trimmed identifier.
    if (identifier.empty() || (excluded && *excluded == identifier)) {
        return std::nullopt;
    }
    std::string name;
    if (const auto installed = applications.installedApplication(*frontmost->identity)) {
        // A name of only white space becomes empty here and so falls back to the identifier.
        name = core::trimWhiteSpace(installed->name);
    }
    return RecordingApplication{name.empty() ? identifier : name, identifier};
}

}  // namespace farvox::history
