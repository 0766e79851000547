/*
 * Paints a symbol centred on a tinted disc inside a widget of fixed size.
 */
#include "app/ui/SymbolBadge.h"

#include <QPainter>
#include <QPainterPath>

#include "app/ui/GlassLook.h"
#include "app/ui/Symbols.h"

namespace farvox::ui {

SymbolBadge::SymbolBadge(std::string symbol, const QColor& tint, int side, int symbolSide,
                         QWidget* parent)
    : QWidget(parent), symbol_(std::move(symbol)), tint_(tint), symbolSide_(symbolSide) {
    setFixedSize(side, side);
}

void SymbolBadge::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath circle;
    // The half-pixel inset keeps the outline of the circle from being cut at the widget's edge.
    circle.addEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    paintTintedShape(painter, circle, withOpacity(tint_, 0.14), palette());
    // With side 41 and symbolSide 20 the margin is 10.5; dividing by 2.0 keeps that half, so the
    // symbol stays centred.
    const QRectF box((width() - symbolSide_) / 2.0, (height() - symbolSide_) / 2.0, symbolSide_,
                     symbolSide_);
    drawSymbol(painter, symbol_, box, tint_);
}

}  // namespace farvox::ui
