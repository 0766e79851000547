#pragma once

#include "app/settings/SettingsPage.h"

namespace farvox::settings {

// The window's pages: this module's own, and the hosted ones for the rest.
class SettingsPages final : public SettingsPageFactory {
  public:
    explicit SettingsPages(HostedSettingsPages& hosted) : hosted_(hosted) {}
    std::unique_ptr<SettingsPage> makePage(SettingsSection section,
                                           SettingsController& controller) override;
    std::string featureSectionTitle(SettingsSection section) override {
        return hosted_.featureSectionTitle(section);
    }

  private:
    HostedSettingsPages& hosted_;
};

}  // namespace farvox::settings
