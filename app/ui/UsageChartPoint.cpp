/*
 * Picks a point's value or text by metric, and derives the chart's scale from the values so
 * picked.
 */
#include "app/ui/UsageChartPoint.h"

#include <algorithm>
#include <cmath>

namespace farvox::ui {

double chartValue(const UsageChartPoint& point, UsageChartMetric metric) {
    return metric == UsageChartMetric::buttonPressCount ? point.buttonPressCount
                                                        : point.voiceDuration;
}

// The reference points into the given point and is valid only as long as that point.
const std::string& chartLabel(const UsageChartPoint& point, UsageChartMetric metric) {
    return metric == UsageChartMetric::buttonPressCount ? point.buttonPressCountLabel
                                                        : point.voiceDurationLabel;
}

double yAxisUpperBound(std::span<const UsageChartPoint> points, UsageChartMetric metric) {
    double greatest = 1;
    for (const auto& point : points) {
        const double value = chartValue(point, metric);
        // A single infinite value would otherwise make the whole scale infinite.
        if (std::isfinite(value)) {
            greatest = std::max(greatest, value);
        }
    }
    return 1.25 * greatest;
}

}  // namespace farvox::ui
