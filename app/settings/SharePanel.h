#pragma once

#include <QPointer>

#include "app/settings/SettingsController.h"
#include "app/ui/Pasteboard.h"
#include "app/ui/ShareCard.h"

namespace farvox::settings {

// The share panel of the about and statistics pages: a title, a description and the button that
// opens or closes the card with the web site's QR code. Only one section's card is open at a
// time. The card is kept across redraws while its link stays the same, so its copy outcome
// stays; a new link (another language) makes a new card.
class SharePanel {
  public:
    SharePanel(SettingsController& controller, ui::Pasteboard& pasteboard, SettingsSection section)
        : controller_(controller), pasteboard_(pasteboard), section_(section) {}
    // The panel as the state has it now.
    QWidget* build();
    // The open card; none while the panel is closed.
    ui::ShareCard* card() const { return card_; }

  private:
    SettingsController& controller_;
    ui::Pasteboard& pasteboard_;
    SettingsSection section_;
    QPointer<ui::ShareCard> card_;
};

}  // namespace farvox::settings
