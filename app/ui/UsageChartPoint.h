#pragma once

#include <span>
#include <string>

#include "platform/core/Clock.h"

namespace farvox::ui {

// One bar of a usage chart: the period it stands for (its start is its identity), its category
// text and both metrics with their ready-made texts.
struct UsageChartPoint {
    core::WallTime date;
    std::string label;
    double buttonPressCount = 0;
    std::string buttonPressCountLabel;
    double voiceDuration = 0;  // seconds, never negative
    std::string voiceDurationLabel;

    friend bool operator==(const UsageChartPoint&, const UsageChartPoint&) = default;
};

// Which figure a chart plots.
enum class UsageChartMetric { buttonPressCount, voiceDuration };

// The value and the text the metric selects from a point.
double chartValue(const UsageChartPoint& point, UsageChartMetric metric);
const std::string& chartLabel(const UsageChartPoint& point, UsageChartMetric metric);

// The top of the chart's scale: 1.25 × the larger of the greatest selected value and 1, so the
// tallest bar reaches 80 % of the height and the scale never ends below 1.25 (also without
// points). Values that are not finite numbers are passed over.
double yAxisUpperBound(std::span<const UsageChartPoint> points, UsageChartMetric metric);

}  // namespace farvox::ui
