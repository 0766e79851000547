#pragma once

#include <optional>
#include <string>

#include "app/voice/VoiceInputDestinationCoordinator.h"
#include "platform/desktop/AccessibilityReader.h"
#include "platform/desktop/ApplicationCatalog.h"
#include "platform/desktop/FocusedElement.h"

namespace farvox::voice {

// The snapshot of a focused element owned by the application `bundleIdentifier`. States the
// element does not tell take their defaults: enabled; editable exactly for the text roles (text
// field, text area, combo box); not protected. The describing texts are the identifier, name,
// description, help text and placeholder, in this order, joined by one blank each (missing ones
// count as empty).
VoiceInputDestinationSnapshot destinationSnapshotOf(const desktop::FocusedElement& element,
                                                    std::optional<std::string> bundleIdentifier);

// The focus of the desktop as the destination wait reads it: the application of the frontmost
// window (its desktop ID), and, when the desktop's accessibility is available, the element that
// has the keyboard focus. When that element belongs to the frontmost application, the snapshot
// names that application; an element of another process keeps the frontmost one, which is all
// the desktop tells of it. Without accessibility, or with no focused element, the snapshot holds
// the frontmost application alone. Blocks for the length of the accessibility calls (one read of
// the focused element).
class DesktopDestinationSnapshotReader final : public VoiceInputDestinationSnapshotReader {
  public:
    DesktopDestinationSnapshotReader(desktop::AccessibilityReader& accessibility,
                                     desktop::ApplicationCatalog& applications);
    VoiceInputDestinationSnapshot readDestinationSnapshot() override;

  private:
    desktop::AccessibilityReader& accessibility_;
    desktop::ApplicationCatalog& applications_;
};

}  // namespace farvox::voice
