#include "app/ui/TintedBox.h"

#include <QPainter>

#include "app/ui/GlassLook.h"

namespace farvox::ui {

TintedBox::TintedBox(const QColor& fill, double cornerRadius, QWidget* parent)
    : QFrame(parent), fill_(fill), cornerRadius_(cornerRadius) {
    setFrameShape(QFrame::NoFrame);
}

void TintedBox::setFill(const QColor& fill) {
    fill_ = fill;
    update();
}

void TintedBox::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Half a pixel in, so the one-pixel outline lies on whole pixels.
    const QRectF shape = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    paintTintedShape(painter, continuousRoundedRect(shape, cornerRadius_), fill_, palette());
}

}  // namespace farvox::ui
