#pragma once

#include "app/foundation/LocalizationStore.h"
#include "app/shell/SettingsPageFactory.h"
#include "app/ui/Pasteboard.h"

namespace farvox::shell {

// The settings pages until they are built: each opens with its section's title and says in a
// panel that the page is not built yet; the about page also shows the share card of the web
// page.
class StandInSettingsPageFactory final : public SettingsPageFactory {
  public:
    explicit StandInSettingsPageFactory(const foundation::LocalizationStore& localization)
        : localization_(localization) {}
    std::unique_ptr<SettingsPage> makePage(SettingsSection section) override;

  private:
    const foundation::LocalizationStore& localization_;
    ui::QtPasteboard pasteboard_;
};

}  // namespace farvox::shell
