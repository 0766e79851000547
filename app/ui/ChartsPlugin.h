#pragma once

#include <QWidget>
#include <functional>

#include "app/ui/UsageBarChart.h"

namespace farvox::ui {

// The usage charts in the program: UsageBarChart and Qt Charts (with the OpenGL libraries it
// brings) live in the charts plugin (farvox-charts.so, beside the program: see
// core::ProgramPlugin), which is opened when the statistics page first shows a chart, so the
// resting program does not map them. Its one entry point gives this table.
struct UsageCharts {
    QWidget* (*makeUsageBarChart)(UsageBarChart::Content content, QWidget* parent);
};

inline constexpr const char* kChartsPluginFile = "farvox-charts.so";
inline constexpr const char* kChartsPluginEntry = "farvox_usage_charts";
using ChartsPluginEntry = const UsageCharts* (*)();

// Makes one chart of the statistics page, owned by `parent`.
using UsageBarChartFactory =
    std::function<QWidget*(UsageBarChart::Content content, QWidget* parent)>;

// A UsageBarChart from the charts plugin. Without the plugin (a broken installation), an empty
// panel of the chart's size named "usageBarChart", so the page still shows the rest.
QWidget* makeUsageBarChart(UsageBarChart::Content content, QWidget* parent);

}  // namespace farvox::ui
