/*
 * Draws one of two embedded SVG files into a bitmap for each of five sizes and gathers them in one
 * QIcon.
 */
#include "app/shell/StatusIcons.h"

#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

namespace farvox::shell {

QString statusImageResource(bool active) {
    return active ? QStringLiteral(":/icons/StatusIconActiveTemplate.svg")
                  : QStringLiteral(":/icons/StatusIconTemplate.svg");
}

QIcon statusImage(bool active) {
    QSvgRenderer renderer(statusImageResource(active));
    // An SVG that is missing or cannot be parsed ends here with a null icon, not with blank
    // bitmaps.
    if (!renderer.isValid()) {
        return {};
    }
    QIcon icon;
    for (const int size : {16, 22, 24, 32, 48}) {
        QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
        // A new QImage has undefined pixels, so it is cleared before drawing.
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter, QRectF(0, 0, size, size));
        // Painting must be finished before the image is read for the pixmap.
        painter.end();
        icon.addPixmap(QPixmap::fromImage(image));
    }
    return icon;
}

}  // namespace farvox::shell
