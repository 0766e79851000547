#pragma once

#include <string>

#include "app/foundation/LocalizationStore.h"
#include "app/shell/Updater.h"

namespace farvox::shell {

// The updater's questions and notices as message boxes, in the application's language.
class QtUpdateDialogs final : public UpdateDialogs {
  public:
    explicit QtUpdateDialogs(const foundation::LocalizationStore& localization)
        : localization_(localization) {}
    bool offerUpdate(const UpdateItem& item, const std::string& installedVersion) override;
    void tellUpToDate(const std::string& installedVersion) override;
    void tellCheckFailed() override;
    void openReleasePage(const std::string& url) override;

  private:
    const foundation::LocalizationStore& localization_;
};

}  // namespace farvox::shell
