#pragma once

#include "app/settings/PageBuilding.h"
#include "app/settings/SettingsController.h"
#include "app/settings/SharePanel.h"
#include "app/ui/ChartsPlugin.h"

namespace farvox::settings {

// The statistics section: the period picker in the header, the share panel, the charts of the
// last seven days or weeks or the two totals, and the ranking of the longest voice sessions.
class StatisticsPage final : public PageBuilding::ScaffoldPage {
    Q_OBJECT
  public:
    StatisticsPage(SettingsController& controller, ui::Pasteboard& pasteboard,
                   ui::UsageBarChartFactory charts, QWidget* parent = nullptr);

  protected:
    void build(QHBoxLayout* header, QVBoxLayout* content) override;

  private:
    QWidget* rankingPanel(const foundation::UsageCalendar& calendar);

    SettingsController& controller_;
    SharePanel share_;
    ui::UsageBarChartFactory charts_;
};

}  // namespace farvox::settings
