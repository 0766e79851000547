#pragma once

#include <QImage>
#include <QRectF>

#include <optional>
#include <string_view>

class QPainter;

namespace farvox::foundation {

// The QR code of a URL's text as an image, each module drawn as a `scale` × `scale` block with no
// smoothing: a code of n units per side (quiet zone included, see QRCodeMatrix) gives an image
// of scale × n pixels per side. nullopt when the URL cannot be encoded or the scale is outside
// 1 ... kMaximumQRCodeScale.
inline constexpr int kMaximumQRCodeScale = 64;
std::optional<QImage> makeQRCodeImage(std::string_view url, int scale);

// Where a code made by makeQRCodeImage at `scale` is drawn inside `area` on a surface of the
// given device pixel ratio: centred, at the largest whole number of device pixels per module that
// fits (at least one), its corner on a device pixel. A camera reading the screen then sees even,
// sharp modules; a code scaled by a fraction has modules of two widths and often fails to read.
QRectF wholeModuleTarget(const QImage& image, int scale, const QRectF& area,
                         double devicePixelRatio);

// Modules are shown at least this many pixels wide, so that a phone reads them from the screen.
inline constexpr int kMinimumQRModulePixels = 2;

// The side of a square that shows the code at kMinimumQRModulePixels per module or more: `side`,
// or more where the code has too many modules for it.
int qrCodeSideAtLeast(const QImage& image, int scale, int side);

// Draws the code into `area` at wholeModuleTarget, without smoothing.
void drawQRCodeImage(QPainter& painter, const QImage& image, int scale, const QRectF& area);

}  // namespace farvox::foundation
