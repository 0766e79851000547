/*
 * Lays an invisible button over part of a painted picture. place() sets its geometry and stores
 * the outline in the button's own coordinates, and paintEvent() draws the focus ring along it.
 */
#include "app/ui/PictureHotspot.h"

#include <QPainter>
#include <cmath>

#include "app/ui/GlassLook.h"

namespace farvox::ui {

PictureHotspot::PictureHotspot(QWidget* picture) : QAbstractButton(picture) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::TabFocus);
}

// An area from x = 10.4 to 30.6 gives left 10 and width 31 - 10 = 21; the outline then starts at
// 0.4, so the fraction is kept.
void PictureHotspot::place(const QRectF& area, double radius) {
    // Whole pixels that hold the area, and the ring's shape inside them.
    const QRect whole(static_cast<int>(std::floor(area.left())),
                      static_cast<int>(std::floor(area.top())),
                      static_cast<int>(std::ceil(area.right()) - std::floor(area.left())),
                      static_cast<int>(std::ceil(area.bottom()) - std::floor(area.top())));
    setGeometry(whole);
    outline_ = continuousRoundedRect(area.translated(-whole.topLeft()), radius);
    update();
}

void PictureHotspot::paintEvent(QPaintEvent*) {
    if (hasFocus()) {
        QPainter painter(this);
        paintFocusRing(painter, outline_, palette());
    }
}

}  // namespace farvox::ui
