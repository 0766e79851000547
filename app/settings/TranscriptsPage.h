#pragma once

#include <memory>

#include "app/settings/PageBuilding.h"
#include "app/settings/SettingsController.h"

class QCheckBox;

namespace farvox::settings {

// The transcripts section: the two switches of the local archive in the header, and below them
// the transcript history, which its owner builds and which scrolls by itself.
class TranscriptsPage final : public SettingsPage {
    Q_OBJECT
  public:
    TranscriptsPage(SettingsController& controller, std::unique_ptr<SettingsPage> history,
                    QWidget* parent = nullptr);
    void retranslate() override;
    void refresh() override;

    QCheckBox* historySwitch() const { return historySwitch_; }
    QCheckBox* recordingSwitch() const { return recordingSwitch_; }

  private:
    SettingsController& controller_;
    QLabel* title_;
    QLabel* privacy_;
    QCheckBox* historySwitch_;
    QCheckBox* recordingSwitch_;
    SettingsPage* history_;
};

}  // namespace farvox::settings
