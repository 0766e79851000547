// The usage chart and card drawn off screen (build/<preset>/screenshots/settings-kit) and
// checked on the drawn pictures and the chart's own geometry.
#include <gtest/gtest.h>

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QHBoxLayout>
#include <QValueAxis>
#include <cmath>
#include <limits>

#include "app/ui/ChartsPlugin.h"
#include "app/ui/UsageBarChart.h"
#include "app/ui/UsageStatisticCard.h"
#include "app/ui/tests/KitTestSupport.h"

namespace farvox::ui {
namespace {

using namespace testing;

// Places the point a given number of 24-hour steps after the zero WallTime and derives both texts
// from the numbers through llround, so a half goes away from zero: 2.5 presses would read "3"
// while the bar keeps the height of 2.5.
UsageChartPoint point(int day, const char* label, double presses, double seconds) {
    const auto text = [](double v) {
        return std::to_string(static_cast<long long>(std::llround(v)));
    };
    return {core::WallTime{} + std::chrono::hours(24 * day),
            label,
            presses,
            text(presses),
            seconds,
            text(seconds) + " s"};
}

std::vector<UsageChartPoint> week(bool chinese) {
    const char* en[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
    const char* zh[] = {"周一", "周二", "周三", "周四", "周五", "周六", "周日"};
    const double presses[] = {12, 30, 0, 8, 45, 17, 3};
    const double seconds[] = {64, 600, 0, 35, 1210, 95, 4};
    std::vector<UsageChartPoint> points;
    for (int i = 0; i < 7; ++i) {
        points.push_back(point(i, chinese ? zh[i] : en[i], presses[i], seconds[i]));
    }
    return points;
}

// The bound is 1.25 times the tallest value, so the tallest bar fills four fifths of the plot: 8
// gives 10 and 400 gives 500. A tallest value below 1 counts as 1, which is why no points, 0 and
// 0.5 all end at 1.25 and the scale never has zero height. A NaN is passed over in favour of the 4
// beside it. The expected bounds are exact in binary, so plain equality works.
TEST(UsageBarChart, TheScaleEndsAFifthAboveTheTallestBar) {
    const auto withValues = [](std::vector<double> values) {
        std::vector<UsageChartPoint> points;
        for (std::size_t i = 0; i < values.size(); ++i) {
            // The two fields get different tallest values, so reading the wrong one shows. For
            // presses {8, 2} the seconds are {992, 998}, and 998 × 1.25 = 1247.5.
            points.push_back(point(static_cast<int>(i), "x", values[i], 1000 - values[i]));
        }
        return points;
    };
    struct Case {
        std::vector<double> values;
        double bound;
    };
    for (const auto& c : std::vector<Case>{{{}, 1.25},
                                           {{0}, 1.25},
                                           {{0.5}, 1.25},
                                           {{8, 2}, 10},
                                           {{1, 400}, 500},
                                           {{std::numeric_limits<double>::quiet_NaN(), 4}, 5}}) {
        EXPECT_EQ(yAxisUpperBound(withValues(c.values), UsageChartMetric::buttonPressCount),
                  c.bound);
    }
    // The metric chooses the field: the voice durations here are 1000 − the presses.
    EXPECT_EQ(yAxisUpperBound(withValues({8, 2}), UsageChartMetric::voiceDuration), 1247.5);
}

// One bar per point, its text just above it, the scale from 0 to the bound and hidden.
void checkChart(const UsageBarChart& chart, const QImage& drawn) {
    const auto& content = chart.content();
    // A failed ASSERT leaves only this helper, and the caller goes on with its next chart. It has
    // to stop here because front() on the next line needs a set in the list.
    ASSERT_EQ(chart.series()->count(), 1);
    const auto* set = chart.series()->barSets().front();
    ASSERT_EQ(set->count(), static_cast<int>(content.points.size()));
    const auto axes = chart.chart()->axes(Qt::Horizontal);
    ASSERT_EQ(axes.size(), 1);
    EXPECT_EQ(static_cast<QBarCategoryAxis*>(axes.front())->count(),
              static_cast<int>(content.points.size()));
    EXPECT_EQ(chart.valueAxis()->min(), 0);
    EXPECT_EQ(chart.valueAxis()->max(), chart.yAxisUpperBound());
    EXPECT_FALSE(chart.valueAxis()->isVisible());

    const auto texts = chart.barTexts();
    // The loop below indexes the texts and the points with the same i, so it relies on equal sizes
    // and on both being in the same order.
    ASSERT_EQ(texts.size(), content.points.size());
    // Bar positions are relative to the chart view, but the picture shows the whole widget with
    // its heading. This offset takes one to the other. The sum is used directly as a pixel
    // position, so the picture must have one pixel per widget unit.
    const QPoint viewOrigin = chart.chartView()->mapTo(&chart, QPoint(0, 0));
    const QRectF plot = chart.chart()->plotArea();
    for (std::size_t i = 0; i < texts.size(); ++i) {
        SCOPED_TRACE(i);
        const auto& point = content.points[i];
        EXPECT_EQ(texts[i].text.toStdString(), chartLabel(point, content.metric));
        // The gap is measured upwards, as y grows downwards: the text's lower edge has the smaller
        // y. The next check takes barTop as the middle of the bar's upper edge, not its corner.
        EXPECT_DOUBLE_EQ(texts[i].textRect.bottom(), texts[i].barTop.y() - UsageBarChart::kTextGap);
        EXPECT_DOUBLE_EQ(texts[i].textRect.center().x(), texts[i].barTop.x());
        // The bar's height is its share of the scale.
        const double expectedTop = plot.bottom() - plot.height() *
                                                       chartValue(point, content.metric) /
                                                       chart.yAxisUpperBound();
        // With 45 presses on a scale up to 56.25 the top lies 0.8 of the plot's height above its
        // bottom, and a value of 0 lies on the bottom itself. Half a pixel is allowed for rounding
        // in the layout.
        EXPECT_NEAR(texts[i].barTop.y(), expectedTop, 0.5);
        // The text was drawn: its box holds dark pixels.
        const QRect box = texts[i].textRect.toAlignedRect().translated(viewOrigin);
        int ink = 0;
        // Both loops include their end, because QRect's bottom() and right() are the last pixels
        // inside the rectangle. toAlignedRect has already widened the box to whole pixels, so no
        // edge of the text is lost.
        for (int y = box.top(); y <= box.bottom(); ++y) {
            for (int x = box.left(); x <= box.right(); ++x) {
                ink += drawn.pixelColor(x, y).lightness() < 170 ? 1 : 0;
            }
        }
        EXPECT_GT(ink, 2);
        // A bar tall enough to see is filled with the tint halfway down.
        const double height = plot.bottom() - texts[i].barTop.y();
        // Zero values and very low bars are left out, since the point halfway down could fall on
        // an edge or on the background. Sunday's 4 seconds out of 1512.5 is less than a hundredth
        // of the plot.
        if (height >= 4) {
            const QPoint inside = (texts[i].barTop + QPointF(0, height / 2)).toPoint() + viewOrigin;
            // Compares with white and not with the tint, so the same check serves the blue and the
            // orange charts.
            EXPECT_GT(colorDistance(drawn.pixelColor(inside), QColor(Qt::white)), 40);
        }
    }
}

TEST(UsageBarChart, OneLabelledBarPerPointInBothLanguages) {
    // Qt needs its application object before the first widget is made, so this comes first in each
    // test here that builds widgets.
    testsupport::testApplication();
    for (const auto& [language, name] : bothLanguages()) {
        SCOPED_TRACE(name.toStdString());
        const bool chinese = language == foundation::AppLanguage::simplifiedChinese;
        for (const auto metric :
             {UsageChartMetric::buttonPressCount, UsageChartMetric::voiceDuration}) {
            const bool presses = metric == UsageChartMetric::buttonPressCount;
            UsageBarChart chart({presses ? (chinese ? "按键次数" : "Button presses")
                                         : (chinese ? "语音时长" : "Voice time"),
                                 chinese ? "最近 7 天" : "Last 7 days",
                                 presses ? "button.programmable" : "waveform", week(chinese),
                                 metric, presses ? QColor(0, 122, 255) : QColor(255, 149, 0)});
            // The picture is taken before checkChart reads the geometry, so both describe the same
            // layout. Resizing the chart in between would move the bars away from their pixels.
            const QImage drawn = render(chart, 460);
            EXPECT_TRUE(drawn.save(
                screenshotPath(QString("chart-") + (presses ? "presses-" : "voice-") + name)));
            checkChart(chart, drawn);
        }
    }
}

TEST(UsageBarChart, AChartWithoutPointsIsAnEmptyPlotUpTo125) {
    testsupport::testApplication();
    UsageBarChart chart({"Voice time",
                         "Weekly history",
                         "waveform",
                         {},
                         UsageChartMetric::voiceDuration,
                         QColor(255, 149, 0)});
    const QImage drawn = render(chart, 460);
    EXPECT_TRUE(drawn.save(screenshotPath("chart-empty")));
    EXPECT_EQ(chart.valueAxis()->max(), 1.25);
    EXPECT_TRUE(chart.barTexts().empty());
    // Even without points the series keeps its one bar set, only empty, which is what makes
    // front() valid here.
    EXPECT_EQ(chart.series()->barSets().front()->count(), 0);
}

TEST(UsageBarChart, WithoutItsChartsPluginTheProgramShowsAnEmptyPanelOfTheChartsHeight) {
    // The test program has no lib/farvox/farvox-charts.so beside it, as a broken installation.
    testsupport::testApplication();
    QWidget page;
    // The second attempt shows that a failed load leaves nothing behind that changes the next
    // result. Both panels are children of the page, which deletes them.
    for (int attempt = 0; attempt < 2; ++attempt) {
        QWidget* chart = makeUsageBarChart({"Voice time",
                                            "Weekly history",
                                            "waveform",
                                            {},
                                            UsageChartMetric::voiceDuration,
                                            QColor(255, 149, 0)},
                                           &page);
        ASSERT_NE(chart, nullptr);
        EXPECT_EQ(chart->parentWidget(), &page);
        EXPECT_EQ(qobject_cast<UsageBarChart*>(chart), nullptr);
        EXPECT_EQ(chart->objectName(), "usageBarChart");
        EXPECT_GE(chart->minimumSizeHint().height(), UsageBarChart::kChartHeight);
    }
}

// The value is drawn whole at 21 pixels when it fits, smaller down to three quarters of that
// when it does not, and cut only below that.
TEST(UsageStatisticCard, TheValueShrinksBeforeItIsCut) {
    testsupport::testApplication();
    UsageStatisticCard card("waveform", "Voice time", "123:45:06 of dictation",
                            QColor(255, 149, 0));
    const auto* value = card.valueLabel();
    const double natural = QFontMetricsF(value->font()).horizontalAdvance(value->text());

    // The slack of 10 keeps rounding in the text measurement from forcing a smaller size.
    const auto wide = value->fit(natural + 10);
    EXPECT_EQ(wide.pixelSize, UsageStatisticCard::kValuePixelSize);
    EXPECT_EQ(wide.text, value->text());

    // At 0.85 of the width about 17.85 pixels would fit, which lies between the floor of 16 and
    // the full 21, so the text has to stay whole.
    const auto tighter = value->fit(natural * 0.85);
    EXPECT_LT(tighter.pixelSize, UsageStatisticCard::kValuePixelSize);
    EXPECT_GE(tighter.pixelSize, 16);
    EXPECT_EQ(tighter.text, value->text());

    // Fitting 0.4 of the width would take about 8.4 pixels, far below the floor, so the size stops
    // there and the text loses its end to an ellipsis (U+2026).
    const auto narrow = value->fit(natural * 0.4);
    EXPECT_EQ(narrow.pixelSize, 16);  // 0.75 × 21, to the whole pixel above
    EXPECT_NE(narrow.text, value->text());
    EXPECT_TRUE(narrow.text.endsWith(QChar(0x2026)));
}

TEST(UsageStatisticCard, CardsInBothLanguages) {
    testsupport::testApplication();
    for (const auto& [language, name] : bothLanguages()) {
        const bool chinese = language == foundation::AppLanguage::simplifiedChinese;
        QWidget pair;
        // The layout belongs to the pair, and adding the cards to it makes them the pair's
        // children, so none of them is deleted by hand.
        auto* row = new QHBoxLayout(&pair);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(14);
        row->addWidget(new UsageStatisticCard("button.programmable",
                                              chinese ? "按键次数" : "Button presses", "12,345",
                                              QColor(0, 122, 255)));
        auto* voice = new UsageStatisticCard("waveform", chinese ? "语音时长" : "Voice time",
                                             "1234:56:07 (a very long total)", QColor(255, 149, 0));
        row->addWidget(voice);
        // Rendering comes before the label's width is read below, because the width is the card's
        // real one only once the layout has run.
        const QImage drawn = render(pair, 520);
        EXPECT_TRUE(drawn.save(screenshotPath("cards-" + name)));
        // The long value had to shrink in its card.
        const auto shown = voice->valueLabel()->fit(voice->valueLabel()->width());
        EXPECT_LT(shown.pixelSize, UsageStatisticCard::kValuePixelSize);
    }
}

}  // namespace
}  // namespace farvox::ui
