/*
 * Draws the remote's picture, or a captioned placeholder when there is none. The first constructor
 * takes the shared picture from remotePhoto(), which gets it from loadPhoto(); the second stores
 * what it is given. paintEvent() chooses by whether photo_ holds an image.
 */
#include "app/ui/RC003Photo.h"

#include <QFile>
#include <QPainter>
#include <QSvgRenderer>

#include "app/ui/GlassLook.h"

namespace farvox::ui {

namespace {

// The picture is our own vector drawing, rendered once at a size that stays sharp on the pages.
std::optional<QImage> loadPhoto() {
    QFile file(QStringLiteral(":/ui/RC003-remote-photo.svg"));
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    QSvgRenderer renderer(file.readAll());
    if (!renderer.isValid()) {
        return std::nullopt;
    }
    // The longer side becomes 720: a drawing of 300 by 600 is rendered at 360 by 720.
    const QSize size = renderer.defaultSize().scaled(QSize(720, 720), Qt::KeepAspectRatio);
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) {
        return std::nullopt;
    }
    // A new QImage has uninitialised pixels; without the fill, places the drawing leaves open
    // would show garbage.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(size)));
    return image;
}

}  // namespace

RC003Photo::RC003Photo(const QString& missingText, QWidget* parent)
    : RC003Photo(remotePhoto(), missingText, parent) {}

RC003Photo::RC003Photo(std::optional<QImage> photo, const QString& missingText, QWidget* parent)
    : QWidget(parent), photo_(std::move(photo)), missingText_(missingText) {
    setObjectName("remotePhoto");
}

const std::optional<QImage>& RC003Photo::remotePhoto() {
    // A failed load is kept too: the empty result is not tried again.
    static const std::optional<QImage> photo = loadPhoto();
    return photo;
}

void RC003Photo::setMissingText(const QString& text) {
    missingText_ = text;
    update();
}

void RC003Photo::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (photo_) {
        // Fill the frame, keeping the proportions; what reaches beyond is cut by the widget.
        const QSizeF filled =
            QSizeF(photo_->size()).scaled(QSizeF(size()), Qt::KeepAspectRatioByExpanding);
        // The offset is negative where the picture overflows: 360 by 720 in a frame of 100 by 100
        // scales to 100 by 200 and starts at y = -50, losing 50 pixels at the top and at the
        // bottom.
        const QRectF target((width() - filled.width()) / 2, (height() - filled.height()) / 2,
                            filled.width(), filled.height());
        painter.drawImage(target, *photo_);
        return;
    }
    // The quaternary fill: the text colour, very faint.
    painter.fillPath(continuousRoundedRect(QRectF(rect()), 14),
                     withOpacity(palette().color(QPalette::WindowText), 0.1));
    QFont caption = font();
    caption.setPixelSize(10);
    painter.setFont(caption);
    painter.setPen(secondaryTextColor(palette()));
    painter.drawText(rect(), Qt::AlignCenter | Qt::TextWordWrap, missingText_);
}

}  // namespace farvox::ui
