#pragma once

#include <QColor>
#include <QRectF>
#include <QString>
#include <QWidget>
#include <string>
#include <vector>

#include "app/ui/UsageChartPoint.h"

QT_BEGIN_NAMESPACE
class QChart;
class QChartView;
class QValueAxis;
class QBarSeries;
QT_END_NAMESPACE

namespace farvox::ui {

// One metric of a series of usage periods as a bar chart in a panel: a header with the symbol in
// a tinted circle, the title and the subtitle; below it, 250 pixels high, one bar per point in
// list order, filled with a gradient of the tint, the point's text above each bar, and a hidden
// vertical scale from 0 to yAxisUpperBound. Texts are shown as given.
class UsageBarChart final : public QWidget {
    Q_OBJECT
  public:
    struct Content {
        QString title;
        QString subtitle;
        std::string systemImage;
        std::vector<UsageChartPoint> points;
        UsageChartMetric metric = UsageChartMetric::buttonPressCount;
        QColor tint;
    };

    explicit UsageBarChart(Content content, QWidget* parent = nullptr);

    const Content& content() const { return content_; }
    double yAxisUpperBound() const;

    // A bar's text as drawn: where the bar's top is and where its text sits, in the chart's
    // own coordinates.
    struct BarText {
        QString text;
        QPointF barTop;
        QRectF textRect;
    };
    std::vector<BarText> barTexts() const;

    QChart* chart() const { return chart_; }
    QBarSeries* series() const { return series_; }
    QValueAxis* valueAxis() const { return valueAxis_; }
    QChartView* chartView() const { return view_; }

    static constexpr int kChartHeight = 250;
    // Between a bar's top and its text.
    static constexpr double kTextGap = 4;

  private:
    Content content_;
    QChart* chart_;
    QBarSeries* series_;
    QValueAxis* valueAxis_;
    QChartView* view_;
};

}  // namespace farvox::ui
