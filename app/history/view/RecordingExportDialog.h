#pragma once

#include "app/history/RecordingExportPanel.h"

namespace farvox::history::view {

// A save dialog that does not block: the answer comes when the user closes it.
class FileDialogRecordingExportPanel final : public RecordingExportPanel {
  public:
    void chooseDestination(const std::string& proposedFileName, Completion completion) override;
};

}  // namespace farvox::history::view
