#pragma once

#include "app/settings/SettingsPorts.h"
#include "app/shell/UpdateInformationStore.h"
#include "platform/core/Signal.h"

namespace farvox::shell {

// The update information store as the about page reads it.
class ShellUpdateInformation final : public settings::UpdateInformationSource {
  public:
    explicit ShellUpdateInformation(UpdateInformationStore& store);
    settings::UpdateInformation state() const override;
    static settings::UpdateInformation convert(const UpdateInformationState& state);

  private:
    UpdateInformationStore& store_;
    core::Subscription subscription_;
};

}  // namespace farvox::shell
