#pragma once

#include "app/settings/PageBuilding.h"
#include "app/settings/SettingsController.h"

namespace farvox::settings {

// The permissions section: Bluetooth, Input Monitoring and Accessibility with their states and
// the action that gets each granted, the line about permissions asked again after an update,
// and the runtime log to reveal.
class PermissionsPage final : public PageBuilding::ScaffoldPage {
    Q_OBJECT
  public:
    explicit PermissionsPage(SettingsController& controller, QWidget* parent = nullptr);

  protected:
    void build(QHBoxLayout* header, QVBoxLayout* content) override;

  private:
    SettingsController& controller_;
};

}  // namespace farvox::settings
