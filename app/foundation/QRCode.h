#pragma once

#include <optional>
#include <string_view>
#include <vector>

namespace farvox::foundation {

// A QR code as a square of modules, one unit per module, quiet zone included.
struct QRCodeMatrix {
    // Modules of white border on each side of the symbol (the standard quiet zone), so readers
    // find the code on any background.
    static constexpr int kQuietZone = 4;

    int size = 0;            // units per side: the symbol's modules plus 2 × kQuietZone
    std::vector<bool> dark;  // row by row, size × size
    bool isDark(int x, int y) const { return dark[static_cast<std::size_t>(y * size + x)]; }
    friend bool operator==(const QRCodeMatrix&, const QRCodeMatrix&) = default;
};

// The QR code of the text's UTF-8 bytes (byte mode, error correction "M", smallest version that
// holds it). nullopt when the text is too long for any version or encoding fails.
std::optional<QRCodeMatrix> makeQRCodeMatrix(std::string_view text);

}  // namespace farvox::foundation
