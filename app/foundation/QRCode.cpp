/*
 * Encodes text with libqrencode and copies the symbol into a larger grid that starts out all
 * light, so the quiet zone comes from the offset alone and is not drawn separately.
 */
#include "app/foundation/QRCode.h"

#include <qrencode.h>

#include <memory>

namespace farvox::foundation {

std::optional<QRCodeMatrix> makeQRCodeMatrix(std::string_view text) {
    if (text.size() > 7089) {  // more than any QR version holds
        return std::nullopt;
    }
    std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        QRcode_encodeData(static_cast<int>(text.size()),
                          reinterpret_cast<const unsigned char*>(text.data()), 0, QR_ECLEVEL_M),
        &QRcode_free);
    // The length check above is only a coarse bound: 3000 bytes pass it but fit no version at
    // level M, and the encoder then returns null.
    if (!code || code->width <= 0) {
        return std::nullopt;
    }
    QRCodeMatrix matrix;
    const int symbol = code->width;
    matrix.size = symbol + 2 * QRCodeMatrix::kQuietZone;
    matrix.dark.assign(static_cast<std::size_t>(matrix.size * matrix.size), false);
    for (int y = 0; y < symbol; ++y) {
        for (int x = 0; x < symbol; ++x) {
            // libqrencode: bit 0 of each byte is the module's colour (1 = dark).
            if (code->data[y * symbol + x] & 1) {
                // For a symbol of 21 modules the grid side is 29, and module (0, 0) lands at index
                // 4 * 29 + 4 = 120.
                const int row = y + QRCodeMatrix::kQuietZone;
                const int column = x + QRCodeMatrix::kQuietZone;
                matrix.dark[static_cast<std::size_t>(row * matrix.size + column)] = true;
            }
        }
    }
    return matrix;
}

}  // namespace farvox::foundation
