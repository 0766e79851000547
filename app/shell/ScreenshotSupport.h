#pragma once

#include <QApplication>
#include <QBuffer>
#include <QByteArray>
#include <QEventLoop>
#include <QImage>
#include <QPalette>
#include <QSize>
#include <QWidget>
#include <cctype>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/core/PrivateFiles.h"
#include "platform/core/Scheduler.h"

// What the onboarding and settings screenshot renderers share.
namespace farvox::shell::screenshots {

// `text` with its ASCII letters in lower case.
inline std::string lowercased(std::string text) {
    for (auto& c : text) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

// Restores the application's palette however rendering ends.
struct PaletteRestorer {
    QPalette saved = QApplication::palette();
    ~PaletteRestorer() { QApplication::setPalette(saved); }
};

// Turns the main loop for `duration`, so a page lays itself out and draws.
inline void turnMainLoop(core::Scheduler& mainQueue, std::chrono::milliseconds duration) {
    QEventLoop loop;
    mainQueue.postAfter(duration, [&loop] { loop.quit(); });
    loop.exec();
}

// Writes `page` as drawn now to `file` as a PNG. Throws `Error` of kind bitmapCreationFailed when
// the drawing is not `size` big, of kind pngCreationFailed when it cannot be encoded.
template <typename Error>
void writePng(QWidget& page, QSize size, const std::filesystem::path& file) {
    const QImage image = page.grab().toImage();
    if (image.isNull() || image.size() != size) {
        throw Error(Error::Kind::bitmapCreationFailed);
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG") || png.isEmpty()) {
        throw Error(Error::Kind::pngCreationFailed);
    }
    core::writeFileAtomically(
        file, std::string_view(png.constData(), static_cast<std::size_t>(png.size())), 0644);
}

}  // namespace farvox::shell::screenshots
