/*
 * A widget that paints a rounded background behind a column layout; the background is chosen at
 * construction and stays fixed, while colours come from the current palette at each paint.
 */
#include "app/ui/GlassPanel.h"

#include <QPainter>

namespace farvox::ui {

GlassPanel::GlassPanel(QWidget* parent)
    : GlassPanel(panelBackground(kSystemHasGlass, isSettingsScreenshotMode()), parent) {}

GlassPanel::GlassPanel(PanelBackground background, QWidget* parent)
    : QWidget(parent), background_(background), layout_(new QVBoxLayout(this)) {
    setObjectName("glassPanel");
    layout_->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
}

void GlassPanel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Half a pixel in, so the one-pixel outline lies on whole pixels.
    const QRectF shape = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // On a panel 30 high the radius shrinks to 14.5, half the inset height.
    paintPanel(painter, continuousRoundedRect(shape, kCornerRadius), background_, palette());
}

}  // namespace farvox::ui
