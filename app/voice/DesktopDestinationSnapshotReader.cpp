/*
 * Builds a snapshot of where voice input would land from two desktop queries: the frontmost
 * application first, then the element with the keyboard focus. The conversion of an element is a
 * free function that uses only its arguments, so it can run without a desktop; the reader adds the
 * two queries and the fallback to the application alone.
 */
#include "app/voice/DesktopDestinationSnapshotReader.h"

namespace farvox::voice {

VoiceInputDestinationSnapshot destinationSnapshotOf(const desktop::FocusedElement& element,
                                                    std::optional<std::string> bundleIdentifier) {
    const bool textRole = element.role == desktop::kTextFieldRole ||
                          element.role == desktop::kTextAreaRole ||
                          element.role == desktop::kComboBoxRole;
    VoiceInputDestinationSnapshot snapshot;
    snapshot.bundleIdentifier = std::move(bundleIdentifier);
    snapshot.role = element.role;
    snapshot.subrole = element.subrole;
    snapshot.enabled = element.enabled.value_or(true);
    // What the element says of itself wins over its role: a text field that reports itself as not
    // editable stays so. The role decides only when the element says nothing.
    snapshot.editable = element.editable.value_or(textRole);
    snapshot.protectedContent = element.protectedContent.value_or(false);
    // The four blanks are added even around empty parts, so an element without any describing text
    // yields four blanks and not an empty string.
    snapshot.semanticText = element.identifier + " " + element.title + " " + element.description +
                            " " + element.help + " " + element.placeholder;
    snapshot.focusIdentity = element.identity;
    return snapshot;
}

DesktopDestinationSnapshotReader::DesktopDestinationSnapshotReader(
    desktop::AccessibilityReader& accessibility, desktop::ApplicationCatalog& applications)
    : accessibility_(accessibility), applications_(applications) {}

VoiceInputDestinationSnapshot DesktopDestinationSnapshotReader::readDestinationSnapshot() {
    VoiceInputDestinationSnapshot snapshot;
    const auto frontmost = applications_.frontmostApplication();
    if (frontmost) {
        snapshot.bundleIdentifier = frontmost->identity;
    }
    // Without the desktop's accessibility there is no focused element to read: no separate
    // question whether it is on, which would cost a round trip every poll.
    const auto element = accessibility_.readFocusedElement();
    if (!element) {
        return snapshot;
    }
    // The identifier can be moved out because the local snapshot is not used again; the result is
    // built afresh from the element.
    return destinationSnapshotOf(*element, std::move(snapshot.bundleIdentifier));
}

}  // namespace farvox::voice
