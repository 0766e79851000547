/*
 * Builds a titled panel with a bar chart from one Content value and writes a text over each bar.
 * The constructor does the setup once: header, series, axes, then the view that shows them. The
 * texts are not chart items: each paint of the view calls back into barTexts(), which asks the
 * chart where the bar tops are at that moment, so they follow a resize. Drawing and measuring both
 * go through barTextFont, which keeps their size and weight equal.
 */
#include "app/ui/UsageBarChart.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QValueAxis>

#include "app/ui/GlassLook.h"
#include "app/ui/GlassPanel.h"
#include "app/ui/SymbolBadge.h"

namespace farvox::ui {

namespace {

QFont textFont(const QFont& base, int pixels, QFont::Weight weight) {
    QFont font = base;
    font.setPixelSize(pixels);
    font.setWeight(weight);
    return font;
}

// The font of the texts above the bars (a small caption, medium).
QFont barTextFont(const QFont& base) {
    return textFont(base, 11, QFont::Medium);
}

// Draws each bar's text above it, over the chart.
class AnnotatedChartView final : public QChartView {
  public:
    // The owner is an ancestor of this view and deletes it with its children; the reference is
    // first used in painting, after the owner's constructor has set its fields.
    AnnotatedChartView(QChart* chart, const UsageBarChart& owner, QWidget* parent)
        : QChartView(chart, parent), owner_(owner) {}

  protected:
    void drawForeground(QPainter* painter, const QRectF& rect) override {
        QChartView::drawForeground(painter, rect);
        painter->save();
        painter->setFont(barTextFont(font()));
        painter->setPen(secondaryTextColor(palette()));
        for (const auto& bar : owner_.barTexts()) {
            painter->drawText(bar.textRect, Qt::AlignHCenter | Qt::AlignBottom | Qt::TextSingleLine,
                              bar.text);
        }
        painter->restore();
    }

  private:
    const UsageBarChart& owner_;
};

}  // namespace

UsageBarChart::UsageBarChart(Content content, QWidget* parent)
    : QWidget(parent), content_(std::move(content)) {
    setObjectName("usageBarChart");
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* panel = new GlassPanel(this);
    outer->addWidget(panel);
    auto* column = panel->contentLayout();
    column->setSpacing(16);

    auto* header = new QHBoxLayout;
    header->setSpacing(10);
    header->addWidget(new SymbolBadge(content_.systemImage, content_.tint, 32, 17, panel));
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    auto* title = new QLabel(content_.title, panel);
    title->setObjectName("title");
    title->setFont(textFont(font(), 13, QFont::Bold));
    auto* subtitle = new QLabel(content_.subtitle, panel);
    subtitle->setObjectName("subtitle");
    subtitle->setFont(textFont(font(), 11, QFont::Normal));
    QPalette secondary = subtitle->palette();
    secondary.setColor(QPalette::WindowText, secondaryTextColor(palette()));
    subtitle->setPalette(secondary);
    titles->addWidget(title);
    titles->addWidget(subtitle);
    header->addLayout(titles, 1);
    column->addLayout(header);

    chart_ = new QChart;
    chart_->legend()->hide();
    chart_->setBackgroundVisible(false);
    chart_->setMargins(QMargins(0, 0, 0, 0));
    chart_->setBackgroundRoundness(0);
    // Bars stand at their final heights from the first paint, where barTexts() expects their tops.
    chart_->setAnimationOptions(QChart::NoAnimation);

    auto* set = new QBarSet(content_.title);
    QStringList categories;
    for (const auto& point : content_.points) {
        set->append(chartValue(point, content_.metric));
        // The category axis keeps one category per text; a repeated label gets invisible
        // zero-width spaces so every bar keeps its own.
        QString category = QString::fromStdString(point.label);
        // Three points labelled "Mon" give the categories "Mon", "Mon" with one such space and
        // "Mon" with two.
        while (categories.contains(category)) {
            category += QChar(0x200B);
        }
        categories.append(category);
    }
    QLinearGradient gradient(0, 0, 0, 1);
    // Coordinates 0 to 1 span each bar's own box, so a short bar runs through the whole gradient
    // just as a tall one does.
    gradient.setCoordinateMode(QGradient::ObjectBoundingMode);
    gradient.setColorAt(0, content_.tint.lighter(135));
    gradient.setColorAt(1, content_.tint);
    set->setBrush(gradient);
    set->setPen(Qt::NoPen);

    series_ = new QBarSeries;
    series_->setName(content_.subtitle);
    series_->append(set);
    series_->setBarWidth(0.6);
    // The chart takes ownership of the series here; attachAxis below works only once the series
    // and the axis are both in the chart.
    chart_->addSeries(series_);

    auto* categoryAxis = new QBarCategoryAxis;
    categoryAxis->append(categories);
    categoryAxis->setLabelsFont(textFont(font(), 11, QFont::Normal));
    categoryAxis->setLabelsColor(secondaryTextColor(palette()));
    chart_->addAxis(categoryAxis, Qt::AlignBottom);
    series_->attachAxis(categoryAxis);

    valueAxis_ = new QValueAxis;
    valueAxis_->setRange(0, yAxisUpperBound());
    // Though hidden, the axis still scales the bars; its headroom above the tallest bar is where
    // that bar's text goes.
    valueAxis_->setVisible(false);
    chart_->addAxis(valueAxis_, Qt::AlignLeft);
    series_->attachAxis(valueAxis_);

    view_ = new AnnotatedChartView(chart_, *this, panel);
    view_->setObjectName("chart");
    view_->setRenderHint(QPainter::Antialiasing);
    view_->setFixedHeight(kChartHeight);
    view_->setFrameShape(QFrame::NoFrame);
    view_->setStyleSheet("background: transparent");
    // Read by assistive technologies as its title and each bar's label with its text.
    view_->setAccessibleName(content_.title);
    QStringList bars;
    for (const auto& point : content_.points) {
        bars << QString::fromStdString(point.label) + QStringLiteral(": ") +
                    QString::fromStdString(chartLabel(point, content_.metric));
    }
    // Built from the plain labels, not the categories, so no zero-width spaces get into it; two
    // points read like "Mon: 12, Tue: 5".
    view_->setAccessibleDescription(bars.join(QStringLiteral(", ")));
    column->addWidget(view_);
}

double UsageBarChart::yAxisUpperBound() const {
    // The ui:: prefix picks the free function; without it the name would find this member, which
    // takes no arguments.
    return ui::yAxisUpperBound(content_.points, content_.metric);
}

std::vector<UsageBarChart::BarText> UsageBarChart::barTexts() const {
    std::vector<BarText> texts;
    const QFontMetricsF metrics(barTextFont(font()));
    for (std::size_t i = 0; i < content_.points.size(); ++i) {
        const auto& point = content_.points[i];
        // The category axis centres its categories on 0, 1, 2 and so on, so a point's index is the
        // x of its bar's middle.
        const QPointF top = chart_->mapToPosition(
            QPointF(static_cast<double>(i), chartValue(point, content_.metric)), series_);
        const QString text = QString::fromStdString(chartLabel(point, content_.metric));
        const double width = metrics.horizontalAdvance(text) + 2;
        const double height = metrics.height();
        // With the top at (100, 80), a width of 22 and a height of 14, the rectangle starts at
        // (89, 62) and ends at y 76, 4 pixels above the bar.
        texts.push_back(
            {text, top, QRectF(top.x() - width / 2, top.y() - kTextGap - height, width, height)});
    }
    return texts;
}

}  // namespace farvox::ui
