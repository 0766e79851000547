#pragma once

#include "app/foundation/LocalizationStore.h"
#include "app/shell/SettingsPageFactory.h"

namespace farvox::shell {

// The page of a section whose feature this build does not have (AI polishing without the AI
// feature, the macros without the macro engine): it opens with the section's title and says in a
// panel that the feature is not available in this build.
class MissingFeaturePageFactory final : public SettingsPageFactory {
  public:
    explicit MissingFeaturePageFactory(const foundation::LocalizationStore& localization)
        : localization_(localization) {}
    std::unique_ptr<SettingsPage> makePage(SettingsSection section) override;

  private:
    const foundation::LocalizationStore& localization_;
};

}  // namespace farvox::shell
