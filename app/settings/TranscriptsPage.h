#pragma once

#include <memory>
#include <optional>

#include "app/settings/PageBuilding.h"
#include "app/settings/SettingsController.h"

class QCheckBox;
class QSpacerItem;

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

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    // The least width the privacy note takes beside the title.
    static constexpr int kLeastPrivacyWidth = 220;
    void placePrivacy(bool under);

    SettingsController& controller_;
    QVBoxLayout* headerColumn_;
    QHBoxLayout* header_;
    // None: not placed yet.
    std::optional<bool> privacyUnder_;
    // Where the note was beside the title while it is under the row.
    QSpacerItem* privacyGap_ = nullptr;
    QLabel* title_;
    QLabel* privacy_;
    QCheckBox* historySwitch_;
    QCheckBox* recordingSwitch_;
    SettingsPage* history_;
};

}  // namespace farvox::settings
