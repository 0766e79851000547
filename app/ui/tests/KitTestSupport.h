#pragma once

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPalette>
#include <QVBoxLayout>
#include <QWidget>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/foundation/LocalizationStore.h"
#include "app/ui/GlassLook.h"
#include "platform/core/ChildProcess.h"
#include "platform/testsupport/qt/QtTestSupport.h"

namespace farvox::ui::testing {

// Where the rendered pictures are kept for people to look at: build/<preset>/screenshots/
// settings-kit/<name>.png.
inline QString screenshotPath(const QString& name) {
    const QString folder = QStringLiteral(FARVOX_BINARY_DIR "/screenshots/settings-kit");
    QDir().mkpath(folder);
    return folder + "/" + name + ".png";
}

// `content` on a light page with 16 pixels around it, `width` wide (0: as wide as it asks),
// laid out, shown off screen and drawn. The returned picture is the content alone.
inline QImage render(QWidget& content, int width = 0) {
    testsupport::testApplication();
    QWidget page;
    page.setPalette(lightScreenshotPalette());
    page.setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(&page);
    layout->setContentsMargins(16, 16, 16, 16);
    content.setPalette(lightScreenshotPalette());
    layout->addWidget(&content);
    layout->addStretch(1);
    page.setAttribute(Qt::WA_DontShowOnScreen, true);
    page.adjustSize();
    if (width > 0) {
        page.resize(width + 32, page.heightForWidth(width + 32) > 0
                                    ? page.heightForWidth(width + 32)
                                    : page.sizeHint().height());
    }
    page.show();
    for (int round = 0; round < 3; ++round) {
        QCoreApplication::processEvents();
    }
    const QImage image = page.grab(content.geometry()).toImage();
    content.setParent(nullptr);
    return image;
}

// zbarimg's reading of a picture: the texts of the codes it found, one per line.
inline std::optional<std::string> decodeQRCodes(const QImage& image) {
    const auto path = std::filesystem::temp_directory_path() /
                      ("farvox-ui-qr-" + std::to_string(::getpid()) + ".png");
    if (!image.save(QString::fromStdString(path.string()), "PNG")) {
        return std::nullopt;
    }
    core::ProcessRequest request;
    request.executable = "/usr/bin/zbarimg";
    request.arguments = {"--raw", "-q", path.string()};
    request.timeout = core::seconds(60);
    const auto result = core::runProcess(request);
    std::filesystem::remove(path);
    if (!result.succeeded()) {
        return std::nullopt;
    }
    return result.standardOutput;
}

// A localisation store with a fixed language.
struct Texts {
    explicit Texts(foundation::AppLanguage language) : language_(language) {}
    foundation::AppLanguage language_;
    foundation::LocalizationStore store{foundation::LanguageSetting{
        [this] { return language_; }, [this](foundation::AppLanguage l) { language_ = l; }}};
};

inline const std::vector<std::pair<foundation::AppLanguage, QString>>& bothLanguages() {
    static const std::vector<std::pair<foundation::AppLanguage, QString>> languages{
        {foundation::AppLanguage::english, "en"},
        {foundation::AppLanguage::simplifiedChinese, "zh-Hans"}};
    return languages;
}

// The distance between two colours, channel by channel.
inline int colorDistance(QColor a, QColor b) {
    return std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()),
                     std::abs(a.blue() - b.blue())});
}

}  // namespace farvox::ui::testing
