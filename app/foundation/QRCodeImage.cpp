#include "app/foundation/QRCodeImage.h"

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
        auto* row = image.scanLine(y);
        for (int x = 0; x < side; ++x) {
            row[x] = matrix->isDark(x / scale, y / scale) ? 0 : 255;
        }
    }
    return image;
}

}  // namespace farvox::foundation
