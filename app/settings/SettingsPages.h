#pragma once

#include "app/settings/SettingsPage.h"
#include "app/ui/Pasteboard.h"

namespace farvox::settings {

// The window's pages: this module's own, and the hosted ones for the rest.
class SettingsPages final : public SettingsPageFactory {
  public:
    SettingsPages(HostedSettingsPages& hosted, ui::Pasteboard& pasteboard)
        : hosted_(hosted), pasteboard_(pasteboard) {}
    std::unique_ptr<SettingsPage> makePage(SettingsSection section,
                                           SettingsController& controller) override;
    std::string featureSectionTitle(SettingsSection section) override {
        return hosted_.featureSectionTitle(section);
    }

  private:
    HostedSettingsPages& hosted_;
    ui::Pasteboard& pasteboard_;
};

}  // namespace farvox::settings
