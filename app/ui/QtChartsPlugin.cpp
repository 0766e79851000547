// The charts plugin's entry point (see ChartsPlugin.h): built into farvox-charts.so only.
#include "app/ui/ChartsPlugin.h"

namespace {

QWidget* makeChart(farvox::ui::UsageBarChart::Content content, QWidget* parent) {
    return new farvox::ui::UsageBarChart(std::move(content), parent);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) const farvox::ui::UsageCharts*
farvox_usage_charts() {
    static const farvox::ui::UsageCharts charts{&makeChart};
    return &charts;
}
