/*
 * Paints a capsule label whose fixed size follows from its text, font and padding, and keeps the
 * accessible name equal to the text.
 */
#include "app/ui/StatusPill.h"

#include <QPainter>

#include "app/ui/GlassLook.h"

namespace farvox::ui {

StatusPill::StatusPill(const QString& text, const QColor& tint, QWidget* parent)
    : QWidget(parent), text_(text), tint_(tint) {
    setObjectName("statusPill");
    QFont pill = font();
    pill.setPixelSize(12);
    pill.setWeight(QFont::DemiBold);
    setFont(pill);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(text);
}

void StatusPill::setText(const QString& text) {
    text_ = text;
    setAccessibleName(text);
    // A new text changes sizeHint(), so the layout has to ask again; a new tint needs just a
    // repaint.
    updateGeometry();
    update();
}

void StatusPill::setTint(const QColor& tint) {
    tint_ = tint;
    update();
}

QSize StatusPill::sizeHint() const {
    const QFontMetrics metrics(font());
    // A text 40 wide and 15 high gives 40 + 18 = 58 by 15 + 10 = 25.
    return {metrics.horizontalAdvance(text_) + 2 * kHorizontalPadding,
            metrics.height() + 2 * kVerticalPadding};
}

void StatusPill::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Half a pixel inward keeps a one-pixel outline inside the widget; a radius of half the height
    // rounds the ends fully.
    const QRectF shape = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    paintTintedShape(painter, continuousRoundedRect(shape, shape.height() / 2),
                     withOpacity(tint_, kFillOpacity), palette());
    painter.setPen(tint_);
    painter.drawText(rect().adjusted(kHorizontalPadding, kVerticalPadding, -kHorizontalPadding,
                                     -kVerticalPadding),
                     Qt::AlignCenter, text_);
}

}  // namespace farvox::ui
