/*
 * Shows one usage figure as a tinted card: a symbol badge beside a caption and a value that
 * shrinks when space is short. The card builds the row and paints its background; the value's
 * ShrinkingLabel works out its font size and text afresh in each paint from its current width, so
 * no stored fit has to be updated on a resize.
 */
#include "app/ui/UsageStatisticCard.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>
#include <cmath>

#include "app/ui/GlassLook.h"
#include "app/ui/SymbolBadge.h"

namespace farvox::ui {

ShrinkingLabel::ShrinkingLabel(const QString& text, const QFont& font, double minimumScale,
                               QWidget* parent)
    : QWidget(parent), text_(text), minimumScale_(minimumScale) {
    setFont(font);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

ShrinkingLabel::Fit ShrinkingLabel::fit(double width) const {
    // Needs a font sized in pixels: pixelSize() gives -1 for one sized in points.
    const double full = font().pixelSize();
    QFont sized = font();
    const double natural = QFontMetricsF(sized).horizontalAdvance(text_);
    if (natural <= width) {
        return {full, text_};
    }
    // The width of the text grows with the font size, nearly in proportion: try the size that
    // should fit, then step down by whole pixels until it does or the floor is reached.
    const double smallest = std::ceil(full * minimumScale_);
    // With a full size of 21 and a scale of 0.75 the floor is 16; a text 120 wide starts at 17 in
    // a width of 100, and at 16 in a width of 80, where the estimate is 14.
    double size = std::max(smallest, std::floor(full * width / natural));
    while (true) {
        sized.setPixelSize(static_cast<int>(size));
        if (QFontMetricsF(sized).horizontalAdvance(text_) <= width || size <= smallest) {
            break;
        }
        // Both sizes are whole numbers, so the steps land exactly on the floor and the loop ends.
        size -= 1;
    }
    const QFontMetricsF metrics(sized);
    if (metrics.horizontalAdvance(text_) <= width) {
        return {size, text_};
    }
    return {size, metrics.elidedText(text_, Qt::ElideRight, width)};
}

QSize ShrinkingLabel::sizeHint() const {
    const QFontMetrics metrics(font());
    return {metrics.horizontalAdvance(text_), metrics.height()};
}

// Zero width lets a layout squeeze the label below its text's width, which is when fit() has work
// to do; the height stays that of the full size, so shrinking does not move the neighbours.
QSize ShrinkingLabel::minimumSizeHint() const {
    return {0, QFontMetrics(font()).height()};
}

void ShrinkingLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const auto [size, shown] = fit(width());
    QFont sized = font();
    sized.setPixelSize(static_cast<int>(size));
    painter.setFont(sized);
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
}

UsageStatisticCard::UsageStatisticCard(std::string systemImage, const QString& title,
                                       const QString& value, const QColor& tint, QWidget* parent)
    : QWidget(parent), tint_(tint) {
    setObjectName("usageStatisticCard");
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 14, 14, 14);
    row->setSpacing(13);
    row->addWidget(new SymbolBadge(std::move(systemImage), tint, 44, 22, this));
    auto* column = new QVBoxLayout;
    column->setSpacing(3);
    auto* caption = new QLabel(title, this);
    caption->setObjectName("title");
    QFont captionFont = font();
    captionFont.setPixelSize(11);
    caption->setFont(captionFont);
    QPalette secondary = caption->palette();
    secondary.setColor(QPalette::WindowText, secondaryTextColor(palette()));
    caption->setPalette(secondary);
    QFont valueFont = font();
    valueFont.setPixelSize(static_cast<int>(kValuePixelSize));
    valueFont.setWeight(QFont::DemiBold);
    value_ = new ShrinkingLabel(value, valueFont, kMinimumValueScale, this);
    value_->setObjectName("value");
    column->addWidget(caption);
    column->addWidget(value_);
    row->addLayout(column, 1);
    row->addSpacing(8);
}

void UsageStatisticCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Half a pixel in on each side puts the edge on pixel centres: a card 100 wide is outlined
    // from 0.5 to 99.5.
    const QRectF shape = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    paintTintedShape(painter, continuousRoundedRect(shape, 16), withOpacity(tint_, 0.08),
                     palette());
}

}  // namespace farvox::ui
