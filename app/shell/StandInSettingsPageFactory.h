#pragma once

#include "app/foundation/LocalizationStore.h"
#include "app/shell/SettingsPageFactory.h"

namespace farvox::shell {

// The settings pages until they are built: each shows its section's title and a line saying
// that the page is not built yet.
class StandInSettingsPageFactory final : public SettingsPageFactory {
  public:
    explicit StandInSettingsPageFactory(const foundation::LocalizationStore& localization)
        : localization_(localization) {}
    std::unique_ptr<SettingsPage> makePage(SettingsSection section) override;

  private:
    const foundation::LocalizationStore& localization_;
};

}  // namespace farvox::shell
