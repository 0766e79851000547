#pragma once

#include "app/history/RecordingExportPanel.h"

namespace farvox::history::view {

// A save dialog that does not block: the answer comes when the user closes it. It is a dialog
// of the window that shows (ui::dialogOwner), which does not own it.
class FileDialogRecordingExportPanel final : public RecordingExportPanel {
  public:
    void chooseDestination(const std::string& proposedFileName, Completion completion) override;
};

}  // namespace farvox::history::view
