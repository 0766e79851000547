/*
 * Renders a QR module grid to a greyscale image and places that image on a painter so that modules
 * stay sharp. The image does not carry its scale, so the placement functions recover the module
 * count as width / scale; callers must pass the same scale the image was made with.
 */
#include "app/foundation/QRCodeImage.h"

#include <QPaintDevice>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "app/foundation/QRCode.h"

namespace farvox::foundation {

std::optional<QImage> makeQRCodeImage(std::string_view url, int scale) {
    if (scale < 1 || scale > kMaximumQRCodeScale) {
        return std::nullopt;
    }
    const auto matrix = makeQRCodeMatrix(url);
    if (!matrix) {
        return std::nullopt;
    }
    const int side = matrix->size * scale;
    QImage image(side, side, QImage::Format_Grayscale8);
    if (image.isNull()) {
        return std::nullopt;
    }
    for (int y = 0; y < side; ++y) {
        // Rows of a QImage may be padded, so each row's start comes from scanLine and not from y *
        // side.
        auto* row = image.scanLine(y);
        for (int x = 0; x < side; ++x) {
            row[x] = matrix->isDark(x / scale, y / scale) ? 0 : 255;
        }
    }
    return image;
}

QRectF wholeModuleTarget(const QImage& image, int scale, const QRectF& area,
                         double devicePixelRatio) {
    const double ratio = devicePixelRatio > 0 ? devicePixelRatio : 1.0;
    const int units = scale > 0 ? image.width() / scale : 0;
    // Without a usable module count the division below would fail, so the area is returned
    // unchanged.
    if (units <= 0) {
        return area;
    }
    // Works in device pixels and converts back at the end. For 29 units in a 100 × 120 area at
    // ratio 2, 200 pixels are available, floor(200 / 29) gives 6 per module, and the side is 29 *
    // 6 / 2 = 87. The minimum of one pixel lets the result exceed a very small area.
    const double available = std::min(area.width(), area.height()) * ratio;
    const int modulePixels = std::max(1, static_cast<int>(std::floor(available / units)));
    const double side = units * modulePixels / ratio;
    const double left = std::round((area.center().x() - side / 2) * ratio) / ratio;
    const double top = std::round((area.center().y() - side / 2) * ratio) / ratio;
    return QRectF(left, top, side, side);
}

int qrCodeSideAtLeast(const QImage& image, int scale, int side) {
    const int units = scale > 0 ? image.width() / scale : 0;
    // With 29 units, a side of 50 grows to 58, while 100 stays 100.
    return std::max(side, units * kMinimumQRModulePixels);
}

void drawQRCodeImage(QPainter& painter, const QImage& image, int scale, const QRectF& area) {
    const double ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.drawImage(wholeModuleTarget(image, scale, area, ratio), image);
    painter.restore();
}

}  // namespace farvox::foundation
