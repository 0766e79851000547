#pragma once

#include <QImage>

#include <optional>
#include <string_view>

namespace farvox::foundation {

// The QR code of a URL's text as an image, each module drawn as a `scale` × `scale` block with no
// smoothing: a code of n units per side (quiet zone included, see QRCodeMatrix) gives an image
// of scale × n pixels per side. nullopt when the URL cannot be encoded or the scale is outside
// 1 ... kMaximumQRCodeScale.
inline constexpr int kMaximumQRCodeScale = 64;
std::optional<QImage> makeQRCodeImage(std::string_view url, int scale);

}  // namespace farvox::foundation
